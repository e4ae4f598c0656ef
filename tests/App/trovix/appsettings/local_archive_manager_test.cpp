// The local archive manager and its removal question: the table, adding,
// editing and the default archive, switching archives off, the size column,
// and removing archives with their cameras moved and their folders deleted
// only after OK.
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

#include <filesystem>
#include <fstream>

#include "appsettings/widgets/LocalArchiveManager.h"
#include "appsettings/widgets/RemoveArchiveDialog.h"
#include "env_guard.h"
#include "fake_disk.h"
#include "modal_answerer.h"
#include "qtest_main.h"
#include "test_paths.h"

using test_support::ModalAnswer;
using trovix::LocalArchiveManager;
using trovix::RemoveArchiveDialog;

namespace {

// A disk of 100 GB with 50 GB free.
trovix::DiskSpaceQuery Disk() { return test_support::FakeDisk::Fixed(100, 50); }

utils::EntityId Id(int n) { return utils::EntityId::FromInt(n); }

// The returned model belongs to the manager and must not outlive it. The cast gives null if the
// view is ever set on another model class, such as a sorting proxy.
QStandardItemModel* Model(LocalArchiveManager& manager) {
  return qobject_cast<QStandardItemModel*>(manager.findChild<QTableView*>()->model());
}

QPushButton* Button(QWidget& dialog, const char* name) {
  return dialog.findChild<QPushButton*>(QString::fromLatin1(name));
}

// Reads the ids from the role data of column 0, from top to bottom, so a test can check both which
// archives have a row and their order without relying on names.
QList<int> RowIds(LocalArchiveManager& manager) {
  QList<int> ids;
  QStandardItemModel* model = Model(manager);
  for (int row = 0; row < model->rowCount(); ++row) {
    ids << model->item(row, 0)->data(LocalArchiveManager::kArchiveIdRole).value<utils::EntityId>().AsInt();
  }
  return ids;
}

// Selects a row as the user would.
void SelectRow(LocalArchiveManager& manager, int row) {
  auto* view = manager.findChild<QTableView*>();
  // Sets the current index and selects the row in one step, as a click would. Column 1 is used
  // because column 0 holds the check box, which is disabled on the default archive's row.
  view->selectionModel()->setCurrentIndex(view->model()->index(row, 1),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

}  // namespace

class LocalArchiveManagerTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void RowsInIdOrderWithTheDefaultBold();
  void WithoutADefaultTheFirstRowLooksLikeIt();
  void AddingProposesTheNextNameAndChoosesTheFolderFirst();
  void AnAddedArchiveHasANewUuidThatEditingKeeps();
  void ANewDefaultMovesTheBoldRow();
  void SwitchingAnArchiveOff();
  void TheSizeColumnShowsTheFolderStatus();
  void NamesStayUniqueAfterARemoval();
  void RemovingMovesTheCamerasAndDeletesTheFolderOnlyOnceSaved();
  void AFolderAlreadyGoneIsNotOfferedForRemoval();
  void TheDataDirectoryAndOtherArchivesAreNeverDeleted();
  void TheRemovalQuestion();
  void TheRemovalQuestionOffersEveryOtherLocalArchive();

 private:
  QString Folder(const char* name) const { return QString::fromStdString(home_->File(name)); }
  trovix::ApplicationSettings::Archive& AddArchive(int id, const char* name, const char* folder,
                                                   bool isDefault = false);

  // Declared before the guard on HOME, so that even without cleanup() the guard is destroyed first
  // and HOME does not point at a deleted directory.
  std::unique_ptr<test_support::TempDir> home_;
  std::unique_ptr<test_support::EnvGuard> homeGuard_;
  trovix::ApplicationSettings settings_;
};

// HOME is pointed at a temporary directory, because these tests delete folders and the data
// directory is looked for under the home directory. The settings are reset by hand: QtTest runs
// all test functions on one object, so the members carry over.
void LocalArchiveManagerTest::init() {
  home_ = std::make_unique<test_support::TempDir>();
  homeGuard_ = std::make_unique<test_support::EnvGuard>("HOME", home_->Path());
  std::filesystem::create_directories(home_->File(".KorvaneServer/archive"));
  settings_ = trovix::ApplicationSettings();
}

void LocalArchiveManagerTest::cleanup() {
  // The guard goes before the directory it points to, so HOME is put back while that directory
  // still exists.
  homeGuard_.reset();
  home_.reset();
}

// Adds a local archive with a real folder under the temporary home. It returns a reference into
// settings_, so a test can change a single field in the same statement.
trovix::ApplicationSettings::Archive& LocalArchiveManagerTest::AddArchive(int id, const char* name, const char* folder,
                                                                          bool isDefault) {
  std::filesystem::create_directories(home_->File(folder));
  trovix::ApplicationSettings::Archive& archive = settings_.archives[Id(id)];
  archive.id = Id(id);
  archive.name = QString::fromLatin1(name);
  archive.path = Folder(folder);
  archive.isLocal = true;
  archive.isDefault = isDefault;
  archive.sizeLimit = 10;
  // The id is registered with the generator as well; otherwise the manager could hand the same id
  // to an archive added in the test.
  settings_.archiveIdGenerator.AddId(Id(id));
  return archive;
}

void LocalArchiveManagerTest::RowsInIdOrderWithTheDefaultBold() {
  // Added out of order, to show that the rows follow the ids and not the order of insertion. Of
  // the four archives three get a row: the one switched off is listed unticked, and the remote one
  // is left out.
  AddArchive(5, "Five", "five");
  AddArchive(1, "One", "one", true);
  AddArchive(2, "Two", "two").useArchive = false;
  AddArchive(3, "Remote", "remote").isLocal = false;
  LocalArchiveManager manager(settings_, nullptr, Disk());
  QCOMPARE(manager.windowTitle(), QStringLiteral("Local archive manager"));
  QStandardItemModel* model = Model(manager);
  QCOMPARE(RowIds(manager), (QList<int>{1, 2, 5}));
  QCOMPARE(model->columnCount(), 5);
  QStringList headers;
  for (int column = 0; column < 5; ++column) headers << model->headerData(column, Qt::Horizontal).toString();
  QCOMPARE(headers, (QStringList{QStringLiteral(""), QStringLiteral("Name"), QStringLiteral("Path"),
                                 QStringLiteral("Size"), QStringLiteral("")}));
  QCOMPARE(model->item(1, 1)->text(), QStringLiteral("Two"));
  QCOMPARE(model->item(1, 2)->text(), Folder("two"));
  QCOMPARE(model->item(1, 3)->text(), QStringLiteral("10 GB"));
  QCOMPARE(model->item(0, 0)->checkState(), Qt::Checked);
  QCOMPARE(model->item(1, 0)->checkState(), Qt::Unchecked);
  for (int row = 0; row < 3; ++row) {
    // 75 and 50 are Qt 5's bold and normal font weights. The default archive, row 0 here, is bold
    // in its name, path and size columns.
    for (int column = 1; column <= 3; ++column) QCOMPARE(model->item(row, column)->font().weight(), row == 0 ? 75 : 50);
    // The default archive's check box is disabled, so it cannot be switched off from the table.
    QCOMPARE(model->item(row, 0)->isEnabled(), row != 0);
  }
  auto* view = manager.findChild<QTableView*>();
  QVERIFY(view->verticalHeader()->isHidden());
  QCOMPARE(view->rowHeight(2), 24);
  // The last column holds a real button set as index widget, so it has to be fetched through the
  // view and not through the model's item.
  auto* rowButton = qobject_cast<QPushButton*>(view->indexWidget(model->index(2, 4)));
  QVERIFY(rowButton != nullptr);
  QCOMPARE(rowButton->text(), QStringLiteral("..."));
  // "Delete" follows the row the user is on; greyed on the default archive,
  // it says why, in a line whose room stays: the buttons do not move.
  auto* hint = manager.findChild<QLabel*>(QStringLiteral("deleteHintLabel"));
  const QString why = QStringLiteral("The default archive cannot be deleted: make another archive the default first.");
  manager.show();
  // Taken after show(), when the layout has placed the buttons. It is the position that the loop
  // compares against for every row.
  const int buttonsAt = Button(manager, "pbDelete")->y();
  // -1 stands for no row chosen yet, then comes a normal row, then the default row, so that the
  // hint is seen both going away and coming back.
  for (const int row : {-1, 1, 0}) {
    if (row >= 0) SelectRow(manager, row);
    // Carries out a pending layout pass at once. Without it y() could still be the old value, and
    // the comparison would hold even if the buttons were about to move.
    manager.layout()->activate();
    QCOMPARE(Button(manager, "pbDelete")->y(), buttonsAt);
    const bool isDefault = row <= 0;  // none chosen yet: the default row's
    QCOMPARE(Button(manager, "pbDelete")->isEnabled(), !isDefault);
    QCOMPARE(Button(manager, "pbDelete")->toolTip(), isDefault ? why : QString());
    QCOMPARE(!hint->isHidden(), isDefault);
    if (isDefault) QCOMPARE(hint->text(), why);
  }

  // A row's button and a double click open that archive.
  test_support::ModalAnswerer answerer;
  // Both answers are queued before the clicks, since each click opens a modal dialog and does not
  // return until that dialog is closed.
  answerer.Enqueue(ModalAnswer::Reject());
  answerer.Enqueue(ModalAnswer::Reject());
  rowButton->click();
  emit view->doubleClicked(model->index(1, 2));
  QCOMPARE(answerer.Seen().size(), 2u);
  QCOMPARE(answerer.Seen()[0].title, QStringLiteral("Archive settings"));
}

void LocalArchiveManagerTest::WithoutADefaultTheFirstRowLooksLikeIt() {
  AddArchive(4, "Four", "four");
  AddArchive(7, "Seven", "seven");
  // No archive has the default flag, so the row with the lowest id, 4, is drawn bold and gets the
  // disabled check box, as a real default would.
  LocalArchiveManager manager(settings_, nullptr, Disk());
  QStandardItemModel* model = Model(manager);
  QCOMPARE(model->item(0, 1)->font().weight(), 75);
  QVERIFY(!model->item(0, 0)->isEnabled());
  QCOMPARE(model->item(1, 1)->font().weight(), 50);
  QVERIFY(model->item(1, 0)->isEnabled());
}

void LocalArchiveManagerTest::AddingProposesTheNextNameAndChoosesTheFolderFirst() {
  // Id 0 is an ordinary, valid archive id, so code that looks for "no archive" has to use
  // IsValid() and not compare with zero.
  AddArchive(0, "Zero", "zero", true);
  AddArchive(1, "One", "one");
  AddArchive(2, "Two", "two");
  std::filesystem::create_directory(home_->File("new"));
  LocalArchiveManager manager(settings_, nullptr, Disk());
  test_support::ModalAnswerer answerer;

  // A cancelled chooser or dialog adds nothing and gives the id back.
  answerer.Enqueue(ModalAnswer::Reject());
  Button(manager, "pbAdd")->click();
  // One dialog only: cancelling the folder chooser ends the whole action, and the settings dialog
  // does not open.
  QCOMPARE(answerer.Seen().size(), 1u);
  QVERIFY(answerer.Seen()[0].directoriesOnly);
  answerer.Enqueue(ModalAnswer::ChooseFile(Folder("new")));
  answerer.Enqueue(ModalAnswer::Reject());
  Button(manager, "pbAdd")->click();
  QCOMPARE(manager.GetSettings().archives.size(), 3u);
  // Both cancelled attempts are covered here. The generator still holds three ids, so an id taken
  // for a new archive is released when its dialog is rejected.
  QCOMPARE(manager.GetSettings().archiveIdGenerator.Size(), 3u);

  QString name;
  int size = 0;
  answerer.Enqueue(ModalAnswer::ChooseFile(Folder("new")));
  answerer.Enqueue(ModalAnswer::Call([&](QDialog* dialog) {
    // The proposed values are read before OK is clicked, because the dialog may be gone once the
    // click on pbAdd returns.
    name = dialog->findChild<QLineEdit*>(QStringLiteral("leName"))->text();
    size = dialog->findChild<QSpinBox*>(QStringLiteral("sbSpace"))->value();
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  }));
  Button(manager, "pbAdd")->click();
  // Three rows are present, so the next number is 3 + 1 = 4. The name follows the number of
  // archives and not the new id.
  QCOMPARE(name, QStringLiteral("Local archive 4"));
  QCOMPARE(size, 10);
  const QList<int> ids = RowIds(manager);
  QCOMPARE(ids.size(), 4);
  QCOMPARE(ids.mid(0, 3), (QList<int>{0, 1, 2}));
  // The test does not assume which id the generator picks, only that it is valid and sorts after
  // 0, 1 and 2.
  const utils::EntityId newId = Id(ids[3]);
  QVERIFY(newId.IsValid());
  const trovix::ApplicationSettings result = manager.GetSettings();
  QCOMPARE(result.archives.size(), 4u);
  const trovix::ApplicationSettings::Archive& added = result.archives.at(newId);
  QCOMPARE(added.path, Folder("new"));
  QCOMPARE(added.sizeLimit, 10u);
  QCOMPARE(added.sizeToCleanup, 1u);
  QVERIFY(added.isLocal);
  QVERIFY(!added.isDefault);
  QVERIFY(result.archiveIdGenerator.HasId(newId));
  QCOMPARE(result.archiveIdGenerator.Size(), 4u);
  QCOMPARE(Model(manager)->item(3, 1)->font().weight(), 50);
}

// The server tells a removed and re-added archive by its uuid: each archive
// added gets a new one, also at the folder of one just removed, and an edit
// keeps it.
void LocalArchiveManagerTest::AnAddedArchiveHasANewUuidThatEditingKeeps() {
  AddArchive(1, "One", "one", true).uuid = QStringLiteral("{one}");
  AddArchive(2, "Two", "two").uuid = QStringLiteral("{two}");
  LocalArchiveManager manager(settings_, nullptr, Disk());
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::Call([](QDialog* dialog) {
    dialog->findChild<QLineEdit*>(QStringLiteral("leName"))->setText(QStringLiteral("Second"));
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  }));
  // Opens the settings dialog for this id directly, without going through a row. It is modal, so
  // the queued answer has already edited the name when the call returns.
  manager.OpenSettings(Id(2));
  QCOMPARE(manager.GetSettings().archives.at(Id(2)).name, QStringLiteral("Second"));
  QCOMPARE(manager.GetSettings().archives.at(Id(2)).uuid, QStringLiteral("{two}"));

