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

namespace trovix {

namespace {

// Texts set here are translated in the context of the class's plain name; the
// class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(ArchiveValidator)
};

}  // namespace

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
    case kArchiveFolderTooSmall: problem = availability; break;
  }
  return QStringLiteral("<p style=\"color:#FF0000\">%1</p>").arg(problem);
}

QString InvalidArchiveSettingsQuestion() {
  return Texts::tr("Your archive settings are incorrect. Using them may destabilize your system. Apply them anyway?");
}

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
      reader_(new ArchiveSizeReader(this, std::move(readArchive))) {
  connect(reader_, &ArchiveSizeReader::Read, this, &ArchiveValidator::OnArchiveSizeRead);
  connect(browseButton, SIGNAL(clicked()), this, SLOT(OnChangeArchivePath()));
  connect(path_, &QLineEdit::textChanged, this, &ArchiveValidator::Update);
  connect(size_, QOverload<int>::of(&QSpinBox::valueChanged), this, &ArchiveValidator::Update);
  Update();
}

bool ArchiveValidator::Update() {
  const QString path = path_->text();
  const FolderSpace space = CheckFolderSpace(path, diskSpace_);
  ArchiveSize archive;
  if (space.status == kArchiveFolderGood && !KnownArchiveSize(path, &archive)) {
    waiting_ = path;
    reader_->Request(path);
    int total = 0;
    int available = 0;
    CompleteArchiveFolderCheck(space, 0, size_->value(), &total, &available);
    label_->setText(ArchiveStatusText(kArchiveFolderGood, total, available));
    return false;
  }
  waiting_ = QString();
  return Show(space, archive);
}

bool ArchiveValidator::KnownArchiveSize(const QString& folder, ArchiveSize* size) const {
  if (RememberedArchiveSize(folder, size)) return true;
  if (HasArchiveDatabase(folder)) return false;
  *size = ArchiveSize();  // nothing to read: an empty archive
  RememberArchiveSize(folder, *size);
  return true;
}

bool ArchiveValidator::Show(const FolderSpace& space, const ArchiveSize& archive) {
  int total = 0;
  int available = 0;
  const ArchiveFolderStatus_t status =
      CompleteArchiveFolderCheck(space, archive.gigabytes, size_->value(), &total, &available);
  label_->setText(ArchiveStatusText(status, total, available, archive.unreadable));
  return status == kArchiveFolderGood;
}

void ArchiveValidator::OnArchiveSizeRead(const QString& folder, int gigabytes, bool unreadable) {
  if (waiting_.isNull() || folder != waiting_ || folder != path_->text()) return;  // a path since left
  waiting_ = QString();
  Show(CheckFolderSpace(folder, diskSpace_), ArchiveSize{gigabytes, unreadable});
}

bool ArchiveValidator::Check() {
  if (Update()) return true;
  if (!waiting_.isNull()) {
    // The answer is needed now: the archive is read here rather than waited for.
    const QString folder = waiting_;
    waiting_ = QString();
    ArchiveSize archive;
    if (!RememberedArchiveSize(folder, &archive)) {
      archive = readArchive_(folder, nullptr);
      RememberArchiveSize(folder, archive);
    }
    if (Show(CheckFolderSpace(folder, diskSpace_), archive)) return true;
  }
  return QMessageBox::warning(parent_, QString::fromUtf8(kProductName), InvalidArchiveSettingsQuestion(),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

int ArchiveValidator::OnChangeArchivePath() {
  QString chosen;
  const int result = ChooseArchiveFolder(parent_, path_->text(), &chosen);
  if (result == QDialog::Accepted && !chosen.isNull()) path_->setText(chosen);
  Update();
  return result;
}

}  // namespace trovix
