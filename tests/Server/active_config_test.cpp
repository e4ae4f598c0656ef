// The active configuration: Lua modules that may rewrite the configuration
// and serve hooks around the start and stop of the video server.
#include <gtest/gtest.h>
#include <json/writer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "loader_test.h"
#include "log_capture.h"
#include "lua_messages.h"
#include "video_server_lite/active_config.h"
#include "video_server_lite/config_loader.h"

namespace {

using video_server_lite::ActiveConfig;
using video_server_lite::CreateActiveConfig;
using video_server_lite::LoadConfig;
using video_server_lite::Settings;
using video_server_lite::VideoServerError;

// Loads Lua modules through CreateActiveConfig, or through LoadConfig on top of it, and checks
// what they do to the configuration document, to the settings read from it and to the later hook
// calls. The scripts come from the test data. Those with hooks get the path of a log file in the
// document's "hookLog" member and append to it, so the file shows which hooks ran and in what
// order. The last tests cover modules that are refused, by their content, their absence, their
// mode or their owner.
std::string Script(const std::string& name) { return test_support::DataPath("server_config/lua/" + name); }

class ActiveConfiguration : public server_test::LoaderTest {
 protected:
  std::string HookLog() const { return dir_.File("hooks.log"); }

  // A configuration file in the test's directory.
  std::string WriteConfig(const Json::Value& document) const {
    const std::string path = dir_.File("videoserverd.config");
    FILE* file = std::fopen(path.c_str(), "w");
    const std::string text = Json::StyledWriter().write(document);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    return path;
  }
};

TEST_F(ActiveConfiguration, NoModuleGivesHooksThatDoNothing) {
  Json::Value document = test_support::ParseJson(R"({"cameras": []})");
  // CreateActiveConfig takes the document by reference and a module may rewrite it, hence the copy
  // to compare with.
  const Json::Value before = document;
  const auto active = CreateActiveConfig("", document);
  ASSERT_NE(active, nullptr);
  active->Call("before_start");
  EXPECT_EQ(document, before);
}

TEST_F(ActiveConfiguration, ModuleThatReturnsNothingLeavesTheDocument) {
  Settings plain;
  std::shared_ptr<ActiveConfig> active;
  LoadConfig(Fixture("lua_host.config"), "", active, plain);
  Settings withModule;
  LoadConfig(Fixture("lua_host.config"), Script("returns_nothing.lua"), active, withModule);
  // The whole settings are compared, so a change in a single field that the module caused on the
  // way through Lua would show.
  EXPECT_EQ(withModule, plain);
}

TEST_F(ActiveConfiguration, ReplacedDocumentIsWhatTheLoaderReads) {
  Settings settings;
  std::shared_ptr<ActiveConfig> active;
  LoadConfig(Fixture("lua_host.config"), Script("replace.lua"), active, settings);
  // An assertion and not an expectation, because the lines below index three cameras.
  ASSERT_EQ(settings.cameras.size(), 3u);
  EXPECT_EQ(settings.cameras[0].name, "Gate (lua)");
  EXPECT_EQ(settings.cameras[1].streamHigh.url, "rtsp://127.0.0.1/yard");
  EXPECT_EQ(settings.cameras[2].name, "Added by Lua");
  EXPECT_EQ(settings.cameras[2].id, utils::EntityId::FromInt(20));
  // The number is above 2147483647, so a signed 32-bit step between Lua and the settings would
  // spoil it.
  EXPECT_EQ(settings.account.uin, 3000000000);
  EXPECT_EQ(settings.account.email, "lua@example.test");
  // The rest of the document came back as it went in: empty objects and
  // arrays keep their kind, numbers their type.
  EXPECT_TRUE(settings.localView.useLocalView);
  // Lua has one table type for objects and arrays, and an empty table does not tell which it was.
  // Both kinds are checked, as a conversion that guessed would turn one into the other.
  EXPECT_EQ(settings.config["localView"], Json::Value(Json::objectValue));
  EXPECT_EQ(settings.config["dvrs"], Json::Value(Json::arrayValue));
  // JsonCpp finds values of different types unequal, so a port that came back as 9443.0 would fail
  // here.
  EXPECT_EQ(settings.config["network"],
            test_support::ParseJson(R"({"useHttpProxy": false, "sslCipherList": "", "korvaneProxyPort": 9443})"));
}

TEST_F(ActiveConfiguration, StartupModuleRunsOnceAndLeavesNoHooks) {
  test_support::LogCapture capture;
  Json::Value document = test_support::ParseJson(R"({"activeConfig": {"type": "startup"}, "cameras": []})");
  document["hookLog"] = HookLog();
  Settings settings;
  std::shared_ptr<ActiveConfig> active;
  LoadConfig(WriteConfig(document), Script("startup.lua"), active, settings);
  // The document written above names no timezone.
  EXPECT_EQ(settings.system.timezone, "Europe/Berlin");
  EXPECT_TRUE(capture.Contains("<active_config> startup active config has finished and unloaded"));
  ASSERT_NE(active, nullptr);
  // The object outlives the unloaded module and still takes calls; with no hooks left nothing
  // writes the log file.
  active->Call("before_start");
  EXPECT_FALSE(std::filesystem::exists(HookLog()));
}

TEST_F(ActiveConfiguration, HooksRunByNameAndFailuresAreWarnings) {
  test_support::LogCapture capture;
  Json::Value document;
  document["hookLog"] = HookLog();
  const auto active = CreateActiveConfig(Script("hooks.lua"), document);
  active->Call("before_start");
  active->Call("after_start");
  active->Call("after_stop");    // a string, not a function
  active->Call("no_such_hook");  // missing
  active->Call("before_stop");   // raises
  // The three other calls add nothing to the file, and the one that raises does not throw out of
  // Call.
  EXPECT_EQ(test_support::ReadFile(HookLog()), "before_start\nafter_start\n");
  const auto records = capture.Records();
  // The single record is that of the raising hook: a missing hook and a member that is no function
  // are passed over without a warning.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].severity, ulxlog::kWarn);
  EXPECT_EQ(records[0].channel, "utils");
  EXPECT_TRUE(test_support::IsLuaMessage(records[0].message, "<active_config> call of 'before_stop' func failed: ",
                                         Script("hooks.lua"), ":11: stop refused"));
}

TEST_F(ActiveConfiguration, CommandLinePathWinsOverTheConfiguration) {
  Json::Value document;
  // This file does not exist, and a missing module is an error, so the creation would throw if the
  // configuration's path were taken.
  document["activeConfig"]["path"] = dir_.File("never_written.lua");
  document["hookLog"] = HookLog();
  const auto given = CreateActiveConfig(Script("hooks.lua"), document);
  given->Call("before_start");
  EXPECT_EQ(test_support::ReadFile(HookLog()), "before_start\n");

  // Without a given path the configuration's path is taken.
  document["activeConfig"]["path"] = Script("hooks.lua");
  const auto configured = CreateActiveConfig("", document);
  configured->Call("after_start");
  // The first line is still there from the module above, as both append to the same file.
  EXPECT_EQ(test_support::ReadFile(HookLog()), "before_start\nafter_start\n");
}

TEST_F(ActiveConfiguration, ModulesThatCannotLoadStopTheLoading) {
  std::string unsafe = dir_.File("unsafe.lua");
  // The same script loads without complaint in an earlier test, so the file's mode is the one
  // reason left for a refusal.
  std::filesystem::copy_file(Script("returns_nothing.lua"), unsafe);
  ::chmod(unsafe.c_str(), 0666);
  const struct {
    std::string path;
    std::string before;
    std::string after;
    bool fromLua;  // Lua's own messages may shorten the path; ours name it whole
  } cases[] = {
      {Script("broken.lua"), "active config error: ", ":1: <name> expected near '('", true},
      {dir_.File("missing.lua"), "active config error: cannot open ", ": No such file or directory", false},
      {unsafe, "active config error: ", " is writable by other users", false},
  };
  for (const auto& c : cases) {
    Settings settings;
    // A mark to recognise the caller's settings by: a load that fails must leave them, and the
    // active configuration, as they were.
    settings.system.buildType = "kept";
    std::shared_ptr<ActiveConfig> active;
    try {
      LoadConfig(Fixture("lua_host.config"), c.path, active, settings);
      ADD_FAILURE() << c.path;
    } catch (const VideoServerError& e) {
      if (c.fromLua) {
        EXPECT_TRUE(test_support::IsLuaMessage(e.what(), c.before, c.path, c.after));
      } else {
        EXPECT_EQ(e.what(), c.before + c.path + c.after);
      }
    }
    EXPECT_EQ(settings.system.buildType, "kept");
    EXPECT_EQ(active, nullptr);
  }
}

TEST_F(ActiveConfiguration, RefusesAModuleOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const std::string foreign = dir_.File("foreign.lua");
  std::filesystem::copy_file(Script("returns_nothing.lua"), foreign);
  // The test runs as user 0 here, so the new owner is somebody else.
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  Json::Value document;
  // The inner handler checks the text and throws again, so that EXPECT_THROW still sees the type;
  // a call that does not throw fails too.
  EXPECT_THROW(
      {
        try {
          CreateActiveConfig(foreign, document);
        } catch (const VideoServerError& e) {
          EXPECT_EQ(std::string(e.what()), "active config error: " + foreign + " belongs to another user");
          throw;
        }
      },
      VideoServerError);
  // A module owned by root runs.
  ASSERT_EQ(::chown(foreign.c_str(), 0, 0), 0);
  // Just the owner has changed since the refusal, so the owner alone decided it.
  EXPECT_NE(CreateActiveConfig(foreign, document), nullptr);
}

}  // namespace
