/*
 * Loads the optional Lua module of the configuration and calls its global functions on request.
 * CreateActiveConfig lets the module read and replace the JSON document while it loads, then
 * returns either an object that keeps the module for later calls or an empty one. Load errors
 * reach the caller as VideoServerError, while errors in later calls are only logged.
 */
#include "video_server_lite/active_config.h"

#include "platform/lua/lua_api.h"
#include "platform/lua/runtime.h"
#include "platform/vscore/utils/file.h"
#include "ulxlog/log.h"
#include "video_server_lite/video_server_error.h"

namespace video_server_lite {

namespace {

// Stands in when there is no module, so callers can invoke hooks without testing for null.
class DummyActiveConfig : public ActiveConfig {
 public:
  DummyActiveConfig() : ActiveConfig(nullptr) {}
  void Call(const std::string&) override {}
};

constexpr char kTag[] = "active_config";

std::shared_ptr<ActiveConfig> Create(const std::string& givenPath, Json::Value& document) {
  // Reading through a const reference matters: the non-const operator[] of jsoncpp would insert a
  // null "activeConfig" into the document.
  const Json::Value& read = document;
  // A copy, since loading may replace the document; "type" below is still judged by what was
  // configured before.
  const Json::Value settings = read.isObject() ? read["activeConfig"] : Json::Value();
  std::string path = givenPath;
  if (path.empty() && settings.isObject() && settings["path"].isString()) {
    path = settings["path"].asString();
  }
  path = utils::ExpandPath(path);
  if (path.empty()) return CreateEmptyActiveConfig();

  std::shared_ptr<lua::LuaModuleContext> module = lua::LuaModuleContext::Create(path, false);
  module->SetPreLoadCallback([&document](lua::RunTime& runtime, const lua::ObjectRef& table) {
    // A null or empty document reaches the script as an empty object.
    const bool empty = document.isNull() || document.empty();
    runtime.CreateAtStack("config");
    runtime.CreateAtStack(empty ? Json::Value(Json::objectValue) : document);
    // lua_settable takes the value from the top of the stack and the key from below it, hence
    // "config" is pushed first.
    lua_settable(runtime.State(), table.StackIndex());
  });
  module->SetPostLoadCallback([&document](lua::RunTime&, const std::vector<lua::ObjectRef>& results) {
    // Only the first returned value counts; a module that returns nothing leaves the document as
    // it was.
    if (!results.empty()) document = results.front().ToJson();
  });
  std::string error;
  if (!module->Load(error)) throw VideoServerError(error);

  if (settings.isObject() && settings["type"].isString() && settings["type"].asString() == "startup") {
    ULX_INFO(utils) << "<" << kTag << "> "
                    << "startup active config has finished and unloaded";
    return CreateEmptyActiveConfig();
  }
  return std::make_shared<ActiveConfig>(std::move(module));
}

}  // namespace

ActiveConfig::ActiveConfig(std::shared_ptr<lua::LuaModuleContext> module) : module_(std::move(module)) {}

ActiveConfig::~ActiveConfig() = default;

void ActiveConfig::Call(const std::string& name) {
  if (!module_) return;
  try {
    lua::LuaModuleContext::Lock lock(module_);
    lua::RunTime& runtime = lock.GetRuntime();
    const lua::ObjectRef function = runtime.GetGlobalObject(name);
    // A hook the module does not define is skipped without a warning.
    if (function.Type() == LUA_TFUNCTION) runtime.RunFunc(name, {});
  } catch (const std::exception& e) {
    ULX_WARN(utils) << "<" << kTag << "> "
                    << "call of '" << name << "' func failed: " << e.what();
  }
}

std::shared_ptr<ActiveConfig> CreateActiveConfig(const std::string& path, Json::Value& document) {
  try {
    return Create(path, document);
  } catch (const std::exception& e) {
    throw VideoServerError(std::string("active config error: ") + e.what());
  }
}

std::shared_ptr<ActiveConfig> CreateEmptyActiveConfig() { return std::make_shared<DummyActiveConfig>(); }

}  // namespace video_server_lite
