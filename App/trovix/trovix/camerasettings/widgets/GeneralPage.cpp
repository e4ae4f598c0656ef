// The page and its form: the loading of a record, the connection fields, the
// catalogue combos and the rows their choice calls for, the URL actions and
// the substream editor, and the waiting dialogs and messages of asking the
// device. The rules live in CatalogueSelection, CatalogueChoice,
// ConnectionUrls and DeviceInquiry.
#include "camerasettings/widgets/GeneralPage.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFont>
#include <QIntValidator>
#include <QMenu>
#include <QMessageBox>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "camerasettings/CatalogueChoice.h"
#include "camerasettings/ConnectionHelpers.h"
#include "camerasettings/ConnectionUrls.h"
#include "camerasettings/DeviceKind.h"
#include "camerasettings/widgets/AudioInputCombo.h"
#include "camerasettings/widgets/DeviceProbeRunners.h"
#include "camerasettings/widgets/HostWindow.h"
#include "camerasettings/widgets/SubstreamEditDialog.h"
#include "common/AppPaths.h"
#include "config/widgets/FormUtils.h"
#include "platform/vscore/strings.h"
#include "ui_GeneralPage.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the class's plain name, as
// the form's are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(GeneralPage)
};

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

void SetVisible(std::initializer_list<QWidget*> widgets, bool visible) {
  for (QWidget* widget : widgets) widget->setVisible(visible);
}

void FillManufacturerCombo(QComboBox* combo, const std::vector<std::string>& names, const QString& first) {
  if (!first.isEmpty()) combo->addItem(first, -1);
  for (std::size_t i = 0; i < names.size(); ++i) {
    combo->addItem(QString::fromUtf8(names[i].c_str()), static_cast<int>(i));
  }
}

void FillModelCombo(QComboBox* combo, const std::vector<std::string>& names, const QString& defaultText) {
  combo->clear();
  if (names.empty()) combo->addItem(defaultText, 0);
  for (std::size_t i = 0; i < names.size(); ++i) {
    combo->addItem(names[i].empty() ? defaultText : QString::fromUtf8(names[i].c_str()), static_cast<int>(i));
  }
}

// The catalogue index of the maker chosen, -1 for "<Other manufacturer>".
int ManufacturerIndex(const QComboBox* combo) { return combo->currentIndex() < 0 ? -1 : combo->currentData().toInt(); }

}  // namespace

class GeneralPage::Private {
 public:
  Private(ApplicationSettings& appSettings, ProbeRunners runners)
      : inquiry_(appSettings, model_, catalogue_, std::move(runners)) {}

  // The working copy of the loaded record's groups.
  GeneralPageModel model_;
  // The combos' list and the updaters their choice gives.
  CatalogueSelection catalogue_;
  DeviceInquiry inquiry_;
  QAction* previewAction_ = nullptr;
  QAction* editUrlAction_ = nullptr;
  QAction* copyUrlAction_ = nullptr;
  QAction* openInBrowserAction_ = nullptr;
  bool advancedAllowed_ = true;
  // Cleared just before a manufacturer change that must keep the URLs.
  bool manufacturerInitialised_ = true;
  // The URLs the camera had under "<Other manufacturer>" when the user chose a
  // catalogue entry: going back there gives them back.
  Settings::StreamUrls ownUrls_;
  bool hasOwnUrls_ = false;
  // A record is being loaded: the catalogue changes are not the user's and
  // keep the loaded channel records.
  bool loading_ = false;
};

