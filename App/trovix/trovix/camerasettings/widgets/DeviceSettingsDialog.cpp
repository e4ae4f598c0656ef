/*
 * Edits one device's record through seven pages and a name field. Loading hands the record to each
 * page; GetSettings gathers a new one from the pages and adds the few fields the dialog keeps in
 * settings_ itself. The pages do not know each other: the constructor's connections carry one
 * page's changes to the others. When the device type changes, the record is gathered and loaded
 * again, which rebuilds the tabs. The tabs share one preview manager, and closing the dialog has
 * two steps when there is one: done asks the preview to stop, and OnPreviewStopped then closes
 * with the kept result.
 */
#include "camerasettings/widgets/DeviceSettingsDialog.h"

#include <QCoreApplication>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QValidator>

#include <algorithm>

#include "analytics/widgets/AnalyticsGeneral.h"
#include "camerasettings/widgets/AnalyticsTab.h"
#include "camerasettings/widgets/AudioDetectorPage.h"
#include "camerasettings/widgets/GeneralPage.h"
#include "camerasettings/widgets/MotionDetectorPage.h"
#include "camerasettings/widgets/PtzPage.h"
#include "camerasettings/widgets/RecordingPage.h"
#include "camerasettings/widgets/SchedulePage.h"
#include "common/ProductInfo.h"
#include "common/UrlDisplay.h"
#include "config/widgets/FormUtils.h"
#include "platform/vscore/utils/signals.h"
#include "platform/vscore/utils/url.h"
#include "preview/CameraPreviewManager.h"
#include "preview/widgets/AudioOutputWidget.h"
#include "preview/widgets/CameraPreviewDialog.h"
#include "preview/widgets/VideoOutputWidget.h"
#include "ui_DeviceSettingsDialog.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the class's plain name, as
// the form's are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(DeviceSettingsDialog)
};

}  // namespace

namespace {

// The media core keeps names in a fixed buffer: at most maxBytes_ bytes of
// UTF-8, whatever the number of characters.
class Utf8LenValidator : public QValidator {
 public:
  Utf8LenValidator(quint64 maxBytes, QObject* parent) : QValidator(parent), maxBytes_(maxBytes) {}

  State validate(QString& input, int& pos) const override {
    (void)pos;
    // Invalid makes the line edit refuse the keystroke, where Intermediate would let it in. With a
    // limit of 63, 63 ASCII letters fit but only 31 letters of two bytes each (62 bytes), since
    // the 32nd would make 64.
    return static_cast<quint64>(input.toUtf8().size()) <= maxBytes_ ? Acceptable : Invalid;
  }

 private:
  quint64 maxBytes_;
};

// The Motion detector tab wants room for the picture above its controls: the
// dialog's least height while it is shown.
constexpr int kMotionDetectorHeight = 650;

QString ResourceIcon(const char* name) { return QStringLiteral(":/trovix/app_resources/") + QLatin1String(name); }

// The default archive of the settings: the first flagged as default.
const ApplicationSettings::Archive* DefaultArchive(const ApplicationSettings& settings) {
  for (const auto& entry : settings.archives) {
    if (entry.second.isDefault) return &entry.second;
  }
  return nullptr;
}

// An unknown id gives an empty path, so callers that must keep an earlier value check for the id
// first.
QString ArchivePath(const ApplicationSettings& settings, utils::EntityId id) {
  const auto found = settings.archives.find(id);
  return found == settings.archives.end() ? QString() : found->second.path;
}

}  // namespace

