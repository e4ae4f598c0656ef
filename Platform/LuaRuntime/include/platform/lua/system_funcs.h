// The media core's own functions for the Lua modules it runs.
#pragma once

namespace vs_lua {

// Makes the core's system functions available to the Lua modules the core
// runs. The simulated core runs no Lua module, so there is nothing to
// register; the calls are counted.
void RegisterSystemLuaFuncs();
int RegisterSystemLuaFuncsCallCount();

}  // namespace vs_lua