GeneralPage::GeneralPage(ApplicationSettings& appSettings, QWidget* parent)
    : RecordPage(parent), ui_(std::make_unique<Ui::GeneralPage>()) {
  d_ = std::make_unique<Private>(appSettings, WaitingDialogProbeRunners([this] { return DialogParent(); }));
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

  // What the device's description fills in goes on to the other pages.
  const DeviceInquiry* inquiry = &d_->inquiry_;
  connect(inquiry, &DeviceInquiry::UpdateDeviceName, this, &GeneralPage::UpdateDeviceName);
  connect(inquiry, &DeviceInquiry::PtzUrlChanged, this, &GeneralPage::PtzUrlChanged);
  connect(inquiry, &DeviceInquiry::MdChanged, this, &GeneralPage::MdChanged);
  connect(inquiry, &DeviceInquiry::ExternalArchiveSupported, this, &GeneralPage::ExternalArchiveSupported);
  connect(inquiry, &DeviceInquiry::UrlsChanged, this, &GeneralPage::UrlsChanged);
  connect(inquiry, &DeviceInquiry::ShownUrlChanged, ui_->urlEdit, &QLineEdit::setText);
  connect(inquiry, &DeviceInquiry::TransportDescribed, this, [this](introspection::RtspTransport transport) {
    ui_->rtspTransportCB->setCurrentIndex(
        std::clamp(static_cast<int>(transport), 0, ui_->rtspTransportCB->count() - 1));
  });
}

GeneralPage::~GeneralPage() = default;

