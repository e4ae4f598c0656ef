// The archive validator's status line, question and folder chooser, and the
// group box whose check can be locked on.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyleOptionGroupBox>
#include <QVBoxLayout>
#include <QtTest>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "appsettings/ArchiveSizeReader.h"
#include "appsettings/widgets/ArchiveValidator.h"
#include "appsettings/widgets/StyledGroupBox.h"
#include "fake_disk.h"
#include "modal_answerer.h"
#include "qtest_main.h"
#include "spin_until.h"
#include "test_paths.h"
#include "watchdog.h"

using test_support::ModalAnswer;

namespace {

using test_support::kGiB;

// The fields a dialog binds a validator to, over a disk of 100 GB whose free
// space the test sets.
struct Form {
  // The members are built in the order they are declared, so the parent exists before the widgets
  // that take it, and the validator comes last, when all the fields it binds are there.
  explicit Form(trovix::ArchiveSizeReader::ReadFunction read = trovix::ReadArchiveSize)
      : path(new QLineEdit(&parent)),
        browse(new QPushButton(&parent)),
        size(new QSpinBox(&parent)),
        label(new QLabel(&parent)) {
    // A spin box stops at 99 by default; the range also keeps the limit from being 0.
    size->setRange(1, 100000);
    disk.available = 10 * kGiB;
    validator = new trovix::ArchiveValidator(path, browse, size, label, &parent, disk.Query(), std::move(read));
  }

  // Tests change the free space after the form is built and the validator sees the new value, so
  // the disk has to live as long as the validator. Declared before the parent, it is destroyed
  // after the parent has deleted its children.
  test_support::FakeDisk disk;
  QWidget parent;
  // This and the other widget pointers own nothing: the widgets are children of parent and go with
  // it.
  QLineEdit* path;
  QPushButton* browse;
  QSpinBox* size;
  QLabel* label;
  trovix::ArchiveValidator* validator;
};

// Archive reads that each wait until the test lets their folder go (or the
// reader cuts them short), and then find as many GB as the test set.
class HeldReads {
 public:
  trovix::ArchiveSizeReader::ReadFunction Function() {
    // The function keeps a pointer to this object, so a HeldReads has to be declared before the
    // form or reader that uses it and outlive its thread.
    return [this](const QString& folder, const std::atomic<bool>* cancel) {
      {
        // The lock ends with this block, before the wait. Held any longer, it would keep LetGo()
        // out, and IsLetGo() would lock the same mutex twice on one thread.
        const std::lock_guard<std::mutex> lock(mutex_);
        started_.push_back(folder);
        threads_.push_back(std::this_thread::get_id());
      }
      test_support::SpinUntil([&] { return IsLetGo(folder) || (cancel != nullptr && cancel->load()); });
      const std::lock_guard<std::mutex> lock(mutex_);
      // A read that was cut short before its folder was let go finds no entry and reports 0 GB.
      return trovix::ArchiveSize{gigabytes_.count(folder) != 0 ? gigabytes_.at(folder) : 0, false};
    };
  }
  // May come before the read: the read then finds the entry and ends at once.
  void LetGo(const QString& folder, int gigabytes) {
    const std::lock_guard<std::mutex> lock(mutex_);
    gigabytes_[folder] = gigabytes;
  }
  bool IsLetGo(const QString& folder) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The entry itself is the signal, not its value, so a folder can also be let go with 0 GB.
    return gigabytes_.count(folder) != 0;
  }
  // Gives a copy made under the lock, so the test can index it while the reader's thread adds
  // more.
  std::vector<QString> Started() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return started_;
  }
  std::vector<std::thread::id> Threads() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }

 private:
  std::mutex mutex_;
  std::map<QString, int> gigabytes_;
  std::vector<QString> started_;
  std::vector<std::thread::id> threads_;
};

}  // namespace

// The tests go from the plain status text, through a form with its validator, to the reader on its
// own, and end with the group box. Results from the reader's thread come through the event loop,
// so those are awaited with QTRY_COMPARE, while texts that depend on the fields alone are compared
// at once.
class ArchiveValidatorTest : public QObject {
  Q_OBJECT

 private slots:
  void StatusTexts_data();
  void StatusTexts();
  void TheLabelFollowsTheFields();
  void TypingThroughAFolderWithAFifoKeepsTheWindowResponsive();
  void TheArchiveIsReadOffTheGuiThreadForThePathShown();
  void AReadCutShortDeliversNothing();
  void CheckAsksOnlyAboutInvalidSettings();
  void BelowTheFreeSpaceFloorTheQuestionSaysNothingIsRecorded();
  void TheChooserPutsTheFolderIntoTheField();
  void ALockedGroupBoxLooksCheckedAndCannotBeToggled();