  SelectRow(manager, 1);
  answerer.Enqueue(ModalAnswer::Call([](QDialog* dialog) {
    dialog->findChild<QCheckBox*>(QStringLiteral("removeCheckBox"))->setChecked(true);
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Yes)->click();
  }));
  Button(manager, "pbDelete")->click();
  QCOMPARE(RowIds(manager), (QList<int>{1}));
  // Collects every uuid seen so far. A new archive must differ from the original two, including
  // the one just removed, and from the archive added in the previous round.
  QStringList uuids{QStringLiteral("{one}"), QStringLiteral("{two}")};
  // "two" is the folder of the archive removed above. It is still on disk, since a removal by
  // itself deletes nothing, and choosing it again must not bring the old uuid back.
  for (const char* folder : {"two", "three"}) {
    answerer.Enqueue(ModalAnswer::ChooseFile(Folder(folder)));
    answerer.Enqueue(ModalAnswer::Call(
        [](QDialog* dialog) { dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click(); }));
    std::filesystem::create_directories(home_->File(folder));
    Button(manager, "pbAdd")->click();
    // The new archive has the highest id in use, so it is the last row.
    const utils::EntityId added = Id(RowIds(manager).back());
    const trovix::ApplicationSettings::Archive archive = manager.GetSettings().archives.at(added);
    QCOMPARE(archive.path, Folder(folder));
    QVERIFY2(!archive.uuid.isEmpty() && !uuids.contains(archive.uuid), qPrintable(archive.uuid));
    uuids << archive.uuid;
  }
  QCOMPARE(manager.GetSettings().archives.at(Id(1)).uuid, QStringLiteral("{one}"));
}

