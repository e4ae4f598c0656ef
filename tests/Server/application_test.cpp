// The application object: the configuration of the core from a loaded
// configuration, the start and stop of the video server, their failures,
// and what the application owns.
#include <gtest/gtest.h>

#include "adapter_test_util.h"
#include "json_text.h"
#include "loader_test.h"
#include "platform/lua/system_funcs.h"
#include "platform/vscore/utils/file.h"
#include "platform/vscore/utils/json_storage.h"
#include "platform/vscore/utils/mbus.h"
#include "platform/vscore/utils/task_pool.h"
#include "refused_port.h"
#include "utils/file_security.h"
#include "video_server_lite/config_loader.h"
#include "video_server_lite/video_server_error.h"

namespace {

using adapter_test::AdapterTest;
using adapter_test::Id;
using adapter_test::MakeCamera;
using adapter_test::StateName;
using video_server_lite::Application;
using video_server_lite::Settings;
using video_server_lite::VideoServerError;

// Starts and stops the application against a core that records its calls, and compares the journal
// of core calls, bus messages, hooks and log lines with what is expected. One test takes a whole
// run from a configuration file and compares it with a stored journal; the others build small
// settings, call Recreate and script the core's answers before Start, because Recreate replaces
// the core along with the application. Further tests cover how long the core and the cloud upload
// live, and the clean-up of cache directories.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t end = text.find('\n', begin);
    // Without a further line break the end is npos and substr takes the rest. A final line break
    // adds no empty line: "a\nb\n" gives "a" and "b".
    lines.push_back(text.substr(begin, end - begin));
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return lines;
}

std::string ReadState(const StateName& name) {
  std::string state;
  return utils::ReadSharedStateFile(name.Name(), 255, state) == 1 ? state : "<none>";
}

// A whole start and stop from the configuration file, as the headless run
// mode does it.
class StartStop : public server_test::LoaderTest {};

