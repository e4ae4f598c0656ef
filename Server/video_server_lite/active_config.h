// The active configuration: an optional Lua module named by the command line
// or the configuration's "activeConfig". It sees the whole configuration
// document as the global "config" and may replace it with the value it
// returns; its global functions "before_start", "after_start",
// "before_stop" and "after_stop" are then called around the start and stop
// of the video server. A module of type "startup" only runs at load time.
#pragma once

#include <json/value.h>

#include <memory>
#include <string>

#include "platform/vscore/utils/noncopyable.h"

namespace lua {
class LuaModuleContext;
}

namespace video_server_lite {

class ActiveConfig : private utils::Noncopyable {
 public:
  // An empty context makes an active configuration whose hooks do nothing.
  explicit ActiveConfig(std::shared_ptr<lua::LuaModuleContext> module);
  virtual ~ActiveConfig();

  // Runs the module's global function of that name, when it is one; its
  // results are dropped. A failure is logged on "utils", never thrown.
  virtual void Call(const std::string& name);

 protected:
  std::shared_ptr<lua::LuaModuleContext> module_;
};

// Loads the module at the path, or at the document's "activeConfig"/"path"
// when the path is empty, and lets it replace the document. No module (both
// paths empty) and a "startup" module give the empty active configuration.
// Throws VideoServerError "active config error: " and the reason.
std::shared_ptr<ActiveConfig> CreateActiveConfig(const std::string& path, Json::Value& document);
std::shared_ptr<ActiveConfig> CreateEmptyActiveConfig();

}  // namespace video_server_lite