 private:
  // No test puts an archive.db in here: the texts expected for it count the free space alone.
  // Tests that need a database make a folder of their own.
  test_support::TempDir dir_;
};

void ArchiveValidatorTest::StatusTexts_data() {
  // The rows give the status as a number, so they also pin the values of the enum: reordering it
  // breaks them.
  QTest::addColumn<int>("status");
  QTest::addColumn<bool>("archiveUnreadable");
  QTest::addColumn<QString>("text");
  QTest::newRow("good") << 0 << false << "7 of 100 GB available";
  QTest::newRow("no parent") << 1 << false << "<p style=\"color:#FF0000\">Incorrect archive path</p>";
  QTest::newRow("no directory") << 2 << false << "<p style=\"color:#FF0000\">Incorrect archive path</p>";
  QTest::newRow("unreadable") << 3 << false << "<p style=\"color:#FF0000\">Unreadable archive folder</p>";
  QTest::newRow("unwritable") << 4 << false << "<p style=\"color:#FF0000\">Unwritable archive folder</p>";
  // The same words as for a good folder; only the colour says that the limit does not fit.
  QTest::newRow("too small") << 5 << false << "<p style=\"color:#FF0000\">7 of 100 GB available</p>";
  // An archive that cannot be read is no fault of the folder.
  QTest::newRow("good, archive unreadable")
      << 0 << true << "7 of 100 GB available (the archive database in this folder cannot be read)";
  QTest::newRow("too small, archive unreadable")
      << 5 << true
      << "<p style=\"color:#FF0000\">7 of 100 GB available (the archive database in this folder cannot be read)</p>";
  // With a wrong path, the note about the database is left out, as the path is the thing to put
  // right.
  QTest::newRow("no directory, no archive") << 2 << true << "<p style=\"color:#FF0000\">Incorrect archive path</p>";
}

void ArchiveValidatorTest::StatusTexts() {
  QFETCH(int, status);
  QFETCH(bool, archiveUnreadable);
  QFETCH(QString, text);
  QCOMPARE(trovix::ArchiveStatusText(static_cast<trovix::ArchiveFolderStatus_t>(status), 100, 7, archiveUnreadable),
           text);
}

void ArchiveValidatorTest::TheLabelFollowsTheFields() {
  Form form;
  // The label is filled when the validator is built, before any field has changed.
  QCOMPARE(form.label->text(), QStringLiteral("<p style=\"color:#FF0000\">Incorrect archive path</p>"));  // empty path
  form.size->setValue(5);
  // Setting the path updates the label within the call: no event loop runs before the next check.
  form.path->setText(QString::fromStdString(dir_.Path()));
  QCOMPARE(form.label->text(), QStringLiteral("10 of 100 GB available"));
  QVERIFY(form.validator->Update());
  // A limit equal to the free space is already too large, so 10 of 10 GB turns the line red and
  // Update() gives false.
  form.size->setValue(10);
  QCOMPARE(form.label->text(), QStringLiteral("<p style=\"color:#FF0000\">10 of 100 GB available</p>"));
  QVERIFY(!form.validator->Update());
  form.path->setText(QString::fromStdString(dir_.File("missing/folder")));
  QCOMPARE(form.label->text(), QStringLiteral("<p style=\"color:#FF0000\">Incorrect archive path</p>"));
}

// Any local user can make a FIFO named "archive.db" in a folder others
// pass through, such as /tmp.
void ArchiveValidatorTest::TypingThroughAFolderWithAFifoKeepsTheWindowResponsive() {
  const test_support::TempDir dir;
  // Opening a FIFO to read waits until someone opens it for writing, which no one does here.
  // Opened that way on the GUI thread, it would freeze the window.
  QCOMPARE(::mkfifo(dir.File("archive.db").c_str(), 0644), 0);
  Form form;
  form.size->setValue(5);
  const QString folder = QString::fromStdString(dir.Path());
  {
    // Lives to the end of the block, so it covers the typing, the wait for the read and Check().
    const test_support::Watchdog watchdog("typing an archive path through a folder with a FIFO");
    // Each key changes the path, so on the way the field holds exactly the folder with the FIFO,
    // before "/myarchive" makes it a folder that does not exist.
    QTest::keyClicks(form.path, folder + QStringLiteral("/myarchive"));
    QCOMPARE(form.path->text(), folder + QStringLiteral("/myarchive"));
    QCOMPARE(form.label->text(), QStringLiteral("<p style=\"color:#FF0000\">Incorrect archive path</p>"));
    form.path->setText(folder);
    QTRY_COMPARE(form.label->text(),
                 QStringLiteral("10 of 100 GB available (the archive database in this folder cannot be read)"));
    // An unreadable database does not make the settings invalid: 5 GB fits into the 10 GB free, so
    // Check() agrees without a question. No answer is queued for one.
    QVERIFY(form.validator->Check());
  }
}

