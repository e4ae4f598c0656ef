// The archive settings dialog: its refusals in their order, the folder reuse
// check (links included), the default archive's look and the folder chosen
// first.
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include <filesystem>
#include <fstream>

#include "appsettings/widgets/ArchiveSettings.h"
#include "appsettings/widgets/StyledGroupBox.h"
#include "fake_disk.h"
#include "modal_answerer.h"
#include "qtest_main.h"
#include "test_paths.h"

using test_support::ModalAnswer;
using trovix::ArchiveSettings;

namespace {

// A disk of 100 GB with 50 GB free.
trovix::DiskSpaceQuery Disk() { return test_support::FakeDisk::Fixed(100, 50); }

utils::EntityId Id(int n) { return utils::EntityId::FromInt(n); }

// Looks a widget up by its object name and type. findChild gives null when either does not match,
// and the tests use the result unchecked, so the names here must be kept in step with the dialog's
// widgets.
template <class T>
T* Child(QWidget& dialog, const char* name) {
  return dialog.findChild<T*>(QString::fromLatin1(name));
}

}  // namespace

// Qt Test calls the private slots in their order and pairs Refusals with Refusals_data by the
// suffix. The tests build the dialog over the same map and edited record and drive its widgets by
// object name; a ModalAnswerer is given the answers to modal windows before the call that opens
// them. The only state shared between tests is the temporary folder, which they only read.
class ArchiveSettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void FieldsAndTitleOfAnArchive();
  void TheDefaultButtonFollowsARename();
  void Refusals_data();
  void Refusals();
  void ATooSmallDiskAsksAndYesAccepts();
  void ADiskBelowTheArchivesFloorAsks();
  void CancelShowsNothingAndGivesTheForm();
  void TheDefaultArchiveIsLockedOn();
  void MakingDefaultIsUndoneByCancel();
  void TheFolderChosenFirst();

 private:
  QString Folder(const char* name) const { return QString::fromStdString(dir_.File(name)); }
  // The archive map of the tests: 1 "Main" in folder "main" (local), 2
  // "Remote" in folder "remote" (not local), and the edited archive 3.
  trovix::ArchiveMap Archives() const;
  trovix::ApplicationSettings::Archive Edited() const;

  test_support::TempDir dir_;  // the data rows name its folders
};

// Runs once before the tests. "missing" is left out of the list because several rows need a folder
// that does not exist.
void ArchiveSettingsTest::initTestCase() {
  for (const char* name : {"main", "remote", "own", "free"}) std::filesystem::create_directory(dir_.File(name));
  // A second name for the folder of archive 1, so that comparing path strings alone would not find
  // the reuse.
  std::filesystem::create_directory_symlink(dir_.File("main"), dir_.File("link-to-main"));
  // A path that exists but is no directory. The temporary stream closes at the end of the
  // statement, so the file is complete when the tests run.
  std::ofstream(dir_.File("file")) << "x";
}

trovix::ArchiveMap ArchiveSettingsTest::Archives() const {
  trovix::ArchiveMap archives;
  auto& main = archives[Id(1)];
  main.id = Id(1);
  // The angle brackets check the escaping: the messages are rich text and have to show this name
  // as "Main &lt;1&gt;".
  main.name = QStringLiteral("Main <1>");
  main.path = Folder("main");
  main.isLocal = true;
  auto& remote = archives[Id(2)];
  remote.id = Id(2);
  remote.name = QStringLiteral("Remote");
  remote.path = Folder("remote");
  // The edited archive is in the map too, as it is in real settings. The search for a taken name
  // or folder therefore has to skip its id, or saving it unchanged would be refused.
  archives[Id(3)] = Edited();
  return archives;
}

trovix::ApplicationSettings::Archive ArchiveSettingsTest::Edited() const {
  trovix::ApplicationSettings::Archive archive;
  archive.id = Id(3);
  // The ampersand tells plain text from button text: the name field shows it once, while a button
  // needs it doubled, as a single one marks a shortcut key.
  archive.name = QStringLiteral("Edited & co");
  archive.path = Folder("own");
  // Below the 50 GB free on the fake disk, so a form whose size is left alone raises no question.
  archive.sizeLimit = 20;
  archive.isLocal = true;
  archive.maxFragmentSize = 77;  // not on the form: passes through
  return archive;
}

