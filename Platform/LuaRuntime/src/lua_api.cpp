#define LUA_RUNTIME_LOADER
#include "platform/lua/lua_api.h"

namespace lua {

namespace {

// Debian's soname of the Lua version the header describes.
constexpr const char* kLiblua = "liblua" LUA_VERSION_MAJOR "." LUA_VERSION_MINOR ".so.0";

LuaApi Load() {
  // Global, as a linked Lua would be: C modules a script requires take the
  // API from the program.
  const utils::LoadedLibrary library("Lua", kLiblua, utils::LoadedLibrary::kGlobalSymbols);
  LuaApi api;
#define LUA_RUNTIME_BIND(function) library.Bind(api.function, #function);
  LUA_RUNTIME_FUNCTIONS(LUA_RUNTIME_BIND)
#undef LUA_RUNTIME_BIND
  return api;
}

}  // namespace

const LuaApi& Api() { return utils::LoadOnce<Load>(); }

}  // namespace lua