void LocalArchiveManagerTest::ANewDefaultMovesTheBoldRow() {
  AddArchive(1, "One", "one", true);
  AddArchive(2, "Two", "two");
  LocalArchiveManager manager(settings_, nullptr, Disk());
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::Call([](QDialog* dialog) {
    // Makes archive 2 the default and renames it in the same dialog session, so a single OK has to
    // carry both changes to the table.
    dialog->findChild<QPushButton*>(QStringLiteral("pbMakeDefault"))->click();
    dialog->findChild<QLineEdit*>(QStringLiteral("leName"))->setText(QStringLiteral("Second"));
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  }));
  manager.OpenSettings(Id(2));
  QStandardItemModel* model = Model(manager);
  QCOMPARE(model->item(1, 1)->text(), QStringLiteral("Second"));
  QCOMPARE(model->item(1, 1)->font().weight(), 75);
  QVERIFY(!model->item(1, 0)->isEnabled());
  // The row that lost the default is redrawn too, although it was not the one edited: its font
  // returns to normal and its check box can be used again.
  QCOMPARE(model->item(0, 1)->font().weight(), 50);
  QVERIFY(model->item(0, 0)->isEnabled());
  const trovix::ApplicationSettings result = manager.GetSettings();
  QVERIFY(result.archives.at(Id(2)).isDefault);
  // At most one archive may bear the flag, so setting it on one has to clear it on the former
  // default.
  QVERIFY(!result.archives.at(Id(1)).isDefault);
}

