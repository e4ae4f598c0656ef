// Helpers of the tests of the application object and the camera set-up: an
// application (whose core is the process-wide core) watched by a journal
// that also takes the "vslite" log lines.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core_journal.h"
#include "env_guard.h"
#include "log_capture.h"
#include "platform/vscore/media/main_app.h"
#include "platform/vscore/utils/file.h"
#include "platform/vscore/utils/mbus.h"
#include "video_server_lite/application.h"
#include "video_server_lite/application_private.h"
#include "video_server_lite/settings.h"

namespace adapter_test {

using video_server_lite::Settings;

inline utils::EntityId Id(int n) { return utils::EntityId::FromInt(n); }

// A period no test waits out.
constexpr std::chrono::milliseconds kLongPeriod{60000};

// A state file name of this test alone; the file is removed when the name goes.
class StateName {
 public:
  StateName() {
    static std::atomic<int> counter{0};
    name_ = "trovix-test-state-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  }
  ~StateName() { utils::RemoveAll(Path()); }
  StateName(const StateName&) = delete;
  StateName& operator=(const StateName&) = delete;
  const std::string& Name() const { return name_; }
  std::string Path() const { return "/tmp/" + name_; }

 private:
  test_support::EnvGuard folder_{"KORVANE_STATE_DIR", std::nullopt};  // the file lies in "/tmp/"
  std::string name_;
};

// The application publishes into the state file of the name, not the one
// the running server and other tests use.
inline void PublishInto(video_server_lite::Application& app, const StateName& state,
                        std::chrono::milliseconds period = kLongPeriod) {
  app.Private().onlineStatePublisher = video_server_lite::OnlineStatePublisher::Create(state.Name(), period);
}

// An enabled camera with a high stream.
inline Settings::Camera MakeCamera(int id, const std::string& name = "Cam",
                                   const std::string& high = "rtsp://127.0.0.1:8554/high") {
  Settings::Camera camera;
  camera.id = Id(id);
  camera.name = name;
  camera.streamHigh.url = high;
  camera.usePtz = false;
  return camera;
}

class AdapterTest : public ::testing::Test {
 protected:
  AdapterTest() { Recreate(); }

  // A new application in place of the current one; the journal records its
  // hooks, ahead of the given ones.
  void Recreate(const Settings& settings = Settings(), const std::string& name = std::string(),
                std::shared_ptr<video_server_lite::ActiveConfig> hooks = nullptr) {
    journal_ = std::make_unique<test_support::CoreJournal>();
    // The journal watches the bus of the parameters, so attaching asks the
    // core nothing.
    CMainApp::Params params;
    params.msgBus = std::make_shared<utils::mbus::MsgBus>("test");
    app_ = std::make_unique<video_server_lite::Application>(name, settings,
                                                            journal_->RecordingActiveConfig(std::move(hooks)), params);
    PublishInto(*app_, state_);
    journal_->Ignore("IsConnectedToKorvane");  // polled on the publisher's thread
    journal_->Attach(app_->GetCore());
    journal_->AttachLog(log_, {"vslite"});
  }

  CMainApp& Core() const { return *app_->GetCore(); }
  test_support::CoreJournal& Journal() const { return *journal_; }
  // The messages of "vslite".
  std::vector<std::string> Logged() const { return log_.Messages("vslite"); }
  // The journal's lines of core calls, as "Name(arguments) -> answer",
  // without the bus and storage getters.
  std::vector<std::string> CoreLines() const {
    std::vector<std::string> lines;
    for (const std::string& line : journal_->LinesStartingWith("core ")) {
      if (line.rfind("core GetMsgBus(", 0) == 0 || line.rfind("core GetSharedStorage(", 0) == 0) continue;
      lines.push_back(line.substr(5));
    }
    return lines;
  }

  StateName state_;
  test_support::LogCapture log_;  // outlives the journal
  std::unique_ptr<test_support::CoreJournal> journal_;
  std::unique_ptr<video_server_lite::Application> app_;
};

}  // namespace adapter_test
