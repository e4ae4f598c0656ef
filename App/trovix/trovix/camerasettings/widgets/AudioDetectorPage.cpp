/*
 * Edits the sound detector's switch and threshold and passes threshold changes on while the user
 * drags. A change of the box enables or disables the controls below it and then redraws the band
 * labels; a change of the slider redraws them too, and sends the value to the meter and to the
 * preview manager if there is one. Load sets the widgets and then runs the same two updates, so
 * that a loaded record and a user's change end in the same state.
 */
#include "camerasettings/widgets/AudioDetectorPage.h"

#include <QCoreApplication>

#include "camerasettings/DeviceKind.h"
#include "preview/CameraPreviewManager.h"
#include "preview/widgets/AudioOutputWidget.h"
#include "ui_AudioDetectorPage.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the class's plain name, as
// the form's are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(AudioDetectorPage)
};

}  // namespace

namespace {

constexpr unsigned kMeterBars = 40;

}  // namespace

AudioDetectorPage::AudioDetectorPage(QWidget* parent)
    : RecordPage(parent), ui_(std::make_unique<Ui::AudioDetectorPage>()) {
  ui_->setupUi(this);
  // The meter needs its bar count at construction, which a form cannot give:
  // it takes the place the form keeps for it.
  meter_ = new AudioOutputWidget(this, kMeterBars);
  meter_->setObjectName(ui_->audioOutputWidget->objectName());
  meter_->setSizePolicy(ui_->audioOutputWidget->sizePolicy());
  // replaceWidget hands back the old layout item, which the caller must delete. It does not delete
  // the replaced widget, so that goes separately, and the form's pointer is then turned to the
  // meter so that it does not dangle.
  delete ui_->verticalLayout->replaceWidget(ui_->audioOutputWidget, meter_);
  delete ui_->audioOutputWidget;
  ui_->audioOutputWidget = meter_;
  // The slider is not connected yet, so the meter is given the form's starting value here.
  meter_->SetThreshold(ui_->adThresholdSlider->value());
  connect(ui_->useAdChB, &QCheckBox::stateChanged, this, &AudioDetectorPage::UpdateUseAudioDetection);
  connect(ui_->adThresholdSlider, &QSlider::valueChanged, this, &AudioDetectorPage::UpdateActiavtionThresholdLabeles);
  connect(ui_->adHintLabel, &QLabel::linkActivated, this, &AudioDetectorPage::LinkActivated);
  ReportUserEdits();
}

AudioDetectorPage::~AudioDetectorPage() = default;

void AudioDetectorPage::UpdateActiavtionThresholdLabeles() {
  const QString texts[] = {Texts::tr("Low", "threshold"), Texts::tr("Medium", "threshold"),
                           Texts::tr("High", "threshold")};
  QLabel* labels[] = {ui_->adThresholdLowLabel, ui_->adThresholdMediumLabel, ui_->adThresholdHighLabel};
  // The colour depends on the slider being enabled, so this has to run after
  // UpdateUseAudioDetection has set that.
  const QString color = ui_->adThresholdSlider->isEnabled() ? QStringLiteral("#0020C2") : QStringLiteral("#728FCE");
  const int value = ui_->adThresholdSlider->value();
  // Up to 33 is low, 34 to 66 medium, from 67 high: 33 gives 0, 34 and 66 give 1, 67 gives 2.
  const int marked = value < 34 ? 0 : (value > 66 ? 2 : 1);
  for (int i = 0; i < 3; ++i) {
    labels[i]->setText(i == marked ? QStringLiteral("<span style=\"color: %1;\">%2</u>").arg(color, texts[i])
                                   : texts[i]);
  }
  if (previewManager_ != nullptr) previewManager_->UpdateAudioSensitivity(value);
  meter_->SetThreshold(value);
  meter_->update();
}

void AudioDetectorPage::UpdateUseAudioDetection() {
  // The third state only tells that channels differ. Once the box changes, it goes back to two
  // states, so the user cannot click into the third again.
  if (ui_->useAdChB->isTristate()) ui_->useAdChB->setTristate(false);
  const bool on = ui_->useAdChB->isChecked();
  for (QWidget* widget :
       std::initializer_list<QWidget*>{ui_->adThresholdLabel, ui_->adThresholdSlider, ui_->adThresholdLowLabel,
                                       ui_->adThresholdMediumLabel, ui_->adThresholdHighLabel, meter_}) {
    widget->setEnabled(on);
  }
  UpdateActiavtionThresholdLabeles();
}

void AudioDetectorPage::OnAudioDeviceChanged(int idx, int count) {
  (void)idx;
  // A list of one entry leaves the box disabled; two or more enable it.
  ui_->useAdChB->setEnabled(count > 1);
}

void AudioDetectorPage::OnPreviewStateChanged(Settings::PreviewState state) {
  if (state == Settings::kPreviewStarting) meter_->Reset();
}

void AudioDetectorPage::SetPreviewManager(CameraPreviewManager* previewManager) { previewManager_ = previewManager; }

AudioOutputWidget* AudioDetectorPage::GetAudioOutputWidget() const { return meter_; }

void AudioDetectorPage::SetHintLabel(QString labelTxt) { ui_->adHintLabel->setText(labelTxt); }

void AudioDetectorPage::Load(const Settings& settings) {
  const Settings::Detector& values = settings.detector;
  const bool dvr = IsDvr(settings);
  ui_->adThresholdSlider->setValue(values.soundDetectorThreshold);
  ui_->useAdChB->setChecked(values.useSoundDetector);
  // Done once, as each further load of a DVR would add another spacer.
  if (dvr && !dvrLayout_) {
    dvrLayout_ = true;
    for (QWidget* widget : std::initializer_list<QWidget*>{
             ui_->adHintLabel, ui_->adThresholdLabel, ui_->adThresholdSlider, ui_->adThresholdLowLabel,
             ui_->adThresholdMediumLabel, ui_->adThresholdHighLabel, meter_}) {
      widget->hide();
    }
    ui_->verticalLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
  }
  // Setting a value the widget already has emits no signal, so the updates are run here in any
  // case.
  UpdateUseAudioDetection();
  UpdateActiavtionThresholdLabeles();
  if (values.soundPartial) {
    // Without the blocker the change would reach UpdateUseAudioDetection, which would take the
    // third state away again.
    const QSignalBlocker blocker(ui_->useAdChB);
    ui_->useAdChB->setCheckState(Qt::PartiallyChecked);
  }
}

void AudioDetectorPage::Save(Settings& settings) const {
  Settings::Detector& values = settings.detector;
  values.soundDetectorThreshold = ui_->adThresholdSlider->value();
  // The third state counts as in use, and soundPartial tells it from a plain tick: it saves true
  // and true, a tick true and false.
  values.useSoundDetector = ui_->useAdChB->checkState() != Qt::Unchecked;
  values.soundPartial = ui_->useAdChB->checkState() == Qt::PartiallyChecked;
}

}  // namespace trovix
