// The online-state publisher, its semaphore and the status query.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

#include "adapter_test_util.h"
#include "fake_core_recording.h"
#include "platform/vscore/media/main_app.h"
#include "platform/vscore/recording/archive_recording.h"
#include "platform/vscore/utils/error.h"
#include "platform/vscore/utils/file.h"
#include "spin_until.h"
#include "utils/file_security.h"
#include "video_server_lite/online_state.h"

namespace {

using adapter_test::AdapterTest;
using adapter_test::StateName;
using video_server_lite::OnlineStatePublisher;
using video_server_lite::ThreadSemaphore;

constexpr std::chrono::milliseconds kLong = adapter_test::kLongPeriod;

std::string ReadState(const StateName& name) {
  std::string state;
  return utils::ReadSharedStateFile(name.Name(), 255, state) == 1 ? state : "<none>";
}

class OnlineState : public AdapterTest {
 protected:
  std::size_t Polls() const {
    std::size_t polls = 0;
    for (const auto& call : Core().Calls()) polls += call.name == "IsConnectedToKorvane";
    return polls;
  }
  StateName name_;
};

TEST_F(OnlineState, PublishesTheCoresAnswerUntilStopped) {
  auto publisher = OnlineStatePublisher::Create(name_.Name(), std::chrono::milliseconds(5));
  Core().SetStandingResult("IsConnectedToKorvane", 1);
  publisher->Start();
  ASSERT_TRUE(Core().WaitForCall("IsConnectedToKorvane", 2));  // the first write is done
  EXPECT_EQ(ReadState(name_), "online");

  Core().SetStandingResult("IsConnectedToKorvane", 2);
  const std::size_t polls = Polls();
  ASSERT_TRUE(Core().WaitForCall("IsConnectedToKorvane", polls + 2));
  EXPECT_EQ(ReadState(name_), "offline");

  publisher->Stop();
  EXPECT_FALSE(utils::IsFileExists(name_.Path()));
  publisher->Stop();  // nothing runs: nothing happens
}

TEST_F(OnlineState, StopRightAfterStartWritesOnce) {
  auto publisher = OnlineStatePublisher::Create(name_.Name(), kLong);
  publisher->Start();
  publisher->Stop();  // returns at the task's first wait, not after the period
  EXPECT_EQ(Polls(), 1u);
  EXPECT_FALSE(utils::IsFileExists(name_.Path()));
}

TEST_F(OnlineState, SecondStartEndsTheFirstTask) {
  auto publisher = OnlineStatePublisher::Create(name_.Name(), kLong);
  publisher->Start();
  ASSERT_TRUE(Core().WaitForCall("IsConnectedToKorvane", 1));
  publisher->Start();
  ASSERT_TRUE(Core().WaitForCall("IsConnectedToKorvane", 2));
  publisher.reset();  // stops the one task that runs
  EXPECT_EQ(Polls(), 2u);
  EXPECT_FALSE(utils::IsFileExists(name_.Path()));
}

TEST_F(OnlineState, StateFileThatCannotBeMadeEndsTheTaskOnly) {
  ASSERT_TRUE(utils::MakeDirectory(name_.Path()));
  auto publisher = OnlineStatePublisher::Create(name_.Name(), std::chrono::milliseconds(5));
  publisher->Start();
  publisher->Stop();
  EXPECT_EQ(Polls(), 0u);
  bool logged = false;
  for (const auto& record : log_.Records()) {
    logged |= record.channel == "utils" && record.message == "<videoserver> Failed to create state server!";
  }
  EXPECT_TRUE(logged);

  // The stop meant for that task does not end the next one at its first wait.
  ASSERT_TRUE(utils::RemoveAll(name_.Path()));
  publisher->Start();
  EXPECT_TRUE(Core().WaitForCall("IsConnectedToKorvane", 2));
}

// The server's stop asks the recording to stop while a pass of the publisher
// still waits for the cameras' states (a tick of the recording holds them on
// a starved machine), instead of waiting for that pass while the cameras
// record on; the pass ends afterwards, and so does the publisher.
TEST_F(OnlineState, TheRecordingStopsWhileAPassOfThePublisherWaitsForTheStates) {
  std::mutex mutex;
  std::condition_variable changed;
  bool asked = false;
  bool answer = false;
  const auto log = std::make_shared<test_support::FakeCoreRecording::Log>();
  log->statesAsked = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    asked = true;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(20), [&] { return answer; });
  };
  CMainApp::Params params;
  params.recording = true;
  params.recorder = [log] { return std::make_unique<test_support::FakeCoreRecording>(log); };
  video_server_lite::Application app(std::string(), video_server_lite::Settings(), nullptr, params);
  adapter_test::PublishInto(app, name_, std::chrono::milliseconds(5));
  app.Private().onlineStatePublisher->Start();
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return asked; }));
  }

  std::thread stopping([&app] { app.Stop(); });
  const bool stopped = test_support::SpinUntil([&log] {
    const std::vector<std::string> calls = log->Calls();
    return std::find(calls.begin(), calls.end(), "Stop") != calls.end();
  });
  {
    std::lock_guard<std::mutex> lock(mutex);
    answer = true;
  }
  changed.notify_all();
  stopping.join();
  EXPECT_TRUE(stopped) << "the recording was stopped only after the publisher's pass";
  EXPECT_FALSE(utils::IsFileExists(name_.Path()));
}

TEST(ThreadSemaphoreTest, PostsAreCountedAndTheTimeRunsOut) {
  ThreadSemaphore semaphore;
  semaphore.Post();
  semaphore.Post();
  EXPECT_TRUE(semaphore.Wait(0));
  EXPECT_TRUE(semaphore.Wait(kLong.count()));
  EXPECT_FALSE(semaphore.Wait(1));
  semaphore.Post();
  semaphore.Reset();
  EXPECT_FALSE(semaphore.Wait(0));
}

TEST(ThreadSemaphoreTest, OverflowIsRefused) {
  ThreadSemaphore semaphore(0xffffffffu);
  try {
    semaphore.Post();
    ADD_FAILURE() << "posted past the largest count";
  } catch (const utils::Error& e) {
    EXPECT_STREQ(e.what(), "ThreadSemaphore::Post(): semapthore value overflow");
  }
  EXPECT_TRUE(semaphore.Wait(0));
}

}  // namespace

namespace {

// Beside the connection state, each recorded camera's recording state, in a
// file of its own, so that readers of the first read what they always read.
TEST(RecordingState, IsPublishedBesideTheOnlineState) {
  StateName name;
  CMainApp::Params params;
  params.recording = true;
  params.recorder = [] { return vs_core::MakeArchiveRecording(std::string()); };
  const auto core = std::make_shared<CMainApp>(params);
  VideoServer::SetMainApp(core);
  // A camera that records into no archive cannot record.
  core->SetRecordStateContinuous(utils::StreamId(utils::EntityId::FromInt(3)));
  core->StartVideoServer(0, "");
  auto publisher = OnlineStatePublisher::Create(name.Name(), std::chrono::milliseconds(5));
  publisher->Start();
  const std::map<utils::EntityId, std::string> expected{{utils::EntityId::FromInt(3), "archive unavailable"}};
  EXPECT_TRUE(test_support::SpinUntil([&] { return video_server_lite::ReadRecordingStates(name.Name()) == expected; }));
  EXPECT_EQ(ReadState(name), "offline");
  publisher->Stop();
  EXPECT_EQ(video_server_lite::ReadRecordingStates(name.Name()), (std::map<utils::EntityId, std::string>()));
  core->StopVideoServer();
  VideoServer::SetMainApp(nullptr);
}

}  // namespace
