/*
 * Gathers events from a core, its bus, configuration hooks and a log capture into one list of text
 * lines. Each source gets a callback that holds the shared State rather than the journal, so a
 * callback that outlives the journal still writes to live memory. One mutex guards both the lines
 * and the ignored names, and lines stand in the order in which their writers took it. Readers work
 * on copies.
 */
#include "core_journal.h"

#include <json/writer.h>

#include <mutex>

namespace test_support {

struct CoreJournal::State {
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(line);
  }
  // Takes and releases the mutex before Add takes it again; the mutex is not recursive, so calling
  // this with it held would deadlock.
  bool Ignored(const std::string& operation) {
    std::lock_guard<std::mutex> lock(mutex);
    return ignored.count(operation) != 0;
  }

  std::mutex mutex;
  std::vector<std::string> lines;
  std::set<std::string> ignored;
};

namespace {

class RecordingActiveConfig : public video_server_lite::ActiveConfig {
 public:
  RecordingActiveConfig(std::function<void(const std::string&)> journal,
                        std::shared_ptr<video_server_lite::ActiveConfig> inner)
      : ActiveConfig(nullptr), journal_(std::move(journal)), inner_(std::move(inner)) {}

  void Call(const std::string& name) override {
    // Written before the inner hook runs, so that whatever the hook causes is journaled after it.
    journal_("hook " + name);
    if (inner_) inner_->Call(name);
  }

 private:
  std::function<void(const std::string&)> journal_;
  std::shared_ptr<video_server_lite::ActiveConfig> inner_;
};

// The leading space belongs to the payload, so a message without JSON data leaves no trailing
// space after its topic.
std::string Payload(const utils::mbus::Message& message) {
  const auto* data = dynamic_cast<const utils::mbus::DataMessage<Json::Value>*>(&message);
  if (!data) return std::string();
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return " " + Json::writeString(builder, data->Data());
}

}  // namespace

CoreJournal::CoreJournal() : state_(std::make_shared<State>()) {}

CoreJournal::~CoreJournal() {
  // The core is held weakly and may be gone by now; the bus is held strongly and is null just when
  // Attach was not called.
  if (auto core = core_.lock()) core->SetObserver(nullptr);
  if (bus_) bus_->Unsubscribe(subscription_);
  if (capture_) capture_->SetObserver(nullptr);
}

void CoreJournal::Attach(const std::shared_ptr<CMainApp>& core) {
  core_ = core;
  bus_ = core->GetParams().msgBus ? core->GetParams().msgBus : core->GetMsgBus();
  const std::shared_ptr<State> state = state_;
  subscription_ = bus_->Subscribe("*", [state](const utils::mbus::MessagePtr& message, const utils::mbus::MsgParams&) {
    state->Add("bus " + message->Topic() + Payload(*message));
  });
  core->SetObserver([state](const CMainApp::Call& call) {
    if (state->Ignored(call.name)) return;
    state->Add("core " + call.name + "(" + call.arguments + ") -> " + call.resultText);
  });
}

std::shared_ptr<video_server_lite::ActiveConfig> CoreJournal::RecordingActiveConfig(
    std::shared_ptr<video_server_lite::ActiveConfig> inner) {
  const std::shared_ptr<State> state = state_;
  // The qualification is needed: inside this member function the bare name means the function, not
  // the class.
  return std::make_shared<test_support::RecordingActiveConfig>([state](const std::string& line) { state->Add(line); },
                                                               std::move(inner));
}

void CoreJournal::AttachLog(LogCapture& capture, const std::set<std::string>& channels) {
  capture_ = &capture;
  const std::shared_ptr<State> state = state_;
  // The channels are copied into the callback, so the caller's set may go away.
  capture.SetObserver([state, channels](const CapturedRecord& record) {
    if (channels.count(record.channel) == 0) return;
    state->Add(std::string("log ") + ulxlog::SeverityName(record.severity) + " " + record.message);
  });
}

void CoreJournal::Ignore(const std::string& operation) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Affects later core calls alone: lines already written stay, and bus, hook and log lines are
  // not filtered.
  state_->ignored.insert(operation);
}

std::vector<std::string> CoreJournal::Lines() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->lines;
}

std::vector<std::string> CoreJournal::LinesStartingWith(const std::string& prefix) const {
  std::vector<std::string> lines;
  for (const std::string& line : Lines()) {
    // A line shorter than the prefix compares unequal, and an empty prefix matches each line.
    if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
  }
  return lines;
}

std::string CoreJournal::Text() const {
  std::string text;
  for (const std::string& line : Lines()) text += line + "\n";
  return text;
}

void CoreJournal::Clear() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // The ignored operations and the subscriptions stay in force.
  state_->lines.clear();
}

}  // namespace test_support
