// The page object and its form: the loading of a record, the group getters,
// the connection fields, the URL actions and the substream editor. The
// catalogue side is in GeneralPageCatalogue.cpp, asking the device itself in
// GeneralPageDevice.cpp; the rules live in CatalogueChoice, ConnectionUrls
// and DvrChannelBuilder.
#include "camerasettings/widgets/GeneralPage.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QIntValidator>
#include <QMenu>
#include <QMessageBox>

#include <memory>
#include <string>

#include "camerasettings/CatalogueChoice.h"
#include "camerasettings/ConnectionUrls.h"
#include "camerasettings/DeviceKind.h"
#include "camerasettings/widgets/AudioInputCombo.h"
#include "camerasettings/widgets/GeneralPagePrivate.h"
#include "camerasettings/widgets/HostWindow.h"
#include "camerasettings/widgets/SubstreamEditDialog.h"
#include "common/AppPaths.h"
#include "config/widgets/FormUtils.h"
#include "ui_GeneralPage.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the class's plain name, as
// the form's are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(GeneralPage)
};

}  // namespace

GeneralPage::Private::Private(ApplicationSettings* appSettings) : appSettings_(appSettings) {}

GeneralPage::GeneralPage(ApplicationSettings& appSettings, QWidget* parent)
    : RecordPage(parent), ui_(std::make_unique<Ui::GeneralPage>()) {
  d_ = std::make_unique<Private>(&appSettings);
  d_->identification_ = new DeviceIdentification(this);
  ui_->setupUi(this);
  SetUpUrlActions();

  ui_->portEdit->setValidator(new QIntValidator(0, 65535, this));
  ui_->channelEdit->setValidator(new QIntValidator(0, 16777215, this));
  ui_->specPortEdit->setValidator(new QIntValidator(0, 65535, this));

  ui_->backendProtocolChB->setStyleSheet(MakeTreeCheckBoxStyleSheet());
  ui_->backendProtocolChB->setChecked(false);
  ui_->backendProtocolFrame->hide();
  ui_->lineBackend->hide();
  ui_->advSettingsChB->setStyleSheet(MakeTreeCheckBoxStyleSheet());
  ui_->advSettingsChB->setChecked(true);

  ConnectUrlActions();
  ConnectEditors();
  ReportUserEdits();
}

void GeneralPage::SetUpUrlActions() {
  const QIcon preview(GetResourcePath(QStringLiteral("preview.png")));
  ui_->previewBtn->setIcon(preview);
  ui_->previewButton->setIcon(preview);

  d_->previewAction_ = new QAction(Texts::tr("Preview"), this);
  d_->editUrlAction_ = new QAction(Texts::tr("Edit URL..."), this);
  d_->copyUrlAction_ = new QAction(Texts::tr("Copy URL"), this);
  d_->openInBrowserAction_ = new QAction(Texts::tr("Open in browser..."), this);
  auto* menu = new QMenu(this);
  menu->addAction(d_->editUrlAction_);
  menu->addSeparator();
  menu->addAction(d_->copyUrlAction_);
  menu->addAction(d_->openInBrowserAction_);
  ui_->editUrlBtn->setMenu(menu);
}

void GeneralPage::ConnectUrlActions() {
  connect(d_->previewAction_, &QAction::triggered, this, &GeneralPage::OnPreview);
  connect(d_->editUrlAction_, &QAction::triggered, this, &GeneralPage::OnEditUrl);
  connect(d_->copyUrlAction_, &QAction::triggered, this, &GeneralPage::OnCopyUrl);
  connect(d_->openInBrowserAction_, &QAction::triggered, this, &GeneralPage::OnOpenUrlInBrowser);
  connect(ui_->advSettingsChB, &QCheckBox::toggled, ui_->advSettingsFrame, &QWidget::setVisible);
  connect(ui_->backendProtocolChB, &QCheckBox::toggled, ui_->backendProtocolFrame, &QWidget::setVisible);
  connect(ui_->backendProtocolChB, &QCheckBox::toggled, ui_->lineBackend, &QWidget::setVisible);
  for (QAbstractButton* button :
       {static_cast<QAbstractButton*>(ui_->previewBtn), static_cast<QAbstractButton*>(ui_->previewButton)}) {
    connect(button, &QAbstractButton::clicked, d_->previewAction_, &QAction::trigger);
  }
}

