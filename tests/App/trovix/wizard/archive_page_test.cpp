// The wizard's archive page in a bare wizard: the default archive it shows
// and stores, switching every local archive off, the folder check before
// Next, and the round trip through the local archive manager.
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QtTest>

#include <fstream>

#include "appsettings/widgets/LocalArchiveManager.h"
#include "common/AppPaths.h"
#include "env_guard.h"
#include "fake_disk.h"
#include "modal_answerer.h"
#include "qtest_main.h"
#include "recording_translator.h"
#include "test_paths.h"
#include "wizard/widgets/SetupWizardArchivePage.h"
#include "wizard_test_util.h"

using test_support::ModalAnswer;
using trovix::LocalArchiveManager;
using trovix::SetupWizardArchivePage;

namespace {

utils::EntityId Id(int n) { return utils::EntityId::FromInt(n); }

// The question Next asks about a size limit above the free space, compared word for word.
const QLatin1String kQuestion(
    "Your archive settings are incorrect. Using them may destabilize your system. Apply them anyway?");

// The page at id 6 after a plain page 0, the finish page's place (7) plain;
// the disk has 100 GB with 50 free.
struct ArchivePageFixture {
  // The page is not made here but in Build, so that a test can look at the disk and the settings
  // before the page has touched them.
  explicit ArchivePageFixture(const trovix::ApplicationSettings& start) : state(start), wizard({7}) {}

  // Adds the page, enters it and only then looks up its widgets. Until this has run, page and the
  // widget pointers are null.
  void Build() {
    page = new SetupWizardArchivePage(state, &wizard, {QStringLiteral("Archive settings"), QPixmap(), 4, 3, false},
                                      test_support::FakeDisk::Fixed(100, 50));
    wizard.Add(6, page);
    entered = wizard.Enter(6);
    group = page->findChild<QGroupBox*>(QStringLiteral("archiveGB"));
    path = page->findChild<QLineEdit*>(QStringLiteral("pathEdit"));
    size = page->findChild<QSpinBox*>(QStringLiteral("sizeLimitSpin"));
    status = page->findChild<QLabel*>(QStringLiteral("sizeLimitLabel"));
  }
  // The user clicks the group's check box.
  void ToggleGroup() { QTest::keyClick(group, Qt::Key_Space); }