void LocalArchiveManagerTest::SwitchingAnArchiveOff() {
  AddArchive(1, "One", "one", true);
  AddArchive(2, "Two", "two");
  LocalArchiveManager manager(settings_, nullptr, Disk());
  // Changes the item as a click on the check box would. The manager has to take this over into its
  // own settings, which the next line reads back.
  Model(manager)->item(1, 0)->setCheckState(Qt::Unchecked);
  QVERIFY(!manager.GetSettings().archives.at(Id(2)).useArchive);
  QVERIFY(!(Model(manager)->item(0, 0)->flags() & Qt::ItemIsEnabled));  // the default's cannot be clicked
  // Closed without OK, the caller keeps its settings.
  QVERIFY(settings_.archives.at(Id(2)).useArchive);
  manager.show();
  QTest::keyClick(&manager, Qt::Key_Escape);
  QCOMPARE(manager.result(), int(QDialog::Rejected));
}

void LocalArchiveManagerTest::TheSizeColumnShowsTheFolderStatus() {
  AddArchive(1, "Good", "good", true);
  // The fake disk has 50 GB free of 100. A limit of 50 GB is already marked as faulty, while the
  // 10 GB of the first archive is accepted.
  AddArchive(2, "Too small", "small").sizeLimit = 50;
  // AddArchive makes the folder "x", but the path is then replaced by one that does not exist.
  // Here the parent is missing as well; for archive 4 below only the last folder is missing.
  AddArchive(3, "No parent", "x").path = Folder("missing/folder");
  AddArchive(4, "No folder", "x").path = Folder("missing");
  LocalArchiveManager manager(settings_, nullptr, Disk());
  QStandardItemModel* model = Model(manager);
  // A faulty row turns red in its path and size columns and gets an icon on the path. The size
  // text itself changes only in the last case, where an error message takes its place.
  const struct {
    int row;
    QString size;
    bool faulty;
  } rows[] = {{0, QStringLiteral("10 GB"), false},
              {1, QStringLiteral("50 GB"), true},
              {2, QStringLiteral("10 GB"), true},
              {3, QStringLiteral("Incorrect archive path"), true}};
  for (const auto& r : rows) {
    QCOMPARE(model->item(r.row, 3)->text(), r.size);
    for (int column : {2, 3}) {
      const QColor color = model->item(r.row, column)->foreground().color();
      // The normal colour is compared with the view's palette and not with a fixed one, so the
      // test holds under any desktop theme.
      QCOMPARE(color, r.faulty ? QColor(Qt::red) : manager.findChild<QTableView*>()->palette().windowText().color());
    }
    QCOMPARE(model->item(r.row, 2)->icon().isNull(), !r.faulty);
  }

  // Fixing the folder in its dialog brings back the normal look.
  std::filesystem::create_directory(home_->File("missing"));
  test_support::ModalAnswerer answerer;
  // Accepting the dialog without an edit is enough: the folder is checked again when it closes,
  // and now it exists.
  answerer.Enqueue(ModalAnswer::Accept());
  manager.OpenSettings(Id(4));
  QCOMPARE(model->item(3, 3)->text(), QStringLiteral("10 GB"));
  QCOMPARE(model->item(3, 3)->foreground().color(), manager.findChild<QTableView*>()->palette().windowText().color());
  QVERIFY(model->item(3, 2)->icon().isNull());
}

