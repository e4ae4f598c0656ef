/*
 * Answers the hardware acceleration calls from a script instead of from the machine. The
 * simulation copies the script's result into a benchmark when it starts, so a later script leaves
 * running benchmarks as they are. An ungated benchmark is finished from birth; a gated one is also
 * remembered weakly and finishes when the gate opens.
 */
#include "simulated/hw_accel.h"

#include <string>
#include <utility>

#include "simulated/call_journal.h"

namespace vs_core {

SimulatedBenchmark::SimulatedBenchmark(std::shared_ptr<CallJournal> journal, CMainApp::HwAccelLimits limits,
                                       bool succeeds, bool gated)
    : journal_(std::move(journal)), limits_(std::move(limits)), succeeds_(succeeds), gated_(gated), finished_(!gated) {}

void SimulatedBenchmark::Cancel() {
  journal_->Record("CancelHwAccelBenchmark", std::string(), {}, CallJournal::kAnswerBool);
  std::lock_guard<std::mutex> lock(mutex_);
  cancelled_ = true;
}

bool SimulatedBenchmark::IsFinished() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return finished_;
}

bool SimulatedBenchmark::GetResult(CMainApp::HwAccelLimits& limits) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Cancelling wins even over a finished benchmark: the caller gets false and an emptied list,
  // never limits left over from an earlier call.
  if (!finished_ || cancelled_) {
    limits.clear();
    return false;
  }
  // The limits are handed out even when the scripted outcome is a failure, so the return value
  // alone tells success.
  limits = limits_;
  return succeeds_;
}

void SimulatedBenchmark::Finish() {
  std::lock_guard<std::mutex> lock(mutex_);
  finished_ = true;
}

HwAccelSimulation::HwAccelSimulation(std::shared_ptr<CallJournal> journal) : journal_(std::move(journal)) {
  journal_->SetStandingResult("HwAccelIsSupported", 0);
}

CMainApp::HwAccelLimits HwAccelSimulation::Limits() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return script_.limits;
}

void HwAccelSimulation::SetLimits(CMainApp::HwAccelLimits limits) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_.limits = std::move(limits);
}

void HwAccelSimulation::SetScript(CMainApp::HwAccelScript script) {
  journal_->SetStandingResult("HwAccelIsSupported", script.supported ? 1 : 0);
  std::lock_guard<std::mutex> lock(mutex_);
  script_ = std::move(script);
}

std::shared_ptr<SimulatedBenchmark> HwAccelSimulation::StartBenchmark() {
  std::lock_guard<std::mutex> lock(mutex_);
  auto benchmark = std::make_shared<SimulatedBenchmark>(journal_, script_.limits, script_.succeeds, script_.gated);
  if (script_.gated) gated_.push_back(benchmark);
  return benchmark;
}

void HwAccelSimulation::OpenGate() {
  std::vector<std::weak_ptr<SimulatedBenchmark>> gated;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taking the list out lets Finish run without this mutex held. A benchmark started after the
    // swap waits for the next opening.
    gated.swap(gated_);
  }
  for (const auto& weak : gated) {
    // A benchmark its holder has already dropped is skipped.
    if (const auto benchmark = weak.lock()) benchmark->Finish();
  }
}

}  // namespace vs_core