  // The order of these members matters: settings refers into state, so state must be built before
  // it. Members are destroyed in reverse, so the wizard, and the page as its child, go before the
  // state they were given.
  trovix::SetupWizardState state;
  trovix::ApplicationSettings& settings = state.Settings();
  trovix_test::BareWizard wizard;
  SetupWizardArchivePage* page = nullptr;
  bool entered = false;
  QGroupBox* group = nullptr;
  QLineEdit* path = nullptr;
  QSpinBox* size = nullptr;
  QLabel* status = nullptr;
};

// The six values that belong to whichever archive is the default.
struct DefaultOnly {
  std::uint32_t bitRate, frameRate;
  std::int32_t format, resolution;
  bool eventLog;
  std::uint32_t eventLogSize;
};

// The values are listed in the order of the struct's fields, which the braces rely on. A further
// value of this kind has to be added to the struct, here, to the comparison and to both constants
// below.
DefaultOnly Of(const trovix::ApplicationSettings::Archive& archive) {
  return {archive.webcamBitRate,    archive.webcamFrameRate, archive.webcamVideoFormat,
          archive.webcamResolution, archive.useEventLog,     archive.maxEventLogSize};
}

bool operator==(const DefaultOnly& a, const DefaultOnly& b) {
  return a.bitRate == b.bitRate && a.frameRate == b.frameRate && a.format == b.format && a.resolution == b.resolution &&
         a.eventLog == b.eventLog && a.eventLogSize == b.eventLogSize;
}

// What an archive holds when nobody has set these values: AddArchive leaves them alone, and an
// archive that stops being the default is expected to return to them.
const DefaultOnly kPlain{2048, 30, 1, 0, false, 0};
// Differs from kPlain in all six values, so one that was lost or left behind in the wrong archive
// makes the comparison fail.
const DefaultOnly kTuned{4096, 15, 2, 1, true, 20};

// Answers the archive manager: runs `work` on it, then presses OK.
ModalAnswer InManager(std::function<void(LocalArchiveManager*)> work) {
  // The work is captured by value because it runs later, when the dialog comes up. If it opens a
  // further dialog, the next queued answer deals with that one before OK is pressed here. A failed
  // QVERIFY leaves only this lambda, not the test.
  return ModalAnswer::Call([work](QDialog* dialog) {
    auto* manager = qobject_cast<LocalArchiveManager*>(dialog);
    QVERIFY(manager);
    work(manager);
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
}

// Answers the archive manager: removes the archive of its second row, then
// presses OK (the removal's own question comes next).
ModalAnswer RemoveSecondArchive() {
  return InManager([](LocalArchiveManager* manager) {
    // Row 1 is the second row, which is archive 5 in the settings made by TwoArchives. The whole
    // row is selected, as a click in the table would do.
    auto* table = manager->findChild<QTableView*>(QStringLiteral("tableView"));
    table->selectionModel()->setCurrentIndex(table->model()->index(1, 0),
                                             QItemSelectionModel::SelectCurrent | QItemSelectionModel::Rows);
    manager->RemoveArchive();
  });
}

}  // namespace

// The tests drive the page as a user would, with clicks, key presses and queued answers to modal
// dialogs, and then read the settings held by the wizard's state.
class ArchivePageTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void AnEmptyPathIsTheDataDirectorysArchive();
  void WithoutADefaultArchiveOneIsMade();
  void UncheckingSwitchesOffEveryLocalArchive();
  void NextChecksTheFolder();
  void NextRefusesAnotherArchivesFolder();
  void TheManagerKeepsTheDefaultsValues();
  void AnotherDefaultTakesTheValues();
  void CancellingTheManagerKeepsTheStoredValues();
  void AManagerWithoutDefaultAddsNoArchive();
  void RemovingAnArchiveMovesChannelCamerasToo();
  void AFolderRemovedWithItsArchiveWaitsForTheWizardsResult();
  void TextsAreAskedInTheFormsContext();

 private:
  // Creates the folder if needed and returns its path. Calling it again with the same name gives
  // the same path, so the tests also use it for the expected value.
  QString Folder(const char* name) const {
    const QString folder = QString::fromStdString(home_->File(name));
    QDir().mkpath(folder);
    return folder;
  }
  trovix::ApplicationSettings::Archive& AddArchive(trovix::ApplicationSettings& settings, int id, const char* folder,
                                                   bool isDefault);
  trovix::ApplicationSettings TwoArchives();

  std::unique_ptr<test_support::TempDir> home_;
  std::unique_ptr<test_support::EnvGuard> homeGuard_;
};

// Runs before each test function. HOME points at a fresh directory with the data folder already in
// it, so no test meets the archive folders of another.
void ArchivePageTest::init() {
  home_ = std::make_unique<test_support::TempDir>();
  homeGuard_ = std::make_unique<test_support::EnvGuard>("HOME", home_->Path());
  QDir().mkpath(QString::fromStdString(home_->File(".KorvaneServer")));
}

void ArchivePageTest::cleanup() {
  // The reverse of the order in init: the guard on HOME goes first, while the directory it names
  // still has its owner.
  homeGuard_.reset();
  home_.reset();
}

// Makes a local archive whose folder exists, with a limit of 10 GB that later checks use as the
// untouched value. The id goes into both the map and the id generator, which are filled
// separately. The returned reference lets the caller change the entry in place.
trovix::ApplicationSettings::Archive& ArchivePageTest::AddArchive(trovix::ApplicationSettings& settings, int id,
                                                                  const char* folder, bool isDefault) {
  trovix::ApplicationSettings::Archive& archive = settings.archives[Id(id)];
  archive.id = Id(id);
  archive.name = QStringLiteral("Archive %1").arg(id);
  archive.path = Folder(folder);
  archive.isLocal = true;
  archive.isDefault = isDefault;
  archive.sizeLimit = 10;
  settings.archiveIdGenerator.AddId(Id(id));
  return archive;
}

// A tuned default archive 0 and a second local archive 5.
trovix::ApplicationSettings ArchivePageTest::TwoArchives() {
  trovix::ApplicationSettings settings;
  trovix::ApplicationSettings::Archive& first = AddArchive(settings, 0, "first", true);
  first.webcamBitRate = kTuned.bitRate;
  first.webcamFrameRate = kTuned.frameRate;
  first.webcamVideoFormat = kTuned.format;
  first.webcamResolution = kTuned.resolution;
  first.useEventLog = kTuned.eventLog;
  first.maxEventLogSize = kTuned.eventLogSize;
  // The limit of 20 differs from the first archive's 10, so the size box tells which of the two
  // the page is showing.
  AddArchive(settings, 5, "fifth", false).sizeLimit = 20;
  return settings;
}

void ArchivePageTest::AnEmptyPathIsTheDataDirectorysArchive() {
  // The path stays empty on purpose: entering the page has to fill it in.
  trovix::ApplicationSettings settings;
  settings.archives.clear();
  trovix::ApplicationSettings::Archive& archive = settings.archives[Id(0)];
  archive.id = Id(0);
  archive.isDefault = true;
  archive.isLocal = true;
  archive.sizeLimit = 7;
  ArchivePageFixture f(settings);
  const QString expected = QDir::toNativeSeparators(trovix::GetDataFilePath(QStringLiteral("archive")));
  // Checked before Build, which makes the later check mean that entering the page created the
  // folder.
  QVERIFY(!QDir(expected).exists());
  f.Build();
  QVERIFY(f.entered);
  QVERIFY(QDir::isAbsolutePath(expected));
  QVERIFY(QDir(expected).exists());
  QCOMPARE(f.settings.archives.at(Id(0)).path, expected);
  QCOMPARE(f.path->text(), expected);
  QVERIFY(f.path->isReadOnly());
  QCOMPARE(f.size->value(), 7);
  QCOMPARE(f.size->maximum(), 100000);
  QVERIFY(f.group->isChecked());
  QCOMPARE(f.status->text(), QStringLiteral("50 of 100 GB available"));
  QCOMPARE(f.page->nextId(), 7);
  QCOMPARE(trovix_test::Shown(f.page->findChild<QLabel*>(QStringLiteral("label_3"))),
           trovix_test::Picture(QStringLiteral(":/trovix/wizard/app_resources/wizard/lock_28x28px.png")));

  // 12 GB is below the 50 GB free, so Next stores the limit without asking anything.
  f.size->setValue(12);
  f.wizard.ClickNext();
  QCOMPARE(f.wizard.currentId(), 7);
  QCOMPARE(f.settings.archives.at(Id(0)).sizeLimit, 12u);
  QVERIFY(f.settings.archives.at(Id(0)).useArchive);
}

void ArchivePageTest::WithoutADefaultArchiveOneIsMade() {
  trovix::ApplicationSettings settings;
  settings.archives.clear();
  // A local archive that is not the default: the page must neither adopt it nor change it.
  AddArchive(settings, 3, "third", false);
  ArchivePageFixture f(settings);
  f.Build();
  QCOMPARE(f.settings.archives.size(), 2u);
  const trovix::ApplicationSettings::Archive& made = f.settings.archives.at(Id(0));
  QCOMPARE(made.path, QDir::toNativeSeparators(trovix::GetDataFilePath(QStringLiteral("archive"))));
  QVERIFY(!made.uuid.isEmpty());
  // The archive just made starts with a limit of 0. The 9 entered below goes to it, and archive 3
  // keeps its 10.
  QCOMPARE(f.size->value(), 0);
  f.size->setValue(9);
  f.wizard.ClickNext();
  QCOMPARE(f.wizard.currentId(), 7);
  QCOMPARE(f.settings.archives.at(Id(0)).sizeLimit, 9u);
  QCOMPARE(f.settings.archives.at(Id(3)).sizeLimit, 10u);
}

void ArchivePageTest::UncheckingSwitchesOffEveryLocalArchive() {
  trovix::ApplicationSettings settings = TwoArchives();
  // isLocal is not set for this one. useArchive is set outright, so that the check after the
  // toggle can tell it was left alone.
  trovix::ApplicationSettings::Archive& remote = settings.archives[Id(8)];
  remote.id = Id(8);
  remote.path = QStringLiteral("onvif://127.0.0.1/archive");
  remote.useArchive = true;
  ArchivePageFixture f(settings);
  f.Build();
  // The toggle acts on the settings at once: archive 5 is off before Next has been clicked,
  // although the page does not show it.
  f.ToggleGroup();
  QVERIFY(!f.group->isChecked());
  QVERIFY(!f.settings.archives.at(Id(0)).useArchive);
  QVERIFY(!f.settings.archives.at(Id(5)).useArchive);
  QVERIFY(f.settings.archives.at(Id(8)).useArchive);  // not a local archive
  // Next stores the default archive as shown, without a folder check.
  f.path->setText(QStringLiteral("/nonexistent/folder"));
  test_support::ModalAnswerer answerer;  // any question fails
  f.wizard.ClickNext();
  QCOMPARE(f.wizard.currentId(), 7);
  QCOMPARE(f.settings.archives.at(Id(0)).path, QStringLiteral("/nonexistent/folder"));
  QVERIFY(!f.settings.archives.at(Id(0)).useArchive);

  // The page comes back still unchecked, so this toggle switches recording on again, and archive 5
  // with it.
  f.wizard.back();
  f.ToggleGroup();
  QVERIFY(f.settings.archives.at(Id(5)).useArchive);
}

void ArchivePageTest::NextChecksTheFolder() {
  ArchivePageFixture f(TwoArchives());
  f.Build();
  // The label warns in red as soon as the value changes, before Next asks its question.
  f.size->setValue(60);  // more than the 50 GB free
  QCOMPARE(f.status->text(), QStringLiteral("<p style=\"color:#FF0000\">50 of 100 GB available</p>"));
  test_support::ModalAnswerer answerer;
  // Answers are queued before the click, because ClickNext does not return until the modal
  // question has been closed.
  answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::No));
  f.wizard.ClickNext();
  QCOMPARE(answerer.Seen().size(), 1u);
  QCOMPARE(answerer.Seen()[0].text, QString(kQuestion));
  // No keeps the wizard on the page and the stored limit at 10. Yes, further down, moves on and
  // stores the 60.
  QCOMPARE(f.wizard.currentId(), 6);
  QCOMPARE(f.settings.archives.at(Id(0)).sizeLimit, 10u);
  answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Yes));
  f.wizard.ClickNext();
  QCOMPARE(f.wizard.currentId(), 7);
  QCOMPARE(f.settings.archives.at(Id(0)).sizeLimit, 60u);
}

