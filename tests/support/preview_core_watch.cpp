/*
 * Installs an application factory in the live preview that builds each application, prepares its
 * core with what the test has scripted, attaches the journal and notes the core before handing the
 * application over. The setters and counters work on one State shared with that factory and
 * guarded by its mutex, so a setting reaches only cores made after it. The destructor restores the
 * factory that was there before.
 */
#include "preview_core_watch.h"

#include <optional>

#include "video_server_lite/application.h"

namespace test_support {

struct PreviewCoreWatch::State {
  mutable std::mutex mutex;
  // Weak pointers, so that watching a core does not keep it alive. Entries are never removed: the
  // size is the number of cores made, and the expired ones are those gone.
  std::vector<std::weak_ptr<CMainApp>> cores;
  std::vector<int> aliveAtMaking;
  std::map<std::string, std::vector<bool>> scripts;
  bool refuseStreams = false;
  std::chrono::milliseconds ptzStopDelay{0};  // 0: the core's own
  std::optional<CMainApp::HwAccelScript> hwAccel;

  // The caller must hold the mutex.
  int AliveLocked() const {
    int alive = 0;
    for (const auto& core : cores) alive += core.expired() ? 0 : 1;
    return alive;
  }
};

PreviewCoreWatch::PreviewCoreWatch() : state_(std::make_shared<State>()) {
  const std::shared_ptr<State> state = state_;
  CoreJournal* journal = &journal_;
  previous_ = trovix::VideoServerSessionPreview::SetApplicationFactory([state, journal] {
    std::lock_guard<std::mutex> lock(state->mutex);
    // Counted before the new core is added, so it is left out: the first core records 0, and a
    // second one made while the first still exists records 1.
    const int alive = state->AliveLocked();
    auto application = std::make_unique<video_server_lite::Application>();
    const std::shared_ptr<CMainApp>& core = application->GetCore();
    // The scripted results are moved into this core and then cleared, so the next core starts
    // without them. The settings below stay in the state and apply to later cores too.
    for (auto& script : state->scripts) core->ScriptResults(script.first, std::move(script.second));
    state->scripts.clear();
    if (state->refuseStreams) core->SetStandingResult("StartOnlyStreams", 0);
    if (state->ptzStopDelay.count() > 0) core->SetPtzStopDelay(state->ptzStopDelay);
    if (state->hwAccel) core->ScriptHwAccelBenchmark(*state->hwAccel);
    journal->Attach(core);
    state->cores.push_back(core);
    state->aliveAtMaking.push_back(alive);
    return application;
  });
}

PreviewCoreWatch::~PreviewCoreWatch() {
  trovix::VideoServerSessionPreview::SetApplicationFactory(std::move(previous_));
}

void PreviewCoreWatch::ScriptResults(const std::string& operation, std::vector<bool> results) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->scripts[operation] = std::move(results);
}

void PreviewCoreWatch::RefuseStreams() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->refuseStreams = true;
}

void PreviewCoreWatch::SetPtzStopDelay(std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->ptzStopDelay = delay;
}

void PreviewCoreWatch::ScriptHwAccel(CMainApp::HwAccelScript script) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->hwAccel = std::move(script);
}

int PreviewCoreWatch::Made() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return static_cast<int>(state_->cores.size());
}

int PreviewCoreWatch::Alive() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->AliveLocked();
}

std::vector<int> PreviewCoreWatch::AliveAtMaking() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->aliveAtMaking;
}

}  // namespace test_support