TEST_F(StartStop, GoldenJournal) {
  Settings settings;
  std::shared_ptr<video_server_lite::ActiveConfig> active;
  video_server_lite::LoadConfig(test_support::DataPath("adapter/server.config"), "", active, settings);

  test_support::LogCapture log;  // after the load, which sets the logging up anew
  test_support::CoreJournal journal;
  journal.Ignore("IsConnectedToKorvane");  // polled on the publisher's thread
  CMainApp::Params params;
  params.msgBus = std::make_shared<utils::mbus::MsgBus>("test");
  auto app = std::make_unique<Application>("videoserverd", settings, journal.RecordingActiveConfig(active), params);
  app->SetMode("service");
  StateName state;
  // A short period, as the test waits for several polls; the helper's default is one that no test
  // waits out.
  adapter_test::PublishInto(*app, state, std::chrono::milliseconds(5));
  // Attached before Start, so that the journal has the calls from the first one on.
  journal.Attach(app->GetCore());
  journal.AttachLog(log, {"vslite"});
  // The paths are relative to the working directory. Start is to remove 17 and leave the other
  // two.
  for (const char* entry : {"cache/3", "cache/17", "cache/tmp"}) ASSERT_TRUE(utils::MakeDirectories(entry));
  CMainApp& core = *app->GetCore();
  core.SetStandingResult("IsConnectedToKorvane", 1);
  // Only the difference is checked below, so registrations made earlier in this process do not
  // matter.
  const int luaRegistrations = vs_lua::RegisterSystemLuaFuncsCallCount();

  bool renewAsked = false;
  app->Start([&renewAsked] {
    renewAsked = true;
    return true;
  });

  EXPECT_EQ(vs_lua::RegisterSystemLuaFuncsCallCount(), luaRegistrations + 1);
  ASSERT_TRUE(core.GetChannelRenewHandler());
  // Calling the core's handler must reach the callback that was given to Start, which sets
  // renewAsked.
  EXPECT_TRUE(core.GetChannelRenewHandler()());
  EXPECT_TRUE(renewAsked);
  EXPECT_TRUE(utils::IsDirectory("cache/3"));
  EXPECT_TRUE(utils::IsDirectory("cache/tmp"));
  EXPECT_FALSE(utils::IsFileExists("cache/17"));

  ASSERT_TRUE(core.WaitForCall("IsConnectedToKorvane", 2));  // the first write is done
  EXPECT_EQ(ReadState(state), "online");
  core.SetStandingResult("IsConnectedToKorvane", 2);
  // The new answer holds from the next poll on, and a state is written after its poll. With 7
  // polls counted the wait is for the 9th: the 8th surely got the new answer, and its write is
  // done when the 9th begins.
  std::size_t polls = 0;
  for (const auto& call : core.Calls()) polls += call.name == "IsConnectedToKorvane";
  ASSERT_TRUE(core.WaitForCall("IsConnectedToKorvane", polls + 2));
  EXPECT_EQ(ReadState(state), "offline");

  app->Stop();
  // Stop takes the state file away, so no stale "offline" or "online" stays behind.
  EXPECT_FALSE(utils::IsFileExists(state.Path()));

  const std::vector<std::string> lines = journal.Lines();
  EXPECT_EQ(lines, SplitLines(test_support::ReadFile(test_support::DataPath("adapter/start_stop.journal"))));
  {
    // The application's own document, shared rather than copied.
    utils::JsonPersistentStorage::Lock lock(core.GetSharedStorage());
    ASSERT_NE(lock.Shared("vs_config"), nullptr);
    EXPECT_EQ(*lock.Shared("vs_config"), settings.config);
    // Compares the pointers, not the contents: a copy would pass the line above and fail here.
    EXPECT_EQ(lock.Shared("vs_config"), app->Private().config);
    EXPECT_EQ(lock.Value("vs_config"), settings.config);
  }
  for (const std::string& line : lines) {
    for (const char* secret : {"proxy-secret", "cam-secret", "acct-secret", "view-secret"}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }
  // The journal takes the "vslite" lines alone; this goes through the captured records of the
  // other channels as well.
  for (const auto& record : log.Records()) {
    EXPECT_EQ(record.message.find("secret"), std::string::npos) << record.message;
  }
}

class ApplicationTest : public AdapterTest {
 protected:
  static Settings OneCamera() {
    Settings settings;
    settings.config = test_support::ParseJson(R"({"cameras": [{"id": 1}]})");
    settings.cameras = {MakeCamera(1)};
    return settings;
  }

  // Start fails with the text.
  void ExpectStartRefused(const char* text) {
    try {
      app_->Start(nullptr);
      // Reached only if Start returns; an exception of another type is not caught here and fails
      // the test by itself.
      ADD_FAILURE() << "started";
    } catch (const VideoServerError& e) {
      EXPECT_STREQ(e.what(), text);
    }
  }
};

TEST_F(ApplicationTest, CreateRefusedEndsTheStart) {
  Recreate(OneCamera());
  Core().ScriptResults("Create", {false});
  ExpectStartRefused("VideoServer_Create() FAILED");
  // The refused call is the last one the core got, so nothing is started or destroyed after it.
  EXPECT_EQ(CoreLines().back(), "Create() -> false");
  EXPECT_TRUE(Journal().LinesStartingWith("bus ").empty());
  EXPECT_TRUE(Journal().LinesStartingWith("hook ").empty());
}

TEST_F(ApplicationTest, StartRefusedAfterTheFirstHookOnly) {
  Recreate(OneCamera());
  Core().ScriptResults("StartVideoServer", {false});
  ExpectStartRefused("VideoServer_Start() FAILED");
  const auto lines = Journal().Lines();
  ASSERT_GE(lines.size(), 3u);
  // Comparing the end of the journal also shows that nothing follows the refusal, neither
  // "after_start" nor a stop of the core.
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
            (std::vector<std::string>{"log INFO Starting video server: uin=0", "hook before_start",
                                      "core StartVideoServer(uin=0 password=) -> false"}));
  EXPECT_EQ(Journal().LinesStartingWith("hook ").size(), 1u);
}