// The name proposed for a new archive counts the rows, which repeats a
// number once an archive was removed; a name typed is refused when another
// archive has it.
void LocalArchiveManagerTest::NamesStayUniqueAfterARemoval() {
  AddArchive(1, "Main", "main", true);
  AddArchive(2, "Local archive 2", "two");
  AddArchive(3, "Local archive 3", "three");
  std::filesystem::create_directories(home_->File("new"));
  LocalArchiveManager manager(settings_, nullptr, Disk());
  test_support::ModalAnswerer answerer;
  SelectRow(manager, 1);
  // Accepting without touching the check box removes the archive and leaves its folder out of the
  // removal.
  answerer.Enqueue(ModalAnswer::Accept());  // the removal question: Yes, the folder kept
  Button(manager, "pbDelete")->click();
  QCOMPARE(RowIds(manager), (QList<int>{1, 3}));

  QString proposed;
  bool refusedOpen = false;
  answerer.Enqueue(ModalAnswer::ChooseFile(Folder("new")));
  // The answers are used in the order queued: chooser, settings dialog, then the message box. That
  // last one opens while this callback is still inside its first click on OK.
  answerer.Enqueue(ModalAnswer::Call([&](QDialog* dialog) {
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("leName"));
    proposed = name->text();
    name->setText(QStringLiteral("Local archive 3"));
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();  // refused, below
    // The refusal must leave the dialog open with the user's input, so that the name can be
    // corrected and OK clicked again.
    refusedOpen = dialog->isVisible();
    name->setText(proposed);
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  }));
  answerer.Enqueue(ModalAnswer::ByRole(QMessageBox::AcceptRole));
  Button(manager, "pbAdd")->click();
  // Removal question, folder chooser, message box and settings dialog make four. The message box
  // is at index 2, ahead of the settings dialog that opened it, because it is answered and closed
  // first.
  QCOMPARE(answerer.Seen().size(), 4u);
  QCOMPARE(answerer.Seen()[2].text,
           QStringLiteral("There is already an archive named <b>Local archive 3</b>. Choose a different name."));
  QVERIFY(refusedOpen);
  // Two rows are left, so counting gives 2 + 1 = 3. Archive 3 already has that name, and the
  // proposal moves on to 4.
  QCOMPARE(proposed, QStringLiteral("Local archive 4"));
  QStringList names;
  for (const auto& entry : manager.GetSettings().archives) names << entry.second.name;
  QCOMPARE(names.size(), 3);
  // removeDuplicates() returns how many entries it dropped, so 0 means that all three names
  // differ.
  QCOMPARE(names.removeDuplicates(), 0);
}

