/*
 * Shows the state of hardware acceleration and keeps its configuration as a JSON object. The
 * wrapper reports back through the On... callbacks, which store the result and move the widget on
 * through ChangeState, the one place that sets state_. A configuration comes either from
 * LoadSettings or from a benchmark started by the user, and GetSettings hands it out again.
 */
#include "appsettings/widgets/HwaccelWidget.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QMovie>

#include "appsettings/HwaccelWrapper.h"
#include "common/ProductInfo.h"
#include "ui_HwaccelWidget.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the class's plain name, as
// the form's are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(HwaccelWidget)
};

// "useHwAccel" of a stored object: missing counts as on, null (or a value
// that is no flag) as off.
bool UseHwAccel(const Json::Value& hwaccel) {
  // Callers must pass an object, as isMember does not take other kinds of value; LoadSettings
  // tests with IsConfiguration first.
  if (!hwaccel.isMember("useHwAccel")) return true;
  const Json::Value& use = hwaccel["useHwAccel"];
  // The first test guards the second: asBool throws for a string, which therefore counts as off. A
  // number works as a flag, 0 for off and 1 for on.
  return use.isConvertibleTo(Json::booleanValue) && use.asBool();
}

// Only an object with members is a configuration.
bool IsConfiguration(const Json::Value& hwaccel) { return hwaccel.isObject() && !hwaccel.empty(); }

}  // namespace

class HwaccelWidget::Private {
 public:
  explicit Private(HwaccelWrapperCallback* callback)
      : movie(QStringLiteral(":/trovix/app_resources/animated_progress.gif")), wrapper(callback, nullptr) {}

  QMovie movie;
  HwaccelWrapper wrapper;
  Json::Value stored;
  bool coreUnknown = false;  // no media core to ask: the stored object is kept as loaded
};

HwaccelWidget::HwaccelWidget(QWidget* parent)
    : QWidget(parent),
      ui_(std::make_unique<Ui::HwaccelWidget>()),
      d_(std::make_unique<Private>(static_cast<HwaccelWrapperCallback*>(this))) {
  ui_->setupUi(this);
  // Forced, because the early return would skip setting up the widgets if state_ already held this
  // value. It comes before the availability request so that it cannot overwrite the answer.
  ChangeState(kNotSupported, true);
  d_->wrapper.GetHwaccelAvailability();
  // QGroupBox sends clicked for the user's action only, so the setChecked calls in this class do
  // not start a benchmark.
  connect(ui_->groupBox, &QGroupBox::clicked, this, QOverload<bool>::of(&HwaccelWidget::HwaccelOn));
  connect(ui_->buttonUpdateConfiguration, &QPushButton::clicked, this, &HwaccelWidget::UpdateHwaccel);
  connect(&d_->movie, &QMovie::frameChanged, this, &HwaccelWidget::OnUpdateButtonIcon);
}

HwaccelWidget::~HwaccelWidget() {
  // The widget must not be destroyed while a benchmark runs; the assertion checks this in debug
  // builds only.
  Q_ASSERT(state_ != kConfigurationRunning);
  // Cuts the animation off so that no late frame reaches OnUpdateButtonIcon while the members are
  // being destroyed.
  disconnect(&d_->movie, nullptr, this, nullptr);
}

void HwaccelWidget::ChangeState(State state, bool force) {
  if (!force && state == state_) return;
  // The new state is stored before the signal, so a listener can already call GetSettings. The
  // child widgets change only afterwards and still show the old state at that point.
  state_ = state;
  emit StateChanged(state);
  d_->movie.stop();
  // Enabled is the starting point for each state; the cases below that need the box locked disable
  // it again.
  ui_->groupBox->setEnabled(true);
  // The range test relies on kNotSupported being the lowest and kConfigured the highest of the
  // states shown here.
  if (state < kNotSupported || state > kConfigured) return;
  ui_->buttonUpdateConfiguration->setVisible(state == kConfigurationRunning || state == kConfigured);
  ui_->labelNotSupported->setVisible(state == kNotSupported);
  ui_->labelNotConfigured->setVisible(state == kNotConfigured);
  ui_->labelConfigured->setVisible(state == kConfigured);
  ui_->labelConfiguredIcon->setVisible(state == kConfigured);
  switch (state) {
    case kNotSupported:
      ui_->groupBox->setChecked(false);
      ui_->groupBox->setEnabled(false);
      break;
    case kNotConfigured: ui_->groupBox->setChecked(false); break;
    case kConfigurationRunning:
      ui_->groupBox->setEnabled(false);
      ui_->buttonUpdateConfiguration->setText(Texts::tr("Testing hardware capabilities..."));
      ui_->buttonUpdateConfiguration->setIcon(QIcon(d_->movie.currentPixmap()));
      ui_->buttonUpdateConfiguration->setEnabled(false);
      d_->movie.start();
      break;
    case kConfigured:
      ui_->buttonUpdateConfiguration->setText(Texts::tr("Update configuration"));
      ui_->buttonUpdateConfiguration->setIcon(QIcon(QStringLiteral(":/trovix/app_resources/update_configuration.png")));
      ui_->buttonUpdateConfiguration->setEnabled(ui_->groupBox->isChecked());
      break;
  }
}