TEST_F(ApplicationTest, FailingLuaHookIsLoggedAndTheStopCompletes) {
  test_support::TempDir dir;
  ASSERT_TRUE(utils::WriteFile(dir.File("hooks.lua"), "function before_stop() error('refusing to stop') end\n"));
  Json::Value document(Json::objectValue);
  // The journal notes a hook before it passes the call on to the Lua module, so "hook before_stop"
  // is listed below although the function raises.
  Recreate(OneCamera(), "", video_server_lite::CreateActiveConfig(dir.File("hooks.lua"), document));
  app_->Start(nullptr);
  // Drops the lines of the start; the list below is that of the stop alone.
  Journal().Clear();
  app_->Stop();
  EXPECT_EQ(Journal().Lines(), (std::vector<std::string>{"log INFO Stopping video server...", "hook before_stop",
                                                         "core StopVideoServer() -> true", "hook after_stop",
                                                         "log INFO Destroy Video Server!", "core Destroy() -> true",
                                                         "log INFO Video server is stopped."}));
  // The warning goes to the "utils" channel, which is not attached to the journal, so it has to be
  // looked for in the log capture.
  bool warned = false;
  for (const auto& record : log_.Records()) {
    warned |= record.channel == "utils" && record.severity == ulxlog::kWarn &&
              record.message.rfind("<active_config> call of 'before_stop' func failed: ", 0) == 0 &&
              record.message.find("refusing to stop") != std::string::npos;
  }
  EXPECT_TRUE(warned);
}

TEST_F(ApplicationTest, NothingConfiguredStillConfiguresCreatesAndStores) {
  Settings settings;
  settings.config = test_support::ParseJson(R"({"cameras": []})");
  Recreate(settings);
  {
    utils::JsonPersistentStorage::Lock lock(app_->Private().storage);
    // Something left in the storage before the start, which must be gone after it.
    lock.GetRoot()["left"] = "over";
  }
  app_->Start(nullptr);
  EXPECT_TRUE(Journal().LinesStartingWith("bus ulx.device.info.patch").empty());
  // Start was given no callback, so the core's setter is not called at all, not even with an empty
  // handler.
  EXPECT_TRUE(Core().Records<std::function<bool()>>("SetChannelRenewHandler").empty());
  EXPECT_FALSE(Core().GetChannelRenewHandler());
  utils::JsonPersistentStorage::Lock lock(Core().GetSharedStorage());
  EXPECT_TRUE(lock.GetRoot().isNull());
  // The configuration is kept apart from the root: it is found by its name while the root is null.
  EXPECT_EQ(lock.Value("vs_config"), test_support::ParseJson(R"({"cameras": []})"));
}

TEST_F(ApplicationTest, RefusedCameraGetsNoUnitsButItsAnalytics) {
  Settings settings = OneCamera();
  settings.cameras[0].usePtz = true;
  settings.cameras[0].ptzUrl = "onvif://127.0.0.1/ptz";
  settings.cameras[0].p2tUrl = "rtsp://127.0.0.1/talk";
  settings.cameras[0].analytics["tampering"] = Json::objectValue;
  Recreate(settings);
  // The camera has a PTZ and a talk address, so the units would be added if the core took the
  // device.
  Core().ScriptResults("AddVideoInputDevice", {false});
  app_->Start(nullptr);
  for (const char* name : {"AddEventSource", "AddPtzDevice", "AddP2tDevice"}) {
    EXPECT_TRUE(Journal().LinesStartingWith(std::string("core ") + name).empty()) << name;
  }
  std::vector<std::string> processors;
  for (const auto& module : Core().Records<vs_vca::ModuleSettings>("AddAnalyticsProcessor")) {
    processors.push_back(module.name);
  }
  // The configured processor comes first, then the software motion detector, which the camera gets
  // without an entry in its analytics.
  EXPECT_EQ(processors, (std::vector<std::string>{"tampering", "motion_detector"}));
}

// Every camera is given its mode, whatever its archive: the core records
// only into the archives it opens, and the camera of an archive that is off
// or missing is named to it with why, so that its state says it.
TEST_F(ApplicationTest, EveryCameraGetsItsModeAndTheCoreWhyItsArchiveCannotTakeIt) {
  Settings settings;
  settings.cameras = {MakeCamera(1), MakeCamera(2), MakeCamera(3)};
  for (auto& camera : settings.cameras) camera.recordType = "continuous";
  settings.cameras[0].archiveId = Id(4);
  settings.cameras[1].archiveId = Id(5);
  settings.cameras[2].archiveId = Id(6);
  // Indexing creates the entry. Archive 5 is there but off, 6 is there with its default switch,
  // and 4 is never created.
  settings.archives[Id(5)].useArchive = false;
  settings.archives[Id(5)].path = "/srv/five";
  settings.archives[Id(6)].path = "/srv/six";
  Recreate(settings);
  app_->Start(nullptr);
  EXPECT_EQ(Core().Records<utils::StreamId>("SetRecordStateContinuous"),
            (std::vector<utils::StreamId>{utils::StreamId(Id(1)), utils::StreamId(Id(2)), utils::StreamId(Id(3))}));
  const auto configured = Core().Records<CMainApp::ConfigureCall>("Configure");
  ASSERT_EQ(configured.size(), 1u);
  // Camera 3 is not in the map, as archive 6 can take its recordings; cameras 1 and 2 are, each
  // with its own reason.
  EXPECT_EQ(configured[0].settings.unrecorded,
            (std::map<utils::EntityId, std::string>{{Id(1), "it names archive 4, which is not configured"},
                                                    {Id(2), "archive 5 is switched off (\"useArchive\": false)"}}));
}