DeviceSettingsDialog::DeviceSettingsDialog(ApplicationSettings& settings, QWidget* parent)
    : QDialog(parent), appSettings_(settings), ui_(std::make_unique<Ui::DeviceSettingsDialog>()) {
  ui_->setupUi(this);
  ui_->nameEdit->setValidator(new Utf8LenValidator(63, this));
  // Tab titles are never shortened nor scrolled: the dialog makes room.
  ui_->tabPages->setElideMode(Qt::ElideNone);
  ui_->tabPages->setUsesScrollButtons(false);

  connect(ui_->buttonBox, &QDialogButtonBox::accepted, this, &DeviceSettingsDialog::OnAccepted);
  connect(ui_->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(ui_->useCameraBtn, &QToolButton::clicked, this, &DeviceSettingsDialog::OnUseCamera);
  connect(ui_->tabPages, &QTabWidget::currentChanged, this, &DeviceSettingsDialog::OnTabChanged);
  connect(ui_->nameEdit, &QLineEdit::editingFinished, this, &DeviceSettingsDialog::EditingCameraNameFinished);

  // The general page has to be made first: the recording page is given a pointer to its model.
  generalPage_ = new GeneralPage(appSettings_, this);
  recordingPage_ = new RecordingPage(&generalPage_->Model(), appSettings_, this);
  motionDetectorPage_ = new MotionDetectorPage(this);
  audioDetectorPage_ = new AudioDetectorPage(this);
  schedulePage_ = new SchedulePage(this);
  ptzPage_ = new PtzPage(this);
  analyticsPage_ = new AnalyticsTab(appSettings_.enableTamperingPage, this);
  // Pages load and save in this order. The recording page comes after the general page, whose
  // model it was given, and if two pages write the same field the later one wins.
  pages_ = {ptzPage_,       schedulePage_, audioDetectorPage_, generalPage_, motionDetectorPage_,
            recordingPage_, analyticsPage_};
  for (QWidget* page : std::initializer_list<QWidget*>{generalPage_, recordingPage_, motionDetectorPage_,
                                                       audioDetectorPage_, schedulePage_, ptzPage_, analyticsPage_}) {
    // Each page's own policy is noted before FitToCurrentTab first overwrites it with Ignored;
    // afterwards the page can no longer tell what it was.
    heightPolicies_.emplace_back(page, page->sizePolicy().verticalPolicy());
  }

  connect(generalPage_, &GeneralPage::DeviceTypeChanged, this, &DeviceSettingsDialog::OnDeviceTypeChanged);
  // An automatic name is built by the general page, so it is built anew when the page reports a
  // change. A name the user has chosen is left alone, which OnChangedDeviceName checks.
  connect(generalPage_, &GeneralPage::ChangeDeviceName, this, [this] { OnChangedDeviceName(); });
  connect(generalPage_, &GeneralPage::ChannelsChanged, this, [this] { OnChangedDeviceName(); });
  connect(generalPage_, &GeneralPage::UpdateDeviceName, this, &DeviceSettingsDialog::OnUpdateDeviceName);
  connect(generalPage_, &GeneralPage::AudioEnabled, audioDetectorPage_, &QWidget::setEnabled);
  connect(generalPage_, &GeneralPage::AudioDeviceChanged, audioDetectorPage_, &AudioDetectorPage::OnAudioDeviceChanged);
  connect(generalPage_, &GeneralPage::PtzUrlChanged, ptzPage_, &PtzPage::OnPtzUrlChanged);
  connect(generalPage_, &GeneralPage::MdChanged, motionDetectorPage_, &MotionDetectorPage::UpdateSwMotionDetection);
  connect(generalPage_, &GeneralPage::ConnectParamsChanged, motionDetectorPage_,
          &MotionDetectorPage::OnConnectParamsChanged);
  connect(generalPage_, &GeneralPage::UrlsChanged, this, &DeviceSettingsDialog::UpdatePtzPage);
  connect(generalPage_, &GeneralPage::UrlsChanged, recordingPage_,
          [this] { recordingPage_->OnUpdateRecordingQualities(); });
  connect(generalPage_, &GeneralPage::ExternalArchiveSupported, recordingPage_,
          [this](const QString& url) { recordingPage_->UpdateExternalArchiveAvailability(url); });
  connect(recordingPage_, &RecordingPage::RecordingChanged, motionDetectorPage_, &MotionDetectorPage::SetHintLabel);
  connect(recordingPage_, &RecordingPage::RecordingChanged, audioDetectorPage_, &AudioDetectorPage::SetHintLabel);
  connect(recordingPage_, &RecordingPage::RecordingChanged, schedulePage_, &SchedulePage::SetHintLabel);
  connect(recordingPage_, &RecordingPage::UseSchedulerRecord, schedulePage_, &SchedulePage::UpdateWarnMessage);
  connect(recordingPage_, &RecordingPage::LinkActivated, this, &DeviceSettingsDialog::OnTabLinkActivated);
  connect(motionDetectorPage_, &MotionDetectorPage::LinkActivated, this, &DeviceSettingsDialog::OnTabLinkActivated);
  connect(audioDetectorPage_, &AudioDetectorPage::LinkActivated, this, &DeviceSettingsDialog::OnTabLinkActivated);
  connect(schedulePage_, &SchedulePage::LinkActivated, this, &DeviceSettingsDialog::OnTabLinkActivated);
  connect(ptzPage_, &PtzPage::PtzUrlChangedByUser, generalPage_, &GeneralPage::OnPtzChanged);
  connect(generalPage_, &GeneralPage::OnPreview, this, &DeviceSettingsDialog::OnPreview);
  for (RecordPage<Settings>* page : pages_) connect(page, &SettingsPageBase::Changed, this, [this] { OnEdited(); });
  // textEdited comes from typing only, so names the program puts in the field do not count as
  // edits.
  connect(ui_->nameEdit, &QLineEdit::textEdited, this, [this] { OnEdited(); });

  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  // The height is only a start; setVisible fits the dialog to its current tab before it shows.
  resize(width(), 0);
}

DeviceSettingsDialog::~DeviceSettingsDialog() {
  // The preview feeds the pages' widgets from its own threads until it has
  // gone, so it goes before the pages do.
  delete previewManager_;
  // The base class hides a dialog still shown, and the name field's loss of
  // focus must not reach this dialog, which is gone by then.
  disconnect(ui_->nameEdit, nullptr, this, nullptr);
}

void DeviceSettingsDialog::SetSettings(const Settings& settings) {
  Reload(settings);
  // Cleared after the load, so that nothing that happens during it counts as the user's edit.
  // Reload alone leaves the flag as it is, because a change of device type must not forget earlier
  // edits.
  edited_ = false;
  identifyOnShow_ = settings.common.deviceType == Settings::kDeviceUnidentified && !settings.common.ip.isEmpty();
}

void DeviceSettingsDialog::Reload(const Settings& settings) {
  // A DVR needs no manager here. One made earlier for another type stays, which is why
  // OnTabChanged and done test the device type as well as the pointer.
  if (settings.common.deviceType != Settings::kDeviceDvr) StartPreviewManager();
  // Rebuilding the tabs passes the current tab from page to page; the tab
  // shown stays when the new kind has it, and only the tab shown once the
  // record is loaded may start or stop the preview.
  QWidget* const shown = ui_->tabPages->currentWidget();
  {
    const QSignalBlocker tabSignals(ui_->tabPages);
    LoadSettings(settings);
    if (shown != nullptr && ui_->tabPages->indexOf(shown) >= 0) ui_->tabPages->setCurrentWidget(shown);
  }
  // The signals were blocked, so a change of tab is handled here, once. If the Analytics tab was
  // shown and the record is now a DVR, that tab is gone and another one has become current.
  if (ui_->tabPages->currentWidget() != shown) OnTabChanged(ui_->tabPages->currentIndex());
}

void DeviceSettingsDialog::LoadSettings(const Settings& settings) {
  settings_ = settings;
  const int kind = settings_.common.deviceType;
  switch (kind) {
    case Settings::kDeviceIpCamera:
      inUseIcon_ = QIcon(ResourceIcon("ipcam_add.png"));
      notInUseIcon_ = QIcon(ResourceIcon("ipcam_delete.png"));
      break;
    case Settings::kDeviceWebcam:
      inUseIcon_ = QIcon(ResourceIcon("webcam_add.png"));
      notInUseIcon_ = QIcon(ResourceIcon("webcam_delete.png"));
      break;
    case Settings::kDeviceDvr:
      inUseIcon_ = QIcon(ResourceIcon("dvr_plus.png"));
      notInUseIcon_ = QIcon(ResourceIcon("dvr_minus.png"));
      break;
    default:
      // Once hidden, the button stays hidden, also after identification.
      ui_->useCameraBtn->hide();
      break;
  }
  // An unidentified device cannot be accepted; the button is enabled by the load that follows
  // identification.
  ui_->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(kind != Settings::kDeviceUnidentified);

  const std::pair<QWidget*, QString> tabs[] = {{generalPage_, Texts::tr("General")},
                                               {recordingPage_, Texts::tr("Recording")},
                                               {motionDetectorPage_, Texts::tr("Motion detector")},
                                               {audioDetectorPage_, Texts::tr("Sound detector")},
                                               {schedulePage_, Texts::tr("Schedule")},
                                               {ptzPage_, Texts::tr("PTZ")},
                                               {analyticsPage_, Texts::tr("Analytics")}};
  for (const auto& [page, title] : tabs) {
    // Taking each tab out before adding it again gives the order of the table above, whatever tabs
    // the previous record had left.
    RemoveTab(page);
    ui_->tabPages->addTab(page, title);
  }
  // As wide as every tab title whole, whichever tabs the record keeps: a
  // camera edited opens as wide as one added, and no title is cut short.
  ui_->tabPages->setMinimumWidth(0);
  ui_->tabPages->setMinimumWidth(ui_->tabPages->minimumSizeHint().width());

  // Each page is loaded, also those whose tabs are removed below, because GetSettings reads all of
  // them whether or not their tab is there.
  for (RecordPage<Settings>* page : pages_) page->Load(settings_);
  if (kind != Settings::kDeviceIpCamera && kind != Settings::kDeviceWebcam) RemoveTab(analyticsPage_);

  {
    // The record's own name: the page loads above may have renamed the
    // previous record's automatic name already.
    const QSignalBlocker blocker(ui_->nameEdit);
    ui_->nameEdit->setText(settings.common.name);
  }
  // Needs the loaded pages: it compares the record's name with the automatic one, which the
  // general page makes, to decide whether the name goes on following the device.
  EditingCameraNameFinished();
  UpdateUseButton(settings_.common.use);

  if (kind == Settings::kDeviceUnidentified) {
    for (QWidget* page : std::initializer_list<QWidget*>{ptzPage_, schedulePage_, audioDetectorPage_,
                                                         motionDetectorPage_, recordingPage_, analyticsPage_}) {
      RemoveTab(page);
    }
  }
  // Asked only after the loads, since the analytics module pages are built while the modules are
  // loaded. Removing a tab that has already gone does nothing.
  if (utils::os::BuildArchitecture() == "x86_64" && !analyticsPage_->Analytics()->HasPages()) {
    RemoveTab(analyticsPage_);
  }
}

Settings DeviceSettingsDialog::GetSettings() {
  // Starts from a default record, not from settings_. A field that no page saves must be copied
  // below, or it falls back to its default on accepting, in previews and when the device type
  // changes.
  Settings s;
  for (const RecordPage<Settings>* page : pages_) page->Save(s);
  // The dialog's own: the name field, the use button, the DVR the channel
  // camera belongs to, and the event URL no page shows.
  s.common.name = settings_.common.name;
  s.common.use = settings_.common.use;
  s.common.dvrId = settings_.common.dvrId;
  s.detector.eventUrl = settings_.detector.eventUrl;
  // The general page's second archive value is the DVR's first channel
  // number; the archive type is the record's own.
  s.externalArchiveType = settings_.externalArchiveType;
  return s;
}

void DeviceSettingsDialog::SetIpCamera(const ApplicationSettings::IpCamera& camera) {
  Settings settings = Settings::FromIpCamera(camera);
  // The record holds the archive's id, while the pages work with its path. For an id that is not
  // in the settings, the value from the conversion is kept.
  if (camera.remoteArchiveId.IsValid() && appSettings_.archives.count(camera.remoteArchiveId) != 0) {
    settings.externalArchiveUrl = ArchivePath(appSettings_, camera.remoteArchiveId);
  }
  SetSettings(settings);
}

void DeviceSettingsDialog::SetWebCamera(const ApplicationSettings::WebCamera& webcam) {
  const ApplicationSettings::Archive* archive = DefaultArchive(appSettings_);
  // Without a default archive the resolution passed is 0.
  SetSettings(Settings::FromWebCamera(webcam, archive != nullptr ? archive->webcamResolution : 0));
}

void DeviceSettingsDialog::SetDvr(const ApplicationSettings::Dvr& dvr) {
  const ApplicationSettings::Archive* archive = DefaultArchive(appSettings_);
  Settings settings = Settings::FromDvr(dvr, archive != nullptr ? archive->id : utils::EntityId());
  if (dvr.archiveId.IsValid() && appSettings_.archives.count(dvr.archiveId) != 0) {
    settings.externalArchiveUrl = ArchivePath(appSettings_, dvr.archiveId);
  }
  SetSettings(settings);
}

void DeviceSettingsDialog::GetIpCamera(ApplicationSettings::IpCamera& camera) {
  Settings::ToIpCamera(GetSettings(), camera);
}

void DeviceSettingsDialog::GetWebCamera(ApplicationSettings::WebCamera& webcam) {
  Settings::ToWebCamera(GetSettings(), webcam);
}

void DeviceSettingsDialog::GetDvr(ApplicationSettings::Dvr& dvr) { Settings::ToDvr(GetSettings(), dvr); }

int DeviceSettingsDialog::DeviceType() const { return settings_.common.deviceType; }

// The pages' present contents make the trip through the record, so what the user has entered is
// loaded again under the new device type.
void DeviceSettingsDialog::OnDeviceTypeChanged() { Reload(GetSettings()); }

void DeviceSettingsDialog::RemoveTab(QWidget* page) {
  const int index = ui_->tabPages->indexOf(page);
  // removeTab does not delete the page, so it can be added again later and still be loaded and
  // saved.
  if (index >= 0) ui_->tabPages->removeTab(index);
}

void DeviceSettingsDialog::ShowGeneralTab() { ui_->tabPages->setCurrentWidget(generalPage_); }

void DeviceSettingsDialog::UpdatePtzPage() {
  const bool standaloneCamera =
      settings_.common.deviceType == Settings::kDeviceIpCamera && !settings_.common.dvrId.IsValid();
  Settings shown;
  // Saving into a scratch record reads the URL as it stands in the page now; settings_ may still
  // hold the one last loaded.
  ptzPage_->Save(shown);
  // For a camera that belongs to no DVR, the tab shows if there is a PTZ URL or the manufacturer
  // is not from the catalogue. A catalogue manufacturer with an empty URL therefore has no tab,
  // and a URL brings it back.
  const bool wanted =
      standaloneCamera && (!shown.ptz.ptzUrl.isEmpty() || !generalPage_->IsCatalogueManufacturerSelected());
  const bool present = ui_->tabPages->indexOf(ptzPage_) >= 0;
  if (!wanted) {
    RemoveTab(ptzPage_);
  } else if (!present) {
    // Put in front of Analytics, which keeps the order LoadSettings gives the tabs. A tab already
    // present is not touched, so the current tab does not change.
    const int analytics = ui_->tabPages->indexOf(analyticsPage_);
    if (analytics >= 0) {
      ui_->tabPages->insertTab(analytics, ptzPage_, Texts::tr("PTZ"));
    } else {
      ui_->tabPages->addTab(ptzPage_, Texts::tr("PTZ"));
    }
  }
}

void DeviceSettingsDialog::OnTabLinkActivated(QString url) {
  const std::pair<const char*, QWidget*> links[] = {{"tab.MotionDetector", motionDetectorPage_},
                                                    {"tab.AudioDetector", audioDetectorPage_},
                                                    {"tab.Schedule", schedulePage_},
                                                    {"tab.Recording", recordingPage_},
                                                    {"tab.Ptz", ptzPage_}};
  // A link that is not in the table changes nothing.
  for (const auto& [link, page] : links) {
    if (url == QLatin1String(link)) ui_->tabPages->setCurrentWidget(page);
  }
}

void DeviceSettingsDialog::setVisible(bool visible) {
  // Worked out before the base class call, after which isVisible would already be true. Showing a
  // dialog that is visible already fits and identifies nothing.
  const bool showing = visible && !isVisible();
  // Fitted before it shows, so that it is placed about its size, and again
  // once shown: some fields learn their contents only then.
  if (showing) FitToCurrentTab();
  QDialog::setVisible(visible);
  if (showing) FitToCurrentTab();
  if (showing && identifyOnShow_) {
    identifyOnShow_ = false;
    // Once the dialog stands on the screen, so that the waiting dialog has
    // it to stand on and exec() has started its loop.
    QTimer::singleShot(0, this, &DeviceSettingsDialog::IdentifyOnOpening);
  }
}

void DeviceSettingsDialog::IdentifyOnOpening() {
  // The timer fires later, when the dialog may have been closed or the device identified by other
  // means.
  if (!isVisible() || settings_.common.deviceType != Settings::kDeviceUnidentified) return;
  generalPage_->Identify();
}

void DeviceSettingsDialog::FitToCurrentTab() {
  QWidget* const shown = ui_->tabPages->currentWidget();
  if (shown == nullptr) return;
  // A stack of pages asks for the room of its largest page unless the others
  // ignore their heights.
  for (const auto& [page, policy] : heightPolicies_) {
    QSizePolicy sizePolicy = page->sizePolicy();
    sizePolicy.setVerticalPolicy(page == shown ? policy : QSizePolicy::Ignored);
    page->setSizePolicy(sizePolicy);
  }
  ui_->tabPages->updateGeometry();
  layout()->activate();
  int aroundPage = 0;  // the dialog's height besides the page's
  if (isVisible()) {
    // The page's parent is the tab widget's inner stack. With the dialog 500 high and the stack
    // 400, 100 lie around the page, and a page asking for 300 gives a dialog of 400.
    aroundPage = height() - shown->parentWidget()->height();
  } else {
    // Not laid out yet: the tab widget asks for its largest page's height and
    // the room around it (its tab bar and frame), whatever each page's policy.
    int largest = 0;
    for (int i = 0; i < ui_->tabPages->count(); ++i) {
      largest = std::max(largest, ui_->tabPages->widget(i)->sizeHint().height());
    }
    // The first difference is the room outside the tab widget, the second its tab bar and frame.
    // With a dialog of 480, a tab widget of 430 that asks for 350 and a largest page of 300, this
    // is 50 + 50 = 100.
    aroundPage = height() - ui_->tabPages->height() + ui_->tabPages->sizeHint().height() - largest;
  }
  int wanted = aroundPage + shown->sizeHint().height();
  if (shown == motionDetectorPage_) wanted = std::max(wanted, kMotionDetectorHeight);
  const QScreen* const screen = this->screen();
  const int frame = frameGeometry().height() - height();
  // The screen limit comes after the Motion detector tab's least height and so overrides it: on
  // 600 available pixels with a frame of 30, 650 becomes 570. The dialog's own minimum height,
  // applied next, overrides both.
  if (screen != nullptr) wanted = std::min(wanted, screen->availableGeometry().height() - frame);
  resize(width(), std::max(wanted, minimumHeight()));
  if (screen == nullptr || !isVisible()) return;
  // Grown downwards, it moves up to stay on the screen.
  const QRect area = screen->availableGeometry();
  const int below = frameGeometry().bottom() - area.bottom();
  // With the bottom 60 below the area, a dialog at y 100 moves to 40. One at y 30 would go to -30
  // and stops at the top of the area, so the title bar stays in reach.
  if (below > 0) move(x(), std::max(area.top(), y() - below));
}

void DeviceSettingsDialog::OnTabChanged(int index) {
  FitToCurrentTab();
  // The fit above is wanted for each kind of device, the preview below only where there is a
  // manager and the device is not a DVR.
  if (index < 0 || settings_.common.deviceType == Settings::kDeviceDvr || previewManager_ == nullptr) return;
  QWidget* const page = ui_->tabPages->widget(index);
  VideoOutputWidget* video = nullptr;
  if (page == motionDetectorPage_) {
    video = motionDetectorPage_->GetVideoOutputWidget();
  } else if (page == ptzPage_) {
    video = ptzPage_->GetVideoOutputWidget();
  } else if (page != audioDetectorPage_) {
    previewManager_->StopPreview();
    return;
  }
  // On the Sound detector tab the preview gives sound and levels only.
  previewManager_->SetVideoOutput(video);
  // Moving between the Motion detector, PTZ and Sound detector tabs only changes the output of a
  // running preview. Coming from another tab, where it was stopped, starts it anew.
  if (!previewRunning_) RestartPreview();
}

void DeviceSettingsDialog::StartPreviewManager() {
  // Reload calls this for each record that is not a DVR, so the manager and its connections must
  // be made only once.
  if (previewManager_ != nullptr) return;
  previewManager_ = new CameraPreviewManager(nullptr, audioDetectorPage_->GetAudioOutputWidget(), this);
  connect(previewManager_, &CameraPreviewManager::Starting, this, &DeviceSettingsDialog::OnPreviewStarting);
  connect(previewManager_, &CameraPreviewManager::Started, this, &DeviceSettingsDialog::OnPreviewStarted);
  connect(previewManager_, &CameraPreviewManager::Stopping, this, &DeviceSettingsDialog::OnPreviewStopping);
  connect(previewManager_, &CameraPreviewManager::Stopped, this, &DeviceSettingsDialog::OnPreviewStopped);
  audioDetectorPage_->SetPreviewManager(previewManager_);
  motionDetectorPage_->SetPreviewManager(previewManager_);
  analyticsPage_->Analytics()->SetPreviewManager(previewManager_);
  connect(analyticsPage_->Analytics(), &AnalyticsGeneral::RequestIndividualSettings, this,
          &DeviceSettingsDialog::OnRequestIndividualSettings);
  connect(motionDetectorPage_, &MotionDetectorPage::RequestIndividualSettings, this,
          &DeviceSettingsDialog::OnRequestIndividualSettings);
  connect(this, &DeviceSettingsDialog::PreviewStateChanged, generalPage_, &GeneralPage::OnPreviewStateChanged,
          Qt::UniqueConnection);
  connect(this, &DeviceSettingsDialog::PreviewStateChanged, audioDetectorPage_,
          &AudioDetectorPage::OnPreviewStateChanged, Qt::UniqueConnection);
  connect(this, &DeviceSettingsDialog::PreviewStateChanged, motionDetectorPage_,
          &MotionDetectorPage::OnPreviewStateChanged, Qt::UniqueConnection);
  connect(this, &DeviceSettingsDialog::PreviewStateChanged, ptzPage_, &PtzPage::OnPreviewStateChanged,
          Qt::UniqueConnection);
}

void DeviceSettingsDialog::RestartPreview() {
  ApplicationSettings::IpCamera camera;
  // Gathered from the pages as they stand, so the preview uses changes the user has not accepted
  // yet.
  GetIpCamera(camera);
  previewManager_->StartPreview(camera, 1, false);
}

void DeviceSettingsDialog::OnPreviewStarting() { emit PreviewStateChanged(Settings::kPreviewStarting); }

void DeviceSettingsDialog::OnPreviewStarted(int result) {
  emit PreviewStateChanged(Settings::kPreviewStarted);
  // Any other result leaves the flag false, so the next change to a tab with a preview tries to
  // start it again. The pages are told of the start in both cases.
  if (result == 0) previewRunning_ = true;
}

// Cleared as the stop begins, not when it ends, so a change of tab in between asks for a new start
// and does not count on the old preview.
void DeviceSettingsDialog::OnPreviewStopping() { previewRunning_ = false; }

void DeviceSettingsDialog::OnPreviewStopped() {
  emit PreviewStateChanged(Settings::kPreviewStopped);
  // A negative value means that no close is waiting and the preview stopped for another reason,
  // such as a change of tab.
  if (pendingResult_ < 0) return;
  const int result = pendingResult_;
  pendingResult_ = -1;
  // The base class is called directly; this class's done would ask the preview to stop once more.
  QDialog::done(result);
}

void DeviceSettingsDialog::UpdateExcludeMotionZones() {
  if (previewManager_ != nullptr) {
    previewManager_->UpdateExcludeZones(CopyExcludeZones(*motionDetectorPage_->GetVideoOutputWidget()));
  }
}

void DeviceSettingsDialog::OnRequestIndividualSettings(QPointer<QObject> receiver, QByteArray method) {
  // A camera edited elsewhere right now gets no preview of its own.
  if (receiver.isNull() || settings_.common.locked) return;
  ApplicationSettings::IpCamera camera;
  GetIpCamera(camera);
  // The receiver is called by method name from the event loop, after this slot has returned. The
  // method must be a slot or invokable that takes the camera record, and the record's type must be
  // known to Qt's meta-type system for a queued call to copy it.
  QMetaObject::invokeMethod(receiver.data(), method.constData(), Qt::QueuedConnection,
                            Q_ARG(ApplicationSettings::IpCamera, camera));
}

void DeviceSettingsDialog::OnPreview() {
  // A DVR is previewed from its own kind of record; other devices go through the camera record.
  if (settings_.common.deviceType == Settings::kDeviceDvr) {
    ApplicationSettings::Dvr dvr;
    GetDvr(dvr);
    CameraPreviewDialog preview(dvr, appSettings_, false, this);
    preview.exec();
    return;
  }
  ApplicationSettings::IpCamera camera;
  GetIpCamera(camera);
  CameraPreviewDialog preview(camera, false, this);
  preview.exec();
}

QString DeviceSettingsDialog::MakeDefaultName(const QString& hint) const {
  const auto others = [this](const auto& records) {
    std::decay_t<decltype(records)> result;
    for (const auto& record : records) {
      // The record being edited is left out, so that its own saved name does not count as taken by
      // another device.
      if (record.id != settings_.common.id) result.push_back(record);
    }
    return result;
  };
  switch (settings_.common.deviceType) {
    case Settings::kDeviceIpCamera: return generalPage_->CameraDisplayName(hint, others(appSettings_.ipCameras));
    case Settings::kDeviceDvr: return generalPage_->DvrDisplayName(hint, others(appSettings_.dvrs));
    // Other kinds, a webcam among them, have no automatic name.
    default: return QString();
  }
}

void DeviceSettingsDialog::OnChangedDeviceName(QString hint) {
  if (nameUserSet_) return;
  settings_.common.name = MakeDefaultName(hint);
  const QSignalBlocker blocker(ui_->nameEdit);
  ui_->nameEdit->setText(settings_.common.name);
}

void DeviceSettingsDialog::EditingCameraNameFinished() {
  const QString automatic = MakeDefaultName(QString());
  const QString text = ui_->nameEdit->text();
  settings_.common.name = text;
  if (!text.isEmpty()) {
    // If the automatic name is "Camera 2", leaving that in the field keeps the name following the
    // device, while "Door" fixes it. An emptied field gets the automatic name back below.
    nameUserSet_ = text != automatic;
    return;
  }
  nameUserSet_ = false;
  OnChangedDeviceName(automatic);
}

void DeviceSettingsDialog::OnUpdateDeviceName(QString newName) {
  // The name is taken only while the field still shows the automatic one, so it never replaces a
  // name the user typed.
  if (newName.isEmpty() || ui_->nameEdit->text() != MakeDefaultName(QString())) return;
  settings_.common.name = newName;
  {
    const QSignalBlocker blocker(ui_->nameEdit);
    ui_->nameEdit->setText(newName);
  }
  // Marked like a name of the user's, or the next change on the general page would put the
  // automatic name back.
  nameUserSet_ = true;
}

void DeviceSettingsDialog::OnUseCamera() {
  // The use button belongs to no page, so no Changed signal reports the click.
  edited_ = true;
  settings_.common.use = !settings_.common.use;
  UpdateUseButton(settings_.common.use);
}

void DeviceSettingsDialog::UpdateUseButton(bool use) {
  ui_->useCameraBtn->setIcon(use ? inUseIcon_ : notInUseIcon_);
  // The icon shows the present state, the tooltip what a click would do.
  ui_->useCameraBtn->setToolTip(use ? Texts::tr("Don't use this camera") : Texts::tr("Use this camera"));
}

void DeviceSettingsDialog::OnAccepted() {
  if (settings_.common.deviceType == Settings::kDeviceWebcam) {
    accept();
    return;
  }
  // All three checks run before any result is tested, so every missing field is marked at once.
  // Joining the calls with && would stop at the first failure.
  const bool hasName = !MarkMandatoryField(ui_->nameEdit->text().isEmpty(), ui_->nameLabel);
  const bool prepared = generalPage_->PrepareAccept();
  const bool fieldsComplete = generalPage_->CheckMandatoryFields();
  if (fieldsComplete && hasName && prepared) {
    accept();
    return;
  }
  ShowGeneralTab();
  // If only PrepareAccept failed, the dialog goes to the General tab without this message.
  if (!fieldsComplete || !hasName) ShowMandatoryFieldsMessage(this);
}

void DeviceSettingsDialog::reject() {
  // A close already waiting for the preview was asked about before.
  if (pendingResult_ < 0 && edited_) {
    QMessageBox question(QMessageBox::Question, QString::fromUtf8(kProductName),
                         Texts::tr("Discard the changes you made to this device?"),
                         QMessageBox::Discard | QMessageBox::Cancel, this);
    question.setDefaultButton(QMessageBox::Cancel);
    // Cancel is the default and also what Escape gives, so the changes are lost only by an
    // explicit choice.
    if (question.exec() != QMessageBox::Discard) return;
  }
  QDialog::reject();
}

void DeviceSettingsDialog::done(int result) {
  // A close already waiting for the preview keeps its result (the window's
  // close button still works on the disabled dialog).
  if (pendingResult_ >= 0) return;
  // Runs as soon as the dialog is rejected, not when the preview has stopped; the test above keeps
  // a second close from getting here.
  if (result == QDialog::Rejected) generalPage_->ReleaseNewChannelIds();
  if (settings_.common.deviceType == Settings::kDeviceDvr || previewManager_ == nullptr) {
    QDialog::done(result);
    return;
  }
  previewManager_->StopPreview();
  setEnabled(false);
  // From here the dialog stays open but disabled, and the close depends on the manager's Stopped
  // signal, which brings this result to OnPreviewStopped. Results are never negative here, as -1
  // stands for no waiting close.
  pendingResult_ = result;
  motionDetectorPage_->GetVideoOutputWidget()->StopAudio();
}

}  // namespace trovix
