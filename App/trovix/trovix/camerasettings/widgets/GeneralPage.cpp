// The page object and its form: the loading of a record, the group getters,
// the catalogue combos and what a change of them does, the connection fields
// and the updaters' description copied into the page, the advanced rows, the
// substream editor, and asking the device itself behind the waiting dialog.
// The rules live in CatalogueChoice, ConnectionUrls and DvrChannelBuilder.
#include "camerasettings/widgets/GeneralPage.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFont>
#include <QFutureWatcher>
#include <QIntValidator>
#include <QMenu>
#include <QMessageBox>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <memory>
#include <string>

#include "camerasettings/CatalogueChoice.h"
#include "camerasettings/ConnectionUrls.h"
#include "camerasettings/DvrChannelBuilder.h"
#include "camerasettings/widgets/AudioInputCombo.h"
#include "camerasettings/widgets/CustomAsyncUpdater.h"
#include "camerasettings/widgets/HostWindow.h"
#include "camerasettings/widgets/SubstreamEditDialog.h"
#include "camerasettings/widgets/WaitingWidget.h"
#include "common/AppPaths.h"
#include "common/UrlDisplay.h"
#include "config/widgets/FormUtils.h"
#include "introspection/custom_updater.h"
#include "introspection/factory.h"
#include "platform/vscore/strings.h"
#include "platform/vscore/url.h"
#include "ui_GeneralPage.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the class's plain name, as
// the form's are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(GeneralPage)
};

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }
QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.c_str()); }

// What a camera probe waits on; the dialog goes before the watcher.
struct UpdaterRun {
  explicit UpdaterRun(QWidget* parent) : dialog(new WaitingWidget(parent)) {}
  ~UpdaterRun() { delete dialog; }
  UpdaterRun(const UpdaterRun&) = delete;
  UpdaterRun& operator=(const UpdaterRun&) = delete;

  QFutureWatcher<introspection::UpdateResult> watcher;
  WaitingWidget* dialog;
};

// Probes the camera on a pool thread while the waiting dialog runs. The task
// holds the updater and the parameters itself, so a dialog closed early (the
// result is then 4) leaves nothing behind that the task still needs.
introspection::UpdateResult RunCameraUpdater(const std::shared_ptr<introspection::CameraUpdater>& updater,
                                             const utils::StringPairList& params, QWidget* parent) {
  UpdaterRun run(parent);
  QObject::connect(&run.watcher, &QFutureWatcherBase::finished, run.dialog, &QDialog::accept);
  run.watcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [updater, params] {
    return GuardedUpdate("Camera probe failed", [&] { return updater->Update(params); });
  }));
  run.dialog->exec();
  return run.watcher.isFinished() ? run.watcher.result() : introspection::kNotFinished;
}

introspection::DvrDescription MakeDvrDescription(const std::string& mainUrl, const std::string& md,
                                                 std::uint32_t channelCount) {
  introspection::DvrDescription description;
  description.urls.main = mainUrl;
  description.transport = introspection::kUnset;
  description.md = md;
  description.channels = {channelCount};
  return description;
}

}  // namespace

// The page's working state.
class GeneralPage::Private {
 public:
  Private(ApplicationSettings* appSettings, GeneralPage* q, Ui::GeneralPage* ui);