void GeneralPage::Load(const Settings& settings) {
  Private& d = *d_;
  // Another record: what the previous one answers is dropped.
  d.inquiry_.DropIdentification();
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
  const auto ShowModelRows = [this](bool show, bool showChannels) {
    SetVisible({ui_->genModelCap, ui_->lineManufModel, ui_->manufLabel, ui_->manufCB, ui_->modelLabel, ui_->modelCB},
               show);
    SetVisible({ui_->channelsLabel, ui_->channelsCB}, show && showChannels);
  };
  const auto ShowNetworkRows = [this](bool showUrl, bool showHost) {
    SetVisible({ui_->genNetworkCap, ui_->lineNetwork}, showUrl || showHost);
    SetVisible({ui_->urlLabel, ui_->urlEdit, ui_->previewBtn, ui_->editUrlBtn}, showUrl);
    SetVisible(
        {ui_->hostLabel, ui_->hostEdit, ui_->usernameLabel, ui_->usernameEdit, ui_->passwordLabel, ui_->passwordEdit},
        showHost);
  };
  const auto ShowAudioRows = [this](bool show) {
    SetVisible({ui_->genAudioCap, ui_->lineAudio, ui_->audioChB, ui_->audioCB}, show);
  };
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
  d.inquiry_.FastUpdate(TakeForm());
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

DeviceInquiry::Form GeneralPage::TakeForm() {
  d_->model_.common.ip = ui_->hostEdit->text();
  d_->model_.common.user = ui_->usernameEdit->text();
  d_->model_.common.password = ui_->passwordEdit->text();
  DeviceInquiry::Form form;
  form.params = MakeConnectParams();
  emit ConnectParamsChanged(form.params);
  form.manufacturer = ui_->manufCB->currentText();
  form.model = ui_->modelCB->currentText();
  form.channelCount = ui_->channelsCB->currentText().toInt();
  return form;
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
  d.inquiry_.FastUpdate(TakeForm());
  ApplyModelSelection(d.catalogue_.Camera(), d.catalogue_.Dvr(), -1);
}

void GeneralPage::OnCopyUrl() {
  if (QClipboard* clipboard = QApplication::clipboard()) clipboard->setText(CopyableUrl(d_->model_.urls.urlHigh));
}

void GeneralPage::OnOpenUrlInBrowser() { QDesktopServices::openUrl(BrowserUrl(d_->model_.urls.urlHigh)); }

void GeneralPage::OnUpdateSpecificPort(QString port) {
  d_->model_.common.specificControlPort = static_cast<int>(port.toUInt());
}

void GeneralPage::OnUpdateUsePreviewStream(bool usePreviewStream) {
  d_->model_.connection.usePreview = usePreviewStream;
}

void GeneralPage::FillCatalogueCombos() {
  const Private& d = *d_;
  const QSignalBlocker manufacturer(ui_->manufCB);
  const QSignalBlocker model(ui_->modelCB);
  const QSignalBlocker channels(ui_->channelsCB);
  ui_->manufCB->clear();
  ui_->modelCB->clear();
  ui_->channelsCB->clear();
  FillManufacturerCombo(ui_->manufCB, d.catalogue_.Manufacturers(),
                        d.catalogue_.UsesDvrCatalogue() ? QString() : OtherManufacturerText());
  ui_->manufCB->setCurrentText(d.model_.common.manufacturer);
}

void GeneralPage::OnManufacturerChanged(int defaultChannelsCount) {
  Private& d = *d_;
  const bool other = !d.catalogue_.UsesDvrCatalogue() && ManufacturerIndex(ui_->manufCB) < 0;
  if (!other && !d.catalogue_.UsesDvrCatalogue() && d.catalogue_.UsesCustomUpdater() && !d.loading_) {
    d.ownUrls_ = d.model_.urls;
    d.hasOwnUrls_ = true;
  }
  if (d.manufacturerInitialised_) {
    d.model_.urls = Settings::StreamUrls();
    if (other && d.hasOwnUrls_) d.model_.urls = d.ownUrls_;
  } else {
    d.manufacturerInitialised_ = true;
  }
  {
    const QSignalBlocker blocker(ui_->modelCB);
    const QString name = ui_->manufCB->currentIndex() < 0 ? QString() : ui_->manufCB->currentText();
    FillModelCombo(ui_->modelCB, d.catalogue_.Models(Utf8(name)), DefaultModelText());
  }
  const bool choice =
      ui_->modelCB->count() > 1 && (d.catalogue_.UsesDvrCatalogue() || ManufacturerIndex(ui_->manufCB) >= 0);
  ui_->modelCB->setEnabled(ui_->manufCB->isEnabled() && choice);
  OnModelChanged(defaultChannelsCount);
}

void GeneralPage::OnModelChanged(int defaultChannelsCount) {
  Private& d = *d_;
  const int kind = d.model_.common.deviceType;
  if (kind == Settings::kDeviceIpCamera || kind == Settings::kDeviceDvr) {
    if (d.catalogue_.Camera() || d.catalogue_.Dvr()) {
      ui_->rtspTransportCB->setCurrentIndex(0);
      if (d.catalogue_.Dvr() && kind == Settings::kDeviceDvr && !d.loading_) {
        d.inquiry_.ReleaseNewChannelIds();
        d.model_.channelsSettings.clear();
        const QSignalBlocker blocker(ui_->channelsCB);
        ui_->channelsCB->clear();
        ui_->channelsCB->addItem(QStringLiteral("0"), 0);
      }
    }
    d.catalogue_.Select(Utf8(ui_->manufCB->currentText()), ui_->modelCB->currentText(), d.model_);
    d.inquiry_.FastUpdate(TakeForm());
  }
  ApplyModelSelection(d.catalogue_.Camera(), d.catalogue_.Dvr(), defaultChannelsCount);
}

void GeneralPage::ApplyModelSelection(CameraUpdaterPtr cameraUpdater, DvrUpdaterPtr dvrUpdater,
                                      int defaultChannelsCount) {
  d_->inquiry_.ApplyDescription(cameraUpdater, dvrUpdater);
  UpdateAdvancedRows();
  UpdateUpdateButton();
  d_->openInBrowserAction_->setVisible(IsMjpegUrl(d_->model_.urls.urlHigh));
  FillChannelsCombo(dvrUpdater);
  if (defaultChannelsCount != -1) {
    const int entry =
        ui_->channelsCB->findText(QString::number(defaultChannelsCount), Qt::MatchExactly | Qt::MatchCaseSensitive);
    ui_->channelsCB->setCurrentIndex(entry < 0 ? 0 : entry);
  }
  OnChannelsChanged(ui_->channelsCB->currentIndex());
}

void GeneralPage::FillChannelsCombo(const DvrUpdaterPtr& dvrUpdater) {
  if (d_->model_.common.deviceType != Settings::kDeviceDvr || !dvrUpdater) return;
  const auto description = dvrUpdater->GetDeviceInfo();
  if (!description.IsSet()) return;
  const QSignalBlocker blocker(ui_->channelsCB);
  ui_->channelsCB->clear();
  const std::vector<std::uint32_t>& counts = description->channels;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    ui_->channelsCB->addItem(QString::number(counts[i]), static_cast<int>(i));
    if (IsUsualChannelCount(counts[i])) {
      QFont bold = ui_->channelsCB->font();
      bold.setWeight(75);
      ui_->channelsCB->setItemData(static_cast<int>(i), bold, Qt::FontRole);
    }
  }
  ui_->channelsCB->setEnabled(ui_->channelsCB->count() > 1);
}

