// The program's common functions as every Lua module sees them.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "json_text.h"
#include "platform/lua/common_funcs.h"
#include "platform/lua/runtime.h"
#include "platform/vscore/utils/json_storage.h"
#include "test_paths.h"

namespace {

using test_support::ParseJson;

// Each test registers its own functions, then runs scripts as modules and reads their globals back
// as JSON. A new run replaces the module, so globals have to be read before the next script is
// loaded.
class CommonLuaFuncs : public ::testing::Test {
 protected:
  // The registration outlives a test, and the functions registered may refer to the test's local
  // variables, which are gone by now. Registering nothing keeps a later module from calling them.
  ~CommonLuaFuncs() override { vs_lua::RegisterCommonLuaFuncs({}, nullptr, nullptr, nullptr); }

  // Loads the script as a module; the load's error text, empty on success.
  std::string Run(const std::string& script) {
    // The counter gives every script a file name of its own: module1.lua, module2.lua and so on.
    const std::string path = dir_.File("module" + std::to_string(++count_) + ".lua");
    std::ofstream(path) << script;
    module_ = lua::LuaModuleContext::Create(path, false);
    std::string error;
    module_->Load(error);
    return error;
  }
  // The global's value after the script ran.
  Json::Value Global(const std::string& name) {
    lua::LuaModuleContext::Lock lock(module_);
    const lua::ObjectRef value = lock.GetRuntime().GetGlobalObject(name);
    // A global that was not set, or was set to nil, becomes a JSON null, which is what the tests
    // for absent values look at.
    return value.IsEmpty() ? Json::Value() : value.ToJson();
  }

  test_support::TempDir dir_;
  int count_ = 0;
  std::shared_ptr<lua::LuaModuleContext> module_;
};

TEST_F(CommonLuaFuncs, AttachCommandsReceiveTheirArgumentsAndAnswer) {
  std::vector<std::string> seen;
  vs_lua::RegisterCommonLuaFuncs(
      {},
      [&](const std::string& configPath, const std::string& email, const std::string& serverName,
          const std::string& iface, const std::string& instanceId, const std::string& extra, const std::string& sn,
          const std::string& snFormat, const std::string& apiUrl, const std::string& proxyUrl,
          const std::string& deviceId, Json::Value* config) {
        // Overwritten by each call, so after a script with two calls it holds the arguments of the
        // second.
        seen = {configPath, email, serverName, iface, instanceId, extra, sn, snFormat, apiUrl, proxyUrl, deviceId};
        // The pointer is null when the script passes no table. The different result, 1 instead of
        // 0, lets the test tell the two calls apart.
        if (!config) return 1;
        (*config)["account"]["uin"] = 42;
        return 0;
      },
      [&](const std::string& a, const std::string&, const std::string&, const std::string&, const std::string&,
          const std::string&, const std::string&, const std::string& h, Json::Value* config, const std::string& j,
          int k, bool l) {
        // Takes the arguments around the config, the ninth one, and those of other types at the
        // end, where a shift by one position would show.
        seen = {a, h, config ? config->toStyledString() : "none", j, std::to_string(k), l ? "true" : "false"};
        return 1;
      },
      [](const std::string& vendor, const std::string& sn, const std::string& format) {
        return "{\"vendor\":\"" + vendor + "\",\"sn\":\"" + sn + format + "\"}";
      });

  ASSERT_EQ(Run(R"(
    code, config = PersonalizeVideoServer("-", "e@example.org", "Front", nil, "i1", "x", 12, "fmt",
                                          "http://127.0.0.1:1/", "", "dev", {account = {email = "e"}})
    plain = PersonalizeVideoServer("cfg")
  )"),
            "");
  EXPECT_EQ(Global("code"), 0);
  // The function changed the table it was given, and the script receives it as a second result:
  // the email it passed in is still there beside the added number.
  EXPECT_EQ(Global("config"), ParseJson(R"({"account": {"email": "e", "uin": 42}})"));
  EXPECT_EQ(Global("plain"), 1);
  // From the call with a single argument: the ten texts left out arrive as empty strings.
  EXPECT_EQ(seen, (std::vector<std::string>{"cfg", "", "", "", "", "", "", "", "", "", ""}));

  ASSERT_EQ(Run(R"(hybrid = PersonalizeHybrid("a", "b", "c", "d", "e", "f", "g", "h", nil, "j", 7, true)
                   info = MakeDeviceInfoJson("V", "S", "F"))"),
            "");
  EXPECT_EQ(Global("hybrid"), 1);
  // The nil in ninth place reaches the function as a null config, hence "none", and the arguments
  // after it keep their places.
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "h", "none", "j", "7", "true"}));
  EXPECT_EQ(Global("info"), "{\"vendor\":\"V\",\"sn\":\"SF\"}");
}