// As in the archive dialog, in its words: asked before the size, and not
// for an archive switched off.
void ArchivePageTest::NextRefusesAnotherArchivesFolder() {
  ArchivePageFixture f(TwoArchives());
  f.Build();
  // Another spelling of the folder of archive 5: the path goes up from "fifth", back into it, and
  // ends in a slash. Comparing the texts alone would miss the clash. The message must still show
  // the path as it was typed.
  const QString spelled = Folder("fifth") + QStringLiteral("/../fifth/");
  f.path->setText(spelled);
  f.size->setValue(60);  // more than the 50 GB free: not asked about
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::ByRole(QMessageBox::AcceptRole));
  f.wizard.ClickNext();
  QCOMPARE(f.wizard.currentId(), 6);
  QCOMPARE(answerer.Seen().size(), 1u);
  QCOMPARE(answerer.Seen()[0].text,
           QStringLiteral("The folder \"%1\" is already being used for the archive <b>Archive 5</b>. Please choose "
                          "another folder.")
               .arg(spelled));
  QCOMPARE(answerer.Seen()[0].icon, QMessageBox::Warning);
  // The refused path has not reached the settings.
  QCOMPARE(f.settings.archives.at(Id(0)).path, Folder("first"));

  f.ToggleGroup();  // off: nothing is checked
  f.wizard.ClickNext();
  QCOMPARE(f.wizard.currentId(), 7);
  // Still the one question from before, so the second Next asked nothing.
  QCOMPARE(answerer.Seen().size(), 1u);
}

