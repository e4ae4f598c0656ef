// The page and its form: construction, the loading and saving of a record,
// the rows each kind of device shows, the checks before the dialog accepts.
// The stream-URL fields, the catalogue and channel combos and the asking of
// the device are the page's other files (GeneralPageUrlFields.cpp,
// GeneralPageCatalogue.cpp, GeneralPageInquiry.cpp); the rules live in
// CatalogueSelection, CatalogueChoice, ConnectionUrls and DeviceInquiry.
#include "camerasettings/widgets/GeneralPage.h"

#include <QIntValidator>
#include <QMenu>
#include <QMessageBox>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <utility>

#include "camerasettings/CatalogueChoice.h"
#include "camerasettings/ConnectionUrls.h"
#include "camerasettings/DeviceKind.h"
#include "camerasettings/widgets/AudioInputCombo.h"
#include "camerasettings/widgets/DeviceProbeRunners.h"
#include "camerasettings/widgets/GeneralPagePrivate.h"
#include "common/AppPaths.h"
#include "config/widgets/FormUtils.h"
#include "ui_GeneralPage.h"

namespace trovix {

using general_page::Texts;
using general_page::Utf8;

namespace {

// Shows or hides the widgets of a row together, since a caption, its label and its editor are
// separate widgets.
void SetVisible(std::initializer_list<QWidget*> widgets, bool visible) {
  for (QWidget* widget : widgets) widget->setVisible(visible);
}

}  // namespace

// The widgets exist only after setupUi(), and ConnectEditors() connects a button to
// d_->editUrlAction_, so the set-up of the actions has to stay ahead of the connections.
GeneralPage::GeneralPage(ApplicationSettings& appSettings, QWidget* parent)
    : RecordPage(parent), ui_(std::make_unique<Ui::GeneralPage>()) {
  d_ = std::make_unique<Private>(appSettings, WaitingDialogProbeRunners([this] { return DialogParent(); }));
  ui_->setupUi(this);
  SetUpUrlActions();

  // A validator limits what is typed, not what setText() puts in. An empty field counts as
  // unfinished input and can remain, in which case Save() reads it as 0.
  ui_->portEdit->setValidator(new QIntValidator(0, 65535, this));
  ui_->channelEdit->setValidator(new QIntValidator(0, 16777215, this));
  ui_->specPortEdit->setValidator(new QIntValidator(0, 65535, this));

  ui_->backendProtocolChB->setStyleSheet(MakeTreeCheckBoxStyleSheet());
  // The start states are set before the connections are made, so they run none of the slots
  // connected below.
  ui_->backendProtocolChB->setChecked(false);
  ui_->backendProtocolFrame->hide();
  ui_->lineBackend->hide();
  ui_->advSettingsChB->setStyleSheet(MakeTreeCheckBoxStyleSheet());
  ui_->advSettingsChB->setChecked(true);

  ConnectUrlActions();
  ConnectEditors();
  ReportUserEdits();
}

void GeneralPage::ConnectEditors() {
  connect(ui_->manufCB, &QComboBox::currentTextChanged, this, &GeneralPage::ChangeDeviceName);
  connect(ui_->modelCB, &QComboBox::currentTextChanged, this, &GeneralPage::ChangeDeviceName);
  // The lambda drops the index of the signal on purpose: OnManufacturerChanged() takes a value
  // that Load() fills from the record's channels, and a direct connection would hand it the
  // position in the combo instead.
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
  // textEdited comes from typing only. A port put in by setText() therefore reaches
  // OnUrlComponentChanged() through textChanged above, but not OnUpdateSpecificPort().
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
    // The transport's number serves as the position in the combo and is held within its items:
    // with three items, 2 selects the last one and a 3 would select it too.
    ui_->rtspTransportCB->setCurrentIndex(
        std::clamp(static_cast<int>(transport), 0, ui_->rtspTransportCB->count() - 1));
  });
}

