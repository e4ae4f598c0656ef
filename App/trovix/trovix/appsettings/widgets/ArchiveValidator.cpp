/*
 * Turns a folder path and a size limit into a status line and decides whether the pair may be
 * used. A change of either field runs Update, which measures the disk and then either shows the
 * result through Show or, when the size of the archive there is not known yet, asks the reader for
 * it and shows an interim line. The member waiting_ ties that request to its answer in
 * OnArchiveSizeRead. Check is the blocking counterpart for the moment of acceptance: it reads a
 * missing size itself and puts a bad result to the user.
 */
#include "appsettings/widgets/ArchiveValidator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>

#include <utility>

#include "common/ProductInfo.h"
#include "config/ApplicationSettings.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the class's plain name; the
// class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(ArchiveValidator)
};

}  // namespace

// The numbers go in as available first, total second, the reverse of the parameter order: a total
// of 500 and 120 available give "120 of 500 GB available".
QString ArchiveStatusText(ArchiveFolderStatus_t status, int totalGb, int availableGb, bool archiveUnreadable) {
  const QString availability =
      (archiveUnreadable ? Texts::tr("%1 of %2 GB available (the archive database in this folder cannot be read)")
                         : Texts::tr("%1 of %2 GB available"))
          .arg(availableGb)
          .arg(totalGb);
  QString problem;
  switch (status) {
    case kArchiveFolderGood: return availability;
    case kArchiveFolderNoParent:  // the folder cannot be where its parent is missing
    case kArchiveFolderNotDirectory: problem = Texts::tr("Incorrect archive path"); break;
    case kArchiveFolderUnreadable: problem = Texts::tr("Unreadable archive folder"); break;
    case kArchiveFolderUnwritable: problem = Texts::tr("Unwritable archive folder"); break;
    // Both cases show the same numbers as a good folder; only the red paragraph below tells them
    // apart.
    case kArchiveFolderTooSmall:
    case kArchiveFolderBelowFloor: problem = availability; break;
  }
  return QStringLiteral("<p style=\"color:#FF0000\">%1</p>").arg(problem);
}

QString ArchiveReadingText(int totalGb, int availableGb) {
  return Texts::tr("%1 of %2 GB available (reading the archive database in this folder...)")
      .arg(availableGb)
      .arg(totalGb);
}

QString InvalidArchiveSettingsQuestion() {
  return Texts::tr("Your archive settings are incorrect. Using them may destabilize your system. Apply them anyway?");
}

QString ArchiveProblemText(ArchiveFolderStatus_t status, int sizeLimitGb, int availableGb, std::int64_t freeMiB,
                           int floorMiB) {
  switch (status) {
    // A good folder leaves the switch for the empty string at the end, as would a status that has
    // no case here.
    case kArchiveFolderGood: break;
    case kArchiveFolderNoParent: return Texts::tr("The folder that should hold the archive folder does not exist.");
    case kArchiveFolderNotDirectory:
      return Texts::tr("The archive path is not a folder, or the size of its disk cannot be read.");
    case kArchiveFolderUnreadable: return Texts::tr("The archive folder cannot be read.");
    case kArchiveFolderUnwritable: return Texts::tr("The archive folder cannot be written to.");
    case kArchiveFolderTooSmall:
      return Texts::tr(
                 "The archive size limit (%1 GB) is not smaller than the space the archive can use in this "
                 "folder (%2 GB: the free space on the disk and the archive already there).")
          .arg(sizeLimitGb)
          .arg(availableGb);
    case kArchiveFolderBelowFloor:
      return Texts::tr("Only %1 MiB are free on this disk: nothing will be recorded there until %2 MiB are free.")
          .arg(freeMiB)
          .arg(floorMiB);
  }
  return QString();
}

bool AskToUseInvalidArchiveSettings(QWidget* parent, const QString& problem) {
  QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kProductName), InvalidArchiveSettingsQuestion(),
                  QMessageBox::Yes | QMessageBox::No, parent);
  // Enter must not accept bad settings by accident, and a result other than Yes counts as a
  // refusal.
  box.setDefaultButton(QMessageBox::No);
  box.setInformativeText(problem);
  return box.exec() == QMessageBox::Yes;
}

// When the dialog is cancelled *chosen is left untouched, so a caller that passes a null string
// can test for that.
int ChooseArchiveFolder(QWidget* parent, const QString& start, QString* chosen) {
  QFileDialog dialog(parent, QString(), QString(), QString());
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  dialog.setDirectory(start);
  dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
  const int result = dialog.exec();
  const QStringList files = dialog.selectedFiles();
  if (result == QDialog::Accepted && !files.isEmpty()) {
    *chosen = QDir::toNativeSeparators(QDir(files.first()).absolutePath());
  }
  return result;
}

