#include "appsettings/widgets/RemoveArchiveDialog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPushButton>
#include <QStyle>

#include "appsettings/ArchiveRules.h"
#include "common/ProductInfo.h"
#include "ui_RemoveArchiveDialog.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the class's plain name, as
// the form's are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(RemoveArchiveDialog)
};

}  // namespace

RemoveArchiveDialog::RemoveArchiveDialog(const ApplicationSettings::Archive& archive,
                                         const ApplicationSettings& settings, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::RemoveArchiveDialog>()) {
  ui_->setupUi(this);
  ui_->warnIconLabel->setPixmap(ui_->warnIconLabel->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
  const QString name = archive.name.toHtmlEscaped();
  ui_->warnLabel->setText(Texts::tr("Are you sure you want to delete the archive <b>%1</b>?").arg(name));
  if (CamerasRecordTo(settings, archive.id)) {
    ui_->migrateLabel->setText(Texts::tr("Migrate cameras from the archive <b>%1</b> to").arg(name));
    ui_->comboBox->clear();
    QString defaultName;
    for (const auto& entry : settings.archives) {
      const ApplicationSettings::Archive& target = entry.second;
      if (!target.isLocal || entry.first == archive.id) continue;
      ui_->comboBox->addItem(target.name, QVariant::fromValue(entry.first));
      if (target.isDefault && defaultName.isEmpty()) defaultName = target.name;
    }
    if (!defaultName.isEmpty()) ui_->comboBox->setCurrentText(defaultName);
  } else {
    ui_->comboBox->hide();
    ui_->migrateLabel->hide();
  }
  ui_->removeCheckBox->setChecked(false);
  // A check box shows "&" only doubled.
  QString path = archive.path;
  ui_->removeCheckBox->setText(
      Texts::tr("Remove the folder \"%1\"").arg(path.replace(QLatin1Char('&'), QStringLiteral("&&"))));
  // A folder already gone (relative ones lie in the data directory, the
  // current one) has nothing to remove.
  ui_->removeCheckBox->setVisible(!archive.path.isEmpty() && QFileInfo::exists(archive.path));
  setWindowTitle(QString::fromUtf8(kProductName));
  QPushButton* no = ui_->buttonBox->button(QDialogButtonBox::No);
  no->setDefault(true);
  no->setFocus();
}

RemoveArchiveDialog::~RemoveArchiveDialog() = default;

utils::EntityId RemoveArchiveDialog::GetTargetArchive() const {
  if (ui_->comboBox->currentIndex() < 0) return utils::EntityId();
  return ui_->comboBox->currentData().value<utils::EntityId>();
}

bool RemoveArchiveDialog::IsRemoveFolderChecked() const {
  return !ui_->removeCheckBox->isHidden() && ui_->removeCheckBox->isChecked();
}

}  // namespace trovix
