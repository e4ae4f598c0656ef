/*
 * Lets the user edit one local archive and keeps the dialog open until its name and folder are
 * acceptable. The archive is held as a working copy: the constructor fills the widgets from it,
 * making it the default changes it at once, and GetArchive writes the other fields back. Accepting
 * goes through done(), which checks the name first, then the folder, then the space.
 * RunArchiveSettingsDialog wraps this in one call and can ask for the folder beforehand.
 * RefuseFolderInUse is separate from the class, so that other code can make the same check.
 */
#include "appsettings/widgets/ArchiveSettings.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "appsettings/widgets/ArchiveValidator.h"
#include "common/ProductInfo.h"
#include "ui_ArchiveSettings.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the class's plain name, as
// the form's are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(ArchiveSettings)
};

void Warn(QWidget* parent, const QString& text) {
  QMessageBox::warning(parent, QString::fromUtf8(kProductName), text, QMessageBox::Ok);
}

}  // namespace

ArchiveSettings::ArchiveSettings(const ArchiveMap& archives, const ApplicationSettings::Archive& archive,
                                 QWidget* parent, DiskSpaceQuery diskSpace)
    : QDialog(parent), ui_(std::make_unique<Ui::ArchiveSettings>()), archives_(archives), archive_(archive) {
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  ui_->setupUi(this);
  UpdateTitle();
  connect(ui_->pbMakeDefault, &QPushButton::clicked, this, &ArchiveSettings::MakeArchiveDefault);
  // The button names the archive as it is named now, while it is renamed.
  connect(ui_->leName, &QLineEdit::textChanged, this, &ArchiveSettings::UpdateDefaultButton);
  validator_ = new ArchiveValidator(ui_->leLocation, ui_->tbArchive, ui_->sbSpace, ui_->labelAvailabelSpace, this,
                                    std::move(diskSpace));
  // The floor is set before the path and the size it is measured against are filled in.
  validator_->SetFloorMiB(archive_.criticalAvailDiskSpace);
  ui_->leName->setText(archive_.name);
  // An empty name leaves the field's text unchanged and sends no textChanged, so the button needs
  // this call to get its text.
  UpdateDefaultButton();
  ui_->archiveBox->setChecked(archive_.useArchive);
  ui_->leLocation->setText(archive_.path);
  // Limited while still unsigned: 4000000000 becomes 100000, whereas casting it to int first would
  // give a negative number.
  ui_->sbSpace->setValue(static_cast<int>(std::min<std::uint32_t>(archive_.sizeLimit, 100000)));
  if (archive_.isDefault) MakeArchiveDefault();
}

ArchiveSettings::~ArchiveSettings() = default;

// Checks nothing and can be called after a cancel as well. Fields the dialog does not show, such
// as the id, keep the values the archive came with.
ApplicationSettings::Archive ArchiveSettings::GetArchive() {
  archive_.name = ArchiveName(ui_->leName->text());
  archive_.path = ui_->leLocation->text();
  archive_.useArchive = ui_->archiveBox->isChecked();
  archive_.sizeLimit = static_cast<std::uint32_t>(ui_->sbSpace->value());
  archive_.isLocal = true;
  return archive_;
}

// Goes one way: the button disappears and nothing in the dialog takes the flag back. Only the
// edited archive is marked; clearing the flag of a former default is left to the caller.
void ArchiveSettings::MakeArchiveDefault() {
  ui_->pbMakeDefault->hide();
  ui_->archiveBox->setProperty("always_enabled", true);
  archive_.isDefault = true;
  UpdateTitle();
  update();
}

void ArchiveSettings::UpdateDefaultButton() {
  // The name as it will be saved. A button text shows "&" only doubled.
  QString name = ArchiveName(ui_->leName->text());
  // replace() changes the local copy only: "R&D" is shown from "R&&D", while the name to be saved
  // keeps its single "&".
  ui_->pbMakeDefault->setText(
      Texts::tr("Use archive \"%1\" as default").arg(name.replace(QLatin1Char('&'), QStringLiteral("&&"))));
}

void ArchiveSettings::UpdateTitle() {
  setWindowTitle(archive_.isDefault ? Texts::tr("Archive settings [default]") : Texts::tr("Archive settings"));
}