// The reader function is copied into readArchive_ before the parameter is moved into the reader,
// which relies on readArchive_ being declared ahead of reader_. Check needs that copy for its own
// direct read.
ArchiveValidator::ArchiveValidator(QLineEdit* path, QObject* browseButton, QSpinBox* size, QLabel* label,
                                   QWidget* parent, DiskSpaceQuery diskSpace,
                                   ArchiveSizeReader::ReadFunction readArchive)
    : QObject(parent),
      path_(path),
      size_(size),
      label_(label),
      parent_(parent),
      diskSpace_(std::move(diskSpace)),
      readArchive_(readArchive),
      reader_(new ArchiveSizeReader(this, std::move(readArchive))),
      floorMiB_(ApplicationSettings::Archive().criticalAvailDiskSpace) {
  connect(reader_, &ArchiveSizeReader::Read, this, &ArchiveValidator::OnArchiveSizeRead);
  // The string form of connect is needed because the button is known only as a QObject, which has
  // no clicked() to point at. The names are matched at run time, so OnChangeArchivePath has to
  // stay a slot.
  connect(browseButton, SIGNAL(clicked()), this, SLOT(OnChangeArchivePath()));
  connect(path_, &QLineEdit::textChanged, this, &ArchiveValidator::Update);
  connect(size_, QOverload<int>::of(&QSpinBox::valueChanged), this, &ArchiveValidator::Update);
  Update();
}

void ArchiveValidator::SetFloorMiB(int floorMiB) {
  floorMiB_ = floorMiB;
  Update();
}

bool ArchiveValidator::Update() {
  const QString path = path_->text();
  const FolderSpace space = CheckFolderSpace(path, diskSpace_);
  ArchiveSize archive;
  // Only a good folder is worth a read; for a bad one the status is already settled, and the empty
  // archive goes to Show.
  if (space.status == kArchiveFolderGood && !KnownArchiveSize(path, &archive)) {
    waiting_ = path;
    reader_->Request(path);
    int total = 0;
    int available = 0;
    // The archive counts as 0 GB here, so the line shows the free space alone until the answer
    // comes. False is returned even if that space would do.
    CompleteArchiveFolderCheck(space, 0, size_->value(), floorMiB_, &total, &available);
    label_->setText(ArchiveReadingText(total, available));
    return false;
  }
  waiting_ = QString();
  return Show(space, archive) == kArchiveFolderGood;
}

bool ArchiveValidator::KnownArchiveSize(const QString& folder, ArchiveSize* size) const {
  if (RememberedArchiveSize(folder, size)) return true;
  // A database whose size is not remembered is the one case that needs a read. A folder without a
  // database is remembered as empty, so the next call ends at the first test.
  if (HasArchiveDatabase(folder)) return false;
  *size = ArchiveSize();  // nothing to read: an empty archive
  RememberArchiveSize(folder, *size);
  return true;
}

ArchiveFolderStatus_t ArchiveValidator::Show(const FolderSpace& space, const ArchiveSize& archive, int* availableGb) {
  int total = 0;
  int available = 0;
  const ArchiveFolderStatus_t status =
      CompleteArchiveFolderCheck(space, archive.gigabytes, size_->value(), floorMiB_, &total, &available);
  label_->setText(ArchiveStatusText(status, total, available, archive.unreadable));
  if (availableGb != nullptr) *availableGb = available;
  return status;
}

void ArchiveValidator::OnArchiveSizeRead(const QString& folder, int gigabytes, bool unreadable) {
  // The answer counts only if it is still awaited and the field still shows its folder. If the
  // user moves on to a second folder while the first is read, the first answer is dropped here; so
  // is one that comes after Check has cleared waiting_.
  if (waiting_.isNull() || folder != waiting_ || folder != path_->text()) return;  // a path since left
  waiting_ = QString();
  // The free space is measured again, since it may have changed during the read. Calling Show and
  // not Update means that an answer cannot start another read.
  Show(CheckFolderSpace(folder, diskSpace_), ArchiveSize{gigabytes, unreadable});
}

bool ArchiveValidator::Check() {
  // False has two meanings here: the folder is bad, or its archive size is still being read. The
  // value of waiting_ tells them apart below.
  if (Update()) return true;
  const QString folder = path_->text();
  const FolderSpace space = CheckFolderSpace(folder, diskSpace_);
  ArchiveSize archive;
  if (!waiting_.isNull()) {
    // The answer is needed now: the archive is read here rather than waited for.
    waiting_ = QString();
    if (!RememberedArchiveSize(folder, &archive)) {
      archive = readArchive_(folder, nullptr);
      RememberArchiveSize(folder, archive);
    }
  } else if (space.status == kArchiveFolderGood) {
    KnownArchiveSize(folder, &archive);
  }
  int available = 0;
  const ArchiveFolderStatus_t status = Show(space, archive, &available);
  // A folder that was only waiting for its size can still prove good here, and then no question is
  // asked.
  if (status == kArchiveFolderGood) return true;
  return AskToUseInvalidArchiveSettings(
      parent_, ArchiveProblemText(status, size_->value(), available, FreeMiB(space), floorMiB_));
}

int ArchiveValidator::OnChangeArchivePath() {
  QString chosen;
  const int result = ChooseArchiveFolder(parent_, path_->text(), &chosen);
  if (result == QDialog::Accepted && !chosen.isNull()) path_->setText(chosen);
  // Setting the same text again sends no textChanged, so the line is refreshed here in any case,
  // for instance after a folder was created in the chooser.
  Update();
  return result;
}

}  // namespace trovix
