// The page object, its form, the loading of a record, the group getters, the
// audio sources and the release of channel ids.
#include "camerasettings/GeneralPage.h"

#include <QIntValidator>
#include <QMenu>
#include <QMessageBox>

#include "camerasettings/DeviceRecords.h"
#include "camerasettings/GeneralPagePrivate.h"
#include "common/AppPaths.h"
#include "config/widgets/FormUtils.h"
#include "ui_GeneralPage.h"

namespace trovix {

// First entry of the camera manufacturer combo, standing for no catalogue manufacturer.
// CameraDisplayName compares the combo text with it, so the entry and the comparison must both use
// this function.
QString OtherManufacturerText() { return GeneralPage::tr("<Other manufacturer>"); }
// Shown for a model without a name; CameraDisplayName treats this text as no model.
QString DefaultModelText() { return GeneralPage::tr("<Default>"); }

GeneralPage::Private::Private(ApplicationSettings* appSettings, GeneralPage* q, Ui::GeneralPage* ui)
    : appSettings_(appSettings),
      q_(q),
      ui_(ui),
      factory_({{introspection::Factory::kJsonList, {}},
                {introspection::Factory::kOnvif, {{"fastUpdateHint", "true"}}}}) {
  // The groups start from a default record, so the getters return defaults until SetSettings has
  // run.
  const Settings defaults;
  common_ = defaults.common;
  urls_ = defaults.streamUrls;
  audio_ = defaults.audio;
  connection_ = defaults.connection;
  externalArchiveUrl_ = defaults.externalArchiveUrl;
  firstChannel_ = defaults.firstChannel;
}

GeneralPage::GeneralPage(ApplicationSettings& appSettings, QWidget* parent)
    : SettingsPage(parent), ui_(std::make_unique<Ui::GeneralPage>()) {
  // Private only stores the form pointer here; the widgets behind it exist after setupUi, so
  // nothing may use them earlier.
  d_ = std::make_unique<Private>(&appSettings, this, ui_.get());
  ui_->setupUi(this);

  const QIcon preview(GetResourcePath(QStringLiteral("preview.png")));
  ui_->previewBtn->setIcon(preview);
  ui_->previewButton->setIcon(preview);

  // The actions are kept in Private because SetSettings puts the preview and copy actions into a
  // second menu for DVR channels.
  d_->previewAction_ = new QAction(tr("Preview"), this);
  d_->editUrlAction_ = new QAction(tr("Edit URL..."), this);
  d_->copyUrlAction_ = new QAction(tr("Copy URL"), this);
  d_->openInBrowserAction_ = new QAction(tr("Open in browser..."), this);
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
  // The toggled signals are connected further down, so the frame and the line are hidden by hand
  // to match the unchecked box.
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
  // Both preview buttons go through the one action, so a click on either and the menu entry end in
  // the same OnPreview.
  for (QAbstractButton* button : {static_cast<QAbstractButton*>(ui_->previewBtn),
                                  static_cast<QAbstractButton*>(ui_->previewButton)}) {
    connect(button, &QAbstractButton::clicked, d_->previewAction_, &QAction::trigger);
  }
  connect(ui_->manufCB, &QComboBox::currentTextChanged, this, &GeneralPage::ChangeDeviceName);
  connect(ui_->modelCB, &QComboBox::currentTextChanged, this, &GeneralPage::ChangeDeviceName);
  // The lambdas drop the combo index. Connected directly, the index would arrive as
  // defaultChannelsCount and be taken for a number of channels.
  connect(ui_->manufCB, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this] { OnManufacturerChanged(); });
  connect(ui_->modelCB, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { OnModelChanged(); });
  // textChanged also fires when code sets the text, so code that fills several of these fields
  // blocks their signals first.
  for (QLineEdit* edit : {ui_->hostEdit, ui_->usernameEdit, ui_->passwordEdit, ui_->portEdit, ui_->channelEdit,
                          ui_->specPortEdit}) {
    connect(edit, &QLineEdit::textChanged, this, &GeneralPage::OnUrlComponentChanged);
  }
  connect(ui_->specUseHttpsCB, &QCheckBox::toggled, this, &GeneralPage::OnUrlComponentChanged);
  connect(ui_->portChB, &QCheckBox::toggled, ui_->portEdit, &QWidget::setEnabled);
  connect(ui_->portChB, &QCheckBox::toggled, this, &GeneralPage::OnUrlComponentChanged);
  connect(ui_->audioChB, &QCheckBox::toggled, ui_->audioCB, &QWidget::setEnabled);
  connect(ui_->audioChB, &QCheckBox::toggled, this, &GeneralPage::AudioEnabled);
  connect(ui_->editUrlBtn, &QToolButton::clicked, d_->editUrlAction_, &QAction::trigger);
  connect(ui_->channelsCB, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &GeneralPage::OnChannelsChanged);
  connect(ui_->pbUpd, &QPushButton::clicked, this, &GeneralPage::OnUpdateInfo);
  connect(ui_->pbUpdBackend, &QPushButton::clicked, this, &GeneralPage::OnUpdateInfo);
  // textEdited fires only for typing, so the setText in SetSettings does not reach this slot.
  connect(ui_->specPortEdit, &QLineEdit::textEdited, this, &GeneralPage::OnUpdateSpecificPort);
  connect(ui_->specUseHttpsCB, &QCheckBox::toggled, this, &GeneralPage::OnUpdateSpecificUseHttps);
  connect(ui_->cbUsePreview, &QCheckBox::toggled, this, &GeneralPage::OnUpdateUsePreviewStream);
  ReportUserEdits();
}