void HwaccelWidget::ChangeState(State state) { ChangeState(state, false); }

void HwaccelWidget::LoadSettings(const Json::Value& hwaccel) {
  // Kept even when acceleration is not supported, because OnHwaccelSupported may arrive later and
  // chooses its state by this object.
  d_->stored = hwaccel;
  if (state_ == kNotSupported) return;
  if (!IsConfiguration(hwaccel)) {
    ChangeState(kNotConfigured);
    return;
  }
  ChangeState(kConfigured);
  // ChangeState leaves the tick alone for this state and returns at once if the widget was already
  // configured, so the tick and the button are both set here.
  ui_->groupBox->setChecked(UseHwAccel(hwaccel));
  ui_->buttonUpdateConfiguration->setEnabled(ui_->groupBox->isChecked());
}

Json::Value HwaccelWidget::GetSettings() const {
  // Without this, saving while no core answers would replace the loaded configuration with null,
  // as happens in the other states that are not kConfigured.
  if (d_->coreUnknown) return d_->stored;
  return state_ == kConfigured ? d_->stored : Json::Value();
}

bool HwaccelWidget::StopBenchmark() { return d_->wrapper.StopAsyncHwaccelBenchmark(); }

void HwaccelWidget::HwaccelOn(bool flag) {
  // Ticking the box without a configuration starts a benchmark. With one, only the flag in the
  // stored object changes and the measured values stay, so switching off and on again needs no new
  // run.
  if (state_ == kNotConfigured) {
    if (flag) UpdateHwaccel();
  } else if (state_ == kConfigured) {
    d_->stored["useHwAccel"] = flag;
    ui_->buttonUpdateConfiguration->setEnabled(flag);
  }
}

void HwaccelWidget::HwaccelOn() { HwaccelOn(true); }

void HwaccelWidget::UpdateHwaccel() {
  // The state changes before the run starts; the other way round, a result delivered during the
  // call would be overwritten by the running state.
  ChangeState(kConfigurationRunning);
  d_->wrapper.RunHwaccelBenchmark();
}

void HwaccelWidget::OnUpdateButtonIcon(int /*frameNumber*/) {
  ui_->buttonUpdateConfiguration->setIcon(QIcon(d_->movie.currentPixmap()));
}

void HwaccelWidget::OnBenchmarkSucceeded(const Json::Value& hwaccel) {
  d_->stored = hwaccel;
  ChangeState(kConfigured);
}

void HwaccelWidget::OnBenchmarkFailed(bool showError) {
  // An earlier configuration is dropped too, so after a failed update GetSettings gives null.
  d_->stored = Json::Value();
  ChangeState(kNotConfigured);
  if (showError) {
    QMessageBox::critical(this, QString::fromUtf8(kProductName),
                          Texts::tr("An error occurred while configuring GPU transcoding."), QMessageBox::Ok);
  }
}

void HwaccelWidget::OnHwaccelSupported() { ChangeState(IsConfiguration(d_->stored) ? kConfigured : kNotConfigured); }

void HwaccelWidget::OnHwaccelNotSupported() { ChangeState(kNotSupported); }

void HwaccelWidget::OnHwaccelUnknown() {
  // Set before ChangeState, so a listener to StateChanged that calls GetSettings already receives
  // the loaded object. Nothing here clears it again.
  d_->coreUnknown = true;
  ChangeState(kNotSupported);
}

}  // namespace trovix