TEST_F(ApplicationTest, CoreGoesWithItsApplication) {
  // A weak pointer, because a shared one held by the test would itself keep the core alive.
  const std::weak_ptr<CMainApp> first = app_->GetCore();
  EXPECT_EQ(VideoServer::MainApp(), first.lock());
  app_.reset();
  EXPECT_TRUE(first.expired());
  EXPECT_EQ(VideoServer::MainApp(), nullptr);

  // A later application's core stays registered when an earlier one goes.
  auto earlier = std::make_unique<Application>();
  auto later = std::make_unique<Application>();
  const std::weak_ptr<CMainApp> earlierCore = earlier->GetCore();
  earlier.reset();
  EXPECT_TRUE(earlierCore.expired());
  // The end of the earlier application must not clear the registration, which by then belongs to
  // the later core.
  EXPECT_EQ(VideoServer::MainApp(), later->GetCore());
}

TEST_F(ApplicationTest, CloudConfigurationPush) {
  Recreate(OneCamera());
  app_->Start(nullptr);
  const auto logged = Logged();
  // The settings of OneCamera leave the account number at 0 and the cloud configuration off, so no
  // task is made.
  EXPECT_NE(std::find(logged.begin(), logged.end(), "Cloud configuration is disabled: uin=0"), logged.end());
  EXPECT_EQ(app_->Private().cloudConfiguration.Task(), nullptr);

  // The upload fails at once and the task waits for its next attempt.
  test_support::RefusedPort closed;
  Settings settings = OneCamera();
  settings.system.cloudConfig = true;
  settings.account.uin = 77;
  settings.network.korvaneApiUrl = closed.Url();
  Recreate(settings);
  app_->Start(nullptr);
  // Held by the test, so that the task can still be asked after the application is gone.
  const auto task = app_->Private().cloudConfiguration.Task();
  ASSERT_NE(task, nullptr);
  EXPECT_FALSE(task->IsReady());
  app_->Stop();
  EXPECT_FALSE(task->IsReady());  // the stop leaves the push to the application's end
  app_.reset();
  // The end of the application finishes the waiting task; it does not stay pending until a next
  // attempt.
  EXPECT_TRUE(task->IsReady());
}

TEST_F(ApplicationTest, CacheEntriesOfArchivesThatAreGone) {
  test_support::TempDir dir;
  for (const char* entry : {"/c/3", "/c/17", "/c/tmp", "/c/-1x"}) {
    ASSERT_TRUE(utils::MakeDirectories(dir.Path() + entry));
  }
  // Makes the directory non-empty, so the removal has to take its contents too.
  ASSERT_TRUE(utils::WriteFile(dir.Path() + "/c/17/segment", "data"));
  Settings settings;
  // Indexing adds archive 3 with default values; its presence is enough to keep the directory "3".
  settings.archives[Id(3)];
  Application::CleanupCacheDirs(dir.Path() + "/c", settings);
  std::vector<std::string> left;
  ASSERT_TRUE(utils::GetDirectoryContents(dir.Path() + "/c", &left));
  // 17 is a number without an archive and goes. "tmp" and "-1x" are not plain numbers and stay, so
  // a name that merely begins like one is not taken for an archive.
  EXPECT_EQ(left, (std::vector<std::string>{"-1x", "3", "tmp"}));
  // A cache directory that cannot be listed is left alone.
  Application::CleanupCacheDirs(dir.Path() + "/missing", settings);
}

}  // namespace