void ArchiveValidatorTest::TheArchiveIsReadOffTheGuiThreadForThePathShown() {
  const test_support::TempDir dir;
  QString folders[4];
  for (int i = 0; i < 4; ++i) {
    const std::string name = dir.File(std::string(1, char('a' + i)));
    std::filesystem::create_directory(name);
    // The content does not matter, since the form below is given the held reads instead of the
    // real one.
    std::ofstream(name + "/archive.db") << "read by the test's own reads";
    folders[i] = QString::fromStdString(name);
  }
  HeldReads reads;
  // On the heap, so that the end of the test can destroy the form while a read is under way.
  auto form = std::make_unique<Form>(reads.Function());
  form->size->setValue(5);

  // While the read waits, the line counts the free space alone and says it reads on.
  form->path->setText(folders[0]);
  QCOMPARE(form->label->text(),
           QStringLiteral("10 of 100 GB available (reading the archive database in this folder...)"));
  // 5 GB would fit into the 10 GB free, but Update() does not call the settings valid until the
  // size of the archive is known.
  QVERIFY(!form->validator->Update());
  QTRY_COMPARE(reads.Started().size(), std::size_t(1));
  QVERIFY(reads.Threads()[0] != std::this_thread::get_id());

  // Another folder cuts the first read short; its own size is shown.
  form->path->setText(folders[1]);
  // The first folder has not been let go, so only the cancel flag can have ended its read and made
  // room for the second.
  QTRY_COMPARE(reads.Started().size(), std::size_t(2));
  QCOMPARE(reads.Started()[1], folders[1]);
  reads.LetGo(folders[1], 7);
  // The archive already there counts as usable space: 10 GB free and 7 GB of archive make 17.
  QTRY_COMPARE(form->label->text(), QStringLiteral("17 of 100 GB available"));
  QVERIFY(form->validator->Update());  // known now

  // A size that arrives for a path the field no longer shows is dropped.
  reads.LetGo(folders[2], 1);
  form->path->setText(folders[2]);
  // Waits for the remembered size and not for the label: it shows that the read is over while its
  // result may still be on the way to the form.
  QVERIFY(test_support::SpinUntil([&] {
    trovix::ArchiveSize size;
    return trovix::RememberedArchiveSize(folders[2], &size);
  }));
  form->path->setText(folders[3]);
  QTRY_COMPARE(reads.Started().size(), std::size_t(4));  // after the size of folder c was handed out
  // Delivers whatever is still queued. If the 1 GB of the third folder were taken for the fourth,
  // the line would show 11 GB.
  QCoreApplication::processEvents();
  QCOMPARE(form->label->text(),
           QStringLiteral("10 of 100 GB available (reading the archive database in this folder...)"));
  reads.LetGo(folders[3], 30);
  QTRY_COMPARE(form->label->text(), QStringLiteral("40 of 100 GB available"));

  // The validator's reader thread is joined when it goes, a read under way cut short.
  form->path->setText(folders[0]);
  // The first folder is read anew, as its earlier read was cut short and left nothing remembered.
  // That makes five reads: four folders and the first one again.
  QTRY_COMPARE(reads.Started().size(), std::size_t(5));
  const test_support::Watchdog watchdog("closing a validator while it reads");
  // The folder is still held, so only the cancel flag can end the read. Without it, joining the
  // thread would block here, which the watchdog above is there to catch.
  form.reset();
}

