#include "appsettings/widgets/MainSettingsDialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QInputDialog>
#include <QIntValidator>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>

#include "analytics/AnalyticsDefaults.h"
#include "analytics/AnalyticsModules.h"
#include "analytics/widgets/AnalyticsGeneral.h"
#include "analytics/widgets/LocalEventsPage.h"
#include "appsettings/ArchiveRules.h"
#include "appsettings/MainSettingsValues.h"
#include "appsettings/widgets/ArchiveValidator.h"
#include "appsettings/widgets/LocalArchiveManager.h"
#include "appsettings/widgets/PersonalizationDialog.h"
#include "common/AutostartOptionText.h"
#include "common/PortalPage.h"
#include "common/ProductInfo.h"
#include "config/ServiceScripts.h"
#include "config/widgets/AutostartOption.h"
#include "platform/vscore/signals.h"
#include "platform/vscore/video_server_settings.h"
#include "ui_MainSettingsDialog.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the class's plain name, as
// the form's are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(MainSettingsDialog)
};

QString ProductName() { return QString::fromUtf8(kProductName); }

// An unsigned decimal number; 0 when the text is none.
std::uint32_t ToPort(const QString& text) {
  bool ok = false;
  const uint value = text.toUInt(&ok);
  return ok ? value : 0;
}

}  // namespace

int FindComboIndexByData(const QComboBox* combo, int value) {
  for (int index = 0; index < combo->count(); ++index) {
    if (combo->itemData(index).toUInt() == static_cast<uint>(value)) return index;
  }
  return -1;
}

MainSettingsDialog::MainSettingsDialog(QWidget* parent, DiskSpaceQuery diskSpace, const ServiceScriptPolicy& scripts)
    : QDialog(parent),
      ui_(std::make_unique<Ui::MainSettingsDialog>()),
      diskSpace_(std::move(diskSpace)),
      scripts_(scripts) {
  ui_->setupUi(this);
  ui_->tabWidget->setCurrentIndex(0);
  // The pages of the analytics modules and of the local events come after
  // Advanced; they are made without a parent, as the tab widget takes them.
  localEventsPage_ = new LocalEventsPage(nullptr);
  localEventsPage_->setObjectName(QStringLiteral("localEventsTab"));
  analyticsPage_ = new AnalyticsGeneral(nullptr, true);
  analyticsPage_->setObjectName(QStringLiteral("analyticsExpTab"));
  const int afterAdvanced = ui_->tabWidget->indexOf(ui_->advancedTab) + 1;
  ui_->tabWidget->insertTab(afterAdvanced, localEventsPage_, Texts::tr("Local events"));
  ui_->tabWidget->insertTab(afterAdvanced + 1, analyticsPage_, Texts::tr("Analytics"));

  FillWebcamCombos();
  auto* portValidator = new QIntValidator(0, 65535, this);
  ui_->httpProxyPort->setValidator(portValidator);
  ui_->localViewStreamerPortEdit->setValidator(portValidator);
  archiveValidator_ =
      new ArchiveValidator(ui_->arcPathEdit, ui_->arcPathButton, ui_->arcSizeSpin, ui_->availLabel, this, diskSpace_);

  connect(ui_->buttonBox, &QDialogButtonBox::accepted, this, &MainSettingsDialog::OnAccept);
  connect(ui_->attachButton, &QPushButton::clicked, this, &MainSettingsDialog::OnAttach);
  connect(ui_->hiddenModeCheck, &QCheckBox::clicked, this, &MainSettingsDialog::OnHiddenModeClicked);
  connect(ui_->resetLocalViewStreamerPortBtn, &QToolButton::clicked, this,
          &MainSettingsDialog::OnResetLocalStreamerPort);
  connect(ui_->localViewResetPasswordBtn, &QPushButton::clicked, this, &MainSettingsDialog::OnResetPassword);
  connect(ui_->localViewNetworkGB, &QGroupBox::clicked, this, &MainSettingsDialog::OnLocalViewNetworkCheck);
  connect(ui_->webcamResolutionCB, QOverload<int>::of(&QComboBox::activated), this,
          &MainSettingsDialog::OnWebcamResolutionChanged);
  connect(ui_->archiveBox, &QGroupBox::toggled, this, &MainSettingsDialog::UpdateAnalyticsPage);
  connect(ui_->archiveBox, &QGroupBox::toggled, this, &MainSettingsDialog::DisableAllArchives);
  connect(ui_->analyticsWarnLabel, &QLabel::linkActivated, this, &MainSettingsDialog::GoToPage);
  connect(ui_->localViewBox, &QGroupBox::clicked, this, &MainSettingsDialog::OnLocalViewEnabled);
  connect(ui_->pbAdvancedArchive, &QPushButton::clicked, this, &MainSettingsDialog::OpenArchiveManager);
  connect(ui_->hwaccel, &HwaccelWidget::StateChanged, this, &MainSettingsDialog::HwaccelStateChanged);
  connect(ui_->tabWidget, &QTabWidget::currentChanged, this, &MainSettingsDialog::OnPageChanged);

  ui_->hiddenModeCheck->parentWidget()->layout()->removeWidget(ui_->hiddenModeCheck);
  ui_->hiddenModeCheck->hide();
  ui_->startWithWindowsCheck->setText(MakeAutostartOptionText());
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  if (QApplication::style()->objectName() == QLatin1String("fusion") &&
      ui_->personalBox->font().family() == QLatin1String("Sans Serif")) {
    ui_->personalBox->setTitle(ui_->personalBox->title() + QLatin1Char(' '));
  }

  ui_->tabWidget->removeTab(ui_->tabWidget->indexOf(ui_->analyticsTab));
  analyticsPage_->SetGlobalMode(true);
  const SettingsTabs tabs = OptionalSettingsTabs(utils::os::BuildArchitecture(), HasAnalyticsModules());
  if (!tabs.analytics) ui_->tabWidget->removeTab(ui_->tabWidget->indexOf(analyticsPage_));
  if (!tabs.localEvents) ui_->tabWidget->removeTab(ui_->tabWidget->indexOf(localEventsPage_));
}