GeneralPage::~GeneralPage() = default;

void GeneralPage::LoadSettings(const Settings& settings) { SetSettings(settings); }

// Writes only the groups this page holds. The remaining fields of settings, such as the detector
// and PTZ parts that SetSettings reads, keep what the caller had in them.
void GeneralPage::SaveSettings(Settings& settings) const {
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

// Loads a record in a fixed order: first the data groups, then which rows are shown, then the
// field values with signals blocked, then the manufacturer and model with their updaters. The
// handlers called at the end read the fields and groups filled before them, so the order matters.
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
  // The highest id among the loaded channels marks the border between saved and new ones for
  // ReleaseNewChannelIds. It stays invalid when no loaded channel has a valid id.
  d.maxLoadedChannelId_ = utils::EntityId();
  for (const auto& entry : d.mergedChannels_) {
    const utils::EntityId id = entry.second.id;
    if (id.IsValid() && (!d.maxLoadedChannelId_.IsValid() || id > d.maxLoadedChannelId_)) d.maxLoadedChannelId_ = id;
  }

  const int kind = d.common_.deviceType;
  // A camera record with a valid dvrId is a channel of a DVR. Its manufacturer and model are those
  // of a recorder, so it uses the DVR catalogue too.
  d.isDvrChannel_ = kind == Settings::kDeviceIpCamera && d.common_.dvrId.IsValid();
  d.useDvrCatalogue_ = d.isDvrChannel_ || kind == Settings::kDeviceDvr;

  // Starting state for every kind: UpdateUpdateButton decides later about the update button, and
  // the cases below hide the preview button where it is not wanted.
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
      // A disabled manufacturer combo also keeps the model combo disabled, since
      // OnManufacturerChanged enables the model only while the manufacturer is enabled.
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
    default:
      break;
  }
  if (d.isDvrChannel_) {
    // A DVR channel shows its catalogue entry, host and login but does not let the user change
    // them here.
    for (QWidget* widget : std::initializer_list<QWidget*>{ui_->manufCB, ui_->modelCB, ui_->hostEdit,
                                                           ui_->usernameEdit, ui_->passwordEdit}) {
      widget->setEnabled(false);
    }
    ui_->editUrlBtn->hide();
    auto* menu = new QMenu(this);
    menu->addAction(d.previewAction_);
    menu->addSeparator();
    menu->addAction(d.copyUrlAction_);
    // The edit button with its menu is hidden for a channel, so the preview button takes over the
    // copy action. With MenuButtonPopup a plain click still previews and only the arrow opens the
    // menu.
    ui_->previewBtn->setMenu(menu);
    ui_->previewBtn->setPopupMode(QToolButton::MenuButtonPopup);
  }

  {
    // Loaded quietly: an edit signal now would take the login and host fields
    // into the record before they are loaded, and lose them.
    const QSignalBlocker channelBlocker(ui_->channelEdit);
    const QSignalBlocker portBlocker(ui_->portEdit);
    const QSignalBlocker portBoxBlocker(ui_->portChB);
    const QSignalBlocker specPortBlocker(ui_->specPortEdit);
    const QSignalBlocker httpsBlocker(ui_->specUseHttpsCB);
    const Settings::Connection& connection = d.connection_;
    ui_->advSettingsChB->setChecked(connection.showAdvancedSettings);
    ui_->channelEdit->setText(QString::number(connection.channel));
    ui_->portChB->setChecked(connection.useCustomPort);
    // A port other than 0 counts as a custom port even if useCustomPort is false: a record with
    // port 8554 and the flag off still loads with the box checked.
    if (connection.port != 0) {
      ui_->portChB->setChecked(true);
      ui_->portEdit->setText(QString::number(connection.port));
  }
  ui_->specPortEdit->setText(QString::number(d.common_.specificControlPort));
  ui_->specUseHttpsCB->setChecked(d.common_.specificControlHttps);
  ui_->cbUsePreview->setChecked(connection.usePreview);
  // Entry 0 stands for "auto" and for any text other than "udp" and "tcp". The entry order must
  // match kTransports in GetConnection.
  ui_->rtspTransportCB->setCurrentIndex(0);
  if (connection.rtspTransport == QLatin1String("udp")) ui_->rtspTransportCB->setCurrentIndex(1);
  if (connection.rtspTransport == QLatin1String("tcp")) ui_->rtspTransportCB->setCurrentIndex(2);
  // The box's signals are blocked here, so the connection that enables the port field does not run
  // and the state is set by hand.
  ui_->portEdit->setEnabled(ui_->portChB->isChecked());
  }

  ui_->audioChB->setChecked(d.audio_.useSound);
  FillAudioSources();

  if (kind == Settings::kDeviceIpCamera || kind == Settings::kDeviceWebcam) {
    // For an IP camera the host, port and login come from the main URL, so the port loaded from
    // the connection above is replaced by the one in the URL, or cleared when it has none.
    SetUrlFields(d.urls_.urlHigh, d.urls_.urlMedium, d.urls_.urlLow, d.urls_.urlPreview, true);
  } else {
    const QSignalBlocker host(ui_->hostEdit);
    const QSignalBlocker user(ui_->usernameEdit);
    const QSignalBlocker password(ui_->passwordEdit);
    // A DVR or unidentified device has no stream URL to take these from, so they come from the
    // common group.
    ui_->hostEdit->setText(d.common_.ip);
    ui_->usernameEdit->setText(d.common_.user);
    ui_->passwordEdit->setText(d.common_.password);
  }

  {
    // Clearing and filling would otherwise call the change handlers for passing selections.
    // OnManufacturerChanged is called once by hand below instead.
    const QSignalBlocker manufacturer(ui_->manufCB);
    const QSignalBlocker model(ui_->modelCB);
    const QSignalBlocker channels(ui_->channelsCB);
    ui_->manufCB->clear();
    ui_->modelCB->clear();
    ui_->channelsCB->clear();
    if (d.useDvrCatalogue_) {
      // No first text here: in the DVR catalogue row 0 is already a real manufacturer, which
      // GetCommon relies on.
      FillManufacturerCombo(ui_->manufCB, d.factory_.DvrManufacturers(), QString());
    } else {
      FillManufacturerCombo(ui_->manufCB, d.factory_.CameraManufacturers(), OtherManufacturerText());
    }
    ui_->manufCB->setCurrentText(d.common_.manufacturer);
  }

  // Makes the coming OnManufacturerChanged a first call, which skips ResetUrls and so keeps the
  // loaded URLs. loading_ in turn stops OnModelChanged from dropping the loaded DVR channels. Both
  // must be set before the call.
  d.manufacturerInitialised_ = false;
  d.loading_ = true;
  OnManufacturerChanged(d.common_.channels);
  d.loading_ = false;

  // The recorded model is selected as a load, not as the user's change: a
  // user's change starts the DVR's channels afresh, a load keeps the loaded
  // channel records and count.
  const int model = ui_->modelCB->findText(d.common_.model, Qt::MatchExactly | Qt::MatchCaseSensitive);
  // FillModelCombo leaves the first model selected, so there is work only if the recorded one is
  // found in another row. OnModelChanged is avoided also because it would set the transport back
  // to entry 0.
  if (model >= 0 && model != ui_->modelCB->currentIndex()) {
    {
      const QSignalBlocker blocker(ui_->modelCB);
      ui_->modelCB->setCurrentIndex(model);
    }
    // The blocker above also held back the text change of the combo, which normally forwards this
    // signal.
    emit ChangeDeviceName();
    // Channel records made for the model that stood first are not the DVR's.
    ReleaseNewChannelIds();
    d.channelsSettings_ = settings.channelsSettings;
    d.disabledChannels_ = settings.disabledChannels;
    // Updaters first: the two calls after this one work on the updaters chosen for the recorded
    // model.
    SelectUpdaters(ui_->manufCB->currentText(), ui_->modelCB->currentText());
    ApplyConnectionFields(d.cameraUpdater_, d.dvrUpdater_);
    ApplyModelSelection(d.cameraUpdater_, d.dvrUpdater_, settings.common.channels);
  }

  // Only a login field that is still empty is filled from the common group; one that has text is
  // left alone.
  if (ui_->usernameEdit->text().isEmpty()) ui_->usernameEdit->setText(d.common_.user);
  if (ui_->passwordEdit->text().isEmpty()) ui_->passwordEdit->setText(d.common_.password);

  // The fields were filled with their signals blocked, so their handler is run once now that all
  // of them hold the loaded values.
  OnUrlComponentChanged();
  UpdateAdvancedRows();
  UpdateProtocolHint();
}