// A read that another folder cut short (here it still finds a size) is
// neither remembered nor handed out: only the folder asked for last is.
void ArchiveValidatorTest::AReadCutShortDeliversNothing() {
  // These folders are not created, as the reads below only compare names. The names are used by no
  // other test, because sizes are remembered per path and not per reader.
  const QString first = QString::fromStdString(dir_.File("cut-short"));
  const QString second = QString::fromStdString(dir_.File("asked-last"));
  HeldReads reads;
  trovix::ArchiveSizeReader::ReadFunction held = reads.Function();
  std::atomic<bool> firstStarted{false};
  // The lambda refers to the locals above, which are declared before the reader so that they
  // outlive its thread.
  trovix::ArchiveSizeReader reader(nullptr, [&](const QString& folder, const std::atomic<bool>* cancel) {
    if (folder != first) return held(folder, cancel);
    firstStarted = true;
    test_support::SpinUntil([&] { return cancel->load(); });
    // Returns a size although it was cancelled, so the reader has to look at the flag again after
    // the read and cannot rely on the result being empty.
    return trovix::ArchiveSize{3, false};  // a size all the same
  });
  QSignalSpy read(&reader, &trovix::ArchiveSizeReader::Read);

  reader.Request(first);
  // The first read must be running before the second request. Otherwise the request could be
  // replaced before it began, and no read would be cut short.
  QVERIFY(test_support::SpinUntil([&] { return firstStarted.load(); }));
  reader.Request(second);
  QTRY_COMPARE(reads.Started().size(), std::size_t(1));  // the second read began: the first has ended
  trovix::ArchiveSize size;
  // Checked only now that the first read is known to have ended; any earlier, a missing size would
  // prove nothing.
  QVERIFY(!trovix::RememberedArchiveSize(first, &size));
  reads.LetGo(second, 5);
  QTRY_COMPARE(read.size(), 1);
  QCOMPARE(read[0][0].toString(), second);
  QCOMPARE(read[0][1].toInt(), 5);
  QVERIFY(trovix::RememberedArchiveSize(second, &size));
  // Gives a late signal for the first folder its chance to arrive before the count is checked
  // again.
  QCoreApplication::processEvents();
  QCOMPARE(read.size(), 1);
}

void ArchiveValidatorTest::CheckAsksOnlyAboutInvalidSettings() {
  Form form;
  form.size->setValue(5);
  form.path->setText(QString::fromStdString(dir_.Path()));
  test_support::ModalAnswerer answerer;
  // 5 GB fits into 10 GB: Check() gives true without opening a box.
  QVERIFY(form.validator->Check());
  QVERIFY(answerer.Seen().empty());

  // 50 GB against 10 GB free. Check() returns the user's answer, so the same settings fail with No
  // and pass with Yes.
  form.size->setValue(50);
  answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::No));
  QVERIFY(!form.validator->Check());
  answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Yes));
  QVERIFY(form.validator->Check());
  QCOMPARE(answerer.Seen().size(), 2u);
  const auto& box = answerer.Seen()[0];
  QCOMPARE(box.title, QStringLiteral("Korvane Server"));
  QCOMPARE(box.text,
           QStringLiteral("Your archive settings are incorrect. Using them may destabilize your system. Apply "
                          "them anyway?"));
  // It says what is wrong, with both sizes.
  QCOMPARE(box.informativeText,
           QStringLiteral("The archive size limit (50 GB) is not smaller than the space the archive can use in this "
                          "folder (10 GB: the free space on the disk and the archive already there)."));
  QCOMPARE(box.icon, QMessageBox::Warning);
  // The button texts are seen without their shortcut marks, so the marks are taken out of the
  // expected ones too. The outer parentheses keep the macro from splitting the list at its commas.
  QCOMPARE(
      box.buttonTexts,
      (QStringList{QStringLiteral("&Yes"), QStringLiteral("&No")}).replaceInStrings(QStringLiteral("&"), QString()));
  QCOMPARE(box.defaultButtonText, QStringLiteral("No"));
}

void ArchiveValidatorTest::BelowTheFreeSpaceFloorTheQuestionSaysNothingIsRecorded() {
  Form form;
  // 120 MiB in bytes: under the default floor of 256 MiB, and less than one whole GB, so the label
  // below shows 0.
  form.disk.available = 120 * (std::uint64_t(1) << 20);
  form.size->setValue(5);
  form.path->setText(QString::fromStdString(dir_.Path()));
  QCOMPARE(form.validator->FloorMiB(), 256);  // the settings' default until the archive's is set
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::No));
  QVERIFY(!form.validator->Check());
  QCOMPARE(form.label->text(), QStringLiteral("<p style=\"color:#FF0000\">0 of 100 GB available</p>"));
  // The archive's own floor; none at all leaves the size limit to say.
  form.validator->SetFloorMiB(512);
  answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Yes));
  QVERIFY(form.validator->Check());
  // A negative floor switches that check off. The settings stay invalid, because 5 GB is not
  // smaller than 0 GB, but the question now speaks of the size limit.
  form.validator->SetFloorMiB(-1);
  answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::No));
  QVERIFY(!form.validator->Check());
  QCOMPARE(answerer.Seen().size(), 3u);
  QCOMPARE(
      answerer.Seen()[0].informativeText,
      QStringLiteral("Only 120 MiB are free on this disk: nothing will be recorded there until 256 MiB are free."));
  QCOMPARE(
      answerer.Seen()[1].informativeText,
      QStringLiteral("Only 120 MiB are free on this disk: nothing will be recorded there until 512 MiB are free."));
  QCOMPARE(answerer.Seen()[2].informativeText,
           QStringLiteral("The archive size limit (5 GB) is not smaller than the space the archive can use in this "
                          "folder (0 GB: the free space on the disk and the archive already there)."));
}