void GeneralPage::OnChannelsChanged(int idx) {
  // A device that offers no channel counts (one asked over the network, not
  // yet asked) keeps the count it has.
  if (idx >= 0) d_->model_.common.channels = static_cast<int>(ui_->channelsCB->itemText(idx).toUInt());
  OnUrlComponentChanged();
  emit ChannelsChanged();
}

void GeneralPage::UpdateUpdateButton() {
  const Private& d = *d_;
  ui_->pbUpd->setVisible(
      d.catalogue_.NeedsNetworkUpdate(d.model_.common.deviceType, Utf8(ui_->manufCB->currentText())));
}

void GeneralPage::UpdateProtocolHint() {
  const QString& protocol = d_->model_.connection.backendProtocol;
  ui_->backendProtocolChB->setVisible(!protocol.isEmpty());
  ui_->backendProtocolChB->setChecked(!protocol.isEmpty() && d_->model_.connection.showBackendSettings);
  if (protocol.isEmpty()) return;
  ui_->backendProtocolLabel->setText(
      Texts::tr("The device supports the %1 protocol.\nUpdate the configuration to get access to advanced device "
                "capabilities.")
          .arg(protocol));
  ui_->backendProtocolChB->setText(protocol);
}

void GeneralPage::OnUrlComponentChanged() {
  const CameraUpdaterPtr cameraUpdater = d_->catalogue_.Camera();
  const DvrUpdaterPtr dvrUpdater = d_->catalogue_.Dvr();
  d_->inquiry_.FastUpdate(TakeForm());
  d_->inquiry_.ApplyDescription(cameraUpdater, dvrUpdater);
}

void GeneralPage::UpdateAdvancedRows() {
  if (!d_->advancedAllowed_) {
    ui_->advSettingsChB->hide();
    ui_->advSettingsFrame->hide();
    return;
  }
  const int transport = ui_->rtspTransportCB->currentIndex();
  const bool showUsePreview = !d_->model_.urls.urlPreview.isEmpty();
  const CatalogueSelection::AdvancedRows rows = d_->catalogue_.RowsFor(d_->model_.urls.urlHigh);
  const bool showAdvanced = rows.channel || rows.port || rows.httpPort || rows.transport;
  ui_->advSettingsChB->setVisible(showAdvanced);
  ui_->advSettingsFrame->setVisible(showAdvanced && ui_->advSettingsChB->isChecked());
  ui_->cbUsePreview->setVisible(showUsePreview);
  ui_->lineUsePreview->setVisible(showUsePreview);
  for (QWidget* widget : std::initializer_list<QWidget*>{ui_->channelLabel, ui_->channelEdit, ui_->lineChannel}) {
    widget->setVisible(rows.channel);
  }
  for (QWidget* widget : std::initializer_list<QWidget*>{ui_->lineNonStandartPort, ui_->portChB, ui_->portEdit}) {
    widget->setVisible(rows.port);
  }
  for (QWidget* widget :
       std::initializer_list<QWidget*>{ui_->rtspTransportLabel, ui_->rtspTransportCB, ui_->lineRtspTransport}) {
    widget->setVisible(rows.transport);
  }
  if (rows.transport) ui_->rtspTransportCB->setCurrentIndex(transport);
  UpdateHttpPortRows(rows.httpPort);
}

