// Inside the runtime: every new Lua state gets the common globals.
#pragma once

struct lua_State;

namespace vs_lua {

void InstallCommonFuncs(lua_State* state);

}  // namespace vs_lua
