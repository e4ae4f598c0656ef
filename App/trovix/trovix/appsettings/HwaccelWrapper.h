// Runs the media core's GPU transcoding benchmark for the settings dialog:
// asks whether hardware acceleration is supported, starts the benchmark in
// the core, polls it every 100 ms on the GUI thread and reports to its
// callback. A new run asked for while one is active starts once the active
// one, told to cancel, has ended.
//
// The core asked is the process-wide one where a preview runs one; else the
// wrapper makes a streams-only core of its own (as a preview session does)
// for the question or the benchmark and releases it once answered, so the
// process never holds two and the test needs no preview open.
#pragma once

#include <QBasicTimer>
#include <QObject>

#include <memory>

#include "appsettings/HwaccelWrapperCallback.h"

namespace trovix {

class HwaccelWrapper final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(HwaccelWrapper)

 public:
  // The callback must outlive the wrapper.
  HwaccelWrapper(HwaccelWrapperCallback* callback, QObject* parent);
  // Stops polling and lets go of an active benchmark without cancelling it,
  // and of a core of its own.
  ~HwaccelWrapper() override;

  static constexpr int kPollIntervalMs = 100;

 public slots:
  // Answers synchronously through the callback.
  void GetHwaccelAvailability();
  void RunHwaccelBenchmark();
  // False when no benchmark is active; otherwise tells it to cancel (its end
  // still comes through the poll, without an error shown) and returns true.
  bool StopAsyncHwaccelBenchmark();
  void BenchmarkFinished();

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  class Private;

  HwaccelWrapperCallback* callback_;
  std::unique_ptr<Private> d_;
  QBasicTimer pollTimer_;
  bool showError_ = true;
  bool restartPending_ = false;
};

}  // namespace trovix
