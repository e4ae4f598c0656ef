// The Lua runtime: modules, calls, references, and JSON through Lua and back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <lua.hpp>

#include <fstream>
#include <string>

#include "json_text.h"
#include "lua_messages.h"
#include "platform/lua/runtime.h"
#include "test_paths.h"

namespace {

using test_support::ParseJson;

// GoogleTest builds a new fixture for each test, so every test starts with its own directory and a
// count of zero, and its first script is module1.lua.
class LuaRuntime : public ::testing::Test {
 protected:
  // A loaded module made from the script text.
  std::shared_ptr<lua::LuaModuleContext> Module(const std::string& script, bool traceback = false) {
    // The count goes up before it is used. CallsArgumentsAndResults names module1.lua in its
    // expected error text, so the numbering must keep starting at 1.
    const std::string path = dir_.File("module" + std::to_string(++count_) + ".lua");
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before Load reads it.
    std::ofstream(path) << script;
    auto module = lua::LuaModuleContext::Create(path, traceback);
    std::string error;
    // ASSERT_TRUE returns void and cannot be used in a function with a result. A failed load is
    // therefore reported with its error, but the module is still handed back.
    EXPECT_TRUE(module->Load(error)) << error;
    return module;
  }

  test_support::TempDir dir_;
  int count_ = 0;
};

TEST_F(LuaRuntime, JsonSurvivesTheRoundTrip) {
  auto module = Module("function identity(...) return ... end");
  // Lua has one table type, so the hard cases are telling {} from [], keeping string keys such as
  // "1" apart from array indexes, and holding nulls in an array. The integers sit on both sides of
  // the 32-bit limit and at both ends of the signed 64-bit range.
  const char* const documents[] = {
      R"({})",
      R"([])",
      R"({"a": [], "b": {}, "c": [[], {}], "d": [{}]})",
      R"([1, -2, 2147483647, 2147483648, 3000000000, 9223372036854775807, -9223372036854775808])",
      R"([0.5, -1.25, 1e300, 2.0])",
      R"({"text": "line\nbreak \u00e9", "empty": "", "yes": true, "no": false})",
      R"({"1": "key one", "2": "key two"})",
      R"([null, 1, null])",
      R"({"nested": {"deeper": {"deepest": [1, {"x": [true]}]}}})",
      R"("just text")",
      R"(42)",
  };
  // Held for the whole test, because object references stop working when the lock they were made
  // under is gone.
  lua::LuaModuleContext::Lock lock(module);
  lua::RunTime& runtime = lock.GetRuntime();
  for (const char* text : documents) {
    const Json::Value document = ParseJson(text);
    // Directly, and through a Lua function call.
    EXPECT_EQ(runtime.CreateAtStack(document).ToJson(), document) << text;
    const auto results = runtime.RunFunc("identity", {runtime.CreateAtStack(document)});
    // Stops the test before results[0] is read from an empty list.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].ToJson(), document) << text;
  }
  // A null member has no Lua form.
  EXPECT_EQ(runtime.CreateAtStack(ParseJson(R"({"a": null, "b": 1})")).ToJson(), ParseJson(R"({"b": 1})"));
  // An integer above the 64-bit signed range becomes a real.
  EXPECT_EQ(runtime.CreateAtStack(ParseJson("18446744073709551615")).Type(), LUA_TNUMBER);
}

TEST_F(LuaRuntime, TablesMadeInLua) {
  auto module = Module(R"(
    function make()
      local cyclic = {}
      cyclic.self = cyclic
      return {}, {1, 2, 3}, {1, nil, 3}, {x = 1, [1] = "one"}, {f = print, n = 1}, cyclic
    end
    function grow(doc)
      table.insert(doc.list, 4)
      doc.object.added = true
      return doc
    end)");
  lua::LuaModuleContext::Lock lock(module);
  lua::RunTime& runtime = lock.GetRuntime();
  const auto made = runtime.RunFunc("make", {});
  ASSERT_EQ(made.size(), 6u);
  EXPECT_EQ(made[0].ToJson(), Json::Value(Json::objectValue));
  EXPECT_EQ(made[1].ToJson(), ParseJson("[1, 2, 3]"));
  // The hole at index 2 means the table is no plain sequence, so it comes back as an object with
  // its indexes as names, not as [1, null, 3].
  EXPECT_EQ(made[2].ToJson(), ParseJson(R"({"1": 1, "3": 3})"));
  EXPECT_EQ(made[3].ToJson(), ParseJson(R"({"x": 1, "1": "one"})"));
  // A function has no JSON form, but its member stays, with null as the value.
  EXPECT_EQ(made[4].ToJson(), ParseJson(R"({"f": null, "n": 1})"));
  // This table contains itself, so the conversion has to end with an error instead of recursing
  // without end.
  EXPECT_THROW(made[5].ToJson(), lua::Error);

  // Both containers start empty and are filled by ordinary Lua code. The list must still come back
  // as an array and the object as an object.
  const auto grown = runtime.RunFunc("grow", {runtime.CreateAtStack(ParseJson(R"({"list": [], "object": {}})"))});
  EXPECT_EQ(grown[0].ToJson(), ParseJson(R"({"list": [4], "object": {"added": true}})"));
}

TEST_F(LuaRuntime, CallsArgumentsAndResults) {
  auto module = Module(R"(
    counter = 0
    function count(flag, text) counter = counter + 1; return flag, text, counter end
    function fail() error("it failed") end
    function fail_with_table() error({}) end
    not_a_function = "text")");
  lua::LuaModuleContext::Lock lock(module);
  lua::RunTime& runtime = lock.GetRuntime();
  EXPECT_EQ(runtime.GetGlobalObject("count").Type(), LUA_TFUNCTION);
  EXPECT_EQ(runtime.GetGlobalObject("not_a_function").Type(), LUA_TSTRING);
  // An undefined global gives an empty reference of type LUA_TNONE, not a reference to a nil
  // value.
  EXPECT_TRUE(runtime.GetGlobalObject("missing").IsEmpty());
  EXPECT_EQ(runtime.GetGlobalObject("missing").Type(), LUA_TNONE);

  auto results = runtime.RunFunc("count", {runtime.CreateAtStack(true), runtime.CreateAtStack("hello")});
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].Type(), LUA_TBOOLEAN);
  EXPECT_TRUE(results[0].AsBool());
  EXPECT_EQ(results[1].AsString(), "hello");
  EXPECT_EQ(results[2].AsString(), "1");
  EXPECT_EQ(results[2].Type(), LUA_TNUMBER);  // converting a copy leaves the number a number
  // AsString converts numbers but refuses a boolean.
  EXPECT_THROW(results[0].AsString(), lua::Error);
  // The module keeps its state between calls.
  EXPECT_EQ(runtime.RunFunc("count", {})[2].AsString(), "2");

  // Lua puts a script position only before string messages raised from a line of Lua code. An
  // error value that is a table has none, and neither has a failed call made from C++, so those
  // rows leave the script empty.
  const struct {
    const char* name;
    std::string script;  // named before the message, as Lua shows it
    std::string message;
  } failures[] = {
      {"fail", dir_.File("module1.lua"), ":4: it failed"},
      {"fail_with_table", "", "(error object is a table value)"},
      {"not_a_function", "", "attempt to call a string value"},
      {"missing", "", "attempt to call a nil value"},
  };
  for (const auto& failure : failures) {
    try {
      runtime.RunFunc(failure.name, {});
      // Reached only when the call returned without throwing.
      ADD_FAILURE() << failure.name;
    } catch (const lua::Error& e) {
      EXPECT_TRUE(test_support::IsLuaMessage(e.what(), "", failure.script, failure.message));
    }
  }
}