TEST_F(CommonLuaFuncs, FailuresBecomeLuaErrors) {
  vs_lua::RegisterCommonLuaFuncs({}, nullptr, nullptr,
                                 [](const std::string&, const std::string&, const std::string&) -> std::string {
                                   throw std::runtime_error("no identity");
                                 });
  // The last case passes a table where text belongs and still expects "not available", so a
  // missing function is reported before its arguments are looked at.
  const struct {
    const char* script;
    const char* error;
  } cases[] = {
      {"PersonalizeVideoServer('-')", "PersonalizeVideoServer is not available"},
      {"MakeDeviceInfoJson('v')", "no identity"},
      {"PersonalizeHybrid({})", "PersonalizeHybrid is not available"},
  };
  for (const auto& c : cases) {
    const std::string error = Run(c.script);
    // Searched for within the error, as the load may put more text around the message.
    EXPECT_NE(error.find(c.error), std::string::npos) << c.script << ": " << error;
  }
  // A generic lambda that accepts whatever arguments the signature has; the call below must fail
  // on its argument before reaching it. The function that threw above is replaced by none.
  vs_lua::RegisterCommonLuaFuncs(
      {}, [](auto&&...) { return 0; }, nullptr, nullptr);
  const std::string error = Run("PersonalizeVideoServer({})");
  EXPECT_NE(error.find("bad argument #1: text expected, got table"), std::string::npos) << error;
  // A script may catch them like any other error.
  ASSERT_EQ(Run("ok, message = pcall(MakeDeviceInfoJson)"), "");
  EXPECT_EQ(Global("ok"), false);
  // Compared whole: what pcall hands to the script is the bare message.
  EXPECT_EQ(Global("message"), "MakeDeviceInfoJson is not available");
}

TEST_F(CommonLuaFuncs, SharedValuesLiveInTheStorageWhileItExists) {
  auto storage = std::make_shared<utils::JsonPersistentStorage>();
  vs_lua::RegisterCommonLuaFuncs(storage, nullptr, nullptr, nullptr);
  // Setting nil removes a value, as the comparison of the whole root below shows: it has no "gone"
  // member, not even a null one.
  ASSERT_EQ(Run(R"(SetSharedValue("camera", {id = 3, tags = {"a"}})
                   SetSharedValue("gone", 1)
                   SetSharedValue("gone", nil)
                   camera = GetSharedValue("camera")
                   missing = GetSharedValue("missing"))"),
            "");
  EXPECT_EQ(Global("camera"), ParseJson(R"({"id": 3, "tags": ["a"]})"));
  EXPECT_TRUE(Global("missing").isNull());
  {
    // In a scope of its own, so the lock is released before the storage is dropped and the next
    // script runs.
    utils::JsonPersistentStorage::Lock lock(storage);
    EXPECT_EQ(lock.GetRoot(), ParseJson(R"({"camera": {"id": 3, "tags": ["a"]}})"));
  }
  // Drops the test's reference. The registered functions must not keep the storage alive:
  // afterwards a set does nothing and a get gives nil, both without an error.
  storage.reset();
  ASSERT_EQ(Run(R"(SetSharedValue("camera", 1) after = GetSharedValue("camera"))"), "");
  EXPECT_TRUE(Global("after").isNull());
}

// A document the storage shares (the configuration) reads like a member of
// the root; a script that sets or removes it replaces it as it would one.
TEST_F(CommonLuaFuncs, SharedDocumentsReadLikeValues) {
  auto storage = std::make_shared<utils::JsonPersistentStorage>();
  vs_lua::RegisterCommonLuaFuncs(storage, nullptr, nullptr, nullptr);
  {
    utils::JsonPersistentStorage::Lock lock(storage);
    // Shared documents are held beside the root as pointers to constant values, so a script's
    // change has to replace the entry and cannot edit the document.
    lock.Share("config", std::make_shared<const Json::Value>(ParseJson(R"({"cameras": [1]})")));
    lock.Share("other", std::make_shared<const Json::Value>(ParseJson("2")));
  }
  ASSERT_EQ(Run(R"(config = GetSharedValue("config")
                   SetSharedValue("other", nil)
                   other = GetSharedValue("other"))"),
            "");
  EXPECT_EQ(Global("config"), ParseJson(R"({"cameras": [1]})"));
  EXPECT_TRUE(Global("other").isNull());
  ASSERT_EQ(Run(R"(SetSharedValue("config", {cameras = {}}) config = GetSharedValue("config"))"), "");
  // An empty Lua table does not say whether it is a list or an object; it comes back as an object,
  // while the list with one element above stayed a list.
  EXPECT_EQ(Global("config"), ParseJson(R"({"cameras": {}})"));
  utils::JsonPersistentStorage::Lock lock(storage);
  // No shared document is left under either name: one gave way to the script's own value, the
  // other was removed.
  EXPECT_EQ(lock.Shared("config"), nullptr);
  EXPECT_EQ(lock.Shared("other"), nullptr);
}

}  // namespace
