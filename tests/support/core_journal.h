// One ordered journal of what a media core went through: the calls it
// received, the messages posted on its bus, the hooks of the active
// configuration and, from a log capture, the log lines of chosen channels.
// Each event is one readable line:
//   core <Operation>(<arguments>) -> <answer>
//   bus <topic> [<JSON payload>]
//   hook <name>
//   log <SEVERITY> <message>
//
// The journal exists before the application (which takes its recording
// active configuration) and attaches to the core once that exists.
#pragma once

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "log_capture.h"
#include "platform/vscore/media/main_app.h"
#include "platform/vscore/utils/mbus.h"
#include "video_server_lite/active_config.h"

namespace test_support {

class CoreJournal {
 public:
  CoreJournal();
  // Stops watching the core, its bus and the log capture.
  ~CoreJournal();
  CoreJournal(const CoreJournal&) = delete;
  CoreJournal& operator=(const CoreJournal&) = delete;

  // Journals the core's calls and every post on its bus (the bus of its
  // parameters, else its own).
  void Attach(const std::shared_ptr<CMainApp>& core);
  // An active configuration that journals each hook and then runs the inner
  // one (none: the hooks do nothing else).
  std::shared_ptr<video_server_lite::ActiveConfig> RecordingActiveConfig(
      std::shared_ptr<video_server_lite::ActiveConfig> inner = nullptr);
  // Journals the captured records of these channels. The capture must
  // outlive the journal.
  void AttachLog(LogCapture& capture, const std::set<std::string>& channels);
  // Calls of the operation stay out of the journal (calls made on other
  // threads at their own pace, such as a poll).
  void Ignore(const std::string& operation);

  std::vector<std::string> Lines() const;
  // Lines that begin with the prefix ("core SetRecordState", "hook ", ...).
  std::vector<std::string> LinesStartingWith(const std::string& prefix) const;
  // The lines joined, one per line.
  std::string Text() const;
  void Clear();

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::weak_ptr<CMainApp> core_;
  std::shared_ptr<utils::mbus::MsgBus> bus_;
  std::uint64_t subscription_ = 0;
  LogCapture* capture_ = nullptr;
};

}  // namespace test_support