void ArchivePageTest::TheManagerKeepsTheDefaultsValues() {
  ArchivePageFixture f(TwoArchives());
  f.Build();
  f.size->setValue(11);
  test_support::ModalAnswerer answerer;
  // Runs while the manager is open, which is the only time its own copy of the settings can be
  // looked at.
  answerer.Enqueue(InManager([](LocalArchiveManager* manager) {
    // The page stored its values before the manager opened.
    QCOMPARE(manager->GetSettings().archives.at(Id(0)).sizeLimit, 11u);
  }));
  f.page->findChild<QPushButton*>(QStringLiteral("pbAdvancedArchive"))->click();
  // Shows that the manager really came up. Without it, a check inside an answer that never ran
  // would go unnoticed.
  QCOMPARE(answerer.Seen().size(), 1u);
  QVERIFY(Of(f.settings.archives.at(Id(0))) == kTuned);
  QVERIFY(Of(f.settings.archives.at(Id(5))) == kPlain);
  QCOMPARE(f.size->value(), 11);
  QCOMPARE(f.path->text(), f.settings.archives.at(Id(0)).path);
}

void ArchivePageTest::AnotherDefaultTakesTheValues() {
  ArchivePageFixture f(TwoArchives());
  f.Build();
  test_support::ModalAnswerer answerer;
  // Two dialogs are nested here. The manager opens the settings of archive 5, the second answer
  // makes that archive the default and closes them, and only then is OK pressed in the manager.
  answerer.Enqueue(InManager([](LocalArchiveManager* manager) { manager->OpenSettings(Id(5)); }));
  answerer.Enqueue(ModalAnswer::Call([](QDialog* dialog) {
    dialog->findChild<QPushButton*>(QStringLiteral("pbMakeDefault"))->click();
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  }));
  f.page->findChild<QPushButton*>(QStringLiteral("pbAdvancedArchive"))->click();
  QCOMPARE(answerer.Seen().size(), 2u);
  const trovix::ApplicationSettings::Archive& now = f.settings.archives.at(Id(5));
  QVERIFY(now.isDefault);
  // The six values have moved from archive 0 to archive 5, and archive 0 is back at the plain
  // ones. The size limit is not among them, so each archive keeps its own: 20 and 10.
  QVERIFY(Of(now) == kTuned);
  QVERIFY(!f.settings.archives.at(Id(0)).isDefault);
  QVERIFY(Of(f.settings.archives.at(Id(0))) == kPlain);
  // The page shows the new default archive and stores into it at Next.
  QCOMPARE(f.path->text(), now.path);
  QCOMPARE(f.size->value(), 20);
  QVERIFY(f.group->isChecked());
  // Next must write to archive 5 now. Had the page kept the id of the earlier default, the 21
  // would end up in archive 0.
  f.size->setValue(21);
  f.wizard.ClickNext();
  QCOMPARE(f.settings.archives.at(Id(5)).sizeLimit, 21u);
  QCOMPARE(f.settings.archives.at(Id(0)).sizeLimit, 10u);
}

