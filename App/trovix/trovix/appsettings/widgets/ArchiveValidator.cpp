#include "appsettings/widgets/ArchiveValidator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>

#include "common/ProductInfo.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the class's plain name; the
// class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(ArchiveValidator)
};

}  // namespace

QString ArchiveStatusText(ArchiveFolderStatus_t status, int totalGb, int availableGb) {
  const QString availability = Texts::tr("%1 of %2 GB available").arg(availableGb).arg(totalGb);
  QString problem;
  switch (status) {
    case kArchiveFolderGood:
      return availability;
    case kArchiveFolderNoParent:  // the folder cannot be where its parent is missing
    case kArchiveFolderNotDirectory: problem = Texts::tr("Incorrect archive path"); break;
    case kArchiveFolderUnreadable: problem = Texts::tr("Unreadable archive folder"); break;
    case kArchiveFolderUnwritable: problem = Texts::tr("Unwritable archive folder"); break;
    case kArchiveFolderTooSmall:
      problem = availability;
      break;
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
                                   QWidget* parent, DiskSpaceQuery diskSpace)
    : QObject(parent), path_(path), size_(size), label_(label), parent_(parent), diskSpace_(std::move(diskSpace)) {
  connect(browseButton, SIGNAL(clicked()), this, SLOT(OnChangeArchivePath()));
  connect(path_, &QLineEdit::textChanged, this, &ArchiveValidator::Update);
  connect(size_, QOverload<int>::of(&QSpinBox::valueChanged), this, &ArchiveValidator::Update);
  Update();
}

bool ArchiveValidator::Update() {
  int total = 0;
  int available = 0;
  const ArchiveFolderStatus_t status = CheckArchiveFolder(path_->text(), size_->value(), &total, &available, diskSpace_);
  label_->setText(ArchiveStatusText(status, total, available));
  return status == kArchiveFolderGood;
}

bool ArchiveValidator::Check() {
  if (Update()) return true;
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