void ArchiveSettingsTest::FieldsAndTitleOfAnArchive() {
  const trovix::ArchiveMap archives = Archives();
  ArchiveSettings dialog(archives, Edited(), nullptr, Disk());
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Archive settings"));
  QCOMPARE(Child<QLineEdit>(dialog, "leName")->text(), QStringLiteral("Edited & co"));
  QCOMPARE(Child<QLineEdit>(dialog, "leLocation")->text(), Folder("own"));
  QVERIFY(Child<QLineEdit>(dialog, "leLocation")->isReadOnly());
  QCOMPARE(Child<QSpinBox>(dialog, "sbSpace")->value(), 20);
  QCOMPARE(Child<QLabel>(dialog, "labelAvailabelSpace")->text(), QStringLiteral("50 of 100 GB available"));
  auto* makeDefault = Child<QPushButton>(dialog, "pbMakeDefault");
  QCOMPARE(makeDefault->text(), QStringLiteral("Use archive \"Edited && co\" as default"));
  // isHidden() rather than isVisible(): the dialog has not been shown, so isVisible() would be
  // false for every child, hidden on purpose or not.
  QVERIFY(!makeDefault->isHidden());
  // Qt 5 sets this hint on dialogs by default, which puts a question mark button into the title
  // bar on Windows; the dialog has to clear it.
  QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));

  // Switched off, the default button goes grey with the other fields.
  Child<trovix::StyledGroupBox>(dialog, "archiveBox")->setChecked(false);
  QVERIFY(!makeDefault->isEnabled());
  // GetArchive() can be read without closing the dialog. It combines the fields of the form with
  // the values of the record that have no field.
  const trovix::ApplicationSettings::Archive result = dialog.GetArchive();
  QVERIFY(!result.useArchive);
  QVERIFY(result.isLocal);
  QVERIFY(!result.isDefault);
  QCOMPARE(result.maxFragmentSize, 77u);
}

// Renamed in the dialog, the archive is offered as default by its new name,
// as it will be saved.
void ArchiveSettingsTest::TheDefaultButtonFollowsARename() {
  const trovix::ArchiveMap archives = Archives();
  ArchiveSettings dialog(archives, Edited(), nullptr, Disk());
  auto* name = Child<QLineEdit>(dialog, "leName");
  // With everything selected, the first typed key replaces the old name. Typing also sends a
  // change for each key, as a user would.
  name->selectAll();
  QTest::keyClicks(name, QStringLiteral(" Garage & yard "));
  // The label drops the outer spaces and doubles the ampersand: " Garage & yard " becomes "Garage
  // && yard", the same trimming GetArchive() applies to the name.
  QCOMPARE(Child<QPushButton>(dialog, "pbMakeDefault")->text(),
           QStringLiteral("Use archive \"Garage && yard\" as default"));
  name->clear();
  QCOMPARE(Child<QPushButton>(dialog, "pbMakeDefault")->text(), QStringLiteral("Use archive \"\" as default"));
}