void ArchiveValidatorTest::TheChooserPutsTheFolderIntoTheField() {
  std::filesystem::create_directory(dir_.File("chosen"));
  Form form;
  form.size->setValue(5);
  form.path->setText(QString::fromStdString(dir_.Path()));
  test_support::ModalAnswerer answerer;

  // Cancelled: the field stays, the line is refreshed all the same.
  form.disk.available = 20 * kGiB;
  answerer.Enqueue(ModalAnswer::Reject());
  // The result is that of the chooser, which lets a caller tell a cancelled choice from a made
  // one.
  QCOMPARE(form.validator->OnChangeArchivePath(), int(QDialog::Rejected));
  QCOMPARE(form.path->text(), QString::fromStdString(dir_.Path()));
  QCOMPARE(form.label->text(), QStringLiteral("20 of 100 GB available"));
  QCOMPARE(answerer.Seen()[0].fileDirectory, QString::fromStdString(dir_.Path()));
  QVERIFY(answerer.Seen()[0].directoriesOnly);

  answerer.Enqueue(ModalAnswer::ChooseFile(QString::fromStdString(dir_.File("chosen"))));
  // Goes through the button this time, which shows that the validator has connected it to the same
  // chooser.
  form.browse->click();
  QCOMPARE(form.path->text(), QString::fromStdString(dir_.File("chosen")));
}

void ArchiveValidatorTest::ALockedGroupBoxLooksCheckedAndCannotBeToggled() {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* box = new trovix::StyledGroupBox(&window);
  box->setCheckable(true);
  box->setChecked(false);
  auto* child = new QCheckBox(box);
  (new QVBoxLayout(box))->addWidget(child);
  layout->addWidget(box);
  window.show();
  // The box must be on screen before it can take the focus and before its layout gives the check a
  // fixed place to click.
  QVERIFY(QTest::qWaitForWindowExposed(&window));

  QVERIFY(!trovix::IsAlwaysEnabled(box));
  QStyleOptionGroupBox option;
  box->initStyleOption(&option);
  QVERIFY(option.state & QStyle::State_Off);
  QVERIFY(option.state & QStyle::State_Enabled);

  // The lock is a dynamic property, set by name. It changes what initStyleOption() reports and how
  // input is handled, but not isChecked().
  box->setProperty("always_enabled", true);
  QVERIFY(trovix::IsAlwaysEnabled(box));
  box->initStyleOption(&option);
  QVERIFY(option.state & QStyle::State_On);
  // Drawn as checked but disabled, and not pressed, so that it does not invite a click.
  QVERIFY(!(option.state & (QStyle::State_Off | QStyle::State_Enabled | QStyle::State_Sunken)));
  QVERIFY(!child->isEnabled());  // the children follow the real check

  // Neither a click on the check nor Space toggles it.
  QStyleOptionGroupBox hit;
  box->initStyleOption(&hit);
  // Asks the style where it draws the check, so the click hits it whatever style is in use.
  const QRect check = box->style()->subControlRect(QStyle::CC_GroupBox, &hit, QStyle::SC_GroupBoxCheckBox, box);
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, check.center());
  box->setFocus();
  QTest::keyClick(box, Qt::Key_Space);
  QVERIFY(!box->isChecked());

  // Once unlocked, a click at the same point does toggle the box. This also proves that the
  // earlier click hit the check and was ignored because of the lock.
  box->setProperty("always_enabled", false);
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, check.center());
  QVERIFY(box->isChecked());
  QVERIFY(child->isEnabled());
  box->setProperty("always_enabled", QStringLiteral("false"));  // converts to false
  QVERIFY(!trovix::IsAlwaysEnabled(box));
}

TROVIX_QTEST_MAIN(ArchiveValidatorTest)
#include "archive_validator_test.moc"
