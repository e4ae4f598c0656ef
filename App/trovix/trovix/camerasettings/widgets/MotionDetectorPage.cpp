/*
 * Edits a device's motion detection: the choice of detector, the sensitivity, the excluded zones
 * and the ONVIF events. Load copies the record's detector group into detector_, the slots change
 * that copy, and Save writes it back without the fields this page does not edit.
 * UpdateSwMotionDetection sets the software box from the detector kinds the device has, and
 * OnUpdateSwMotionDetection turns the box into settings and enables the controls. The preview
 * follows the edits once SetPreviewManager has been called; until then those steps are skipped.
 */
#include "camerasettings/widgets/MotionDetectorPage.h"

#include <QCoreApplication>
#include <QSignalBlocker>
#include <QSpacerItem>

#include <sstream>

#include "camerasettings/DeviceKind.h"
#include "events/widgets/OnvifCustomEventsDialog.h"
#include "platform/vscore/utils/url.h"
#include "preview/CameraPreviewManager.h"
#include "preview/widgets/VideoOutputWidget.h"
#include "ui_MotionDetectorPage.h"

namespace trovix {

namespace {

// The query item inside mdType that carries detector_.allEvents between Load and Save.
constexpr char kAllEvents[] = "all_events";

// The motion source split at its first "?": the part before, and the query's
// items. False when the query does not read (the items are then empty).
bool SplitUrlQuery(const std::string& url, std::string& base, utils::StringPairList& items) {
  // Without a "?" the whole text becomes the base and the call succeeds with no items. For
  // example, "onvif?all_events=1" gives the base "onvif" and one item.
  const std::size_t mark = url.find('?');
  base = url.substr(0, mark);
  items.Clear();
  return mark == std::string::npos || utils::ParseQuery(url.substr(mark + 1), &items);
}

// Texts set here are translated in the context of the class's plain name, as
// the form's are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(MotionDetectorPage)
};

}  // namespace

MotionDetectorPage::MotionDetectorPage(QWidget* parent)
    : RecordPage(parent), ui_(std::make_unique<Ui::MotionDetectorPage>()) {
  // Registering the types under these names lets Qt pass them in queued calls and in calls by
  // method name. The static array makes this happen once, not for each page.
  static const int kMetaTypeIds[] = {qRegisterMetaType<ApplicationSettings::IpCamera>("ApplicationSettings::IpCamera"),
                                     qRegisterMetaType<QPointer<QObject>>("QPointer<QObject>")};
  (void)kMetaTypeIds;
  ui_->setupUi(this);
  ui_->useMdChB->hide();
  ui_->useSwMdChB->hide();
  ui_->pbCustomEvents->hide();
  ui_->lineMd2->hide();
  // stateChanged also fires when code sets the box, so the settings follow every change. The
  // preview restart hangs on clicked, which only a user's click emits.
  connect(ui_->useSwMdChB, &QCheckBox::stateChanged, this, &MotionDetectorPage::OnUpdateSwMotionDetection);
  connect(ui_->useSwMdChB, &QCheckBox::clicked, this, &MotionDetectorPage::NeedRestartPrevew);
  connect(ui_->removeAllAreasBtn, &QPushButton::clicked, this, &MotionDetectorPage::ClearExcludeZones);
  connect(ui_->mdSensSlider, &QSlider::valueChanged, this, &MotionDetectorPage::UpdateSensitivityLabeles);
  connect(ui_->mdHintLabel, &QLabel::linkActivated, this, &MotionDetectorPage::LinkActivated);
  connect(ui_->mdSensSlider, &QSlider::valueChanged, this, &MotionDetectorPage::UpdateMdSensitivity);
  connect(ui_->pbCustomEvents, &QPushButton::clicked, this, &MotionDetectorPage::OpenCustomEventsDialog);
  UpdateSensitivityLabeles();
  connect(ui_->videoOutputWidget, &VideoOutputWidgetWithExcludeZones::ZoneCountChanged, this,
          &SettingsPageBase::Changed);
  ReportUserEdits();
}

MotionDetectorPage::~MotionDetectorPage() = default;