void ArchivePageTest::CancellingTheManagerKeepsTheStoredValues() {
  ArchivePageFixture f(TwoArchives());
  f.Build();
  f.size->setValue(13);
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::Call([](QDialog* dialog) {
    // The nested dialog is accepted, so the manager has a changed default when it is rejected.
    // That change must be dropped with the manager.
    qobject_cast<LocalArchiveManager*>(dialog)->OpenSettings(Id(5));
    dialog->reject();
  }));
  answerer.Enqueue(ModalAnswer::Call([](QDialog* dialog) {
    dialog->findChild<QPushButton*>(QStringLiteral("pbMakeDefault"))->click();
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  }));
  f.page->findChild<QPushButton*>(QStringLiteral("pbAdvancedArchive"))->click();
  QVERIFY(f.settings.archives.at(Id(0)).isDefault);
  QVERIFY(!f.settings.archives.at(Id(5)).isDefault);
  // 13 was entered on the page and not in the manager, so cancelling does not take it back to 10.
  QCOMPARE(f.settings.archives.at(Id(0)).sizeLimit, 13u);  // stored when the manager opened
  QVERIFY(Of(f.settings.archives.at(Id(0))) == kTuned);
  QCOMPARE(f.size->value(), 13);
}

void ArchivePageTest::AManagerWithoutDefaultAddsNoArchive() {
  trovix::ApplicationSettings settings;
  settings.archives.clear();
  // Neither archive is the default, and accepting the manager unchanged leaves it that way.
  AddArchive(settings, 0, "first", false);
  AddArchive(settings, 4, "fourth", false);
  ArchivePageFixture f(settings);
  f.Build();
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(InManager([](LocalArchiveManager*) {}));
  f.page->findChild<QPushButton*>(QStringLiteral("pbAdvancedArchive"))->click();
  QCOMPARE(f.settings.archives.size(), 2u);
  // Looking up a missing default with the map's operator[] would insert an entry under a
  // default-constructed id. This count and the size above would show it.
  QCOMPARE(f.settings.archives.count(utils::EntityId()), 0u);
  // With no default archive to show, the page is left unchecked and without a path.
  QVERIFY(!f.group->isChecked());
  QVERIFY(f.path->text().isEmpty());
}