MainSettingsDialog::~MainSettingsDialog() {
  // Hiding and deleting the pages below emits their signals: none may reach
  // this dialog once it is half gone.
  for (QObject* child : findChildren<QObject*>()) disconnect(child, nullptr, this, nullptr);
  // Pages taken out of the tab widget have no parent left to delete them.
  if (ui_->tabWidget->indexOf(ui_->analyticsTab) < 0) delete ui_->analyticsTab;
  if (ui_->tabWidget->indexOf(analyticsPage_) < 0) delete analyticsPage_;
  if (ui_->tabWidget->indexOf(localEventsPage_) < 0) delete localEventsPage_;
}

// --- values ---

void MainSettingsDialog::FillWebcamCombos() {
  ui_->webcamBitRateCB->clear();
  ui_->webcamBitRateCB->addItem(Texts::tr("0.5"), 512);
  for (int mbits = 1; mbits <= 4; ++mbits) ui_->webcamBitRateCB->addItem(QString::number(mbits), mbits * 1024);
  ui_->webcamFrameRateCB->clear();
  for (int rate : {2, 5, 10, 15, 20, 25, 30}) ui_->webcamFrameRateCB->addItem(QString::number(rate), rate);
  ui_->webcamResolutionCB->clear();
  ui_->webcamResolutionCB->addItem(Texts::tr("High"), 0);
  ui_->webcamResolutionCB->addItem(Texts::tr("Medium"), 1);
  ui_->webcamResolutionCB->addItem(Texts::tr("Low"), 2);
}