void GeneralPage::ShowModelRows(bool show, bool showChannels) {
  for (QWidget* widget : std::initializer_list<QWidget*>{ui_->genModelCap, ui_->lineManufModel, ui_->manufLabel,
                                                         ui_->manufCB, ui_->modelLabel, ui_->modelCB}) {
    widget->setVisible(show);
  }
  // The channel row depends on both flags, so it cannot appear without the manufacturer and model
  // rows.
  ui_->channelsLabel->setVisible(show && showChannels);
  ui_->channelsCB->setVisible(show && showChannels);
}

void GeneralPage::ShowNetworkRows(bool showUrl, bool showHost) {
  // The caption and line belong to the URL and host rows together and go only when both are
  // hidden, as for a webcam.
  ui_->genNetworkCap->setVisible(showUrl || showHost);
  ui_->lineNetwork->setVisible(showUrl || showHost);
  for (QWidget* widget : std::initializer_list<QWidget*>{ui_->urlLabel, ui_->urlEdit, ui_->previewBtn,
                                                         ui_->editUrlBtn}) {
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

// Entry 0 means different things by kind. For an IP camera it is renamed to the device's own
// microphone, which GetAudio saves as no audio input. For a webcam it is removed, so row 0 becomes
// a real capture device. A DVR has no audio choice and the combo is left alone.
void GeneralPage::FillAudioSources() {
  const int kind = d_->common_.deviceType;
  if (kind == Settings::kDeviceDvr) return;
  FillAudioInputCombo(ui_->audioCB, d_->audio_.audioDeviceName, d_->audio_.audioIndex);
  if (kind == Settings::kDeviceIpCamera) {
    ui_->audioCB->setItemText(0, tr("Built-in microphone (if any)"));
    ui_->audioCB->setItemIcon(0, QIcon(GetResourcePath(QStringLiteral("ipcam_group.png"))));
  } else if (kind == Settings::kDeviceWebcam) {
    // Sent before entry 0 is removed, so the index and count still include it: a list of three
    // entries is reported as 3 although two remain afterwards.
    emit AudioDeviceChanged(ui_->audioCB->currentIndex(), ui_->audioCB->count());
    // A single entry is kept so that the combo does not become empty.
    if (ui_->audioCB->count() > 1) ui_->audioCB->removeItem(0);
  }
}

// Splits the main URL into the host, port and login fields and stores all four URLs. With encoded
// set, percent codes in the input are decoded for display, so the user name "a%40b" appears as
// "a@b"; without it the text is parsed as typed. A webcam keeps main as it is, since that is no
// network URL to split, and other kinds change nothing.
void GeneralPage::SetUrlFields(const QString& main, const QString& medium, const QString& low,
                               const QString& preview, bool encoded) {
  Private& d = *d_;
  if (d.common_.deviceType == Settings::kDeviceWebcam) {
    d.urls_.urlHigh = main;
    return;
  }
  if (d.common_.deviceType != Settings::kDeviceIpCamera) return;
  // Each setText would otherwise start OnUrlComponentChanged while the remaining fields still hold
  // old values.
  const QSignalBlocker host(ui_->hostEdit);
  const QSignalBlocker user(ui_->usernameEdit);
  const QSignalBlocker password(ui_->passwordEdit);
  const QSignalBlocker port(ui_->portEdit);
  const QSignalBlocker portBox(ui_->portChB);
  const auto parse = [encoded](const QString& text) {
    return encoded ? QUrl::fromEncoded(text.toUtf8(), QUrl::TolerantMode) : QUrl(text, QUrl::TolerantMode);
  };
  // Stored URLs are fully encoded whichever form came in, which is what a later call with encoded
  // set expects.
  const auto encode = [](const QUrl& url) { return QString::fromUtf8(url.toEncoded(QUrl::FullyEncoded)); };
  const QUrl url = parse(main);
  ui_->hostEdit->setText(url.host(QUrl::FullyDecoded));
  // QUrl::port gives -1 when the URL names no port: the box is then cleared and the field emptied
  // and disabled. A URL with port 8554 checks the box and shows 8554.
  ui_->portChB->setChecked(url.port() != -1);
  ui_->portEdit->setEnabled(url.port() != -1);
  ui_->portEdit->setText(url.port() != -1 ? QString::number(url.port()) : QString());
  // The login in the URL replaces the one in the common group, even when the URL has none and both
  // become empty.
  d.common_.user = url.userName(QUrl::FullyDecoded);
  d.common_.password = url.password(QUrl::FullyDecoded);
  ui_->usernameEdit->setText(d.common_.user);
  ui_->passwordEdit->setText(d.common_.password);
  d.urls_.urlHigh = encode(url);
  d.urls_.urlMedium = encode(parse(medium));
  d.urls_.urlLow = encode(parse(low));
  d.urls_.urlPreview = encode(parse(preview));
}

// Takes the names from the combos, not from the loaded record. Row 0 of the camera catalogue is no
// real manufacturer, so it saves both names empty; row 0 of the DVR catalogue is a real one and is
// saved. Model row 0 is saved as empty in both, and SetSettings leaves the first model selected
// when it loads such a record.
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

// useSound follows the check box and useAudioInput follows the combo, independent of each other.
// For an IP camera, row 0 gives no input and index -1, while row 2 gives the text and the stored
// device index of that row.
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
  // toUInt returns 0 for an empty or unreadable field, so clearing the channel or port saves 0.
  connection.channel = static_cast<int>(ui_->channelEdit->text().toUInt());
  connection.useCustomPort = ui_->portChB->isChecked();
  connection.port = static_cast<int>(ui_->portEdit->text().toUInt());
  static const char* const kTransports[] = {"auto", "udp", "tcp"};
  const int transport = ui_->rtspTransportCB->currentIndex();
  // Without a selection the index is -1, and the transport of the loaded record is kept.
  if (transport >= 0 && transport <= 2) connection.rtspTransport = QLatin1String(kTransports[transport]);
  connection.showBackendSettings = ui_->backendProtocolChB->isChecked();
  return connection;
}

GeneralPage::ExternalArchive GeneralPage::GetExternalArchive() const {
  return {d_->externalArchiveUrl_, d_->firstChannel_};
}

GeneralPage::ChannelMaps GeneralPage::GetChannelMaps() const {
  return {d_->channelsSettings_, d_->disabledChannels_};
}

bool GeneralPage::IsCatalogueManufacturerSelected() const { return ui_->manufCB->currentIndex() != 0; }

// Gives back to the application's generator the ids drawn since the load. With loaded channels 4
// and 7 the border is 7: id 8 is erased, 4 and 7 stay because saved records own them. Without a
// valid loaded id, all valid ids are erased. The tables are only read, so the caller must replace
// or clear them afterwards, as they still name the released ids.
void GeneralPage::ReleaseNewChannelIds() {
  const utils::EntityId maxLoaded = d_->maxLoadedChannelId_;
  for (const auto& entry : MergeChannelTables(d_->channelsSettings_, d_->disabledChannels_)) {
    const utils::EntityId id = entry.second.id;
    if (id.IsValid() && (!maxLoaded.IsValid() || id > maxLoaded)) d_->appSettings_->cameraIdGenerator.EraseId(id);
  }
}

// States other than starting and stopped change nothing, so the buttons stay disabled from the
// start of a preview until it has stopped.
void GeneralPage::OnPreviewStateChanged(Settings::PreviewState state) {
  if (state == Settings::kPreviewStarting) {
    ui_->previewBtn->setEnabled(false);
    ui_->previewButton->setEnabled(false);
  } else if (state == Settings::kPreviewStopped) {
    ui_->previewBtn->setEnabled(true);
    ui_->previewButton->setEnabled(true);
  }
}

// While the page is hidden, the message box gets the parent found by FindHostWindow instead of the
// page.
QWidget* GeneralPage::DialogParent() { return isVisible() ? this : FindHostWindow(this); }

// A refused login has its own message because the user can correct it. The three other failures
// share one text, and remaining codes, kOk among them, show nothing, so a result can be passed
// without checking it first.
void GeneralPage::ShowUpdateError(introspection::UpdateResult result) {
  const QString title = QStringLiteral("Korvane Server");
  switch (result) {
    case introspection::kAuthorizationFailed:
      QMessageBox::warning(DialogParent(), title, tr("Incorrect username or password"), QMessageBox::Ok);
      break;
    case introspection::kServiceUnavailable:
    case introspection::kNotSupported:
    case introspection::kNotFinished:
      QMessageBox::critical(DialogParent(), title,
                            tr("ONVIF is not supported by the device or device settings are incorrect.\n"
                               "Please check the device settings and try again."),
                            QMessageBox::Ok);
      break;
    default:
      break;
  }
}

}  // namespace trovix