TEST_F(LuaRuntime, ReferencesEndWithTheirLock) {
  auto module = Module("value = 1");
  // Declared outside the inner block so that it outlives the lock it is filled under.
  lua::ObjectRef stale;
  {
    lua::LuaModuleContext::Lock lock(module);
    stale = lock.GetRuntime().GetGlobalObject("value");
    EXPECT_EQ(stale.AsString(), "1");
  }
  // A second lock on the same module must not bring the old reference back to life, whether it is
  // read directly or passed as an argument.
  lua::LuaModuleContext::Lock lock(module);
  EXPECT_THROW(stale.AsString(), lua::Error);
  EXPECT_THROW(lock.GetRuntime().RunFunc("value", {stale}), lua::Error);
  // The stack is back where the lock found it.
  EXPECT_EQ(lua_gettop(lock.GetRuntime().State()), 0);
}

TEST_F(LuaRuntime, LoadingCallbacksAndFailures) {
  const std::string path = dir_.File("callbacks.lua");
  // The script reads given while it loads, so loading works only if the pre-load callback has set
  // it by then.
  std::ofstream(path) << "local n = given.n\nreturn n + 1, 'two'";
  auto module = lua::LuaModuleContext::Create(path, false);
  std::vector<std::string> returned;
  // Each CreateAtStack leaves its value on the Lua stack. The key has to be pushed before the
  // value, because lua_settable takes the value from the top and the key from below it, then pops
  // both.
  module->SetPreLoadCallback([](lua::RunTime& runtime, const lua::ObjectRef& table) {
    runtime.CreateAtStack("given");
    runtime.CreateAtStack(ParseJson(R"({"n": 41})"));
    lua_settable(runtime.State(), table.StackIndex());
  });
  // Receives what the script returned: 41 + 1 as a number, which AsString turns into "42", and the
  // string "two".
  module->SetPostLoadCallback([&returned](lua::RunTime&, const std::vector<lua::ObjectRef>& results) {
    for (const auto& result : results) returned.push_back(result.AsString());
  });
  std::string error;
  ASSERT_TRUE(module->Load(error)) << error;
  EXPECT_EQ(returned, (std::vector<std::string>{"42", "two"}));

  const std::string failing = dir_.File("failing.lua");
  std::ofstream(failing) << "local x = nil\nreturn x.field";
  auto traced = lua::LuaModuleContext::Create(failing, true);
  const std::string message = ":2: attempt to index a nil value (local 'x')";
  EXPECT_FALSE(traced->Load(error));
  // With tracing on, the stack trace follows the message after a line break, so the error is cut
  // there before the message is compared.
  const std::size_t traceback = error.find("\nstack traceback:");
  ASSERT_NE(traceback, std::string::npos) << error;
  EXPECT_TRUE(test_support::IsLuaMessage(error.substr(0, traceback), "", failing, message));
  auto plain = lua::LuaModuleContext::Create(failing, false);
  EXPECT_FALSE(plain->Load(error));
  EXPECT_TRUE(test_support::IsLuaMessage(error, "", failing, message));
}

TEST_F(LuaRuntime, RefusesModulesOthersCouldChange) {
  const std::string path = dir_.File("shared.lua");
  std::ofstream(path) << "return 1";
  std::string error;
  // Each of these modes has the write bit for others (0002) set. The accepted modes below lack it,
  // and 0664 shows that write access for the group is allowed.
  for (mode_t mode : {0666, 0646, 0602}) {
    ::chmod(path.c_str(), mode);
    EXPECT_FALSE(lua::LuaModuleContext::Create(path, false)->Load(error)) << mode;
    EXPECT_EQ(error, path + " is writable by other users");
  }
  for (mode_t mode : {0644, 0664, 0600, 0400}) {
    ::chmod(path.c_str(), mode);
    EXPECT_TRUE(lua::LuaModuleContext::Create(path, false)->Load(error)) << mode << error;
  }
  EXPECT_FALSE(lua::LuaModuleContext::Create(dir_.Path(), false)->Load(error));
  EXPECT_EQ(error, dir_.Path() + " is not a regular file");
}

}  // namespace