void ArchiveSettingsTest::Refusals_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("folder");
  QTest::addColumn<int>("size");
  QTest::addColumn<QString>("message");  // empty: accepted without a message
  // %1 takes the folder as it stands in the field, not the resolved path, so the rows for links
  // expect the link's own spelling in the message.
  const QString reuse = QStringLiteral(
      "The folder \"%1\" is already being used for the archive <b>Main &lt;1&gt;</b>. Please choose "
      "another folder.");
  const QString invalid = QStringLiteral("Invalid local archive path");
  // Both the name and the folder are wrong here, and the one message expected is about the name:
  // the name is checked first.
  QTest::newRow("empty name, bad folder") << "" << Folder("missing") << 5 << "No archive name was specified.";
  QTest::newRow("blank name") << " \t " << Folder("free") << 5 << "No archive name was specified.";
  // Cameras choose their archive by name, and a list shows no spaces around
  // a name nor tells letter case apart at a glance: the message names the
  // archive that has it.
  const QString taken = QStringLiteral("There is already an archive named <b>%1</b>. Choose a different name.");
  const QString main = taken.arg(QStringLiteral("Main &lt;1&gt;"));
  // A taken name also comes before a bad folder, so no folder check may run ahead of the name
  // checks.
  QTest::newRow("another archive's name, bad folder") << "Main <1>" << Folder("missing") << 5 << main;
  QTest::newRow("a remote archive's name") << "Remote" << Folder("free") << 5 << taken.arg(QStringLiteral("Remote"));
  QTest::newRow("another name with a space after") << "Main <1> " << Folder("free") << 5 << main;
  QTest::newRow("another name with a space before") << " Main <1>" << Folder("free") << 5 << main;
  QTest::newRow("another name in other letters") << "MAIN <1>" << Folder("free") << 5 << main;
  QTest::newRow("its own name") << "Edited & co" << Folder("free") << 5 << "";
  QTest::newRow("its own name in other letters, spaced") << " EDITED & CO " << Folder("free") << 5 << "";
  // Whole names are compared: sharing a beginning with "Main <1>" is no clash.
  QTest::newRow("a longer name") << "Main <1> 2" << Folder("free") << 5 << "";
  QTest::newRow("another archive's folder") << "A" << Folder("main") << 5 << reuse.arg(Folder("main"));
  // 60 GB is more than the 50 GB free, which alone would only ask a question. The reuse of the
  // folder is refused first, and the size question does not appear as well.
  QTest::newRow("another archive's folder, too small") << "A" << Folder("main") << 60 << reuse.arg(Folder("main"));
  QTest::newRow("a link to it") << "A" << Folder("link-to-main") << 5 << reuse.arg(Folder("link-to-main"));
  QTest::newRow("the same folder, written otherwise") << "A" << QString(Folder("main") + QLatin1String("/.")) << 5
                                                      << reuse.arg(QString(Folder("main") + QLatin1String("/.")));
  // Following the link leads to "main", ".." from there back to the temporary folder, and "main//"
  // into the folder of archive 1 again. The path must be resolved before it is compared.
  const QString spelled = Folder("link-to-main/../main//");
  QTest::newRow("through a link and back") << "A" << spelled << 5 << reuse.arg(spelled);
  // Archive 2 still has this path in the map but is not local, so it does not hold the folder.
  QTest::newRow("a folder that is not local any more") << "A" << Folder("remote") << 5 << "";
  QTest::newRow("its own folder") << "A" << Folder("own") << 5 << "";
  QTest::newRow("missing folder") << "A" << Folder("missing") << 5 << invalid;
  // Neither the folder nor its parent exists. This gives the same refusal as a missing folder
  // alone, not the question that can be answered with Yes.
  QTest::newRow("missing parent") << "A" << Folder("missing/folder") << 5 << invalid;
  QTest::newRow("a file") << "A" << Folder("file") << 5 << invalid;
  QTest::newRow("empty path") << "A"
                              << "" << 5 << invalid;
  QTest::newRow("a URL") << "A"
                         << "ftp://host/archive" << 5 << invalid;
}

void ArchiveSettingsTest::Refusals() {
  QFETCH(QString, name);
  QFETCH(QString, folder);
  QFETCH(int, size);
  QFETCH(QString, message);
  const trovix::ArchiveMap archives = Archives();
  ArchiveSettings dialog(archives, Edited(), nullptr, Disk());
  Child<QLineEdit>(dialog, "leName")->setText(name);
  // The location field is read-only for the user only; setText() still works, which lets the rows
  // skip the folder chooser.
  Child<QLineEdit>(dialog, "leLocation")->setText(folder);
  Child<QSpinBox>(dialog, "sbSpace")->setValue(size);
  // The dialog has to be visible first, or the later checks of isVisible() could not tell a dialog
  // that stayed open from one that closed.
  dialog.show();
  test_support::ModalAnswerer answerer;
  // The answer must be queued before the click, because a message box runs its own event loop and
  // click() returns only once it is closed. Accepted rows queue nothing and then check that no box
  // appeared.
  if (!message.isEmpty()) answerer.Enqueue(ModalAnswer::ByRole(QMessageBox::AcceptRole));
  Child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
  if (message.isEmpty()) {
    QVERIFY(answerer.Seen().empty());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.GetArchive().name, name.trimmed());  // saved without the spaces around it
    return;
  }
  // Exactly one box: the first refusal ends the checks.
  QCOMPARE(answerer.Seen().size(), 1u);
  QCOMPARE(answerer.Seen()[0].text, message);
  QCOMPARE(answerer.Seen()[0].title, QStringLiteral("Korvane Server"));
  QCOMPARE(answerer.Seen()[0].icon, QMessageBox::Warning);
  QCOMPARE(answerer.Seen()[0].buttonTexts, QStringList{QStringLiteral("OK")});
  QVERIFY(dialog.isVisible());  // stays open with the input
  QCOMPARE(Child<QLineEdit>(dialog, "leLocation")->text(), folder);
}