void GeneralPage::UpdateHttpPortRows(bool show) {
  const Private& d = *d_;
  for (QWidget* widget : std::initializer_list<QWidget*>{ui_->specPortLabel, ui_->specPortEdit, ui_->specUseHttpsCB,
                                                         ui_->specLine, ui_->specLine_2}) {
    widget->setVisible(show);
  }
  if (!show) {
    OnUpdateSpecificUseHttps(false);
    return;
  }
  const QString protocol =
      d.model_.connection.backendProtocol.isEmpty() ? ui_->manufCB->currentText() : d.model_.connection.backendProtocol;
  const std::string present = d.catalogue_.Factory().PresentName(Utf8(protocol));
  ui_->specPortLabel->setText(Texts::tr("HTTP port:"));
  if (utils::ToLower(present) == "onvif") {
    ui_->specUseHttpsCB->setText(Texts::tr("Use HTTPS"));
  } else {
    OnUpdateSpecificUseHttps(false);
    ui_->specUseHttpsCB->hide();
    ui_->specLine_2->hide();
  }
}

void GeneralPage::OnPtzChanged(QString ptzUrl) {
  Private& d = *d_;
  d.manufacturerInitialised_ = false;
  ui_->manufCB->setCurrentIndex(0);
  if (d.model_.common.deviceType != Settings::kDeviceIpCamera) return;
  {
    const QSignalBlocker host(ui_->hostEdit);
    const QSignalBlocker user(ui_->usernameEdit);
    const QSignalBlocker password(ui_->passwordEdit);
    const QUrl url = UrlFromString(ptzUrl);
    ui_->hostEdit->setText(url.host(QUrl::FullyDecoded));
    d.model_.common.user = url.userName(QUrl::FullyDecoded);
    d.model_.common.password = url.password(QUrl::FullyDecoded);
    ui_->usernameEdit->setText(d.model_.common.user);
    ui_->passwordEdit->setText(d.model_.common.password);
    d.model_.urls.urlMedium.clear();
    d.model_.urls.urlLow.clear();
    d.model_.urls.urlPreview.clear();
    d.model_.audio.audioUrl.clear();
    d.catalogue_.TakePtzUrl(Utf8(ptzUrl), d.model_);
  }
  OnUrlComponentChanged();
}

void GeneralPage::OnUpdateSpecificUseHttps(bool use) {
  if (use == d_->model_.common.specificControlHttps) return;
  d_->model_.common.specificControlHttps = use;
  {
    const QSignalBlocker blocker(ui_->specUseHttpsCB);
    ui_->specUseHttpsCB->setChecked(use);
  }
  const QString port = ui_->specPortEdit->text();
  if (use && port == QLatin1String("80")) {
    ui_->specPortEdit->setText(QStringLiteral("443"));
    OnUpdateSpecificPort(QStringLiteral("443"));
  } else if (!use && port == QLatin1String("443")) {
    ui_->specPortEdit->setText(QStringLiteral("80"));
    OnUpdateSpecificPort(QStringLiteral("80"));
  }
}

// --- asking the device ---

void GeneralPage::ReleaseNewChannelIds() { d_->inquiry_.ReleaseNewChannelIds(); }