// Defined here, where Private and Ui::GeneralPage are complete types, as the unique_ptr members
// need in order to delete them.
GeneralPage::~GeneralPage() = default;

// Fills the page from a record in a fixed order: the kind first, then the rows it shows, the plain
// fields, the combos, and last the parts that are worked out from the finished fields.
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
  // The first flag holds for a DVR and for a camera that is one of its channels, the second for
  // the channel camera alone. ShowRowsOfKind() and the locking of the fields ask the catalogue for
  // this, so it is set before them.
  d.catalogue_.SetKind(dvrChannel || kind == Settings::kDeviceDvr, dvrChannel);

  ShowRowsOfKind(kind, settings.dvrFieldLock);
  if (d.catalogue_.IsDvrChannel()) LockDvrChannelFields();
  LoadConnectionFields();
  ui_->audioChB->setChecked(d.model_.audio.useSound);
  FillAudioSources();
  LoadAddressFields();
  FillCatalogueCombos();

  // The handler is called directly because the combo signals only a change of index, and because
  // the record's channels must go along. loading_ is raised for just this call, to tell it from a
  // choice of the user.
  d.manufacturerInitialised_ = false;
  d.loading_ = true;
  OnManufacturerChanged(d.model_.common.channels);
  d.loading_ = false;
  SelectLoadedModel(settings);

  // A login that the steps above have already put in stays. The record's own user and password
  // fill only a field that is still empty, each tested by itself.
  if (ui_->usernameEdit->text().isEmpty()) ui_->usernameEdit->setText(d.model_.common.user);
  if (ui_->passwordEdit->text().isEmpty()) ui_->passwordEdit->setText(d.model_.common.password);

  // Called by hand because LoadConnectionFields() kept the signals of its fields blocked, so
  // nothing has reacted to their new values yet.
  OnUrlComponentChanged();
  UpdateAdvancedRows();
  UpdateProtocolHint();
}