  ApplicationSettings* appSettings_;
  GeneralPage* q_;
  Ui::GeneralPage* ui_;
  // Working copies of the loaded record.
  Settings::Common common_;
  Settings::StreamUrls urls_;
  Settings::Audio audio_;
  Settings::Connection connection_;
  QString externalArchiveUrl_;
  int firstChannel_ = 0;
  ChannelTable channelsSettings_;
  ChannelTable disabledChannels_;
  // The channels as loaded: their count, the records, the highest id.
  std::size_t enabledChannelCount_ = 0;
  ChannelTable mergedChannels_;
  utils::EntityId maxLoadedChannelId_;
  std::string mdType_;
  std::string ptzUrl_;
  QAction* previewAction_ = nullptr;
  QAction* editUrlAction_ = nullptr;
  QAction* copyUrlAction_ = nullptr;
  QAction* openInBrowserAction_ = nullptr;
  bool advancedAllowed_ = true;
  // The combos list DVRs: a DVR, or a DVR's channel camera.
  bool useDvrCatalogue_ = false;
  bool isDvrChannel_ = false;
  introspection::Factory factory_;
  std::shared_ptr<introspection::CameraUpdater> cameraUpdater_;
  std::shared_ptr<introspection::DvrUpdater> dvrUpdater_;
  // A template updater made from the page's own URLs serves the selection.
  bool usesCustomUpdater_ = true;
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

GeneralPage::Private::Private(ApplicationSettings* appSettings, GeneralPage* q, Ui::GeneralPage* ui)
    : appSettings_(appSettings),
      q_(q),
      ui_(ui),
      factory_(
          {{introspection::Factory::kJsonList, {}}, {introspection::Factory::kOnvif, {{"fastUpdateHint", "true"}}}}) {
  const Settings defaults;
  common_ = defaults.common;
  urls_ = defaults.streamUrls;
  audio_ = defaults.audio;
  connection_ = defaults.connection;
  externalArchiveUrl_ = defaults.externalArchiveUrl;
  firstChannel_ = defaults.firstChannel;
}

GeneralPage::GeneralPage(ApplicationSettings& appSettings, QWidget* parent)
    : RecordPage(parent), ui_(std::make_unique<Ui::GeneralPage>()) {
  d_ = std::make_unique<Private>(&appSettings, this, ui_.get());
  ui_->setupUi(this);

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

  ui_->portEdit->setValidator(new QIntValidator(0, 65535, this));
  ui_->channelEdit->setValidator(new QIntValidator(0, 16777215, this));
  ui_->specPortEdit->setValidator(new QIntValidator(0, 65535, this));

  ui_->backendProtocolChB->setStyleSheet(MakeTreeCheckBoxStyleSheet());
  ui_->backendProtocolChB->setChecked(false);
  ui_->backendProtocolFrame->hide();
  ui_->lineBackend->hide();
  ui_->advSettingsChB->setStyleSheet(MakeTreeCheckBoxStyleSheet());
  ui_->advSettingsChB->setChecked(true);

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
  ReportUserEdits();
}

GeneralPage::~GeneralPage() = default;

void GeneralPage::Load(const Settings& settings) { SetSettings(settings); }

void GeneralPage::Save(Settings& settings) const {
  const ExternalArchive archive = GetExternalArchive();
  settings.externalArchiveUrl = archive.url;
  settings.firstChannel = archive.firstChannel;
  const ChannelMaps maps = GetChannelMaps();
  settings.channelsSettings = maps.channels;
  settings.disabledChannels = maps.disabledChannels;
  settings.common = GetCommon();
  settings.streamUrls = GetStreamUrls();
  settings.audio = GetAudio();
  settings.connection = GetConnection();
}

void GeneralPage::SetSettings(const Settings& settings) {
  Private& d = *d_;
  d.common_ = settings.common;
  d.urls_ = settings.streamUrls;
  d.audio_ = settings.audio;
  d.connection_ = settings.connection;
  d.externalArchiveUrl_ = settings.externalArchiveUrl;
  d.firstChannel_ = settings.firstChannel;
  d.channelsSettings_ = settings.channelsSettings;
  d.disabledChannels_ = settings.disabledChannels;
  d.mdType_ = settings.detector.mdType;
  d.ptzUrl_ = settings.ptz.ptzUrl.toUtf8().toStdString();
  d.enabledChannelCount_ = settings.channelsSettings.size();
  d.hasOwnUrls_ = false;

  d.mergedChannels_ = MergeChannelTables(settings.channelsSettings, settings.disabledChannels);
  d.maxLoadedChannelId_ = utils::EntityId();
  for (const auto& entry : d.mergedChannels_) {
    const utils::EntityId id = entry.second.id;
    if (id.IsValid() && (!d.maxLoadedChannelId_.IsValid() || id > d.maxLoadedChannelId_)) d.maxLoadedChannelId_ = id;
  }

  const int kind = d.common_.deviceType;
  d.isDvrChannel_ = kind == Settings::kDeviceIpCamera && d.common_.dvrId.IsValid();
  d.useDvrCatalogue_ = d.isDvrChannel_ || kind == Settings::kDeviceDvr;

  ui_->pbUpd->hide();
  ui_->previewButton->show();

  switch (kind) {
    case Settings::kDeviceIpCamera:
      ShowModelRows(true, false);
      ShowNetworkRows(true, true);
      ui_->previewButton->hide();
      d.advancedAllowed_ = !d.isDvrChannel_;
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
      if (settings.dvrFieldLock == 1) ui_->manufCB->setEnabled(false);
      if (settings.dvrFieldLock == 2) {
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
  if (d.isDvrChannel_) {
    for (QWidget* widget : std::initializer_list<QWidget*>{ui_->manufCB, ui_->modelCB, ui_->hostEdit, ui_->usernameEdit,
                                                           ui_->passwordEdit}) {
      widget->setEnabled(false);
    }
    ui_->editUrlBtn->hide();
    auto* menu = new QMenu(this);
    menu->addAction(d.previewAction_);
    menu->addSeparator();
    menu->addAction(d.copyUrlAction_);
    ui_->previewBtn->setMenu(menu);
    ui_->previewBtn->setPopupMode(QToolButton::MenuButtonPopup);
  }

  LoadConnectionFields();

  ui_->audioChB->setChecked(d.audio_.useSound);
  FillAudioSources();

  if (kind == Settings::kDeviceIpCamera || kind == Settings::kDeviceWebcam) {
    SetUrlFields(d.urls_.urlHigh, d.urls_.urlMedium, d.urls_.urlLow, d.urls_.urlPreview, true);
  } else {
    const QSignalBlocker host(ui_->hostEdit);
    const QSignalBlocker user(ui_->usernameEdit);
    const QSignalBlocker password(ui_->passwordEdit);
    ui_->hostEdit->setText(d.common_.ip);
    ui_->usernameEdit->setText(d.common_.user);
    ui_->passwordEdit->setText(d.common_.password);
  }

  FillCatalogueCombos();

  d.manufacturerInitialised_ = false;
  d.loading_ = true;
  OnManufacturerChanged(d.common_.channels);
  d.loading_ = false;

  // The recorded model is selected as a load, not as the user's change: a
  // user's change starts the DVR's channels afresh, a load keeps the loaded
  // channel records and count.
  const int model = ui_->modelCB->findText(d.common_.model, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (model >= 0 && model != ui_->modelCB->currentIndex()) {
    {
      const QSignalBlocker blocker(ui_->modelCB);
      ui_->modelCB->setCurrentIndex(model);
    }
    emit ChangeDeviceName();
    // Channel records made for the model that stood first are not the DVR's.
    ReleaseNewChannelIds();
    d.channelsSettings_ = settings.channelsSettings;
    d.disabledChannels_ = settings.disabledChannels;
    SelectUpdaters(ui_->manufCB->currentText(), ui_->modelCB->currentText());
    ApplyConnectionFields(d.cameraUpdater_, d.dvrUpdater_);
    ApplyModelSelection(d.cameraUpdater_, d.dvrUpdater_, settings.common.channels);
  }

  if (ui_->usernameEdit->text().isEmpty()) ui_->usernameEdit->setText(d.common_.user);
  if (ui_->passwordEdit->text().isEmpty()) ui_->passwordEdit->setText(d.common_.password);

  OnUrlComponentChanged();
  UpdateAdvancedRows();
  UpdateProtocolHint();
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
  const Settings::Connection& connection = d.connection_;
  ui_->advSettingsChB->setChecked(connection.showAdvancedSettings);
  ui_->channelEdit->setText(QString::number(connection.channel));
  ui_->portChB->setChecked(connection.useCustomPort);
  if (connection.port != 0) {
    ui_->portChB->setChecked(true);
    ui_->portEdit->setText(QString::number(connection.port));
  }
  ui_->specPortEdit->setText(QString::number(d.common_.specificControlPort));
  ui_->specUseHttpsCB->setChecked(d.common_.specificControlHttps);
  ui_->cbUsePreview->setChecked(connection.usePreview);
  ui_->rtspTransportCB->setCurrentIndex(0);
  if (connection.rtspTransport == QLatin1String("udp")) ui_->rtspTransportCB->setCurrentIndex(1);
  if (connection.rtspTransport == QLatin1String("tcp")) ui_->rtspTransportCB->setCurrentIndex(2);
  ui_->portEdit->setEnabled(ui_->portChB->isChecked());
}

void GeneralPage::FillCatalogueCombos() {
  const Private& d = *d_;
  const QSignalBlocker manufacturer(ui_->manufCB);
  const QSignalBlocker model(ui_->modelCB);
  const QSignalBlocker channels(ui_->channelsCB);
  ui_->manufCB->clear();
  ui_->modelCB->clear();
  ui_->channelsCB->clear();
  if (d.useDvrCatalogue_) {
    FillManufacturerCombo(ui_->manufCB, d.factory_.DvrManufacturers(), QString());
  } else {
    FillManufacturerCombo(ui_->manufCB, d.factory_.CameraManufacturers(), OtherManufacturerText());
  }
  ui_->manufCB->setCurrentText(d.common_.manufacturer);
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
  const int kind = d_->common_.deviceType;
  if (kind == Settings::kDeviceDvr) return;
  FillAudioInputCombo(ui_->audioCB, d_->audio_.audioDeviceName, d_->audio_.audioIndex);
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
  if (d.common_.deviceType == Settings::kDeviceWebcam) {
    d.urls_.urlHigh = main;
    return;
  }
  if (d.common_.deviceType != Settings::kDeviceIpCamera) return;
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
  d.common_.user = url.userName(QUrl::FullyDecoded);
  d.common_.password = url.password(QUrl::FullyDecoded);
  ui_->usernameEdit->setText(d.common_.user);
  ui_->passwordEdit->setText(d.common_.password);
  d.urls_.urlHigh = EncodeStreamUrl(url);
  d.urls_.urlMedium = EncodeStreamUrl(ParseStreamUrl(medium, encoded));
  d.urls_.urlLow = EncodeStreamUrl(ParseStreamUrl(low, encoded));
  d.urls_.urlPreview = EncodeStreamUrl(ParseStreamUrl(preview, encoded));
}

Settings::Common GeneralPage::GetCommon() const {
  Settings::Common common = d_->common_;
  common.manufacturer.clear();
  common.model.clear();
  if (d_->useDvrCatalogue_) {
    common.manufacturer = ui_->manufCB->currentText();
    if (ui_->modelCB->currentIndex() > 0) common.model = ui_->modelCB->currentText();
  } else if (ui_->manufCB->currentIndex() > 0) {
    common.manufacturer = ui_->manufCB->currentText();
    if (ui_->modelCB->currentIndex() > 0) common.model = ui_->modelCB->currentText();
  }
  return common;
}

Settings::StreamUrls GeneralPage::GetStreamUrls() const { return d_->urls_; }

Settings::Audio GeneralPage::GetAudio() const {
  Settings::Audio audio = d_->audio_;
  audio.useSound = ui_->audioChB->isChecked();
  const int i = ui_->audioCB->currentIndex();
  // A webcam saves its choice whatever it is, except "<None>", which it keeps
  // only while no capture device exists: that is no device name.
  if (i > 0 || (d_->common_.deviceType == Settings::kDeviceWebcam && !IsNoAudioInput(ui_->audioCB, i))) {
    audio.useAudioInput = true;
    audio.audioDeviceName = ui_->audioCB->itemText(i);
    audio.audioIndex = ui_->audioCB->itemData(i).toInt();
  } else {
    audio.useAudioInput = false;
    audio.audioDeviceName.clear();
    audio.audioIndex = -1;
  }
  return audio;
}

Settings::Connection GeneralPage::GetConnection() const {
  Settings::Connection connection = d_->connection_;
  connection.showAdvancedSettings = ui_->advSettingsChB->isChecked();
  connection.channel = static_cast<int>(ui_->channelEdit->text().toUInt());
  connection.useCustomPort = ui_->portChB->isChecked();
  connection.port = static_cast<int>(ui_->portEdit->text().toUInt());
  static const char* const kTransports[] = {"auto", "udp", "tcp"};
  const int transport = ui_->rtspTransportCB->currentIndex();
  if (transport >= 0 && transport <= 2) connection.rtspTransport = QLatin1String(kTransports[transport]);
  connection.showBackendSettings = ui_->backendProtocolChB->isChecked();
  return connection;
}

GeneralPage::ExternalArchive GeneralPage::GetExternalArchive() const {
  return {d_->externalArchiveUrl_, d_->firstChannel_};
}

GeneralPage::ChannelMaps GeneralPage::GetChannelMaps() const { return {d_->channelsSettings_, d_->disabledChannels_}; }

bool GeneralPage::IsCatalogueManufacturerSelected() const { return ui_->manufCB->currentIndex() != 0; }

void GeneralPage::ReleaseNewChannelIds() {
  const utils::EntityId maxLoaded = d_->maxLoadedChannelId_;
  for (const auto& entry : MergeChannelTables(d_->channelsSettings_, d_->disabledChannels_)) {
    const utils::EntityId id = entry.second.id;
    if (id.IsValid() && (!maxLoaded.IsValid() || id > maxLoaded)) d_->appSettings_->cameraIdGenerator.EraseId(id);
  }
}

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

void GeneralPage::FillManufacturerCombo(QComboBox* combo, const std::vector<std::string>& names, const QString& first) {
  if (!first.isEmpty()) combo->addItem(first, -1);
  for (std::size_t i = 0; i < names.size(); ++i) {
    combo->addItem(QString::fromUtf8(names[i].c_str()), static_cast<int>(i));
  }
}

void GeneralPage::FillModelCombo(QComboBox* combo, const std::vector<std::string>& names, const QString& defaultText) {
  combo->clear();
  if (names.empty()) combo->addItem(defaultText, 0);
  for (std::size_t i = 0; i < names.size(); ++i) {
    combo->addItem(names[i].empty() ? defaultText : QString::fromUtf8(names[i].c_str()), static_cast<int>(i));
  }
}

int GeneralPage::CurrentManufacturerIndex() const {
  return ui_->manufCB->currentIndex() < 0 ? -1 : ui_->manufCB->currentData().toInt();
}

QString GeneralPage::CurrentManufacturerText() const {
  return ui_->manufCB->currentIndex() < 0 ? QString() : ui_->manufCB->currentText();
}

void GeneralPage::OnManufacturerChanged(int defaultChannelsCount) {
  Private& d = *d_;
  const bool other = !d.useDvrCatalogue_ && CurrentManufacturerIndex() < 0;
  if (!other && !d.useDvrCatalogue_ && d.usesCustomUpdater_ && !d.loading_) {
    d.ownUrls_ = d.urls_;
    d.hasOwnUrls_ = true;
  }
  if (d.manufacturerInitialised_) {
    ResetUrls();
    if (other && d.hasOwnUrls_) d.urls_ = d.ownUrls_;
  } else {
    d.manufacturerInitialised_ = true;
  }
  {
    const QSignalBlocker blocker(ui_->modelCB);
    const std::string name = CurrentManufacturerText().toUtf8().toStdString();
    FillModelCombo(ui_->modelCB, d.useDvrCatalogue_ ? d.factory_.DvrModels(name) : d.factory_.CameraModels(name),
                   DefaultModelText());
  }
  const bool choice = ui_->modelCB->count() > 1 && (d.useDvrCatalogue_ || CurrentManufacturerIndex() >= 0);
  ui_->modelCB->setEnabled(ui_->manufCB->isEnabled() && choice);
  OnModelChanged(defaultChannelsCount);
}

void GeneralPage::OnModelChanged(int defaultChannelsCount) {
  Private& d = *d_;
  const int kind = d.common_.deviceType;
  if (kind == Settings::kDeviceIpCamera || kind == Settings::kDeviceDvr) {
    if (d.cameraUpdater_ || d.dvrUpdater_) {
      ui_->rtspTransportCB->setCurrentIndex(0);
      if (d.dvrUpdater_ && kind == Settings::kDeviceDvr && !d.loading_) {
        ReleaseNewChannelIds();
        d.channelsSettings_.clear();
        const QSignalBlocker blocker(ui_->channelsCB);
        ui_->channelsCB->clear();
        ui_->channelsCB->addItem(QStringLiteral("0"), 0);
      }
    }
    SelectUpdaters(ui_->manufCB->currentText(), ui_->modelCB->currentText());
    ApplyConnectionFields(d.cameraUpdater_, d.dvrUpdater_);
  }
  ApplyModelSelection(d.cameraUpdater_, d.dvrUpdater_, defaultChannelsCount);
}

void GeneralPage::ApplyModelSelection(CameraUpdaterPtr cameraUpdater, DvrUpdaterPtr dvrUpdater,
                                      int defaultChannelsCount) {
  ApplyUpdaterDescription(cameraUpdater, dvrUpdater);
  UpdateAdvancedRows();
  UpdateUpdateButton();
  d_->openInBrowserAction_->setVisible(IsMjpegUrl(d_->urls_.urlHigh));
  FillChannelsCombo(dvrUpdater);
  if (defaultChannelsCount != -1) {
    const int entry =
        ui_->channelsCB->findText(QString::number(defaultChannelsCount), Qt::MatchExactly | Qt::MatchCaseSensitive);
    ui_->channelsCB->setCurrentIndex(entry < 0 ? 0 : entry);
  }
  OnChannelsChanged(ui_->channelsCB->currentIndex());
}

void GeneralPage::FillChannelsCombo(const DvrUpdaterPtr& dvrUpdater) {
  if (d_->common_.deviceType != Settings::kDeviceDvr || !dvrUpdater) return;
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
  if (idx >= 0) d_->common_.channels = static_cast<int>(ui_->channelsCB->itemText(idx).toUInt());
  OnUrlComponentChanged();
  emit ChannelsChanged();
}

void GeneralPage::UpdateUpdateButton() {
  const Private& d = *d_;
  ui_->pbUpd->setVisible(NeedsNetworkUpdate(d.factory_, d.common_.deviceType, d.isDvrChannel_,
                                            ui_->manufCB->currentText().toUtf8().toStdString()));
}

void GeneralPage::UpdateProtocolHint() {
  const QString& protocol = d_->connection_.backendProtocol;
  ui_->backendProtocolChB->setVisible(!protocol.isEmpty());
  ui_->backendProtocolChB->setChecked(!protocol.isEmpty() && d_->connection_.showBackendSettings);
  if (protocol.isEmpty()) return;
  ui_->backendProtocolLabel->setText(
      Texts::tr("The device supports the %1 protocol.\nUpdate the configuration to get access to advanced device "
                "capabilities.")
          .arg(protocol));
  ui_->backendProtocolChB->setText(protocol);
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

bool GeneralPage::IsSpecificProtocol(const introspection::DvrDescription& description, const QString& url) {
  return IsSpecificProtocolUrl(url, description.md);
}

utils::StringPairList GeneralPage::MakeConnectParams() const {
  ConnectFields fields;
  fields.deviceType = d_->common_.deviceType;
  fields.host = ui_->hostEdit->text();
  fields.user = d_->common_.user;
  fields.password = d_->common_.password;
  fields.id = d_->common_.id;
  fields.specificControlPort = d_->common_.specificControlPort;
  fields.specificControlHttps = d_->common_.specificControlHttps;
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
  d_->common_.ip = ui_->hostEdit->text();
  d_->common_.user = ui_->usernameEdit->text();
  d_->common_.password = ui_->passwordEdit->text();
}

void GeneralPage::OnUrlComponentChanged() {
  const CameraUpdaterPtr cameraUpdater = d_->cameraUpdater_;
  const DvrUpdaterPtr dvrUpdater = d_->dvrUpdater_;
  ApplyConnectionFields(cameraUpdater, dvrUpdater);
  ApplyUpdaterDescription(cameraUpdater, dvrUpdater);
}

void GeneralPage::ApplyConnectionFields(const CameraUpdaterPtr& cameraUpdater, const DvrUpdaterPtr& dvrUpdater) {
  Private& d = *d_;
  TakeLoginFields();
  const utils::StringPairList params = MakeConnectParams();
  emit ConnectParamsChanged(params);
  if (d.useDvrCatalogue_) {
    if (!dvrUpdater) return;
    dvrUpdater->FastUpdate(params);
    if (d.common_.deviceType == Settings::kDeviceDvr &&
        !d.factory_.HasNoInstantUpdateDvr(Utf8(ui_->manufCB->currentText()))) {
      UpdateDvrChannels(dvrUpdater, d.common_.channels);
    }
  } else if (cameraUpdater) {
    cameraUpdater->FastUpdate(params);
  }
}

void GeneralPage::SetMaskedUrl() { ui_->urlEdit->setText(FromUtf8(HidePasswordInUrl(Utf8(d_->urls_.urlHigh)))); }

void GeneralPage::ApplyUpdaterDescription(const CameraUpdaterPtr& cameraUpdater, const DvrUpdaterPtr& dvrUpdater) {
  Private& d = *d_;
  const int kind = d.common_.deviceType;
  const auto setTransport = [this](introspection::RtspTransport transport) {
    if (transport == introspection::kUnset) return;
    ui_->rtspTransportCB->setCurrentIndex(
        std::clamp(static_cast<int>(transport), 0, ui_->rtspTransportCB->count() - 1));
  };
  const auto setUrls = [&d](const introspection::VideoStreamUrls& urls) {
    d.urls_.urlHigh = FromUtf8(urls.main);
    d.urls_.urlMedium = FromUtf8(urls.medium);
    d.urls_.urlLow = FromUtf8(urls.low);
    d.urls_.urlPreview = FromUtf8(urls.preview);
  };
  const auto emitDvrMd = [this, &d](const introspection::DvrDescription& description) {
    emit MdChanged(IsSpecificProtocol(description, d.urls_.urlHigh), !description.md.empty(), description.md);
  };

  if (kind == Settings::kDeviceIpCamera && cameraUpdater && !d.isDvrChannel_) {
    const auto description = cameraUpdater->GetDeviceInfo();
    if (description.IsSet()) {
      const introspection::CameraDescription& c = description.Value();
      emit UpdateDeviceName(FromUtf8(c.name));
      setUrls(c.urls);
      d.audio_.audioUrl = FromUtf8(c.audio);
      d.externalArchiveUrl_ = CarryFixTimezone(FromUtf8(c.archive), d.externalArchiveUrl_);
      d.common_.customDevInfoType = FromUtf8(c.custom_device_info);
      setTransport(c.transport);
      SetMaskedUrl();
      emit PtzUrlChanged(FromUtf8(c.ptz));
      emit MdChanged(IsSpecificProtocolUrl(d.urls_.urlHigh, c.md), !c.md.empty(), c.md);
      emit ExternalArchiveSupported(d.externalArchiveUrl_);
    }
  } else if (kind == Settings::kDeviceDvr) {
    const auto description =
        dvrUpdater ? dvrUpdater->GetDeviceInfo() : utils::maybe::Maybe<introspection::DvrDescription>();
    if (description.IsSet()) {
      const introspection::DvrDescription& v = description.Value();
      emit UpdateDeviceName(FromUtf8(v.name));
      setUrls(v.urls);
      d.firstChannel_ = v.first_channel;
      setTransport(v.transport);
      emitDvrMd(v);
    }
  } else if (kind == Settings::kDeviceIpCamera && dvrUpdater) {
    const auto description = dvrUpdater->GetDeviceInfo();
    if (description.IsSet()) {
      SetMaskedUrl();
      emitDvrMd(description.Value());
    }
  }
  emit UrlsChanged();
}

void GeneralPage::UpdateAdvancedRows() {
  Private& d = *d_;
  if (!d.advancedAllowed_) {
    ui_->advSettingsChB->hide();
    ui_->advSettingsFrame->hide();
    return;
  }
  const bool isRtsp = UrlFromString(d.urls_.urlHigh).scheme().contains(QLatin1String("rtsp"));
  const int transport = ui_->rtspTransportCB->currentIndex();
  const bool showUsePreview = !d.urls_.urlPreview.isEmpty();
  bool showTransport = isRtsp;
  bool showPort = true;
  bool showChannel = false;
  bool showHttpPort = false;
  std::set<std::string> names;
  if (d.cameraUpdater_) {
    names = d.cameraUpdater_->AvailableParameters();
    showTransport = isRtsp && d.cameraUpdater_->GetDeviceInfo().Value().transport == introspection::kUnset;
    showChannel = names.count("channel") != 0;
  } else if (d.dvrUpdater_) {
    names = d.dvrUpdater_->AvailableParameters();
    showTransport = isRtsp && d.dvrUpdater_->GetDeviceInfo().Value().transport == introspection::kUnset;
  }
  if (d.cameraUpdater_ || d.dvrUpdater_) {
    showPort = names.count("port") != 0;
    showHttpPort = names.count("http_port") != 0;
  }
  const bool showAdvanced = showChannel || showPort || showHttpPort || showTransport;
  ui_->advSettingsChB->setVisible(showAdvanced);
  ui_->advSettingsFrame->setVisible(showAdvanced && ui_->advSettingsChB->isChecked());
  ui_->cbUsePreview->setVisible(showUsePreview);
  ui_->lineUsePreview->setVisible(showUsePreview);
  for (QWidget* widget : std::initializer_list<QWidget*>{ui_->channelLabel, ui_->channelEdit, ui_->lineChannel}) {
    widget->setVisible(showChannel);
  }
  for (QWidget* widget : std::initializer_list<QWidget*>{ui_->lineNonStandartPort, ui_->portChB, ui_->portEdit}) {
    widget->setVisible(showPort);
  }
  for (QWidget* widget :
       std::initializer_list<QWidget*>{ui_->rtspTransportLabel, ui_->rtspTransportCB, ui_->lineRtspTransport}) {
    widget->setVisible(showTransport);
  }
  if (showTransport) ui_->rtspTransportCB->setCurrentIndex(transport);
  for (QWidget* widget : std::initializer_list<QWidget*>{ui_->specPortLabel, ui_->specPortEdit, ui_->specUseHttpsCB,
                                                         ui_->specLine, ui_->specLine_2}) {
    widget->setVisible(showHttpPort);
  }
  if (!showHttpPort) {
    OnUpdateSpecificUseHttps(false);
    return;
  }
  const QString protocol =
      d.connection_.backendProtocol.isEmpty() ? ui_->manufCB->currentText() : d.connection_.backendProtocol;
  const std::string present = d.factory_.PresentName(Utf8(protocol));
  ui_->specPortLabel->setText(Texts::tr("HTTP port:"));
  if (utils::ToLower(present) == "onvif") {
    ui_->specUseHttpsCB->setText(Texts::tr("Use HTTPS"));
  } else {
    OnUpdateSpecificUseHttps(false);
    ui_->specUseHttpsCB->hide();
    ui_->specLine_2->hide();
  }
}

DvrSubdevicesUpdater GeneralPage::MakeDvrRequest(const utils::StringPairList& params, const DvrUpdaterPtr& dvrUpdater,
                                                 int channelCount) const {
  const Private& d = *d_;
  DvrSubdevicesUpdater request;
  request.archives = d.appSettings_->archives;
  request.idGenerator = d.appSettings_->cameraIdGenerator;
  request.params = params;
  request.updater = dvrUpdater;
  request.channels = MergeChannelTables(d.channelsSettings_, d.disabledChannels_);
  request.channelCount = static_cast<unsigned int>(std::max(channelCount, 0));
  request.manufacturer = ui_->manufCB->currentText();
  request.model = ui_->modelCB->currentText();
  request.dvrId = d.common_.id;
  return request;
}

void GeneralPage::TakeDvrChannels(const DvrSubdevicesUpdater::Result& result) {
  Private& d = *d_;
  for (const utils::EntityId id : result.newIds) d.appSettings_->cameraIdGenerator.AddId(id);
  d.channelsSettings_ = result.channels;
  d.disabledChannels_ = result.disabledChannels;
  d.externalArchiveUrl_ = CarryFixTimezone(FromUtf8(result.archiveUrl), d.externalArchiveUrl_);
}

void GeneralPage::UpdateDvrChannels(const DvrUpdaterPtr& dvrUpdater, int channelCount) {
  if (!dvrUpdater) return;
  TakeDvrChannels(MakeDvrChannels(MakeDvrRequest(utils::StringPairList(), dvrUpdater, channelCount)));
  emit ExternalArchiveSupported(d_->externalArchiveUrl_);
}

void GeneralPage::OnEditUrl() {
  Private& d = *d_;
  const Settings::StreamUrls before = d.urls_;
  Settings::StreamUrls urls = d.urls_;
  SubstreamEditDialog dialog(this);
  if (!dialog.ExecRequest(&urls, &d.connection_.showSubstreamsSettings, &d.connection_.syncSubstreams)) return;
  SetUrlFields(urls.urlHigh, urls.urlMedium, urls.urlLow, urls.urlPreview, true);
  if (LeavesCatalogueModel(before, d.urls_)) {
    d.manufacturerInitialised_ = false;
    ui_->manufCB->setCurrentIndex(0);
    OnModelChanged(-1);
    return;
  }
  if (d.usesCustomUpdater_) SelectUpdaters(ui_->manufCB->currentText(), ui_->modelCB->currentText());
  ApplyConnectionFields(d.cameraUpdater_, d.dvrUpdater_);
  ApplyModelSelection(d.cameraUpdater_, d.dvrUpdater_, -1);
}

void GeneralPage::OnCopyUrl() {
  if (QClipboard* clipboard = QApplication::clipboard()) clipboard->setText(CopyableUrl(d_->urls_.urlHigh));
}

void GeneralPage::OnOpenUrlInBrowser() { QDesktopServices::openUrl(BrowserUrl(d_->urls_.urlHigh)); }

void GeneralPage::OnPtzChanged(QString ptzUrl) {
  Private& d = *d_;
  d.manufacturerInitialised_ = false;
  ui_->manufCB->setCurrentIndex(0);
  if (d.common_.deviceType != Settings::kDeviceIpCamera) return;
  {
    const QSignalBlocker host(ui_->hostEdit);
    const QSignalBlocker user(ui_->usernameEdit);
    const QSignalBlocker password(ui_->passwordEdit);
    const QUrl url = UrlFromString(ptzUrl);
    ui_->hostEdit->setText(url.host(QUrl::FullyDecoded));
    d.common_.user = url.userName(QUrl::FullyDecoded);
    d.common_.password = url.password(QUrl::FullyDecoded);
    ui_->usernameEdit->setText(d.common_.user);
    ui_->passwordEdit->setText(d.common_.password);
    d.urls_.urlMedium.clear();
    d.urls_.urlLow.clear();
    d.urls_.urlPreview.clear();
    d.audio_.audioUrl.clear();
    if (d.usesCustomUpdater_) {
      std::string archive = Utf8(d.externalArchiveUrl_);
      std::string md = d.mdType_;
      if (d.cameraUpdater_) {
        const auto description = d.cameraUpdater_->GetDeviceInfo();
        if (description.IsSet()) {
          archive = description->archive;
          md = description->md;
        }
      }
      d.cameraUpdater_ = introspection::MakeCustomIntrospector(MakeCustomCameraDescription(Utf8(ptzUrl), md, archive),
                                                               std::set<std::string>());
    }
  }
  OnUrlComponentChanged();
}

void GeneralPage::OnUpdateSpecificPort(QString port) { SetSpecificPort(port); }

void GeneralPage::OnUpdateUsePreviewStream(bool usePreviewStream) { d_->connection_.usePreview = usePreviewStream; }

void GeneralPage::OnUpdateSpecificUseHttps(bool use) { SetSpecificUseHttps(use); }

void GeneralPage::ResetUrls() {
  d_->urls_.urlPreview.clear();
  d_->urls_.urlLow.clear();
  d_->urls_.urlMedium.clear();
  d_->urls_.urlHigh.clear();
}

void GeneralPage::SetSpecificPort(const QString& port) {
  d_->common_.specificControlPort = static_cast<int>(port.toUInt());
}

void GeneralPage::SetSpecificUseHttps(bool use) {
  if (use == d_->common_.specificControlHttps) return;
  d_->common_.specificControlHttps = use;
  {
    const QSignalBlocker blocker(ui_->specUseHttpsCB);
    ui_->specUseHttpsCB->setChecked(use);
  }
  const QString port = ui_->specPortEdit->text();
  if (use && port == QLatin1String("80")) {
    ui_->specPortEdit->setText(QStringLiteral("443"));
    SetSpecificPort(QStringLiteral("443"));
  } else if (!use && port == QLatin1String("443")) {
    ui_->specPortEdit->setText(QStringLiteral("80"));
    SetSpecificPort(QStringLiteral("80"));
  }
}

introspection::CameraDescription GeneralPage::MakeCustomCameraDescription(const std::string& ptz, const std::string& md,
                                                                          const std::string& archive) const {
  return trovix::MakeCustomCameraDescription(d_->urls_, d_->audio_.audioUrl, ptz, md, archive);
}

introspection::DvrDescription GeneralPage::MakePageDvrDescription(const std::string& md, int channelCount) const {
  return MakeCustomDvrDescription(d_->urls_, d_->externalArchiveUrl_, md, d_->firstChannel_, channelCount);
}

DvrSubdevicesUpdater::Result GeneralPage::MakeDvrChannels(const DvrSubdevicesUpdater& request) {
  return trovix::MakeDvrChannels(request);
}

void GeneralPage::SelectUpdaters(const QString& manufacturer, const QString& model) {
  Private& d = *d_;
  const std::string m = Utf8(manufacturer);
  const std::string n = CatalogueModelKey(model);
  const std::string& protocol = Utf8(d.connection_.backendProtocol);
  if (!d.useDvrCatalogue_) {
    const CameraUpdaterPtr old = d.cameraUpdater_;
    const CameraUpdaterPtr custom = introspection::MakeCustomIntrospector(
        old ? introspection::CameraDescription()
            : MakeCustomCameraDescription(d.ptzUrl_, d.mdType_, Utf8(d.externalArchiveUrl_)),
        {});
    d.cameraUpdater_ = d.factory_.CameraUpdater(m, n, custom);
    d.usesCustomUpdater_ = !d.cameraUpdater_;
    if (!d.cameraUpdater_) {
      introspection::CameraDescription description;
      // The device's own archive stays: a camera of no catalogue maker would
      // otherwise lose its edge archive the moment the dialog opens.
      if (!old) {
        description = MakeCustomCameraDescription(d.ptzUrl_, d.mdType_, Utf8(d.externalArchiveUrl_));
      } else {
        description.urls = {Utf8(d.urls_.urlHigh), Utf8(d.urls_.urlMedium), Utf8(d.urls_.urlLow),
                            Utf8(d.urls_.urlPreview)};
        if (description.urls.main.empty()) description.urls.main = "rtsp:///";
        description.ptz = old->GetDeviceInfo().Value().ptz;
        description.archive = Utf8(d.externalArchiveUrl_);
        description.transport = introspection::kUnset;
      }
      d.cameraUpdater_ = introspection::MakeCustomIntrospector(description, {});
    }
    if (!protocol.empty()) {
      if (CameraUpdaterPtr backend = d.factory_.CameraUpdater(protocol, std::string(), d.cameraUpdater_)) {
        d.cameraUpdater_ = backend;
      }
    }
    return;
  }
  const DvrUpdaterPtr old = d.dvrUpdater_;
  const DvrUpdaterPtr custom = introspection::MakeCustomDvrIntrospector(
      old ? MakeDvrDescription(std::string(), std::string(), 0) : MakePageDvrDescription(d.mdType_, d.common_.channels),
      {});
  d.dvrUpdater_ = d.factory_.DvrUpdater(m, n, custom);
  if (!protocol.empty()) {
    if (DvrUpdaterPtr backend = d.factory_.DvrUpdater(protocol, std::string(), d.dvrUpdater_)) {
      d.dvrUpdater_ = backend;
    }
  }
}

introspection::UpdateResult GeneralPage::RunUpdater(const CameraUpdaterPtr& cameraUpdater,
                                                    const DvrUpdaterPtr& dvrUpdater) {
  TakeLoginFields();
  const utils::StringPairList params = MakeConnectParams();
  emit ConnectParamsChanged(params);
  if (d_->useDvrCatalogue_) {
    if (d_->common_.deviceType != Settings::kDeviceDvr || !dvrUpdater) return introspection::kNotFinished;
    return RunDvrSubdevicesUpdater(dvrUpdater, params, ui_->channelsCB->currentText().toUInt(), DialogParent());
  }
  if (!cameraUpdater) return introspection::kNotFinished;
  return RunCameraUpdater(cameraUpdater, params, DialogParent());
}

introspection::UpdateResult GeneralPage::RunDvrSubdevicesUpdater(const DvrUpdaterPtr& dvrUpdater,
                                                                 const utils::StringPairList& params,
                                                                 unsigned int channelCount, QWidget* parent) {
  const DvrSubdevicesUpdater request = MakeDvrRequest(params, dvrUpdater, static_cast<int>(channelCount));
  DvrSubdevicesUpdater::Result result;
  {
    CustomAsyncUpdater<DvrSubdevicesUpdater> runner(new WaitingWidget(parent), &request);
    QObject::connect(&runner.Watcher(), &QFutureWatcherBase::finished, runner.Dialog(), &QDialog::accept,
                     Qt::QueuedConnection);
    runner.StartLater();
    runner.Dialog()->exec();
    if (!runner.Watcher().isFinished()) return introspection::kNotFinished;
    result = runner.Watcher().result();
  }
  if (result.code == introspection::kOk) {
    TakeDvrChannels(result);
    emit ExternalArchiveSupported(d_->externalArchiveUrl_);
  }
  return result.code;
}

introspection::UpdateResult GeneralPage::OnUpdateInfo() {
  Private& d = *d_;
  const int kind = d.common_.deviceType;
  if (kind == Settings::kDeviceUnidentified) return IdentifyDevice();
  if (kind != Settings::kDeviceIpCamera && kind != Settings::kDeviceDvr) return introspection::kOk;

  const std::string manufacturer =
      Utf8(d.connection_.backendProtocol.isEmpty() ? ui_->manufCB->currentText() : d.connection_.backendProtocol);
  const bool needsNetwork = kind == Settings::kDeviceIpCamera ? d.factory_.HasNoInstantUpdateCamera(manufacturer)
                                                              : d.factory_.HasNoInstantUpdateDvr(manufacturer);
  if (!needsNetwork) return introspection::kOk;
  const introspection::UpdateResult result = RunUpdater(d.cameraUpdater_, d.dvrUpdater_);
  if (result != introspection::kOk) {
    ShowUpdateError(result);
    return result;
  }
  if (!d.connection_.backendProtocol.isEmpty()) {
    const CameraUpdaterPtr cameraUpdater = d.cameraUpdater_;
    const DvrUpdaterPtr dvrUpdater = d.dvrUpdater_;
    ui_->manufCB->setCurrentText(QString::fromUtf8(BracketedName(Utf8(d.connection_.backendProtocol)).c_str()));
    d.cameraUpdater_ = cameraUpdater;
    d.dvrUpdater_ = dvrUpdater;
    d.connection_.backendProtocol.clear();
    UpdateProtocolHint();
  }
  ApplyModelSelection(d.cameraUpdater_, d.dvrUpdater_, -1);
  return introspection::kOk;
}

introspection::UpdateResult GeneralPage::IdentifyDevice() {
  Private& d = *d_;
  const utils::StringPairList params = MakeConnectParams();
  const std::string model = CatalogueModelKey(ui_->modelCB->currentText());
  const std::string manufacturer = Utf8(ui_->manufCB->currentText());

  const CameraUpdaterPtr camera = d.factory_.CameraUpdater(manufacturer, model);
  const introspection::UpdateResult cameraResult =
      camera ? RunCameraUpdater(camera, params, DialogParent()) : introspection::kNotFinished;
  const bool passedAsCamera = cameraResult == introspection::kOk;
  const bool takesChannel = passedAsCamera && camera->AvailableParameters().count("channel") != 0;

  const DvrUpdaterPtr dvr = d.factory_.DvrUpdater(manufacturer, model);
  IdentifiedKind becomes = DecideIdentifiedKind(passedAsCamera, takesChannel, false, false);
  if (dvr) {
    const ChannelMaps channels = GetChannelMaps();
    const QString archive = d.externalArchiveUrl_;
    d.common_.deviceType = Settings::kDeviceDvr;
    d.useDvrCatalogue_ = true;
    const introspection::UpdateResult dvrResult = RunUpdater(camera, dvr);
    d.common_.deviceType = Settings::kDeviceUnidentified;
    d.useDvrCatalogue_ = false;
    becomes = DecideIdentifiedKind(passedAsCamera, takesChannel, true, dvrResult == introspection::kOk);
    if (dvrResult == introspection::kOk) {
      if (becomes.camera) {
        // The query's channel records are no camera's: their ids go back.
        ReleaseNewChannelIds();
        d.channelsSettings_ = channels.channels;
        d.disabledChannels_ = channels.disabledChannels;
        d.externalArchiveUrl_ = archive;
      }
    } else if (!passedAsCamera) {
      ShowUpdateError(dvrResult);
    }
  } else if (!passedAsCamera) {
    ShowUpdateError(cameraResult);
  }

  if (becomes.camera) {
    d.common_.deviceType = Settings::kDeviceIpCamera;
    d.isDvrChannel_ = d.common_.dvrId.IsValid();
    d.useDvrCatalogue_ = d.isDvrChannel_;
  } else if (becomes.dvr) {
    d.common_.deviceType = Settings::kDeviceDvr;
    d.isDvrChannel_ = false;
    d.useDvrCatalogue_ = true;
  }
  if (becomes.camera || becomes.dvr) {
    ApplyModelSelection(camera, dvr, -1);
    emit DeviceTypeChanged();
  }
  return introspection::kOk;
}

bool GeneralPage::PrepareAccept() {
  Private& d = *d_;
  for (auto it = d.disabledChannels_.begin(); it != d.disabledChannels_.end();) {
    if (d.mergedChannels_.count(it->first) != 0) {
      ++it;
      continue;
    }
    if (it->second.id.IsValid()) d.appSettings_->cameraIdGenerator.EraseId(it->second.id);
    it = d.disabledChannels_.erase(it);
  }
  bool answer = true;
  if (!ui_->hostEdit->text().isEmpty() && !d.isDvrChannel_ && d.connection_.backendProtocol.isEmpty()) {
    answer = OnUpdateInfo() == introspection::kOk;
  }
  if (d.channelsSettings_.size() < d.enabledChannelCount_) {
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