void MainSettingsDialog::SetSettings(const ApplicationSettings& settings) {
  settings_ = settings;
  const QUrl signUp = PortalPage(QStringLiteral("sign_up"), settings_.language);
  ui_->regLinkLabel->setText(
      QStringLiteral("<a href=\"%1\"><span style=\"text-decoration: underline; color:#0000ff;\">%2</span></a>")
          .arg(signUp.toString(QUrl::FullyEncoded).toHtmlEscaped(), Texts::tr("Create one.")));
  const utils::EntityId defaultId = FindDefaultArchiveId(settings_.archives);
  ApplicationSettings::Archive archive;
  if (defaultId.IsValid()) {
    archive = settings_.archives.at(defaultId);
  } else {
    archive.useArchive = false;
  }
  ui_->startWithWindowsCheck->setChecked(IsServerAutostartEnabled(scripts_));
  ui_->notifyUpdatesCheck->setChecked(settings_.notifyUpdates);
  ui_->hiddenModeCheck->setChecked(settings_.isHiddenMode);
  UpdateAccountInfo();
  ShowDefaultArchive(archive, true);
  UpdatePasswordButton();
  SetLanguageCombo();

  ui_->localViewBox->setChecked(settings_.localView.useLocalView);
  ui_->localViewNetworkGB->setChecked(settings_.localView.isNetworkEnabled);
  ui_->localViewStreamerPortEdit->setText(QString::number(settings_.localView.streamerPort));
  ui_->httpProxyGB->setChecked(settings_.httpProxy.useHttpProxy);
  ui_->httpProxyAddress->setText(settings_.httpProxy.host);
  ui_->httpProxyPort->setText(QString::number(settings_.httpProxy.port));
  ui_->httpProxyLogin->setText(settings_.httpProxy.login);
  ui_->httpProxyPassword->setText(settings_.httpProxy.password);
  ui_->useEncryptionChB->setChecked(settings_.useSecureConnection);
  ui_->useRemoteSvcChB->setChecked(IsRemoteServiceEnabled(scripts_));

  ui_->webcamVideoFormatCB->setCurrentIndex(archive.webcamVideoFormat != 0 ? 1 : 0);
  const int bitRate = FindComboIndexByData(ui_->webcamBitRateCB, static_cast<int>(archive.webcamBitRate));
  ui_->webcamBitRateCB->setCurrentIndex(bitRate >= 0 ? bitRate : ui_->webcamBitRateCB->count() - 1);
  const int frameRate = FindComboIndexByData(ui_->webcamFrameRateCB, static_cast<int>(archive.webcamFrameRate));
  ui_->webcamFrameRateCB->setCurrentIndex(frameRate >= 0 ? frameRate : ui_->webcamFrameRateCB->count() - 1);
  const int resolution = FindComboIndexByData(ui_->webcamResolutionCB, archive.webcamResolution);
  webcamResolutionIndex_ = resolution >= 0 ? resolution : 0;
  ui_->webcamResolutionCB->setCurrentIndex(webcamResolutionIndex_);

  ui_->analyticsMdLogCB->setChecked(archive.useEventLog);
  ui_->analyticsMdLogSizeSpin->setValue(static_cast<int>(std::min<std::uint32_t>(archive.maxEventLogSize, 1000)));
  archiveValidator_->Update();
  UpdateAnalyticsPage();

  ui_->hwaccel->LoadSettings(settings_.hwaccel);
  analyticsPage_->LoadFrom(settings_.analytics);
  localEventsPage_->LoadFrom(settings_.localEvents);
  analyticsPage_->EnableTamperingPage(settings_.enableTamperingPage);
}

void MainSettingsDialog::ShowDefaultArchive(const ApplicationSettings::Archive& archive, bool blockSignals) {
  {
    const QSignalBlocker blocker(blockSignals ? ui_->archiveBox : nullptr);
    ui_->archiveBox->setChecked(archive.useArchive);
  }
  ui_->arcPathEdit->setText(archive.path);
  ui_->arcSizeSpin->setValue(static_cast<int>(std::min<std::uint32_t>(archive.sizeLimit, 100000)));
}

void MainSettingsDialog::GetSettings(ApplicationSettings& settings) {
  ApplicationSettings::Archive& archive = settings_.archives[DefaultArchiveId(settings_)];
  settings_.startWithWindows = ui_->startWithWindowsCheck->isChecked();
  settings_.notifyUpdates = ui_->notifyUpdatesCheck->isChecked();
  settings_.isHiddenMode = ui_->hiddenModeCheck->isChecked();

  archive.useArchive = ui_->archiveBox->isChecked();
  archive.path = ui_->arcPathEdit->text();
  archive.sizeLimit = static_cast<std::uint32_t>(ui_->arcSizeSpin->value());
  archive.isLocal = IsLocalPath(archive.path);

  settings_.language = GetLanguageFromCombo();
  settings_.localView.useLocalView = ui_->localViewBox->isChecked();
  settings_.localView.isNetworkEnabled = ui_->localViewNetworkGB->isChecked();
  settings_.localView.streamerPort = ToPort(ui_->localViewStreamerPortEdit->text());
  settings_.httpProxy.useHttpProxy = ui_->httpProxyGB->isChecked();
  settings_.httpProxy.host = ui_->httpProxyAddress->text();
  settings_.httpProxy.port = ToPort(ui_->httpProxyPort->text());
  settings_.httpProxy.login = ui_->httpProxyLogin->text();
  settings_.httpProxy.password = ui_->httpProxyPassword->text();
  settings_.useSecureConnection = ui_->useEncryptionChB->isChecked();
  settings_.korvaneApiUrl = CollectApiUrl(settings_.korvaneApiUrl, settings_.useSecureConnection);

  archive.webcamVideoFormat = ui_->webcamVideoFormatCB->currentIndex() == 1 ? 1 : 0;
  archive.webcamBitRate = ui_->webcamBitRateCB->currentData().toUInt();
  archive.webcamFrameRate = ui_->webcamFrameRateCB->currentData().toUInt();
  archive.webcamResolution = ui_->webcamResolutionCB->currentData().toInt();
  archive.useEventLog = ui_->analyticsMdLogCB->isChecked();
  archive.maxEventLogSize = static_cast<std::uint32_t>(ui_->analyticsMdLogSizeSpin->value());

  settings_.hwaccel = ui_->hwaccel->GetSettings();
  analyticsPage_->Save();
  settings_.analytics = analyticsPage_->Value();
  localEventsPage_->Save();
  settings_.localEvents = localEventsPage_->Value();
  settings = settings_;
}

