#include "platform/lua/lua_api.h"

namespace lua {

namespace {

// Debian's soname of the Lua version the header describes.
constexpr const char* kLiblua = "liblua" LUA_VERSION_MAJOR "." LUA_VERSION_MINOR ".so.0";

LuaApi Load() {
  // Global, as a linked Lua would be: C modules a script requires take the
  // API from the program.
  return utils::LoadTable<LuaApi>(utils::LoadedLibrary("Lua", kLiblua, utils::LoadedLibrary::kGlobalSymbols));
}

}  // namespace

const LuaApi& Api() { return utils::LoadOnce<Load>(); }

}  // namespace lua