void GeneralPage::ConnectEditors() {
  connect(ui_->manufCB, &QComboBox::currentTextChanged, this, &GeneralPage::ChangeDeviceName);
  connect(ui_->modelCB, &QComboBox::currentTextChanged, this, &GeneralPage::ChangeDeviceName);
  connect(ui_->manufCB, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { OnManufacturerChanged(); });
  connect(ui_->modelCB, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { OnModelChanged(); });
  for (QLineEdit* edit :
       {ui_->hostEdit, ui_->usernameEdit, ui_->passwordEdit, ui_->portEdit, ui_->channelEdit, ui_->specPortEdit}) {
    connect(edit, &QLineEdit::textChanged, this, &GeneralPage::OnUrlComponentChanged);
  }
  connect(ui_->specUseHttpsCB, &QCheckBox::toggled, this, &GeneralPage::OnUrlComponentChanged);
  connect(ui_->portChB, &QCheckBox::toggled, ui_->portEdit, &QWidget::setEnabled);
  connect(ui_->portChB, &QCheckBox::toggled, this, &GeneralPage::OnUrlComponentChanged);
  connect(ui_->audioChB, &QCheckBox::toggled, ui_->audioCB, &QWidget::setEnabled);
  connect(ui_->audioChB, &QCheckBox::toggled, this, &GeneralPage::AudioEnabled);
  connect(ui_->editUrlBtn, &QToolButton::clicked, d_->editUrlAction_, &QAction::trigger);
  connect(ui_->channelsCB, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &GeneralPage::OnChannelsChanged);
  connect(ui_->pbUpd, &QPushButton::clicked, this, &GeneralPage::OnUpdateInfo);
  connect(ui_->pbUpdBackend, &QPushButton::clicked, this, &GeneralPage::OnUpdateInfo);
  connect(ui_->specPortEdit, &QLineEdit::textEdited, this, &GeneralPage::OnUpdateSpecificPort);
  connect(ui_->specUseHttpsCB, &QCheckBox::toggled, this, &GeneralPage::OnUpdateSpecificUseHttps);
  connect(ui_->cbUsePreview, &QCheckBox::toggled, this, &GeneralPage::OnUpdateUsePreviewStream);
}

GeneralPage::~GeneralPage() = default;

void GeneralPage::Load(const Settings& settings) {
  Private& d = *d_;
  if (d.identification_->IsRunning()) {
    // Another record: what the previous one answers is dropped.
    delete d.identification_;
    d.identification_ = new DeviceIdentification(this);
  }
  ui_->identifyLabel->hide();
  ui_->pbUpd->setEnabled(true);
  d.model_.Load(settings);
  d.hasOwnUrls_ = false;
  const int kind = d.model_.common.deviceType;
  const bool dvrChannel = IsDvrChannel(settings);
  d.catalogue_.SetKind(dvrChannel || kind == Settings::kDeviceDvr, dvrChannel);

  ShowRowsOfKind(kind, settings.dvrFieldLock);
  if (d.catalogue_.IsDvrChannel()) LockDvrChannelFields();
  LoadConnectionFields();
  ui_->audioChB->setChecked(d.model_.audio.useSound);
  FillAudioSources();
  LoadAddressFields();
  FillCatalogueCombos();

  d.manufacturerInitialised_ = false;
  d.loading_ = true;
  OnManufacturerChanged(d.model_.common.channels);
  d.loading_ = false;
  SelectLoadedModel(settings);

  if (ui_->usernameEdit->text().isEmpty()) ui_->usernameEdit->setText(d.model_.common.user);
  if (ui_->passwordEdit->text().isEmpty()) ui_->passwordEdit->setText(d.model_.common.password);

  OnUrlComponentChanged();
  UpdateAdvancedRows();
  UpdateProtocolHint();
}