bool MainSettingsDialog::GetAccount(ApplicationSettings::Account& account) const {
  account = settings_.account;
  return accountShown_;
}

Json::Value MainSettingsDialog::GetAnalyticsSettings() { return DefaultAnalyticsSettings(); }

void MainSettingsDialog::UpdateAccountInfo() {
  const ApplicationSettings::Account& account = settings_.account;
  if (account.uin <= 0) {
    ui_->personalizationLabel->setText(
        Texts::tr("<p align=\"center\" style=\"color:#FF0000\">This server is not linked to any account.</p>"));
    ui_->attachButton->setText(Texts::tr("Link server to my account..."));
  } else {
    ui_->personalizationLabel->setText(
        Texts::tr("<p align=\"center\">This server is linked to <b>%1</b><br/>under the name <b>%2</b>.</p>")
            .arg(account.email.toHtmlEscaped(), account.serverName.toHtmlEscaped()));
    ui_->attachButton->setText(Texts::tr("Link server to another account..."));
  }
  accountShown_ = true;
}

void MainSettingsDialog::UpdatePasswordButton() {
  ui_->localViewResetPasswordBtn->setText(IsPasswordUnset(settings_.localView.passwordHash)
                                              ? Texts::tr("Set password...")
                                              : Texts::tr("Change password..."));
}

void MainSettingsDialog::SetLanguageCombo() { ui_->languageCB->setCurrentIndex(LanguageIndexOf(settings_.language)); }

QString MainSettingsDialog::GetLanguageFromCombo() const { return LanguageCodeAt(ui_->languageCB->currentIndex()); }

// --- accepting and closing ---

void MainSettingsDialog::OnAccept() {
  if (ui_->archiveBox->isChecked() && !archiveValidator_->Check()) return;
  ApplyAutostartOption(ui_->startWithWindowsCheck, this, scripts_);
  const bool wanted = ui_->useRemoteSvcChB->isChecked();
  if (wanted != IsRemoteServiceEnabled(scripts_) && !SetRemoteServiceEnabled(wanted, scripts_)) {
    ui_->useRemoteSvcChB->setChecked(!wanted);
    // Set back silently, the change would look done.
    QMessageBox::critical(this, ProductName(),
                          Texts::tr("The option “%1” could not be changed.").arg(ui_->useRemoteSvcChB->text()),
                          QMessageBox::Ok);
  }
  accept();
}

bool MainSettingsDialog::OnRejectImpl() {
  if (ui_->buttonBox->button(QDialogButtonBox::Ok)->isEnabled()) return true;
  ui_->buttonBox->button(QDialogButtonBox::Cancel)->setEnabled(false);
  return !ui_->hwaccel->StopBenchmark();
}

void MainSettingsDialog::done(int result) {
  if (result == QDialog::Accepted) {
    QDialog::done(result);
  } else if (result == QDialog::Rejected && OnRejectImpl()) {
    QDialog::done(result);
  }
}

void MainSettingsDialog::HwaccelStateChanged(HwaccelWidget::State state) {
  QPushButton* ok = ui_->buttonBox->button(QDialogButtonBox::Ok);
  if (state == HwaccelWidget::kConfigurationRunning) {
    ok->setEnabled(false);
    return;
  }
  ok->setEnabled(true);
  QPushButton* cancel = ui_->buttonBox->button(QDialogButtonBox::Cancel);
  if (!cancel->isEnabled()) {
    cancel->setEnabled(true);
    reject();
  }
}

// --- account and password ---