void LocalArchiveManagerTest::RemovingMovesTheCamerasAndDeletesTheFolderOnlyOnceSaved() {
  AddArchive(1, "One", "one", true);
  AddArchive(2, "Two", "two");
  AddArchive(3, "Three", "three");
  // Puts a file in the folder, so that the deletion later has to deal with a folder that is not
  // empty. The temporary stream closes, and writes its text, at the end of this statement.
  std::ofstream(home_->File("two/data")) << "recorded";
  trovix::ApplicationSettings::IpCamera camera;
  camera.archiveId = camera.localArchiveId = Id(2);
  settings_.ipCameras.push_back(camera);
  // A camera that belongs to a DVR is moved like any other, whereas the DVR's own archive id, set
  // further down, is left alone.
  trovix::ApplicationSettings::IpCamera channel = camera;  // a DVR channel
  channel.dvrId = Id(9);
  settings_.ipCameras.push_back(channel);
  // Already records to archive 3, the later target, so a single check over all cameras covers both
  // those moved and those that should stay.
  trovix::ApplicationSettings::IpCamera other;
  other.archiveId = other.localArchiveId = Id(3);
  settings_.ipCameras.push_back(other);
  trovix::ApplicationSettings::WebCamera webcam;
  webcam.archiveId = Id(2);
  settings_.webCameras.push_back(webcam);
  trovix::ApplicationSettings::Dvr dvr;
  dvr.archiveId = Id(2);
  settings_.dvrs.push_back(dvr);

  test_support::ModalAnswerer answerer;
  {
    // Removed with its folder, then closed without OK: the folder stays.
    LocalArchiveManager manager(settings_, nullptr, Disk());
    // Row 1 is archive 2, since the rows are in id order: 1, 2, 3.
    SelectRow(manager, 1);
    answerer.Enqueue(ModalAnswer::Call([](QDialog* dialog) {
      dialog->findChild<QCheckBox*>(QStringLiteral("removeCheckBox"))->setChecked(true);
      dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Yes)->click();
    }));
    Button(manager, "pbDelete")->click();
    QCOMPARE(RowIds(manager), (QList<int>{1, 3}));
    manager.reject();
    QVERIFY(std::filesystem::exists(home_->File("two/data")));
  }

  LocalArchiveManager manager(settings_, nullptr, Disk());
  SelectRow(manager, 1);
  answerer.Enqueue(ModalAnswer::Reject());  // No: nothing changes
  Button(manager, "pbDelete")->click();
  // Answering No keeps the archive in the table. The second manager also starts with all three
  // rows, because the rejected one before it did not touch settings_.
  QCOMPARE(RowIds(manager), (QList<int>{1, 2, 3}));
  answerer.Enqueue(ModalAnswer::Call([](QDialog* dialog) {
    dialog->findChild<QCheckBox*>(QStringLiteral("removeCheckBox"))->setChecked(true);
    auto* targets = dialog->findChild<QComboBox*>();
    // Picks a target other than the preselected one, so that the cameras ending up in archive 3
    // can be traced to this choice and not to a default.
    targets->setCurrentIndex(targets->findText(QStringLiteral("Three")));
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Yes)->click();
  }));
  Button(manager, "pbDelete")->click();
  QCOMPARE(RowIds(manager), (QList<int>{1, 3}));
  QVERIFY(std::filesystem::exists(home_->File("two/data")));

  const trovix::ApplicationSettings result = manager.GetSettings();
  QCOMPARE(result.archives.count(Id(2)), 0u);
  // The id is released together with the archive, otherwise the generator would keep counting an
  // archive that no longer exists.
  QVERIFY(!result.archiveIdGenerator.HasId(Id(2)));
  for (const auto& moved : result.ipCameras) {
    QCOMPARE(moved.archiveId, Id(3));
    QCOMPARE(moved.localArchiveId, Id(3));
  }
  QCOMPARE(result.webCameras[0].archiveId, Id(3));
  // The DVR still names archive 2, which the result no longer contains. Code that reads these
  // settings has to cope with an archive id that finds nothing.
  QCOMPARE(result.dvrs[0].archiveId, Id(2));  // DVR/NVR records stay

  // The manager's OK keeps the folder: the settings that lack the archive
  // are not saved yet, and a Cancel of the dialog that saves them keeps both.
  manager.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  QCOMPARE(manager.result(), int(QDialog::Accepted));
  QVERIFY(std::filesystem::exists(home_->File("two/data")));
  // The folders to delete are only listed by the manager, each with the id of its archive. The
  // caller passes the list on after its own save, together with the settings that were really
  // saved.
  QCOMPARE(manager.RemovedFolders().size(), 1u);
  QCOMPARE(manager.RemovedFolders()[0].archive, Id(2));
  QCOMPARE(manager.RemovedFolders()[0].folder, Folder("two"));
  // Saved with the archive still there (a Cancel): the folder stays.
  trovix::DeleteRemovedArchiveFolders(manager.RemovedFolders(), settings_, &manager);
  QVERIFY(std::filesystem::exists(home_->File("two/data")));
  // Saved without it: the folder goes.
  trovix::DeleteRemovedArchiveFolders(manager.RemovedFolders(), result, &manager);
  QVERIFY(!std::filesystem::exists(home_->File("two")));
  QVERIFY(std::filesystem::exists(home_->File("three")));
}