void GeneralPage::ShowRowsOfKind(int kind, int dvrFieldLock) {
  Private& d = *d_;
  ui_->pbUpd->hide();
  ui_->previewButton->show();
  switch (kind) {
    case Settings::kDeviceIpCamera:
      ShowModelRows(true, false);
      ShowNetworkRows(true, true);
      ui_->previewButton->hide();
      d.advancedAllowed_ = !d.catalogue_.IsDvrChannel();
      break;
    case Settings::kDeviceWebcam:
      ShowModelRows(false, false);
      ShowNetworkRows(false, false);
      d.advancedAllowed_ = false;
      break;
    case Settings::kDeviceDvr:
      ShowModelRows(true, true);
      ShowNetworkRows(false, true);
      ShowAudioRows(false);
      if (dvrFieldLock == 1) ui_->manufCB->setEnabled(false);
      if (dvrFieldLock == 2) {
        ui_->channelsCB->setEnabled(false);
        ui_->modelCB->setEnabled(false);
        ui_->manufCB->setEnabled(false);
      }
      d.advancedAllowed_ = true;
      break;
    case Settings::kDeviceUnidentified:
      ShowModelRows(true, false);
      ShowNetworkRows(false, true);
      ShowAudioRows(false);
      ui_->previewButton->hide();
      ui_->manufCB->setEnabled(false);
      ui_->modelCB->setEnabled(false);
      d.advancedAllowed_ = false;
      break;
    default: break;
  }
}

// A DVR's channel camera takes its device and login from the DVR.
void GeneralPage::LockDvrChannelFields() {
  for (QWidget* widget : std::initializer_list<QWidget*>{ui_->manufCB, ui_->modelCB, ui_->hostEdit, ui_->usernameEdit,
                                                         ui_->passwordEdit}) {
    widget->setEnabled(false);
  }
  ui_->editUrlBtn->hide();
  auto* menu = new QMenu(this);
  menu->addAction(d_->previewAction_);
  menu->addSeparator();
  menu->addAction(d_->copyUrlAction_);
  ui_->previewBtn->setMenu(menu);
  ui_->previewBtn->setPopupMode(QToolButton::MenuButtonPopup);
}

void GeneralPage::LoadAddressFields() {
  const GeneralPageModel& model = d_->model_;
  const int kind = model.common.deviceType;
  if (kind == Settings::kDeviceIpCamera || kind == Settings::kDeviceWebcam) {
    SetUrlFields(model.urls.urlHigh, model.urls.urlMedium, model.urls.urlLow, model.urls.urlPreview, true);
    return;
  }
  const QSignalBlocker host(ui_->hostEdit);
  const QSignalBlocker user(ui_->usernameEdit);
  const QSignalBlocker password(ui_->passwordEdit);
  ui_->hostEdit->setText(model.common.ip);
  ui_->usernameEdit->setText(model.common.user);
  ui_->passwordEdit->setText(model.common.password);
}

