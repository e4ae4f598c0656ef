// Watches the media cores the live preview makes while it lives (and those
// made the same way for the GPU test): each core of a preview session is
// journaled as it is made (see CoreJournal), gets the answers scripted here,
// and is counted while it exists.
//
//   test_support::PreviewCoreWatch cores;
//   cores.ScriptResults("InitOnlyStreams", {false});   // the next core refuses
//   ... start a preview ...
//   EXPECT_EQ(cores.Journal().LinesStartingWith("core InitOnlyStreams").size(), 1u);
//   EXPECT_EQ(cores.Alive(), 0);
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core_journal.h"
#include "preview/VideoServerSessionPreview.h"

namespace test_support {

class PreviewCoreWatch {
 public:
  PreviewCoreWatch();
  // Puts the previous application factory back.
  ~PreviewCoreWatch();
  PreviewCoreWatch(const PreviewCoreWatch&) = delete;
  PreviewCoreWatch& operator=(const PreviewCoreWatch&) = delete;

  CoreJournal& Journal() { return journal_; }
  // Answers of the next core made (see CMainApp::ScriptResults).
  void ScriptResults(const std::string& operation, std::vector<bool> results);
  // Every core made from now on refuses to start its streams, so a preview
  // opened by a test never reaches the camera's address.
  void RefuseStreams();
  // Every core made from now on stops a PTZ move once no command came for
  // this long.
  void SetPtzStopDelay(std::chrono::milliseconds delay);
  // Every core made from now on has this hardware acceleration.
  void ScriptHwAccel(CMainApp::HwAccelScript script);

  // Cores made so far, and those that still exist.
  int Made() const;
  int Alive() const;
  // Cores that existed when each core was made, in order.
  std::vector<int> AliveAtMaking() const;

 private:
  struct State;
  CoreJournal journal_;
  std::shared_ptr<State> state_;
  trovix::VideoServerSessionPreview::ApplicationFactory previous_;
};

}  // namespace test_support
