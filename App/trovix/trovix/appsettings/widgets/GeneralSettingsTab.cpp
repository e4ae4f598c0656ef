/*
 * Moves the account, default archive, language and start-up values between the settings and
 * widgets borrowed from the window's form. TakeOver fills the widget pointers and creates the
 * archive validator, so it must come before Load, Save and the rest. After that the validator
 * follows the path and size fields by itself, while clicks that concern the whole window are
 * passed on as signals. CheckArchive is the test to run before the values are accepted; Save
 * itself checks nothing.
 */
#include "appsettings/widgets/GeneralSettingsTab.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLayout>
#include <QMessageBox>
#include <QStyle>

#include "appsettings/MainSettingsValues.h"
#include "appsettings/widgets/ArchiveSettings.h"
#include "appsettings/widgets/ArchiveValidator.h"
#include "common/AutostartOptionText.h"
#include "common/PortalPage.h"
#include "common/ProductInfo.h"
#include "config/widgets/AutostartOption.h"
#include "ui_MainSettingsDialog.h"

namespace trovix {

namespace {

// The tabs' texts are translated in the context of their window, as the
// form's are.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(MainSettingsDialog)
};

}  // namespace

GeneralSettingsTab::GeneralSettingsTab(QWidget* parent) : RecordPage<ApplicationSettings>(parent) {}

GeneralSettingsTab::~GeneralSettingsTab() = default;

// The tab should already sit in its window when this is called, because window() is evaluated here
// and the validator keeps the result as the parent of its boxes.
void GeneralSettingsTab::TakeOver(const Ui::MainSettingsDialog& form, DiskSpaceQuery diskSpace,
                                  const ServiceScriptPolicy& scripts) {
  personalizationLabel_ = form.personalizationLabel;
  attachButton_ = form.attachButton;
  regLinkLabel_ = form.regLinkLabel;
  archiveBox_ = form.archiveBox;
  arcPathEdit_ = form.arcPathEdit;
  arcSizeSpin_ = form.arcSizeSpin;
  languageCB_ = form.languageCB;
  startWithWindowsCheck_ = form.startWithWindowsCheck;
  notifyUpdatesCheck_ = form.notifyUpdatesCheck;
  hiddenModeCheck_ = form.hiddenModeCheck;
  scripts_ = scripts;
  // Its messages go over the window, as the window's own do.
  archiveValidator_ = new ArchiveValidator(arcPathEdit_, form.arcPathButton, arcSizeSpin_, form.availLabel, window(),
                                           std::move(diskSpace));

  connect(attachButton_, &QPushButton::clicked, this, &GeneralSettingsTab::LinkRequested);
  connect(form.pbAdvancedArchive, &QPushButton::clicked, this, &GeneralSettingsTab::ArchiveManagerRequested);
  connect(archiveBox_, &QGroupBox::toggled, this, &GeneralSettingsTab::ArchiveSwitched);
  // The signal is clicked and not toggled, so the note appears when the user ticks the box but not
  // when Load sets it.
  connect(hiddenModeCheck_, &QCheckBox::clicked, this, &GeneralSettingsTab::OnHiddenModeClicked);

  // The box leaves the layout and is hidden, yet it still carries the stored value from Load to
  // Save.
  hiddenModeCheck_->parentWidget()->layout()->removeWidget(hiddenModeCheck_);
  hiddenModeCheck_->hide();
  startWithWindowsCheck_->setText(MakeAutostartOptionText());
  if (QApplication::style()->objectName() == QLatin1String("fusion") &&
      form.personalBox->font().family() == QLatin1String("Sans Serif")) {
    form.personalBox->setTitle(form.personalBox->title() + QLatin1Char(' '));
  }
}

void GeneralSettingsTab::Load(const ApplicationSettings& settings) {
  const QUrl signUp = PortalPage(QStringLiteral("sign_up"), settings.language);
  // Both values go into one arg() call on purpose. An encoded address may contain sequences such
  // as %2F, and a second, chained arg() would take the %2 in it for a place marker. The HTML
  // escaping keeps an & in the address valid inside the attribute.
  regLinkLabel_->setText(
      QStringLiteral("<a href=\"%1\"><span style=\"text-decoration: underline; color:#0000ff;\">%2</span></a>")
          .arg(signUp.toString(QUrl::FullyEncoded).toHtmlEscaped(), Texts::tr("Create one.")));
  const ApplicationSettings::Archive archive = DefaultArchiveOrNone(settings.archives);
  // The tick shows what the system reports, not the stored startWithWindows, which may have gone
  // out of step with it.
  startWithWindowsCheck_->setChecked(IsServerAutostartEnabled(scripts_));
  notifyUpdatesCheck_->setChecked(settings.notifyUpdates);
  hiddenModeCheck_->setChecked(settings.isHiddenMode);
  ShowAccount(settings.account);
  ShowDefaultArchive(archive, true);
  languageCB_->setCurrentIndex(LanguageIndexOf(settings.language));
  archiveValidator_->Update();
}