// Chooses the rows for a kind of device: a camera gets model, stream URL and login, a webcam none
// of them, a DVR the channel choice but no URL, and an unidentified device a model row that is
// locked. It also sets advancedAllowed_; an unknown kind leaves that flag and the model, network
// and audio rows as they were.
void GeneralPage::ShowRowsOfKind(int kind, int dvrFieldLock) {
  Private& d = *d_;
  const auto ShowModelRows = [this](bool show, bool showChannels) {
    SetVisible({ui_->genModelCap, ui_->lineManufModel, ui_->manufLabel, ui_->manufCB, ui_->modelLabel, ui_->modelCB},
               show);
    SetVisible({ui_->channelsLabel, ui_->channelsCB}, show && showChannels);
  };
  const auto ShowNetworkRows = [this](bool showUrl, bool showHost) {
    // The caption and its line stay while either group is shown: a DVR passes false and true, so
    // the URL row goes and the caption remains above the host.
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
      // A lock of 1 fixes the manufacturer only, 2 fixes the model and the channel count as well,
      // and other values lock nothing.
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
  // This menu offers preview and copying only, in keeping with the hidden edit button. setMenu()
  // takes no ownership, so the page as parent is what deletes the menu.
  auto* menu = new QMenu(this);
  menu->addAction(d_->previewAction_);
  menu->addSeparator();
  menu->addAction(d_->copyUrlAction_);
  ui_->previewBtn->setMenu(menu);
  // A click on the button itself keeps its own action; only the arrow beside it opens the menu.
  ui_->previewBtn->setPopupMode(QToolButton::MenuButtonPopup);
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
  // A stored port other than 0 ticks the box even if the record's flag is off: with useCustomPort
  // false and port 8554 the box ends up ticked and the field shows 8554. Port 0 leaves the box as
  // the flag set it.
  if (connection.port != 0) {
    ui_->portChB->setChecked(true);
    ui_->portEdit->setText(QString::number(connection.port));
  }
  ui_->specPortEdit->setText(QString::number(d.model_.common.specificControlPort));
  ui_->specUseHttpsCB->setChecked(d.model_.common.specificControlHttps);
  ui_->cbUsePreview->setChecked(connection.usePreview);
  // The first entry is the fallback, so an empty or unknown transport text loads as "auto".
  ui_->rtspTransportCB->setCurrentIndex(0);
  if (connection.rtspTransport == QLatin1String("udp")) ui_->rtspTransportCB->setCurrentIndex(1);
  if (connection.rtspTransport == QLatin1String("tcp")) ui_->rtspTransportCB->setCurrentIndex(2);
  // The box normally enables the field through its toggled signal, which is blocked here, so the
  // state is carried over by hand.
  ui_->portEdit->setEnabled(ui_->portChB->isChecked());
}

void GeneralPage::FillAudioSources() {
  const int kind = d_->model_.common.deviceType;
  // The audio rows of a DVR are hidden, so its combo is not filled.
  if (kind == Settings::kDeviceDvr) return;
  FillAudioInputCombo(ui_->audioCB, d_->model_.audio.audioDeviceName, d_->model_.audio.audioIndex);
  if (kind == Settings::kDeviceIpCamera) {
    // The first item means that no separate capture device is used, which for a camera is its own
    // sound. Save() stores it as useAudioInput false with an empty name and index -1.
    ui_->audioCB->setItemText(0, Texts::tr("Built-in microphone (if any)"));
    ui_->audioCB->setItemIcon(0, QIcon(GetResourcePath(QStringLiteral("ipcam_group.png"))));
  } else if (kind == Settings::kDeviceWebcam) {
    // Sent before the first item is removed, so index and count still include it: with "<None>"
    // and two devices the count sent is 3, while the combo is left with 2.
    emit AudioDeviceChanged(ui_->audioCB->currentIndex(), ui_->audioCB->count());
    // The item stays when it is the only one, so that the combo is not empty. Once it is gone,
    // index 0 is a real device, which is why Save() treats a webcam apart from the other kinds.
    if (ui_->audioCB->count() > 1) ui_->audioCB->removeItem(0);
  }
}

// A reference into the page's own state: it is valid as long as the page lives and follows later
// changes.
const GeneralPageModel& GeneralPage::Model() const { return d_->model_; }

// Each group starts as a copy of the model and is then overlaid with what the widgets show, so
// values that have no widget on this page pass through unchanged. The copy must come first, or it
// would undo the edits.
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
  // In the DVR catalogue index 0 is a manufacturer like the others and is saved, while elsewhere
  // it is the placeholder. A model is kept only along with a manufacturer: with the placeholder
  // chosen, both stay empty whatever the model combo shows.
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
    // Clears what the copy of the model brought along, so that no earlier device name or index
    // stays beside a switched-off input.
    audio.useAudioInput = false;
    audio.audioDeviceName.clear();
    audio.audioIndex = -1;
  }

  Settings::Connection& connection = settings.connection;
  connection = model.connection;
  connection.showAdvancedSettings = ui_->advSettingsChB->isChecked();
  // toUInt() gives 0 for empty text, and the validator's upper limit keeps a typed number within
  // int.
  connection.channel = static_cast<int>(ui_->channelEdit->text().toUInt());
  connection.useCustomPort = ui_->portChB->isChecked();
  connection.port = static_cast<int>(ui_->portEdit->text().toUInt());
  // Indexed by position, so the combo's items must keep the order that LoadConnectionFields()
  // selects by: 0 auto, 1 udp, 2 tcp. Without a selection (-1) the transport copied from the model
  // stays.
  static const char* const kTransports[] = {"auto", "udp", "tcp"};
  const int transport = ui_->rtspTransportCB->currentIndex();
  if (transport >= 0 && transport <= 2) connection.rtspTransport = QLatin1String(kTransports[transport]);
  connection.showBackendSettings = ui_->backendProtocolChB->isChecked();
}

