// Lua 5.4's C API for this program's code: include this instead of <lua.hpp>.
// The library is loaded when the first Lua state is made, not when a program
// starts: a program that runs no script never maps it. Every call of a
// function listed here, and of those Lua's own macros expand to (lua_pop,
// lua_pcall, lua_tostring, luaL_loadbuffer, ...), goes through the table the
// loader fills, so the calling code reads as plain Lua C API code. A function
// missing from the list shows as an undefined symbol when a program links.
#pragma once

#include <lua.hpp>

#include "platform/vscore/utils/loaded_library.h"

namespace lua {

#define LUA_RUNTIME_FUNCTIONS(X) \
  X(luaL_loadbufferx)            \
  X(luaL_newmetatable)           \
  X(luaL_newstate)               \
  X(luaL_openlibs)               \
  X(luaL_setmetatable)           \
  X(luaL_traceback)              \
  X(lua_absindex)                \
  X(lua_checkstack)              \
  X(lua_close)                   \
  X(lua_createtable)             \
  X(lua_error)                   \
  X(lua_getfield)                \
  X(lua_getmetatable)            \
  X(lua_gettop)                  \
  X(lua_isinteger)               \
  X(lua_next)                    \
  X(lua_pcallk)                  \
  X(lua_pushboolean)             \
  X(lua_pushcclosure)            \
  X(lua_pushfstring)             \
  X(lua_pushinteger)             \
  X(lua_pushlightuserdata)       \
  X(lua_pushlstring)             \
  X(lua_pushnil)                 \
  X(lua_pushnumber)              \
  X(lua_pushstring)              \
  X(lua_pushvalue)               \
  X(lua_rawequal)                \
  X(lua_rawget)                  \
  X(lua_rawgeti)                 \
  X(lua_rawlen)                  \
  X(lua_rawset)                  \
  X(lua_rawseti)                 \
  X(lua_rotate)                  \
  X(lua_setglobal)               \
  X(lua_settable)                \
  X(lua_settop)                  \
  X(lua_toboolean)               \
  X(lua_tointegerx)              \
  X(lua_tolstring)               \
  X(lua_tonumberx)               \
  X(lua_topointer)               \
  X(lua_touserdata)              \
  X(lua_type)                    \
  X(lua_typename)

UTILS_LOADED_TABLE(LuaApi, LUA_RUNTIME_FUNCTIONS);

// The functions, Lua loaded on the first call from any thread.
// std::runtime_error naming Lua when it cannot be loaded; the next call
// tries again.
const LuaApi& Api();

}  // namespace lua

// Each name below stands for the table's pointer of that name. Lua's header
// declares the functions, and the table names its members, before this point,
// so only the calls are redirected.
#define luaL_loadbufferx (::lua::Api().luaL_loadbufferx)
#define luaL_newmetatable (::lua::Api().luaL_newmetatable)
#define luaL_newstate (::lua::Api().luaL_newstate)
#define luaL_openlibs (::lua::Api().luaL_openlibs)
#define luaL_setmetatable (::lua::Api().luaL_setmetatable)
#define luaL_traceback (::lua::Api().luaL_traceback)
#define lua_absindex (::lua::Api().lua_absindex)
#define lua_checkstack (::lua::Api().lua_checkstack)
#define lua_close (::lua::Api().lua_close)
#define lua_createtable (::lua::Api().lua_createtable)
#define lua_error (::lua::Api().lua_error)
#define lua_getfield (::lua::Api().lua_getfield)
#define lua_getmetatable (::lua::Api().lua_getmetatable)
#define lua_gettop (::lua::Api().lua_gettop)
#define lua_isinteger (::lua::Api().lua_isinteger)
#define lua_next (::lua::Api().lua_next)
#define lua_pcallk (::lua::Api().lua_pcallk)
#define lua_pushboolean (::lua::Api().lua_pushboolean)
#define lua_pushcclosure (::lua::Api().lua_pushcclosure)
#define lua_pushfstring (::lua::Api().lua_pushfstring)
#define lua_pushinteger (::lua::Api().lua_pushinteger)
#define lua_pushlightuserdata (::lua::Api().lua_pushlightuserdata)
#define lua_pushlstring (::lua::Api().lua_pushlstring)
#define lua_pushnil (::lua::Api().lua_pushnil)
#define lua_pushnumber (::lua::Api().lua_pushnumber)
#define lua_pushstring (::lua::Api().lua_pushstring)
#define lua_pushvalue (::lua::Api().lua_pushvalue)
#define lua_rawequal (::lua::Api().lua_rawequal)
#define lua_rawget (::lua::Api().lua_rawget)
#define lua_rawgeti (::lua::Api().lua_rawgeti)
#define lua_rawlen (::lua::Api().lua_rawlen)
#define lua_rawset (::lua::Api().lua_rawset)
#define lua_rawseti (::lua::Api().lua_rawseti)
#define lua_rotate (::lua::Api().lua_rotate)
#define lua_setglobal (::lua::Api().lua_setglobal)
#define lua_settable (::lua::Api().lua_settable)
#define lua_settop (::lua::Api().lua_settop)
#define lua_toboolean (::lua::Api().lua_toboolean)
#define lua_tointegerx (::lua::Api().lua_tointegerx)
#define lua_tolstring (::lua::Api().lua_tolstring)
#define lua_tonumberx (::lua::Api().lua_tonumberx)
#define lua_topointer (::lua::Api().lua_topointer)
#define lua_touserdata (::lua::Api().lua_touserdata)
#define lua_type (::lua::Api().lua_type)
#define lua_typename (::lua::Api().lua_typename)
