// The GPU transcoding test of the settings dialog: a group box "Use the GPU
// for video transcoding" with a status line and a button. Switching GPU
// transcoding on for the first time, or "Update configuration", runs the
// media core's benchmark; its result is the hardware-acceleration object the
// widget holds. The widget must not go while a test runs: its owner stops
// the test and waits for the state to change.
#pragma once

#include <QWidget>

#include <json/value.h>

#include <memory>

#include "appsettings/HwaccelWrapperCallback.h"

namespace Ui {
class HwaccelWidget;
}

namespace trovix {

class HwaccelWrapper;

class HwaccelWidget final : public QWidget, private HwaccelWrapperCallback {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(HwaccelWidget)

 public:
  enum State { kNotSupported = 0, kNotConfigured = 1, kConfigurationRunning = 2, kConfigured = 3 };
  Q_ENUM(State)

  explicit HwaccelWidget(QWidget* parent);
  ~HwaccelWidget() override;

  State GetState() const { return state_; }
  void LoadSettings(const Json::Value& hwaccel);
  // The object while configured; else null. Where no media core could be
  // asked, the object loaded comes back as it was.
  Json::Value GetSettings() const;
  // Tells a running test to stop; true when one was running.
  bool StopBenchmark();

 signals:
  void StateChanged(trovix::HwaccelWidget::State state);

 public slots:
  void ChangeState(trovix::HwaccelWidget::State state, bool force);
  void ChangeState(trovix::HwaccelWidget::State state);
  // The user clicked the group box.
  void HwaccelOn(bool flag);
  void HwaccelOn();
  void UpdateHwaccel();
  void OnUpdateButtonIcon(int frameNumber);

 private:
  void OnBenchmarkSucceeded(const Json::Value& hwaccel) override;
  void OnBenchmarkFailed(bool showError) override;
  void OnHwaccelSupported() override;
  void OnHwaccelNotSupported() override;
  void OnHwaccelUnknown() override;

  class Private;

  std::unique_ptr<Ui::HwaccelWidget> ui_;
  std::unique_ptr<Private> d_;
  State state_ = kNotSupported;
};

}  // namespace trovix