void ArchivePageTest::RemovingAnArchiveMovesChannelCamerasToo() {
  trovix::ApplicationSettings settings = TwoArchives();
  // Archive 5 is referred to from each place that holds cameras: a standalone IP camera, a webcam,
  // and an enabled and a disabled channel of a recorder.
  trovix::ApplicationSettings::IpCamera standalone;
  standalone.id = Id(1);
  standalone.archiveId = standalone.localArchiveId = Id(5);
  settings.ipCameras.push_back(standalone);
  trovix::ApplicationSettings::WebCamera webcam;
  webcam.id = Id(2);
  webcam.archiveId = Id(5);
  settings.webCameras.push_back(webcam);
  trovix::ApplicationSettings::Dvr dvr;
  dvr.id = Id(1);
  trovix::ApplicationSettings::IpCamera channel;
  channel.dvrId = Id(1);
  channel.archiveId = channel.localArchiveId = Id(5);
  dvr.channelCameras[QStringLiteral("1")] = channel;
  dvr.disabledChannelCameras[QStringLiteral("2")] = channel;
  // A channel already on archive 0, which the removal has to leave as it is.
  trovix::ApplicationSettings::IpCamera elsewhere = channel;
  elsewhere.archiveId = elsewhere.localArchiveId = Id(0);
  dvr.channelCameras[QStringLiteral("3")] = elsewhere;
  settings.dvrs.push_back(dvr);
  ArchivePageFixture f(settings);
  f.Build();

  test_support::ModalAnswerer answerer;
  answerer.Enqueue(RemoveSecondArchive());
  answerer.Enqueue(ModalAnswer::Accept());  // the removal question: the cameras go to archive 0
  f.page->findChild<QPushButton*>(QStringLiteral("pbAdvancedArchive"))->click();
  QCOMPARE(answerer.Seen().size(), 2u);
  QCOMPARE(f.settings.archives.count(Id(5)), 0u);
  QCOMPARE(f.settings.ipCameras.size(), 1u);
  QCOMPARE(f.settings.ipCameras[0].localArchiveId, Id(0));
  QCOMPARE(f.settings.webCameras[0].archiveId, Id(0));
  const trovix::ApplicationSettings::Dvr& kept = f.settings.dvrs[0];
  // Enabled and disabled channels sit in separate maps, so both are gone through. The recorder's
  // id is checked too, as moving a camera to another archive must not detach it from its recorder.
  for (const auto* cameras : {&kept.channelCameras, &kept.disabledChannelCameras}) {
    for (const auto& entry : *cameras) {
      QCOMPARE(entry.second.archiveId, Id(0));
      QCOMPARE(entry.second.localArchiveId, Id(0));
      QCOMPARE(entry.second.dvrId, Id(1));
    }
  }
  // The counts show that the cameras were moved and none was dropped along with the archive.
  QCOMPARE(kept.channelCameras.size(), 2u);
  QCOMPARE(kept.disabledChannelCameras.size(), 1u);
}

