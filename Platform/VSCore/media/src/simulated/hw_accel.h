// The simulated core's hardware acceleration: it finds none, unless a test
// scripted what the benchmarks measure and whether the machine supports any
// (CMainApp::ScriptHwAccelBenchmark). An asynchronous benchmark ends at once
// or, when the script gates it, once the gate is opened.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/vscore/media/main_app.h"

namespace vs_core {

class CallJournal;

// One asynchronous benchmark (what a CMainApp::HwAccelBenchmark holds). Any
// thread.
class SimulatedBenchmark {
 public:
  SimulatedBenchmark(std::shared_ptr<CallJournal> journal, CMainApp::HwAccelLimits limits, bool succeeds, bool gated);

  const CMainApp::HwAccelLimits& Limits() const { return limits_; }
  bool Gated() const { return gated_; }
  // Journaled as "CancelHwAccelBenchmark".
  void Cancel();
  bool IsFinished() const;
  bool GetResult(CMainApp::HwAccelLimits& limits) const;
  void Finish();

 private:
  const std::shared_ptr<CallJournal> journal_;
  const CMainApp::HwAccelLimits limits_;
  const bool succeeds_;
  const bool gated_;
  mutable std::mutex mutex_;
  bool finished_ = false;   // guarded by mutex_
  bool cancelled_ = false;  // guarded by mutex_
};

class HwAccelSimulation {
 public:
  // Sets the journal's standing answer of "HwAccelIsSupported" to no.
  explicit HwAccelSimulation(std::shared_ptr<CallJournal> journal);

  // What a benchmark measures.
  CMainApp::HwAccelLimits Limits() const;
  void SetLimits(CMainApp::HwAccelLimits limits);
  // Also the journal's standing answer of "HwAccelIsSupported".
  void SetScript(CMainApp::HwAccelScript script);
  std::shared_ptr<SimulatedBenchmark> StartBenchmark();
  // Ends every gated benchmark started so far.
  void OpenGate();

 private:
  const std::shared_ptr<CallJournal> journal_;
  mutable std::mutex mutex_;
  CMainApp::HwAccelScript script_;                        // guarded by mutex_
  std::vector<std::weak_ptr<SimulatedBenchmark>> gated_;  // guarded by mutex_
};

}  // namespace vs_core