introspection::UpdateResult GeneralPage::OnUpdateInfo() {
  Private& d = *d_;
  if (d.model_.common.deviceType == Settings::kDeviceUnidentified) return IdentifyDevice();
  if (!d.inquiry_.NeedsProbe(ui_->manufCB->currentText())) return introspection::kOk;
  const introspection::UpdateResult result = d.inquiry_.Probe(TakeForm());
  if (result != introspection::kOk) {
    ShowUpdateError(result);
    return result;
  }
  if (!d.model_.connection.backendProtocol.isEmpty()) {
    // The device answered through the protocol it was found with: the combo
    // names that protocol now, and its updaters stay.
    const CameraUpdaterPtr cameraUpdater = d.catalogue_.Camera();
    const DvrUpdaterPtr dvrUpdater = d.catalogue_.Dvr();
    ui_->manufCB->setCurrentText(QString::fromUtf8(BracketedName(Utf8(d.model_.connection.backendProtocol)).c_str()));
    d.catalogue_.Restore(cameraUpdater, dvrUpdater);
    d.model_.connection.backendProtocol.clear();
    UpdateProtocolHint();
  }
  ApplyModelSelection(d.catalogue_.Camera(), d.catalogue_.Dvr(), -1);
  return introspection::kOk;
}

introspection::UpdateResult GeneralPage::IdentifyDevice() {
  // One identification at a time: the waiting dialogs' loops run the
  // dialog's own events, its identification on opening too.
  if (d_->inquiry_.IsIdentifying()) return introspection::kNotFinished;
  const IdentificationRequest request = d_->inquiry_.IdentificationRequestFor(TakeForm());
  d_->inquiry_.IdentifyHere(request, [this, &request](const IdentificationOutcome& outcome) {
    ShowUpdateError(outcome.Failure());
    ApplyIdentification(request, outcome);
  });
  return introspection::kOk;
}

void GeneralPage::Identify() {
  Private& d = *d_;
  if (d.model_.common.deviceType != Settings::kDeviceUnidentified || d.inquiry_.IsIdentifying()) return;
  const IdentificationRequest request = d.inquiry_.IdentificationRequestFor(TakeForm());
  ui_->identifyLabel->setText(Texts::tr("Identifying the device..."));
  ui_->identifyLabel->show();
  ui_->pbUpd->setEnabled(false);
  d.inquiry_.IdentifyInBackground(request, [this, request](const IdentificationOutcome& outcome) {
    ui_->pbUpd->setEnabled(true);
    const introspection::UpdateResult failure = outcome.Failure();
    if (failure == introspection::kOk) {
      ui_->identifyLabel->hide();
    } else {
      ui_->identifyLabel->setText(
          failure == introspection::kAuthorizationFailed
              ? Texts::tr("The device did not accept the username or password. Correct them and press "
                          "\"Update configuration\".")
              : Texts::tr("The device could not be identified. Check its address and press "
                          "\"Update configuration\"."));
    }
    ApplyIdentification(request, outcome);
  });
}

bool GeneralPage::IsIdentifying() const { return d_->inquiry_.IsIdentifyingInBackground(); }

void GeneralPage::ApplyIdentification(const IdentificationRequest& request, const IdentificationOutcome& outcome) {
  if (!d_->inquiry_.TakeIdentification(outcome)) return;
  ApplyModelSelection(request.camera, request.dvr.updater, -1);
  emit DeviceTypeChanged();
}

bool GeneralPage::PrepareAccept() {
  Private& d = *d_;
  d.inquiry_.DropNewDisabledChannels();
  bool answer = true;
  if (d.inquiry_.AcceptNeedsProbe(ui_->hostEdit->text())) answer = OnUpdateInfo() == introspection::kOk;
  if (d.inquiry_.LosesChannels()) {
    const auto button = QMessageBox::warning(
        DialogParent(), QStringLiteral("Korvane Server"),
        Texts::tr(
            "The new configuration has fewer available channels than the previous one. Do you really want to apply "
            "the new configuration?"),
        QMessageBox::Ok | QMessageBox::Cancel);
    if (button == QMessageBox::Cancel) answer = false;
  }
  return answer;
}

}  // namespace trovix