void GeneralSettingsTab::Save(ApplicationSettings& settings) const {
  // Only the fields set below change; the rest of the archive's record, such as its free-space
  // floor and event log values, is kept.
  ApplicationSettings::Archive& archive = settings.archives[DefaultArchiveId(settings)];
  settings.startWithWindows = startWithWindowsCheck_->isChecked();
  settings.notifyUpdates = notifyUpdatesCheck_->isChecked();
  settings.isHiddenMode = hiddenModeCheck_->isChecked();
  archive.useArchive = archiveBox_->isChecked();
  archive.path = arcPathEdit_->text();
  archive.sizeLimit = static_cast<std::uint32_t>(arcSizeSpin_->value());
  // This is derived from the path just stored, so it has to follow that assignment.
  archive.isLocal = IsLocalPath(archive.path);
  settings.language = LanguageCodeAt(languageCB_->currentIndex());
}

void GeneralSettingsTab::ShowAccount(const ApplicationSettings::Account& account) {
  // A number of zero or less means that no account is linked.
  if (account.uin <= 0) {
    personalizationLabel_->setText(
        Texts::tr("<p align=\"center\" style=\"color:#FF0000\">This server is not linked to any account.</p>"));
    attachButton_->setText(Texts::tr("Link server to my account..."));
  } else {
    // The e-mail and server name are free text shown as rich text, so they are escaped; passing
    // them together keeps a "%2" inside the first from being replaced by the second.
    personalizationLabel_->setText(
        Texts::tr("<p align=\"center\">This server is linked to <b>%1</b><br/>under the name <b>%2</b>.</p>")
            .arg(account.email.toHtmlEscaped(), account.serverName.toHtmlEscaped()));
    attachButton_->setText(Texts::tr("Link server to another account..."));
  }
}

void GeneralSettingsTab::ShowDefaultArchive(const ApplicationSettings::Archive& archive, bool blockSignals) {
  {
    // A blocker made with a null pointer does nothing, which is how the switch gets reported when
    // blockSignals is false. The scope ends before the path and size are set, and those fields'
    // signals are never blocked, since the validator depends on them.
    const QSignalBlocker blocker(blockSignals ? archiveBox_ : nullptr);
    archiveBox_->setChecked(archive.useArchive);
  }
  arcPathEdit_->setText(archive.path);
  // Limiting the unsigned value before the cast keeps a huge stored limit from turning negative:
  // 4000000000 is shown as 100000.
  arcSizeSpin_->setValue(static_cast<int>(std::min<std::uint32_t>(archive.sizeLimit, 100000)));
  // Setting the floor also runs the validator's Update, so the status line ends up based on the
  // new path, size and floor together.
  archiveValidator_->SetFloorMiB(archive.criticalAvailDiskSpace);
}

bool GeneralSettingsTab::IsArchiveOn() const { return archiveBox_->isChecked(); }

bool GeneralSettingsTab::CheckArchive(const ArchiveMap& archives) {
  // An archive that is switched off is accepted with whatever folder and size it shows.
  if (!archiveBox_->isChecked()) return true;
  // Save keeps the shown archive under this id.
  const utils::EntityId found = FindDefaultArchiveId(archives);
  const utils::EntityId self = found.IsValid() ? found : kDefaultArchiveId;
  const QString folder = arcPathEdit_->text();
  // The shared folder is tested first because it is a flat refusal, whereas the validator's
  // question lets the user go on. A path that is not local skips this test only.
  if (IsLocalPath(folder) && RefuseFolderInUse(window(), archives, self, folder)) return false;
  return archiveValidator_->Check();
}

void GeneralSettingsTab::ApplyAutostart() { ApplyAutostartOption(startWithWindowsCheck_, window(), scripts_); }

void GeneralSettingsTab::OnHiddenModeClicked(bool isChecked) {
  if (!isChecked) return;
  QMessageBox::information(
      window(), QString::fromUtf8(kProductName),
      Texts::tr(
          "Note: You have selected the option “Remove the icon from the notification area.” The program will not "
          "appear in the system tray, the main window will be hidden at startup, and no messages will be shown. Run "
          "the application again to show the main window."));
}

}  // namespace trovix