ArchiveFolderStatus_t ArchiveSettings::CheckFolder(int* availableGb) const {
  const QString path = ui_->leLocation->text();
  // Reported as not a directory so that done() refuses it as an invalid path. availableGb is not
  // written in this case, so the caller has to initialise it.
  if (path.isEmpty() || !IsLocalPath(path)) return kArchiveFolderNotDirectory;
  return CheckArchiveFolder(path, ui_->sbSpace->value(), archive_.criticalAvailDiskSpace, nullptr, availableGb,
                            validator_->DiskSpace());
}

// QDialog's accept() and reject() both end here. Returning without calling QDialog::done keeps the
// dialog open for a correction, and a cancel passes unchecked.
void ArchiveSettings::done(int result) {
  if (result != QDialog::Accepted) {
    QDialog::done(result);
    return;
  }
  const QString name = ArchiveName(ui_->leName->text());
  // A name of nothing but spaces is empty by now and is refused too.
  if (name.isEmpty()) {
    Warn(this, Texts::tr("No archive name was specified."));
    return;
  }
  // Cameras choose their archive by its name. The other archive is named as
  // the lists show it: what was typed may differ from it in letter case.
  if (const auto* other = FindArchiveNamed(archives_, archive_.id, name)) {
    // The message is rich text because of the bold tags, so a name with "<" or "&" must be escaped
    // to show as it is.
    Warn(this, Texts::tr("There is already an archive named <b>%1</b>. Choose a different name.")
                   .arg(ArchiveName(other->name).toHtmlEscaped()));
    return;
  }
  int available = 0;
  const ArchiveFolderStatus_t status = CheckFolder(&available);
  // Asked only for the results that could still let the dialog close; for the others the path
  // warning below is enough. Unlike a lack of space, a folder in use cannot be overridden by the
  // user.
  if (status == kArchiveFolderGood || status == kArchiveFolderTooSmall || status == kArchiveFolderBelowFloor) {
    if (RefuseFolderInUse(this, archives_, archive_.id, ui_->leLocation->text())) return;
  }
  switch (status) {
    case kArchiveFolderGood: QDialog::done(result); return;
    case kArchiveFolderTooSmall:
    case kArchiveFolderBelowFloor: {
      // CheckFolder gives the free space in gigabytes only, so the disk is asked again for the MiB
      // figure that the text takes as well.
      const std::int64_t freeMiB = FreeMiB(CheckFolderSpace(ui_->leLocation->text(), validator_->DiskSpace()));
      const QString problem =
          ArchiveProblemText(status, ui_->sbSpace->value(), available, freeMiB, archive_.criticalAvailDiskSpace);
      // Declining falls through to the return, and the dialog stays open with the values as typed.
      if (AskToUseInvalidArchiveSettings(this, problem)) QDialog::done(result);
      return;
    }
    default: Warn(this, Texts::tr("Invalid local archive path")); return;
  }
}

// Returns true when the folder is refused, after telling the user why. `self` is left out of the
// search, so an archive may keep its own folder.
bool RefuseFolderInUse(QWidget* parent, const ArchiveMap& archives, utils::EntityId self, const QString& folder) {
  const ApplicationSettings::Archive* other = FindArchiveUsingFolder(archives, self, folder);
  if (other == nullptr) return false;
  Warn(parent,
       Texts::tr("The folder \"%1\" is already being used for the archive <b>%2</b>. Please choose another folder.")
           .arg(folder.toHtmlEscaped(), other->name.toHtmlEscaped()));
  return true;
}

// `edited` must not be null, as it is written on every path. After a cancelled dialog it holds the
// fields as they were left there, so the caller has to go by the returned result before using it.
int RunArchiveSettingsDialog(const ArchiveMap& archives, const ApplicationSettings::Archive& archive,
                             bool chooseFolderFirst, QWidget* parent, ApplicationSettings::Archive* edited,
                             const DiskSpaceQuery& diskSpace) {
  ApplicationSettings::Archive start = archive;
  if (chooseFolderFirst) {
    QString chosen;
    // Cancelling the folder choice ends the whole call: the dialog is never built, and `edited`
    // gets the archive unchanged.
    if (ChooseArchiveFolder(parent, archive.path, &chosen) != QDialog::Accepted) {
      *edited = archive;
      return QDialog::Rejected;
    }
    start.path = chosen;
  }
  ArchiveSettings dialog(archives, start, parent, diskSpace);
  const int result = dialog.exec();
  *edited = dialog.GetArchive();
  return result;
}

}  // namespace trovix