void ArchiveSettingsTest::ATooSmallDiskAsksAndYesAccepts() {
  const trovix::ArchiveMap archives = Archives();
  ArchiveSettings dialog(archives, Edited(), nullptr, Disk());
  // The limit must be strictly smaller than the usable space, so 50 of 50 GB is already too much.
  Child<QSpinBox>(dialog, "sbSpace")->setValue(50);  // 50 of 50 GB
  dialog.show();
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::No));
  // Calls done() directly, without the OK button: the checks belong to done(Accepted) itself, and
  // answering No keeps the dialog open.
  dialog.done(QDialog::Accepted);
  QVERIFY(dialog.isVisible());
  answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Yes));
  dialog.done(QDialog::Accepted);
  QVERIFY(!dialog.isVisible());
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  QCOMPARE(answerer.Seen()[0].text,
           QStringLiteral("Your archive settings are incorrect. Using them may destabilize your "
                          "system. Apply them anyway?"));
  QCOMPARE(answerer.Seen()[0].informativeText,
           QStringLiteral("The archive size limit (50 GB) is not smaller than the space the archive can use in this "
                          "folder (50 GB: the free space on the disk and the archive already there)."));
  // No is the default, so pressing Enter without reading does not apply the settings.
  QCOMPARE(answerer.Seen()[0].defaultButtonText, QStringLiteral("No"));
  QCOMPARE(dialog.GetArchive().sizeLimit, 50u);
}

// The floor is the edited archive's, from its settings.
void ArchiveSettingsTest::ADiskBelowTheArchivesFloorAsks() {
  const trovix::ArchiveMap archives = Archives();
  trovix::ApplicationSettings::Archive edited = Edited();
  edited.criticalAvailDiskSpace = 1000;
  test_support::FakeDisk disk;
  // 900 MiB in bytes, below the floor of 1000 MiB set in the record above.
  disk.available = 900 * (std::uint64_t(1) << 20);
  ArchiveSettings dialog(archives, edited, nullptr, disk.Query());
  // The smallest useful limit, 1 GB, is still more than 900 MiB, so both complaints would fit. The
  // text expected below is the one about the floor, which goes first.
  Child<QSpinBox>(dialog, "sbSpace")->setValue(1);
  dialog.show();
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::No));
  dialog.done(QDialog::Accepted);
  QVERIFY(dialog.isVisible());
  QCOMPARE(answerer.Seen().size(), 1u);
  QCOMPARE(answerer.Seen()[0].informativeText,
           QStringLiteral("Only 900 MiB are free on this disk: nothing will be recorded there until 1000 MiB are "
                          "free."));
  answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Yes));
  dialog.done(QDialog::Accepted);
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  QCOMPARE(dialog.GetArchive().criticalAvailDiskSpace, 1000);
}

void ArchiveSettingsTest::CancelShowsNothingAndGivesTheForm() {
  const trovix::ArchiveMap archives = Archives();
  test_support::ModalAnswerer answerer;
  // The callback works on the dialog from inside its modal loop, since RunArchiveSettingsDialog()
  // returns only after the dialog has closed.
  answerer.Enqueue(ModalAnswer::Call([](QDialog* dialog) {
    dialog->findChild<QLineEdit*>(QStringLiteral("leName"))->clear();  // would be refused
    dialog->findChild<QSpinBox*>(QStringLiteral("sbSpace"))->setValue(7);
    dialog->reject();
  }));
  trovix::ApplicationSettings::Archive edited;
  // The result is 0 for a cancelled dialog, yet the output record is filled from the form all the
  // same. Callers have to look at the result before they use the record.
  QCOMPARE(trovix::RunArchiveSettingsDialog(archives, Edited(), false, nullptr, &edited, Disk()), 0);
  QCOMPARE(answerer.Seen().size(), 1u);  // the dialog only
  QCOMPARE(answerer.Seen()[0].title, QStringLiteral("Archive settings"));
  QCOMPARE(edited.sizeLimit, 7u);
  QVERIFY(edited.name.isEmpty());
}

