// The Lua functions of the run mode: a script run by the Lua runtime links
// the server through the attach command against the fake cloud and shares
// values through the run's storage.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "fake_cloud_server.h"
#include "headless/run_mode.h"
#include "json_text.h"
#include "platform/lua/common_funcs.h"
#include "platform/lua/runtime.h"
#include "platform/vscore/utils/file.h"
#include "platform/vscore/utils/json_storage.h"
#include "test_paths.h"

namespace {

using test_support::FakeCloudServer;
using test_support::ParseJson;

// Checks one attach from end to end: a script calls the server's Lua functions, the fake cloud
// answers the roster request, and the outcome is read back from three places. These are the
// script's global, the account section of the configuration file and the shared storage. The
// functions have to be registered with the storage before the script loads, since loading runs it.
TEST(RunModeLua, AScriptAttachesTheServerAndSharesValues) {
  test_support::TempDir dir;
  const std::string config = dir.File("videoserverd.config");
  std::ofstream(config) << R"({"gui": {"x": 1}})";
  FakeCloudServer cloud;
  cloud.On("POST", "public/roster",
           FakeCloudServer::Success(ParseJson(R"({"uin": 901, "password": "srv-pw", "email": "c@mail.test",
                                                  "name": "Cloud"})")));
  const auto storage = std::make_shared<utils::JsonPersistentStorage>();
  video_server_lite::RegisterCommonLuaFunctions(storage);

  const std::string script = dir.File("attach.lua");
  // The nil arguments hold their positions, so that the cloud's base URL and the device id land in
  // the right parameters.
  std::ofstream(script) << "result = PersonalizeVideoServer('" << config
                        << "', 'owner@mail.test', 'Front', nil, nil, nil, nil, nil, '" << cloud.BaseUrl()
                        << "', nil, 'dev-1')\n"
                           "SetSharedValue('attached', result)\n";
  const std::shared_ptr<lua::LuaModuleContext> module = lua::LuaModuleContext::Create(script, false);
  std::string error;
  module->Load(error);
  EXPECT_EQ(error, "");
  {
    lua::LuaModuleContext::Lock lock(module);
    EXPECT_EQ(lock.GetRuntime().GetGlobalObject("result").ToJson(), 0);
  }
  std::string text;
  ASSERT_TRUE(utils::ReadFile(config, &text));
  EXPECT_EQ(ParseJson(text)["account"],
            ParseJson(R"({"uin": 901, "password": "srv-pw", "email": "owner@mail.test", "serverName": "Front"})"));
  utils::JsonPersistentStorage::Lock shared(storage);
  EXPECT_EQ(shared.GetRoot()["attached"], 0);
  vs_lua::RegisterCommonLuaFuncs({}, nullptr, nullptr, nullptr);
}

}  // namespace