bool GeneralPage::IsCatalogueManufacturerSelected() const { return ui_->manufCB->currentIndex() != 0; }

// States other than these two change nothing, so both buttons stay disabled from the start of a
// preview until it has stopped.
void GeneralPage::OnPreviewStateChanged(Settings::PreviewState state) {
  if (state == Settings::kPreviewStarting) {
    ui_->previewBtn->setEnabled(false);
    ui_->previewButton->setEnabled(false);
  } else if (state == Settings::kPreviewStopped) {
    ui_->previewBtn->setEnabled(true);
    ui_->previewButton->setEnabled(true);
  }
}

// A hint is returned as it is, without a check for duplicates; only the name built from the two
// combos is made unique among the given cameras.
QString GeneralPage::CameraDisplayName(const QString& hint,
                                       const std::vector<ApplicationSettings::IpCamera>& cameras) const {
  if (!hint.isEmpty()) return hint;
  return MakeUniqueCameraName(CatalogueCameraName(ui_->manufCB->currentText(), ui_->modelCB->currentText()), cameras);
}

// Works like CameraDisplayName(), but builds the name from the manufacturer and the channel choice
// instead of the model.
QString GeneralPage::DvrDisplayName(const QString& hint, const std::vector<ApplicationSettings::Dvr>& dvrs) const {
  if (!hint.isEmpty()) return hint;
  return MakeUniqueDvrName(CatalogueDvrName(ui_->manufCB->currentText(), ui_->channelsCB->currentText()), dvrs);
}

// With neither a URL nor a host there is nothing to connect to, and the check ends at once.
// Otherwise it goes on after a gap instead of stopping at the first, so several labels can be
// marked in one pass.
bool GeneralPage::CheckMandatoryFields() {
  if (ui_->urlEdit->text().isEmpty() && ui_->hostEdit->text().isEmpty()) {
    MarkMandatoryField(true, ui_->hostLabel);
    return false;
  }
  bool ok = true;
  if (UrlNeedsHost(ui_->urlEdit->text())) ok = !MarkMandatoryField(ui_->hostEdit->text().isEmpty(), ui_->hostLabel);
  // A password without a user name is refused; a user name without a password, or no login at all,
  // passes.
  if (MarkMandatoryField(!ui_->passwordEdit->text().isEmpty() && ui_->usernameEdit->text().isEmpty(),
                         ui_->usernameLabel)) {
    ok = false;
  }
  if (MarkMandatoryField(ui_->portChB->isChecked() && ui_->portEdit->text().isEmpty(), ui_->portChB)) {
    // Opens the advanced settings so that the user can see the marked port box.
    ui_->advSettingsChB->setChecked(true);
    return false;
  }
  return ok;
}

// Has the last word before the dialog accepts: it may ask the device, then the user, and false
// keeps the dialog open.
bool GeneralPage::PrepareAccept() {
  Private& d = *d_;
  // Done before the probe and the LosesChannels() test, so that neither works with new disabled
  // channels left from an earlier attempt to accept.
  d.inquiry_.DropNewDisabledChannels();
  bool answer = true;
  // The host is passed as typed, and when no probe is needed the answer stays true without asking
  // the device. When one is needed, any result but kOk refuses.
  if (d.inquiry_.AcceptNeedsProbe(ui_->hostEdit->text())) answer = OnUpdateInfo() == introspection::kOk;
  if (d.inquiry_.LosesChannels()) {
    const auto button = QMessageBox::warning(
        DialogParent(), QStringLiteral("Korvane Server"),
        Texts::tr(
            "The new configuration has fewer available channels than the previous one. Do you really want to apply "
            "the new configuration?"),
        QMessageBox::Ok | QMessageBox::Cancel);
    // The question can only withdraw the answer: confirming it with OK does not turn a failed
    // probe into an acceptance.
    if (button == QMessageBox::Cancel) answer = false;
  }
  return answer;
}

}  // namespace trovix