// The recorded model is selected as a load, not as the user's change: a
// user's change starts the DVR's channels afresh, a load keeps the loaded
// channel records and count.
void GeneralPage::SelectLoadedModel(const Settings& settings) {
  Private& d = *d_;
  const int model = ui_->modelCB->findText(d.model_.common.model, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (model < 0 || model == ui_->modelCB->currentIndex()) return;
  {
    const QSignalBlocker blocker(ui_->modelCB);
    ui_->modelCB->setCurrentIndex(model);
  }
  emit ChangeDeviceName();
  // Channel records made for the model that stood first are not the DVR's.
  ReleaseNewChannelIds();
  d.model_.channelsSettings = settings.channelsSettings;
  d.model_.disabledChannels = settings.disabledChannels;
  d.catalogue_.Select(Utf8(ui_->manufCB->currentText()), ui_->modelCB->currentText(), d.model_);
  ApplyConnectionFields(d.catalogue_.Camera(), d.catalogue_.Dvr());
  ApplyModelSelection(d.catalogue_.Camera(), d.catalogue_.Dvr(), settings.common.channels);
}

// Loaded quietly: an edit signal now would take the login and host fields
// into the record before they are loaded, and lose them.
void GeneralPage::LoadConnectionFields() {
  const Private& d = *d_;
  const QSignalBlocker channelBlocker(ui_->channelEdit);
  const QSignalBlocker portBlocker(ui_->portEdit);
  const QSignalBlocker portBoxBlocker(ui_->portChB);
  const QSignalBlocker specPortBlocker(ui_->specPortEdit);
  const QSignalBlocker httpsBlocker(ui_->specUseHttpsCB);
  const Settings::Connection& connection = d.model_.connection;
  ui_->advSettingsChB->setChecked(connection.showAdvancedSettings);
  ui_->channelEdit->setText(QString::number(connection.channel));
  ui_->portChB->setChecked(connection.useCustomPort);
  if (connection.port != 0) {
    ui_->portChB->setChecked(true);
    ui_->portEdit->setText(QString::number(connection.port));
  }
  ui_->specPortEdit->setText(QString::number(d.model_.common.specificControlPort));
  ui_->specUseHttpsCB->setChecked(d.model_.common.specificControlHttps);
  ui_->cbUsePreview->setChecked(connection.usePreview);
  ui_->rtspTransportCB->setCurrentIndex(0);
  if (connection.rtspTransport == QLatin1String("udp")) ui_->rtspTransportCB->setCurrentIndex(1);
  if (connection.rtspTransport == QLatin1String("tcp")) ui_->rtspTransportCB->setCurrentIndex(2);
  ui_->portEdit->setEnabled(ui_->portChB->isChecked());
}

void GeneralPage::ShowModelRows(bool show, bool showChannels) {
  for (QWidget* widget : std::initializer_list<QWidget*>{ui_->genModelCap, ui_->lineManufModel, ui_->manufLabel,
                                                         ui_->manufCB, ui_->modelLabel, ui_->modelCB}) {
    widget->setVisible(show);
  }
  ui_->channelsLabel->setVisible(show && showChannels);
  ui_->channelsCB->setVisible(show && showChannels);
}

void GeneralPage::ShowNetworkRows(bool showUrl, bool showHost) {
  ui_->genNetworkCap->setVisible(showUrl || showHost);
  ui_->lineNetwork->setVisible(showUrl || showHost);
  for (QWidget* widget :
       std::initializer_list<QWidget*>{ui_->urlLabel, ui_->urlEdit, ui_->previewBtn, ui_->editUrlBtn}) {
    widget->setVisible(showUrl);
  }
  for (QWidget* widget : std::initializer_list<QWidget*>{ui_->hostLabel, ui_->hostEdit, ui_->usernameLabel,
                                                         ui_->usernameEdit, ui_->passwordLabel, ui_->passwordEdit}) {
    widget->setVisible(showHost);
  }
}

void GeneralPage::ShowAudioRows(bool show) {
  for (QWidget* widget :
       std::initializer_list<QWidget*>{ui_->genAudioCap, ui_->lineAudio, ui_->audioChB, ui_->audioCB}) {
    widget->setVisible(show);
  }
}

void GeneralPage::FillAudioSources() {
  const int kind = d_->model_.common.deviceType;
  if (kind == Settings::kDeviceDvr) return;
  FillAudioInputCombo(ui_->audioCB, d_->model_.audio.audioDeviceName, d_->model_.audio.audioIndex);
  if (kind == Settings::kDeviceIpCamera) {
    ui_->audioCB->setItemText(0, Texts::tr("Built-in microphone (if any)"));
    ui_->audioCB->setItemIcon(0, QIcon(GetResourcePath(QStringLiteral("ipcam_group.png"))));
  } else if (kind == Settings::kDeviceWebcam) {
    emit AudioDeviceChanged(ui_->audioCB->currentIndex(), ui_->audioCB->count());
    if (ui_->audioCB->count() > 1) ui_->audioCB->removeItem(0);
  }
}

void GeneralPage::SetUrlFields(const QString& main, const QString& medium, const QString& low, const QString& preview,
                               bool encoded) {
  Private& d = *d_;
  if (d.model_.common.deviceType == Settings::kDeviceWebcam) {
    d.model_.urls.urlHigh = main;
    return;
  }
  if (d.model_.common.deviceType != Settings::kDeviceIpCamera) return;
  const QSignalBlocker host(ui_->hostEdit);
  const QSignalBlocker user(ui_->usernameEdit);
  const QSignalBlocker password(ui_->passwordEdit);
  const QSignalBlocker port(ui_->portEdit);
  const QSignalBlocker portBox(ui_->portChB);
  const QUrl url = ParseStreamUrl(main, encoded);
  ui_->hostEdit->setText(url.host(QUrl::FullyDecoded));
  ui_->portChB->setChecked(url.port() != -1);
  ui_->portEdit->setEnabled(url.port() != -1);
  ui_->portEdit->setText(url.port() != -1 ? QString::number(url.port()) : QString());
  d.model_.common.user = url.userName(QUrl::FullyDecoded);
  d.model_.common.password = url.password(QUrl::FullyDecoded);
  ui_->usernameEdit->setText(d.model_.common.user);
  ui_->passwordEdit->setText(d.model_.common.password);
  d.model_.urls.urlHigh = EncodeStreamUrl(url);
  d.model_.urls.urlMedium = EncodeStreamUrl(ParseStreamUrl(medium, encoded));
  d.model_.urls.urlLow = EncodeStreamUrl(ParseStreamUrl(low, encoded));
  d.model_.urls.urlPreview = EncodeStreamUrl(ParseStreamUrl(preview, encoded));
}

const GeneralPageModel& GeneralPage::Model() const { return d_->model_; }

void GeneralPage::Save(Settings& settings) const {
  const GeneralPageModel& model = d_->model_;
  settings.externalArchiveUrl = model.externalArchiveUrl;
  settings.firstChannel = model.firstChannel;
  settings.channelsSettings = model.channelsSettings;
  settings.disabledChannels = model.disabledChannels;

  // Manufacturer and model as the combos show them; "<Other manufacturer>"
  // and "<Default>" read as empty.
  Settings::Common& common = settings.common;
  common = model.common;
  common.manufacturer.clear();
  common.model.clear();
  if (d_->catalogue_.UsesDvrCatalogue() || ui_->manufCB->currentIndex() > 0) {
    common.manufacturer = ui_->manufCB->currentText();
    if (ui_->modelCB->currentIndex() > 0) common.model = ui_->modelCB->currentText();
  }

  settings.streamUrls = model.urls;

  Settings::Audio& audio = settings.audio;
  audio = model.audio;
  audio.useSound = ui_->audioChB->isChecked();
  const int i = ui_->audioCB->currentIndex();
  // A webcam saves its choice whatever it is, except "<None>", which it keeps
  // only while no capture device exists: that is no device name.
  if (i > 0 || (model.common.deviceType == Settings::kDeviceWebcam && !IsNoAudioInput(ui_->audioCB, i))) {
    audio.useAudioInput = true;
    audio.audioDeviceName = ui_->audioCB->itemText(i);
    audio.audioIndex = ui_->audioCB->itemData(i).toInt();
  } else {
    audio.useAudioInput = false;
    audio.audioDeviceName.clear();
    audio.audioIndex = -1;
  }

  Settings::Connection& connection = settings.connection;
  connection = model.connection;
  connection.showAdvancedSettings = ui_->advSettingsChB->isChecked();
  connection.channel = static_cast<int>(ui_->channelEdit->text().toUInt());
  connection.useCustomPort = ui_->portChB->isChecked();
  connection.port = static_cast<int>(ui_->portEdit->text().toUInt());
  static const char* const kTransports[] = {"auto", "udp", "tcp"};
  const int transport = ui_->rtspTransportCB->currentIndex();
  if (transport >= 0 && transport <= 2) connection.rtspTransport = QLatin1String(kTransports[transport]);
  connection.showBackendSettings = ui_->backendProtocolChB->isChecked();
}

bool GeneralPage::IsCatalogueManufacturerSelected() const { return ui_->manufCB->currentIndex() != 0; }

void GeneralPage::OnPreviewStateChanged(Settings::PreviewState state) {
  if (state == Settings::kPreviewStarting) {
    ui_->previewBtn->setEnabled(false);
    ui_->previewButton->setEnabled(false);
  } else if (state == Settings::kPreviewStopped) {
    ui_->previewBtn->setEnabled(true);
    ui_->previewButton->setEnabled(true);
  }
}

QWidget* GeneralPage::DialogParent() { return isVisible() ? this : FindHostWindow(this); }

void GeneralPage::ShowUpdateError(introspection::UpdateResult result) {
  const QString title = QStringLiteral("Korvane Server");
  switch (result) {
    case introspection::kAuthorizationFailed:
      QMessageBox::warning(DialogParent(), title, Texts::tr("Incorrect username or password"), QMessageBox::Ok);
      break;
    case introspection::kServiceUnavailable:
    case introspection::kNotSupported:
    case introspection::kNotFinished:
      QMessageBox::critical(DialogParent(), title,
                            Texts::tr("ONVIF is not supported by the device or device settings are incorrect.\n"
                                      "Please check the device settings and try again."),
                            QMessageBox::Ok);
      break;
    default: break;
  }
}

QString GeneralPage::CameraDisplayName(const QString& hint,
                                       const std::vector<ApplicationSettings::IpCamera>& cameras) const {
  if (!hint.isEmpty()) return hint;
  return MakeUniqueCameraName(CatalogueCameraName(ui_->manufCB->currentText(), ui_->modelCB->currentText()), cameras);
}

QString GeneralPage::DvrDisplayName(const QString& hint, const std::vector<ApplicationSettings::Dvr>& dvrs) const {
  if (!hint.isEmpty()) return hint;
  return MakeUniqueDvrName(CatalogueDvrName(ui_->manufCB->currentText(), ui_->channelsCB->currentText()), dvrs);
}

utils::StringPairList GeneralPage::MakeConnectParams() const {
  ConnectFields fields;
  fields.deviceType = d_->model_.common.deviceType;
  fields.host = ui_->hostEdit->text();
  fields.user = d_->model_.common.user;
  fields.password = d_->model_.common.password;
  fields.id = d_->model_.common.id;
  fields.specificControlPort = d_->model_.common.specificControlPort;
  fields.specificControlHttps = d_->model_.common.specificControlHttps;
  fields.useCustomPort = ui_->portChB->isChecked();
  fields.port = ui_->portEdit->text();
  fields.channel = ui_->channelEdit->text();
  return trovix::MakeConnectParams(fields);
}

bool GeneralPage::CheckMandatoryFields() {
  if (ui_->urlEdit->text().isEmpty() && ui_->hostEdit->text().isEmpty()) {
    MarkMandatoryField(true, ui_->hostLabel);
    return false;
  }
  bool ok = true;
  if (UrlNeedsHost(ui_->urlEdit->text())) ok = !MarkMandatoryField(ui_->hostEdit->text().isEmpty(), ui_->hostLabel);
  if (MarkMandatoryField(!ui_->passwordEdit->text().isEmpty() && ui_->usernameEdit->text().isEmpty(),
                         ui_->usernameLabel)) {
    ok = false;
  }
  if (MarkMandatoryField(ui_->portChB->isChecked() && ui_->portEdit->text().isEmpty(), ui_->portChB)) {
    ui_->advSettingsChB->setChecked(true);
    return false;
  }
  return ok;
}

void GeneralPage::TakeLoginFields() {
  d_->model_.common.ip = ui_->hostEdit->text();
  d_->model_.common.user = ui_->usernameEdit->text();
  d_->model_.common.password = ui_->passwordEdit->text();
}

void GeneralPage::OnEditUrl() {
  Private& d = *d_;
  const Settings::StreamUrls before = d.model_.urls;
  Settings::StreamUrls urls = d.model_.urls;
  SubstreamEditDialog dialog(this);
  if (!dialog.ExecRequest(&urls, &d.model_.connection.showSubstreamsSettings, &d.model_.connection.syncSubstreams))
    return;
  SetUrlFields(urls.urlHigh, urls.urlMedium, urls.urlLow, urls.urlPreview, true);
  if (LeavesCatalogueModel(before, d.model_.urls)) {
    d.manufacturerInitialised_ = false;
    ui_->manufCB->setCurrentIndex(0);
    OnModelChanged(-1);
    return;
  }
  if (d.catalogue_.UsesCustomUpdater())
    d.catalogue_.Select(Utf8(ui_->manufCB->currentText()), ui_->modelCB->currentText(), d.model_);
  ApplyConnectionFields(d.catalogue_.Camera(), d.catalogue_.Dvr());
  ApplyModelSelection(d.catalogue_.Camera(), d.catalogue_.Dvr(), -1);
}

void GeneralPage::OnCopyUrl() {
  if (QClipboard* clipboard = QApplication::clipboard()) clipboard->setText(CopyableUrl(d_->model_.urls.urlHigh));
}

void GeneralPage::OnOpenUrlInBrowser() { QDesktopServices::openUrl(BrowserUrl(d_->model_.urls.urlHigh)); }

void GeneralPage::OnUpdateSpecificPort(QString port) { SetSpecificPort(port); }

void GeneralPage::OnUpdateUsePreviewStream(bool usePreviewStream) {
  d_->model_.connection.usePreview = usePreviewStream;
}

void GeneralPage::OnUpdateSpecificUseHttps(bool use) { SetSpecificUseHttps(use); }

void GeneralPage::SetSpecificPort(const QString& port) {
  d_->model_.common.specificControlPort = static_cast<int>(port.toUInt());
}

}  // namespace trovix
