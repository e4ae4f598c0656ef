/*
 * Backs the five global functions that a runtime's Lua state receives, and leads their calls to
 * C++ functions and a JSON storage registered once for the whole process. A call from Lua enters
 * LuaEntry, runs its body inside Guarded, turns the stack arguments into text or JSON, and pushes
 * the results. The bodies look up their target on every call, so installing the globals and
 * registering the targets may happen in either order.
 */
#include "platform/lua/common_funcs.h"

#include <mutex>
#include <stdexcept>

#include "common_funcs_internal.h"
#include "platform/lua/lua_api.h"
#include "platform/lua/runtime.h"
#include "platform/vscore/utils/json_storage.h"

namespace vs_lua {

namespace {

struct Registry {
  std::mutex mutex;
  // Weak, so the registry does not keep the storage alive; once its owner drops it, the shared
  // value functions find none.
  std::weak_ptr<utils::JsonPersistentStorage> storage;
  PersonalizeVideoServerFunc personalizeVideoServer;
  PersonalizeHybridFunc personalizeHybrid;
  DeviceInfoFunc deviceInfo;
};

Registry& GetRegistry() {
  static Registry registry;
  return registry;
}

template <class T>
T Registered(T Registry::*member, const char* name) {
  // The member is copied under the mutex and called by the body after the mutex is released, so a
  // long call holds up no other lookup.
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  T value = registry.*member;
  if (!value) throw std::runtime_error(std::string(name) + " is not available");
  return value;
}

std::shared_ptr<utils::JsonPersistentStorage> Storage() {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  return registry.storage.lock();
}

// Argument n as text: nil (or none) is empty, a number its text form.
std::string TextArg(lua_State* state, int n) {
  switch (lua_type(state, n)) {
    case LUA_TNONE:
    case LUA_TNIL: return std::string();
    case LUA_TSTRING:
    case LUA_TNUMBER: {
      std::size_t size = 0;
      // For a number this also turns the argument's slot into a string, 7 into "7" for instance.
      const char* text = lua_tolstring(state, n, &size);
      return std::string(text, size);
    }
    default:
      throw std::runtime_error("bad argument #" + std::to_string(n) + ": text expected, got " +
                               luaL_typename(state, n));
  }
}

// Argument n as a table turned into JSON; false when it is no table.
bool TableArg(lua_State* state, int n, Json::Value& value) {
  if (lua_type(state, n) != LUA_TTABLE) return false;
  value = lua::StackToJson(state, n);
  return true;
}

// Arguments 1 to 11 are texts, 12 is an optional table. The call works on a JSON copy of that
// table, so the script's own table stays as it was, and what the call left in the copy comes back
// as a second result.
int PersonalizeVideoServerBody(lua_State* state) {
  const auto call = Registered(&Registry::personalizeVideoServer, "PersonalizeVideoServer");
  std::string texts[11];
  for (int i = 0; i < 11; ++i) texts[i] = TextArg(state, i + 1);
  Json::Value config;
  const bool hasConfig = TableArg(state, 12, config);
  const int code = call(texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6], texts[7], texts[8],
                        texts[9], texts[10], hasConfig ? &config : nullptr);
  lua_pushinteger(state, code);
  if (!hasConfig) return 1;
  lua::PushJson(state, config);
  return 2;
}

int PersonalizeHybridBody(lua_State* state) {
  const auto call = Registered(&Registry::personalizeHybrid, "PersonalizeHybrid");
  std::string texts[8];
  for (int i = 0; i < 8; ++i) texts[i] = TextArg(state, i + 1);
  Json::Value config;
  const bool hasConfig = TableArg(state, 9, config);
  // Gives 0 when argument 11 is missing or has no integer form. Argument 12 follows Lua's truth,
  // where the number 0 counts as true.
  const int number = static_cast<int>(lua_tointeger(state, 11));
  const int code = call(texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6], texts[7],
                        hasConfig ? &config : nullptr, TextArg(state, 10), number, lua_toboolean(state, 12) != 0);
  lua_pushinteger(state, code);
  return 1;
}

int MakeDeviceInfoJsonBody(lua_State* state) {
  const auto call = Registered(&Registry::deviceInfo, "MakeDeviceInfoJson");
  const std::string text = call(TextArg(state, 1), TextArg(state, 2), TextArg(state, 3));
  lua_pushlstring(state, text.data(), text.size());
  return 1;
}

int GetSharedValueBody(lua_State* state) {
  const std::string name = TextArg(state, 1);
  Json::Value value;
  if (const auto storage = Storage()) {
    utils::JsonPersistentStorage::Lock lock(storage);
    value = lock.Value(name);
  }
  // PushJson would turn null into a light userdata, which Lua counts as true, so a null value or
  // an expired storage is answered with nil.
  if (value.isNull()) {
    lua_pushnil(state);
  } else {
    lua::PushJson(state, value);
  }
  return 1;
}

int SetSharedValueBody(lua_State* state) {
  const std::string name = TextArg(state, 1);
  // Converted before the storage is locked, so a table that has no JSON form raises its error with
  // nothing stored. A missing argument converts to null.
  const Json::Value value = lua::StackToJson(state, 2);
  if (const auto storage = Storage()) {
    utils::JsonPersistentStorage::Lock lock(storage);
    lock.SetValue(name, value);
  }
  return 0;
}

// Runs a body; a C++ exception becomes its message on the stack and -1.
int Guarded(lua_State* state, int (*body)(lua_State*)) {
  try {
    return body(state);
  } catch (const std::exception& e) {
    lua_pushstring(state, e.what());
  } catch (...) {
    lua_pushstring(state, "unknown error");
  }
  // The bodies return 0 to 2 as their result count, so -1 cannot be mistaken for one.
  return -1;
}

// Lua raises its errors with a long jump, which must not cross C++ frames
// that own objects: every object of the body is gone before the error rises.
template <int (*Body)(lua_State*)>
int LuaEntry(lua_State* state) {
  const int results = Guarded(state, Body);
  if (results < 0) return lua_error(state);
  return results;
}

}  // namespace

void RegisterCommonLuaFuncs(std::weak_ptr<utils::JsonPersistentStorage> storage,
                            PersonalizeVideoServerFunc personalizeVideoServer, PersonalizeHybridFunc personalizeHybrid,
                            DeviceInfoFunc deviceInfo) {
  // All four targets change under one lock. An empty function makes the matching Lua global raise
  // "is not available".
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.storage = std::move(storage);
  registry.personalizeVideoServer = std::move(personalizeVideoServer);
  registry.personalizeHybrid = std::move(personalizeHybrid);
  registry.deviceInfo = std::move(deviceInfo);
}

void InstallCommonFuncs(lua_State* state) {
  lua_register(state, "PersonalizeVideoServer", LuaEntry<PersonalizeVideoServerBody>);
  lua_register(state, "PersonalizeHybrid", LuaEntry<PersonalizeHybridBody>);
  lua_register(state, "MakeDeviceInfoJson", LuaEntry<MakeDeviceInfoJsonBody>);
  lua_register(state, "GetSharedValue", LuaEntry<GetSharedValueBody>);
  lua_register(state, "SetSharedValue", LuaEntry<SetSharedValueBody>);
}

}  // namespace vs_lua