void MotionDetectorPage::Load(const Settings& settings) {
  detector_ = settings.detector;
  const bool isDvr = IsDvr(settings);
  isDvr_ = isDvr;
  isDvrChannel_ = IsDvrChannel(settings);

  std::string base;
  utils::StringPairList items;
  SplitUrlQuery(detector_.mdType, base, items);
  std::string allEvents;
  if (items.Value(kAllEvents, &allEvents)) {
    // Read as a number: "1" and "0" decide, anything else leaves the flag.
    std::istringstream in(allEvents);
    int value = -1;
    if (in >> value && (value == 0 || value == 1)) detector_.allEvents = value == 1;
  }

  QWidget* const detailed[] = {ui_->removeAllAreasLabel, ui_->removeAllAreasBtn, ui_->mdHintLabel,
                               ui_->mdHintLine,          ui_->lineMd3,           ui_->mdSensLowLabel,
                               ui_->mdSensMediumLabel,   ui_->mdSensHighLabel,   ui_->mdSensLabel,
                               ui_->mdSensSlider,        ui_->videoOutputWidget};
  for (QWidget* widget : detailed) widget->setVisible(!isDvr);
  if (isDvr) {
    // Load can run many times on one page, so the flag keeps the spacers from piling up.
    if (!dvrSpacerAdded_) {
      ui_->verticalLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
      dvrSpacerAdded_ = true;
    }
  } else {
    ui_->videoOutputWidget->SetZones(detector_.mdExcludedZoneList);
    ui_->mdSensSlider->setValue(detector_.mdSensitivity);
  }

  {
    // A box left partial by an earlier load starts from its plain state.
    const QSignalBlocker blocker(ui_->useSwMdChB);
    // With tristate off, checkState() cannot be partial, so UpdateSwMotionDetection below is free
    // to set the box.
    ui_->useSwMdChB->setTristate(false);
  }
  ui_->useSwMdChB->setChecked(detector_.useSoftwareDetector);
  UpdateSwMotionDetection(hasMd_, hasExMd_, detector_.mdType);
  if (detector_.motionPartial) {
    const QSignalBlocker blocker(ui_->useSwMdChB);
    // This comes last because a partial box makes the two update methods leave the box and the
    // stored choice alone. Blocking the signals keeps the loading itself from counting as a
    // change.
    ui_->useSwMdChB->setCheckState(Qt::PartiallyChecked);
  }
}

void MotionDetectorPage::Save(Settings& settings) const {
  Settings::Detector detector = detector_;
  // For a DVR, Load puts no zones into the video widget, so the loaded list is kept instead of
  // being replaced by whatever the widget holds.
  if (!isDvr_) detector.mdExcludedZoneList = CopyExcludeZones(*ui_->videoOutputWidget);
  detector.motionPartial = IsPartial();

  std::string base;
  utils::StringPairList items;
  // A query that does not read is kept as it stands rather than lost.
  if (SplitUrlQuery(detector.mdType, base, items)) {
    // The old item goes first so that it occurs at most once. With the flag set,
    // "onvif?all_events=0" becomes "onvif?all_events=1"; with it clear, only "onvif" remains,
    // without a "?".
    items.RemoveAll(kAllEvents);
    if (detector.allEvents) items.AddValue(kAllEvents, "1");
    detector.mdType = items.Empty() ? base : base + "?" + utils::BuildQueryString(items);
  }
  // These fields come from the record being saved to, not from the copy made in Load, so values
  // written there since then are not overwritten with older ones.
  const Settings::Detector& kept = settings.detector;
  detector.recordType = kept.recordType;
  detector.schedule = kept.schedule;
  detector.useSoundDetector = kept.useSoundDetector;
  detector.soundDetectorThreshold = kept.soundDetectorThreshold;
  detector.soundPartial = kept.soundPartial;
  detector.eventUrl = kept.eventUrl;
  settings.detector = detector;
}

// The manager is the context of the connection, so Qt drops the connection when the manager is
// destroyed.
void MotionDetectorPage::SetPreviewManager(CameraPreviewManager* manager) {
  previewManager_ = manager;
  connect(ui_->videoOutputWidget, &VideoOutputWidgetWithExcludeZones::ZoneCountChanged, manager,
          [this, manager] { manager->UpdateExcludeZones(CopyExcludeZones(*ui_->videoOutputWidget)); });
}

VideoOutputWidgetWithExcludeZones* MotionDetectorPage::GetVideoOutputWidget() const { return ui_->videoOutputWidget; }

// OpenCustomEventsDialog names this slot as text, so a rename here has to be made there too.
void MotionDetectorPage::OnRunPreview(ApplicationSettings::IpCamera device) {
  if (previewManager_ != nullptr) previewManager_->StartPreview(device, 1, false);
}

void MotionDetectorPage::SetHintLabel(QString labelTxt) { ui_->mdHintLabel->setText(labelTxt); }

void MotionDetectorPage::OnPreviewStateChanged(Settings::PreviewState state) {
  if (!isDvr_) ui_->useSwMdChB->setEnabled(state != Settings::kPreviewStarting);
}

bool MotionDetectorPage::IsPartial() const { return ui_->useSwMdChB->checkState() == Qt::PartiallyChecked; }