void MainSettingsDialog::OnAttach() {
  PersonalizationDialog dialog(this);
  dialog.SetSettings(settings_);
  if (dialog.exec() != QDialog::Accepted) return;
  dialog.GetSettings(settings_);
  UpdateAccountInfo();
}

void MainSettingsDialog::OnResetPassword() {
  QInputDialog input(this);
  input.setWindowTitle(ProductName());
  input.setLabelText(Texts::tr("New password"));
  input.setTextEchoMode(QLineEdit::Password);
  input.setTextValue(QString());
  input.setWindowFlags(input.windowFlags() & ~Qt::WindowContextHelpButtonHint);
  if (input.exec() != QDialog::Accepted) return;
  settings_.localView.passwordHash = LocalViewPasswordHash(input.textValue());
  UpdatePasswordButton();
}

void MainSettingsDialog::OnResetLocalStreamerPort() {
  ui_->localViewStreamerPortEdit->setText(QString::number(VideoServer::Settings().streamerPort));
}

// --- notices ---

void MainSettingsDialog::OnLocalViewNetworkCheck(bool checked) {
  if (!checked) return;
  QMessageBox::information(this, ProductName(),
                           Texts::tr("Note: Only change these settings if you know exactly what you are doing."));
}

void MainSettingsDialog::OnHiddenModeClicked(bool isChecked) {
  if (!isChecked) return;
  QMessageBox::information(
      this, ProductName(),
      Texts::tr(
          "Note: You have selected the option “Remove the icon from the notification area.” The program will not "
          "appear in the system tray, the main window will be hidden at startup, and no messages will be shown. Run "
          "the application again to show the main window."));
}

void MainSettingsDialog::OnWebcamResolutionChanged(int index) {
  if (webcamResolutionIndex_ < 0 || webcamResolutionIndex_ == index) return;
  QMessageBox::information(this, Texts::tr("Restart required"),
                           Texts::tr("The change will take effect after you restart %1.").arg(ProductName()));
  webcamResolutionIndex_ = -1;
}

// --- pages ---

void MainSettingsDialog::UpdateAnalyticsPage() {
  ui_->analyticsMdLogCB->setEnabled(ui_->archiveBox->isChecked());
  ui_->analyticsWarnLabel->setVisible(!ui_->archiveBox->isChecked());
}

void MainSettingsDialog::DisableAllArchives(bool on) {
  for (auto& entry : settings_.archives) {
    if (entry.second.isLocal) entry.second.useArchive = on;
  }
}

void MainSettingsDialog::GoToPage(const QString& link) {
  QWidget* page = nullptr;
  if (link == QLatin1String("tab.General")) page = ui_->generalTab;
  if (link == QLatin1String("tab.LocalView")) page = ui_->localViewTab;
  if (link == QLatin1String("tab.Advanced")) page = ui_->advancedTab;
  if (link == QLatin1String("tab.Analytics")) page = ui_->analyticsTab;
  if (page != nullptr && ui_->tabWidget->indexOf(page) >= 0) ui_->tabWidget->setCurrentWidget(page);
}

void MainSettingsDialog::OnPageChanged(int index) {
  if (index >= 0 && index == ui_->tabWidget->indexOf(analyticsPage_)) AdjustAnalytcisPage();
}

void MainSettingsDialog::AdjustAnalytcisPage() {
  analyticsPage_->AdjustSize();
  resize(std::max(width(), analyticsPage_->width()), height());
}

void MainSettingsDialog::OnLocalViewEnabled() {}

void MainSettingsDialog::showEvent(QShowEvent* event) {
  QTabBar* bar = ui_->tabWidget->tabBar();
  bar->adjustSize();
  resize(std::max(width(), bar->width() + 40), height());
  QDialog::showEvent(event);
}

// --- archives ---

void MainSettingsDialog::OpenArchiveManager() {
  ApplicationSettings given;
  GetSettings(given);
  LocalArchiveManager manager(given, this, diskSpace_);
  if (manager.exec() != QDialog::Accepted) return;
  ApplicationSettings merged = settings_;
  const ApplicationSettings::Archive shown =
      TakeArchiveManagerSettings(merged, given, manager.GetSettings(), ui_->analyticsMdLogCB->isChecked(),
                                 static_cast<std::uint32_t>(ui_->analyticsMdLogSizeSpin->value()));
  // Shown first: switching the group box over switches the archives it had,
  // not the ones the manager returns.
  ShowDefaultArchive(shown, false);
  settings_ = std::move(merged);
}

}  // namespace trovix