// The page keeps the folder the user asked to delete with an archive: only
// the wizard's saved result deletes it, a wizard cancelled keeps it.
void ArchivePageTest::AFolderRemovedWithItsArchiveWaitsForTheWizardsResult() {
  ArchivePageFixture f(TwoArchives());
  f.Build();
  // A real file in the folder, so that a deletion on the spot would be seen below.
  std::ofstream(home_->File("fifth/recorded.daxo")) << "recorded";
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(RemoveSecondArchive());
  answerer.Enqueue(ModalAnswer::Call([](QDialog* question) {
    // Ticking the box asks for the folder to be deleted together with the archive. The box has to
    // be set before Yes closes the question.
    question->findChild<QCheckBox*>(QStringLiteral("removeCheckBox"))->setChecked(true);
    question->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Yes)->click();
  }));
  f.page->findChild<QPushButton*>(QStringLiteral("pbAdvancedArchive"))->click();
  QCOMPARE(answerer.Seen().size(), 2u);
  QCOMPARE(f.settings.archives.count(Id(5)), 0u);
  QVERIFY(QFileInfo::exists(QString::fromStdString(home_->File("fifth/recorded.daxo"))));
  // The request is kept as a pair of archive id and folder, because the archive is no longer in
  // the settings to be asked for its path.
  QCOMPARE(f.page->RemovedFolders().size(), 1u);
  QCOMPARE(f.page->RemovedFolders()[0].archive, Id(5));
  QCOMPARE(f.page->RemovedFolders()[0].folder, Folder("fifth"));
}

void ArchivePageTest::TextsAreAskedInTheFormsContext() {
  // Installed before the page is built, since the page asks for its texts while it is being set up
  // and entered.
  test_support::RecordingTranslator translator;
  QCoreApplication::installTranslator(&translator);
  {
    // A scope of its own, so that the page and its wizard are gone before the translator is
    // removed.
    ArchivePageFixture f(TwoArchives());
    f.Build();
  }
  QCoreApplication::removeTranslator(&translator);
  for (const char* text :
       {"WizardPage", "Enable recording to the archive.", "Path:", "Storage space:", "GB", "Advanced settings..."}) {
    // The text is passed as the message too, so a failure names the one that was not asked for in
    // this context.
    QVERIFY2(translator.Asked("SetupWizardArchivePage", text), text);
  }
}

TROVIX_QTEST_MAIN(ArchivePageTest)
#include "archive_page_test.moc"