// With no detector in the device the box is checked. With hasMd it is checked if software
// detection was chosen; failing that, with hasExMd, it is the opposite of useCameraDetector. With
// hasMd alone and software detection off, it is unchecked.
void MotionDetectorPage::UpdateSwMotionDetection(bool hasMd, bool hasExMd, std::string mdUrl) {
  const bool any = hasMd || hasExMd;
  bool checked = false;
  if (!any || (hasMd && detector_.useSoftwareDetector)) {
    checked = true;
  } else if (hasExMd) {
    checked = !detector_.useCameraDetector;
  }
  // The channels' differing choice stays until the user clicks the box.
  if (!IsPartial()) ui_->useSwMdChB->setChecked(checked);
  ui_->useSwMdChB->setVisible(any);
  const bool onvif = QString::fromStdString(mdUrl).startsWith(QLatin1String("onvif"));
  ui_->pbCustomEvents->setVisible(!isDvr_ && !isDvrChannel_ && any && onvif);
  ui_->lineMd2->setVisible(any);
  hasMd_ = hasMd;
  hasExMd_ = hasExMd;
  detector_.mdType = mdUrl;
  // Called directly because setChecked emits nothing when the box does not change, and a run it
  // did cause still saw the previous hasMd_ and hasExMd_.
  OnUpdateSwMotionDetection();
}

// A partial box changes no setting, so channels that differ keep their own choice. Otherwise the
// box decides, with useCameraDetector as its opposite where hasExMd_ is set; with no detector in
// the device, software detection is stored as on.
void MotionDetectorPage::OnUpdateSwMotionDetection() {
  if (!IsPartial()) {
    // Once a click has left the partial state, later clicks switch only between on and off.
    if (ui_->useSwMdChB->isTristate()) ui_->useSwMdChB->setTristate(false);
    const bool checked = ui_->useSwMdChB->isChecked();
    if (hasMd_ || hasExMd_) {
      detector_.useSoftwareDetector = checked;
      if (hasExMd_) detector_.useCameraDetector = !checked;
    } else {
      detector_.useSoftwareDetector = true;
    }
  }
  // A partial box counts as checked for isChecked(), so the sensitivity and zone controls stay
  // usable. The custom events button works the other way round and is enabled when software
  // detection is off.
  const bool on = ui_->useMdChB->isChecked() && ui_->useSwMdChB->isChecked();
  QWidget* const detailed[] = {ui_->mdSensLabel,         ui_->mdSensSlider,      ui_->mdSensLowLabel,
                               ui_->mdSensMediumLabel,   ui_->mdSensHighLabel,   ui_->lineMd3,
                               ui_->removeAllAreasLabel, ui_->videoOutputWidget, ui_->removeAllAreasBtn};
  for (QWidget* widget : detailed) widget->setEnabled(on);
  ui_->pbCustomEvents->setEnabled(!on);
  UpdateSensitivityLabeles();
}

void MotionDetectorPage::OnConnectParamsChanged(utils::StringPairList onvifParams) { onvifParams_ = onvifParams; }

// A cancelled dialog changes nothing. After acceptance the new events are stored before the
// signals go out, so a receiver that saves the page gets them.
void MotionDetectorPage::OpenCustomEventsDialog() {
  OnvifCustomEventsDialog dialog(detector_.onvif, onvifParams_, isDvr_, detector_.allEvents, this);
  if (dialog.exec() != QDialog::Accepted) return;
  detector_.onvif = dialog.GetEvents();
  detector_.allEvents = dialog.GetCaptureAllEvents();
  emit Changed();
  emit RequestIndividualSettings(QPointer<QObject>(this), QByteArrayLiteral("OnRunPreview"));
}

// Values up to 33 are low, 34 to 66 medium and 67 upwards high; only that label is coloured. The
// colour depends on whether the slider is enabled, so this must also run after enabling or
// disabling it. Each run sends the value to the preview as well.
void MotionDetectorPage::UpdateSensitivityLabeles() {
  const QString texts[] = {Texts::tr("Low", "sensitivity"), Texts::tr("Medium", "sensitivity"),
                           Texts::tr("High", "sensitivity")};
  QLabel* const labels[] = {ui_->mdSensLowLabel, ui_->mdSensMediumLabel, ui_->mdSensHighLabel};
  const QString color = ui_->mdSensSlider->isEnabled() ? QStringLiteral("#0020C2") : QStringLiteral("#728FCE");
  const int value = ui_->mdSensSlider->value();
  const int band = value <= 33 ? 0 : (value > 66 ? 2 : 1);
  for (int i = 0; i < 3; ++i) {
    labels[i]->setText(i == band ? QStringLiteral("<span style=\"color: %1;\">%2</u>").arg(color, texts[i]) : texts[i]);
  }
  if (previewManager_ != nullptr) previewManager_->UpdateSensitivity(value);
}

void MotionDetectorPage::ClearExcludeZones() { ui_->videoOutputWidget->ClearZones(); }

void MotionDetectorPage::UpdateMdSensitivity(int value) { detector_.mdSensitivity = value; }

}  // namespace trovix