void LocalArchiveManagerTest::TheDataDirectoryAndOtherArchivesAreNeverDeleted() {
  // The data directory itself is the folder of an archive. Archive 1 is not removed here; it is
  // archive 2's folder, the directory above, that would take the data directory with it.
  AddArchive(1, "Data", ".KorvaneServer", true);
  AddArchive(2, "Home", ".");       // holds the data directory
  AddArchive(3, "Outer", "outer");  // holds archive 4's folder
  AddArchive(4, "Inner", "outer/inner");
  AddArchive(5, "Linked", "x").path = Folder("outer-link");  // another name of archive 3's folder
  // The link makes archives 3 and 5 two paths to one folder. A plain comparison of path strings
  // would not notice this, so the paths have to be resolved.
  std::filesystem::create_directory_symlink(home_->File("outer"), home_->File("outer-link"));
  LocalArchiveManager manager(settings_, nullptr, Disk());
  test_support::ModalAnswerer answerer;
  const auto removeWithFolder = ModalAnswer::Call([](QDialog* dialog) {
    dialog->findChild<QCheckBox*>(QStringLiteral("removeCheckBox"))->setChecked(true);
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Yes)->click();
  });
  for (int removed : {2, 3, 5}) {
    // The row is looked up by id each time because rows move up after a removal: archive 2 is in
    // row 1, then archive 3 is in row 1, and archive 5 is in row 2 after 1 and 4.
    SelectRow(manager, RowIds(manager).indexOf(removed));
    answerer.Enqueue(removeWithFolder);
    Button(manager, "pbDelete")->click();
  }
  // Archives 3 and 5 name one folder: it is tried, and refused, once.
  for (int i = 0; i < 2; ++i) answerer.Enqueue(ModalAnswer::ByRole(QMessageBox::AcceptRole));
  manager.accept();
  trovix::DeleteRemovedArchiveFolders(manager.RemovedFolders(), manager.GetSettings(), &manager);
  // Three removal questions and two error boxes make five. If archives 3 and 5 were handled
  // separately there would be a sixth, for which no answer is queued.
  QCOMPARE(answerer.Seen().size(), 5u);
  QCOMPARE(answerer.Seen()[3].text, QStringLiteral("An error occurred while deleting \"%1\"").arg(Folder(".")));
  QCOMPARE(answerer.Seen()[3].icon, QMessageBox::Critical);
  QCOMPARE(answerer.Seen()[3].title, QStringLiteral("Korvane Server"));
  // The message uses the path of archive 3, the first of the two in the list, and not the name of
  // the link.
  QCOMPARE(answerer.Seen()[4].text, QStringLiteral("An error occurred while deleting \"%1\"").arg(Folder("outer")));
  QVERIFY(std::filesystem::exists(home_->File(".KorvaneServer/archive")));
  // Archive 4 is still in the settings, so the folder above it is refused as a whole, not emptied
  // around it.
  QVERIFY(std::filesystem::exists(home_->File("outer/inner")));
  QCOMPARE(manager.result(), int(QDialog::Accepted));  // the removals themselves hold
  QCOMPARE(RowIds(manager), (QList<int>{1, 4}));
}

// The folder of the archive removed is gone already (an unmounted disk, a
// folder deleted by hand): no box offers to remove it, and none is removed.
void LocalArchiveManagerTest::AFolderAlreadyGoneIsNotOfferedForRemoval() {
  AddArchive(1, "Main", "main", true);
  trovix::ApplicationSettings::Archive& removed = AddArchive(2, "Gone", "gone");
  // std::filesystem::remove() deletes a directory only when it is empty, which holds here because
  // AddArchive creates the folder without content.
  std::filesystem::remove(home_->File("gone"));
  RemoveArchiveDialog dialog(removed, settings_, nullptr);
  auto* removeFolder = dialog.findChild<QCheckBox*>(QStringLiteral("removeCheckBox"));
  QVERIFY(removeFolder->isHidden());
  // Ticks the hidden box by force. IsRemoveFolderChecked() must still say no, so its answer cannot
  // come from the tick alone.
  removeFolder->setChecked(true);
  QVERIFY(!dialog.IsRemoveFolderChecked());
  // Its folder back, the box is offered again.
  std::filesystem::create_directories(home_->File("gone"));
  // A second dialog is built for this, since the first was made while the folder was missing.
  RemoveArchiveDialog again(removed, settings_, nullptr);
  QVERIFY(!again.findChild<QCheckBox*>(QStringLiteral("removeCheckBox"))->isHidden());
}