void ArchiveSettingsTest::TheDefaultArchiveIsLockedOn() {
  const trovix::ArchiveMap archives = Archives();
  trovix::ApplicationSettings::Archive archive = Edited();
  archive.isDefault = true;
  // Default but not in use: the two flags disagree on purpose. The box must look locked on while
  // its real check, and the record handed back, keep useArchive false.
  archive.useArchive = false;
  ArchiveSettings dialog(archives, archive, nullptr, Disk());
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Archive settings [default]"));
  QVERIFY(Child<QPushButton>(dialog, "pbMakeDefault")->isHidden());
  auto* box = Child<trovix::StyledGroupBox>(dialog, "archiveBox");
  QVERIFY(trovix::IsAlwaysEnabled(box));
  QVERIFY(!box->isChecked());
  // Qt disables the children of an unchecked group box, so the fields follow the real check and
  // not the locked look.
  QVERIFY(!Child<QSpinBox>(dialog, "sbSpace")->isEnabled());
  const trovix::ApplicationSettings::Archive result = dialog.GetArchive();
  QVERIFY(!result.useArchive);
  QVERIFY(result.isDefault);
}

void ArchiveSettingsTest::MakingDefaultIsUndoneByCancel() {
  const trovix::ArchiveMap archives = Archives();
  const trovix::ApplicationSettings::Archive archive = Edited();
  ArchiveSettings dialog(archives, archive, nullptr, Disk());
  // Takes effect in the open dialog at once: the title changes, the button goes and the box is
  // locked.
  Child<QPushButton>(dialog, "pbMakeDefault")->click();
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Archive settings [default]"));
  QVERIFY(Child<QPushButton>(dialog, "pbMakeDefault")->isHidden());
  QVERIFY(trovix::IsAlwaysEnabled(Child<trovix::StyledGroupBox>(dialog, "archiveBox")));
  dialog.reject();
  QVERIFY(!archive.isDefault);  // the caller's record is a copy
  QVERIFY(!archives.at(Id(3)).isDefault);
}

void ArchiveSettingsTest::TheFolderChosenFirst() {
  const trovix::ArchiveMap archives = Archives();
  test_support::ModalAnswerer answerer;
  trovix::ApplicationSettings::Archive edited;
  answerer.Enqueue(ModalAnswer::Reject());  // the chooser: no dialog follows
  // With true, the folder chooser comes first. Cancelling it ends the call with 0, and the output
  // still holds the record passed in, with its old folder.
  QCOMPARE(trovix::RunArchiveSettingsDialog(archives, Edited(), true, nullptr, &edited, Disk()), 0);
  QCOMPARE(answerer.Seen().size(), 1u);
  QVERIFY(answerer.Seen()[0].directoriesOnly);
  QCOMPARE(answerer.Seen()[0].fileDirectory, Folder("own"));
  QCOMPARE(edited.path, Folder("own"));

  answerer.Clear();
  QString shown;
  answerer.Enqueue(ModalAnswer::ChooseFile(Folder("free")));
  // The second answer is for the settings dialog that follows the chooser. It notes the folder the
  // field shows before it presses OK.
  answerer.Enqueue(ModalAnswer::Call([&](QDialog* dialog) {
    shown = dialog->findChild<QLineEdit*>(QStringLiteral("leLocation"))->text();
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  }));
  trovix::ApplicationSettings::Archive start = Edited();
  // Starts as not local, so that the check at the end proves that accepting a chosen folder makes
  // the archive local.
  start.isLocal = false;
  QCOMPARE(trovix::RunArchiveSettingsDialog(archives, start, true, nullptr, &edited, Disk()), 1);
  QCOMPARE(shown, Folder("free"));
  QCOMPARE(edited.path, Folder("free"));
  QVERIFY(edited.isLocal);
}

TROVIX_QTEST_MAIN(ArchiveSettingsTest)
#include "archive_settings_test.moc"