void LocalArchiveManagerTest::TheRemovalQuestion() {
  AddArchive(1, "Main", "main", true);
  // The angle brackets and the ampersand are chosen to expose missing escapes: the labels show
  // rich text, and a check box treats an ampersand as a shortcut mark.
  trovix::ApplicationSettings::Archive& removed = AddArchive(2, "Old <archive>", "old & new");
  {
    // No camera records to it: the question and the folder box only.
    RemoveArchiveDialog dialog(removed, settings_, nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Korvane Server"));
    // The name is escaped and the bold tags around it are not. Without the escape "<archive>"
    // would be taken for a tag and vanish from the question.
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("warnLabel"))->text(),
             QStringLiteral("Are you sure you want to delete the archive <b>Old &lt;archive&gt;</b>?"));
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("warnIconLabel"))->pixmap(Qt::ReturnByValue).size(),
             QSize(32, 32));
    QVERIFY(dialog.findChild<QComboBox*>()->isHidden());
    QVERIFY(dialog.findChild<QLabel*>(QStringLiteral("migrateLabel"))->isHidden());
    auto* removeFolder = dialog.findChild<QCheckBox*>(QStringLiteral("removeCheckBox"));
    QVERIFY(!removeFolder->isChecked());
    // In a check box text a single & underlines the next letter as a shortcut, so it is doubled to
    // be displayed. The path itself still has one.
    QCOMPARE(removeFolder->text(), QStringLiteral("Remove the folder \"%1\"").arg(Folder("old && new")));
    QVERIFY(!dialog.GetTargetArchive().IsValid());
    QVERIFY(!dialog.IsRemoveFolderChecked());
    // Enter right away answers No.
    dialog.show();
    // A focus widget exists only while a window of the application is active, so the key press
    // below has to wait for that.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // The key goes to whatever has the focus when the dialog opens, so this checks that a hasty
    // Enter lands on No and not on the button that deletes.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
  }
  {
    // Used only by a DVR/NVR: no migration either.
    trovix::ApplicationSettings::Dvr dvr;
    dvr.archiveId = Id(2);
    settings_.dvrs.push_back(dvr);
    RemoveArchiveDialog dialog(removed, settings_, nullptr);
    // A DVR keeps its archive id when the archive is removed, so it gives no reason to ask for a
    // target.
    QVERIFY(dialog.findChild<QComboBox*>()->isHidden());
  }
  {
    // Used by a camera with no other local archive: an empty list, no target.
    trovix::ApplicationSettings alone;
    alone.archives[Id(2)] = removed;
    trovix::ApplicationSettings::IpCamera camera;
    camera.archiveId = Id(2);
    alone.ipCameras.push_back(camera);
    RemoveArchiveDialog dialog(removed, alone, nullptr);
    // The list is shown because a camera is affected, even though it has nothing to offer. The
    // target is then invalid, and the caller must check it before moving cameras.
    QVERIFY(!dialog.findChild<QComboBox*>()->isHidden());
    QCOMPARE(dialog.findChild<QComboBox*>()->count(), 0);
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("migrateLabel"))->text(),
             QStringLiteral("Migrate cameras from the archive <b>Old &lt;archive&gt;</b> to"));
    QVERIFY(!dialog.GetTargetArchive().IsValid());
  }
}

void LocalArchiveManagerTest::TheRemovalQuestionOffersEveryOtherLocalArchive() {
  AddArchive(1, "Same name", "a");
  // An archive that is switched off is still offered as a target; the remote one below is not, nor
  // is the archive being removed.
  AddArchive(2, "Off", "b").useArchive = false;
  AddArchive(3, "Remote", "c").isLocal = false;
  // The default shares its name with archive 1. In id order the list is 1, 2, 4, which puts the
  // default at index 2.
  AddArchive(4, "Same name", "d", true);
  trovix::ApplicationSettings::Archive& removed = AddArchive(5, "Removed", "e");
  trovix::ApplicationSettings::WebCamera webcam;
  webcam.archiveId = Id(5);
  settings_.webCameras.push_back(webcam);
  RemoveArchiveDialog dialog(removed, settings_, nullptr);
  auto* targets = dialog.findChild<QComboBox*>();
  QStringList names;
  for (int i = 0; i < targets->count(); ++i) names << targets->itemText(i);
  QCOMPARE(names, (QStringList{QStringLiteral("Same name"), QStringLiteral("Off"), QStringLiteral("Same name")}));
  // The default's name picks the first archive bearing it.
  QCOMPARE(targets->currentIndex(), 0);
  // The preselection goes by name, so it stops at archive 1 although archive 4 is the default.
  // From there on the target follows the chosen index and not the text.
  QCOMPARE(dialog.GetTargetArchive(), Id(1));
  targets->setCurrentIndex(1);
  QCOMPARE(dialog.GetTargetArchive(), Id(2));
  // Each entry carries its own archive id as item data, which is what tells the two entries with
  // the same text apart.
  QCOMPARE(targets->itemData(2).value<utils::EntityId>(), Id(4));
  QVERIFY(targets->itemIcon(0).isNull());
}

TROVIX_QTEST_MAIN(LocalArchiveManagerTest)
#include "local_archive_manager_test.moc"
