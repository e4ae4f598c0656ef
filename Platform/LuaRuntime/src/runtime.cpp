/*
 * Implements the module runtime on the Lua C API: frames that bound the life of stack slots,
 * protected calls, and the converters between JSON and Lua. A Lock or a Load takes the context's
 * mutex first and then opens a frame that records the stack height; references made afterwards
 * carry the innermost frame's serial. Ending the frame cuts the stack back to that height, and
 * CheckedState rejects a reference whose serial is no longer listed. A script's failure leaves
 * ProtectedCall as lua::Error, which Load turns into its false result.
 */
#include "platform/lua/runtime.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <set>

#include "common_funcs_internal.h"
#include "platform/lua/lua_api.h"

namespace lua {

namespace {

// Registry names of the metatables that mark tables made from JSON.
constexpr char kArrayMark[] = "lua.json.array";
constexpr char kObjectMark[] = "lua.json.object";
// Deeper values are refused rather than risking the C stack.
constexpr int kMaxDepth = 512;

// Takes the error object off the stack and returns its text, copied before the pop because Lua may
// free the string afterwards. An error raised with a table gives "(error object is a table
// value)".
std::string PopMessage(lua_State* state) {
  std::string message;
  if (lua_type(state, -1) == LUA_TSTRING) {
    std::size_t size = 0;
    const char* text = lua_tolstring(state, -1, &size);
    message.assign(text, size);
  } else {
    message = std::string("(error object is a ") + luaL_typename(state, -1) + " value)";
  }
  lua_pop(state, 1);
  return message;
}

// Runs as the message handler while the failed call's stack still exists, since after lua_pcall
// returns there is nothing left to trace. lua_tostring accepts numbers, so error(42) starts with
// "42" here but reads "(error object is a number value)" without the handler.
int TracebackHandler(lua_State* state) {
  const char* message = lua_tostring(state, 1);
  if (message == nullptr) {
    message = lua_pushfstring(state, "(error object is a %s value)", luaL_typename(state, 1));
  }
  luaL_traceback(state, state, message, 1);
  return 1;
}

// The first state is the first use of Lua, which loads it: a Lua that
// cannot be loaded is the runtime's failure like any other.
lua_State* NewState() {
  try {
    return luaL_newstate();
  } catch (const std::runtime_error& e) {
    throw Error(e.what());
  }
}

bool HasMark(lua_State* state, int index, const char* mark) {
  if (!lua_getmetatable(state, index)) return false;
  luaL_getmetatable(state, mark);
  const bool marked = lua_rawequal(state, -1, -2) != 0;
  lua_pop(state, 2);
  return marked;
}

class JsonToLua {
 public:
  explicit JsonToLua(lua_State* state) : state_(state) {}

  void Push(const Json::Value& value, int depth) {
    // The outermost value has depth 0, so a value at depth 512 passes and one at 513 throws.
    // Scalars count here, while ConvertTable checks only tables.
    if (depth > kMaxDepth) throw Error("JSON value nested too deeply for Lua");
    if (!lua_checkstack(state_, 3)) throw Error("Lua stack overflow");
    switch (value.type()) {
      case Json::nullValue: lua_pushlightuserdata(state_, nullptr); break;
      case Json::intValue: lua_pushinteger(state_, static_cast<lua_Integer>(value.asInt64())); break;
      case Json::uintValue:
        if (value.isInt64()) {
          lua_pushinteger(state_, static_cast<lua_Integer>(value.asInt64()));
        } else {
          // Above 9223372036854775807 the value does not fit lua_Integer and becomes a float,
          // which may round it.
          lua_pushnumber(state_, value.asDouble());
        }
        break;
      case Json::realValue: lua_pushnumber(state_, value.asDouble()); break;
      case Json::stringValue: {
        const char* begin = nullptr;
        const char* end = nullptr;
        value.getString(&begin, &end);
        lua_pushlstring(state_, begin, static_cast<std::size_t>(end - begin));
        break;
      }
      case Json::booleanValue: lua_pushboolean(state_, value.asBool()); break;
      case Json::arrayValue: {
        const int size = static_cast<int>(std::min<Json::ArrayIndex>(value.size(), INT_MAX));
        lua_createtable(state_, size, 0);
        for (int i = 0; i < size; ++i) {
          Push(value[static_cast<Json::ArrayIndex>(i)], depth + 1);
          lua_rawseti(state_, -2, i + 1);
        }
        luaL_setmetatable(state_, kArrayMark);
        break;
      }
      case Json::objectValue: {
        lua_createtable(state_, 0, static_cast<int>(value.size()));
        for (auto it = value.begin(); it != value.end(); ++it) {
          if (it->isNull()) continue;  // nil cannot be stored in a table
          const char* begin = nullptr;
          const char* end = nullptr;
          begin = it.memberName(&end);
          lua_pushlstring(state_, begin, static_cast<std::size_t>(end - begin));
          Push(*it, depth + 1);
          lua_rawset(state_, -3);
        }
        luaL_setmetatable(state_, kObjectMark);
        break;
      }
    }
  }

 private:
  lua_State* state_;
};

class LuaToJson {
 public:
  explicit LuaToJson(lua_State* state) : state_(state) {}

  Json::Value Convert(int index, int depth) {
    // Made absolute because the table walks push values, which would shift the meaning of a
    // negative index.
    index = lua_absindex(state_, index);
    switch (lua_type(state_, index)) {
      case LUA_TBOOLEAN: return Json::Value(lua_toboolean(state_, index) != 0);
      case LUA_TNUMBER:
        if (lua_isinteger(state_, index)) {
          // 2147483647 and smaller numbers become Int64, 2147483648 and larger ones UInt64.
          const lua_Integer number = lua_tointeger(state_, index);
          // The type the JSON reader gives the same number.
          if (number > INT_MAX) return Json::Value(static_cast<Json::UInt64>(number));
          return Json::Value(static_cast<Json::Int64>(number));
        }
        return Json::Value(static_cast<double>(lua_tonumber(state_, index)));
      case LUA_TSTRING: {
        std::size_t size = 0;
        const char* text = lua_tolstring(state_, index, &size);
        return Json::Value(text, text + size);
      }
      case LUA_TTABLE: return ConvertTable(index, depth);
      default: return Json::Value();
    }
  }

 private:
  Json::Value ConvertTable(int index, int depth) {
    if (depth > kMaxDepth) throw Error("Lua table nested too deeply for JSON");
    if (!lua_checkstack(state_, 4)) throw Error("Lua stack overflow");
    const void* identity = lua_topointer(state_, index);
    // path_ holds the tables between the root and this one, and each leaves it when done, so a
    // table reached twice side by side converts twice and only a cycle throws.
    if (!path_.insert(identity).second) throw Error("a Lua table that contains itself has no JSON form");
    Json::Value result;
    // A mark decides before the keys do: a table marked as an array gives just the elements 1 to
    // its raw length, so a string key that a script added to it is dropped.
    if (HasMark(state_, index, kArrayMark) || (!HasMark(state_, index, kObjectMark) && IsSequence(index))) {
      result = Json::Value(Json::arrayValue);
      const lua_Integer size = static_cast<lua_Integer>(lua_rawlen(state_, index));
      for (lua_Integer i = 1; i <= size; ++i) {
        lua_rawgeti(state_, index, i);
        result.append(Convert(-1, depth + 1));
        lua_pop(state_, 1);
      }
    } else {
      result = Json::Value(Json::objectValue);
      lua_pushnil(state_);
      while (lua_next(state_, index) != 0) {
        std::string key;
        // Keys that are neither strings nor numbers are skipped. The keys 1 and "1" share the name
        // "1", and the one visited later wins.
        if (KeyText(-2, key)) result[key] = Convert(-1, depth + 1);
        lua_pop(state_, 1);
      }
    }
    path_.erase(identity);
    return result;
  }

  // Keys exactly 1..n with n > 0.
  bool IsSequence(int index) {
    // With holes in the table the raw length can lie beyond a gap, so the count must match too:
    // keys 1 and 3 with length 3 count 2, and the table becomes an object.
    const lua_Unsigned size = lua_rawlen(state_, index);
    if (size == 0) return false;
    lua_Unsigned count = 0;
    lua_pushnil(state_);
    while (lua_next(state_, index) != 0) {
      lua_pop(state_, 1);
      if (!lua_isinteger(state_, -1)) {
        lua_pop(state_, 1);
        return false;
      }
      const lua_Integer key = lua_tointeger(state_, -1);
      if (key < 1 || static_cast<lua_Unsigned>(key) > size) {
        lua_pop(state_, 1);
        return false;
      }
      ++count;
    }
    return count == size;
  }

  // The member name of a key: strings as they are, numbers in Lua's text form.
  bool KeyText(int index, std::string& key) {
    const int type = lua_type(state_, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return false;
    // A copy: converting a number key in place would break lua_next.
    lua_pushvalue(state_, index);
    std::size_t size = 0;
    const char* text = lua_tolstring(state_, -1, &size);
    key.assign(text, size);
    lua_pop(state_, 1);
    return true;
  }

  lua_State* state_;
  std::set<const void*> path_;
};

// Reads the whole file, refusing one that someone else could have changed.
bool ReadModuleFile(const std::string& path, std::string& text, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat status {};
  // The checks use the opened descriptor, not the path, so they concern the very file that is read
  // even if the path is replaced meanwhile.
  bool ok = ::fstat(fd, &status) == 0;
  if (!ok) {
    error = "cannot read " + path + ": " + std::strerror(errno);
  } else if (!S_ISREG(status.st_mode)) {
    error = path + " is not a regular file";
    ok = false;
  } else if ((status.st_mode & S_IWOTH) != 0) {
    error = path + " is writable by other users";
    ok = false;
  } else if (status.st_uid != ::geteuid() && status.st_uid != 0) {
    error = path + " belongs to another user";
    ok = false;
  }
  char buffer[16384];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      error = "cannot read " + path + ": " + std::strerror(errno);
      ok = false;
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace

// --- ObjectRef ---

lua_State* ObjectRef::CheckedState() const {
  if (runtime_ == nullptr) throw Error("empty Lua reference");
  if (!runtime_->IsLive(frame_)) throw Error("Lua reference used after its lock ended");
  return runtime_->State();
}

int ObjectRef::Type() const {
  if (runtime_ == nullptr) return LUA_TNONE;
  return lua_type(CheckedState(), index_);
}

bool ObjectRef::AsBool() const { return lua_toboolean(CheckedState(), index_) != 0; }

std::string ObjectRef::AsString() const {
  lua_State* state = CheckedState();
  const int type = lua_type(state, index_);
  if (type != LUA_TSTRING && type != LUA_TNUMBER) {
    throw Error(std::string("Lua value is not a string but a ") + lua_typename(state, type));
  }
  // A number is converted on a copy, so the slot keeps its type.
  runtime_->EnsureStack(1);
  lua_pushvalue(state, index_);
  std::size_t size = 0;
  const char* text = lua_tolstring(state, -1, &size);
  std::string result(text, size);
  lua_pop(state, 1);
  return result;
}

Json::Value ObjectRef::ToJson() const {
  lua_State* state = CheckedState();
  if (lua_type(state, index_) == LUA_TLIGHTUSERDATA && lua_touserdata(state, index_) == nullptr) {
    return Json::Value();
  }
  return LuaToJson(state).Convert(index_, 0);
}

Json::Value StackToJson(lua_State* state, int index) { return LuaToJson(state).Convert(index, 0); }

void PushJson(lua_State* state, const Json::Value& value) {
  // A throw halfway leaves unfinished tables and keys on the stack; cutting back to this height
  // removes them. Success adds exactly one value.
  const int top = lua_gettop(state);
  try {
    JsonToLua(state).Push(value, 0);
  } catch (...) {
    lua_settop(state, top);
    throw;
  }
}

// --- RunTime ---

RunTime::RunTime(bool traceback) : state_(NewState()), traceback_(traceback) {
  if (state_ == nullptr) throw Error("cannot create a Lua state");
  luaL_openlibs(state_);
  // Both marks must exist before any JSON is pushed, since luaL_setmetatable finds them by name in
  // the registry.
  luaL_newmetatable(state_, kArrayMark);
  luaL_newmetatable(state_, kObjectMark);
  lua_pop(state_, 2);
  vs_lua::InstallCommonFuncs(state_);
}

RunTime::~RunTime() { lua_close(state_); }

// Serials start at 1 and are not reused. With frame 1 at height 0 and frame 2 at height 3, ending
// frame 2 drops slots 4 and up, and its references fail even after those slots are filled again.
void RunTime::BeginFrame() { frames_.push_back({lua_gettop(state_), nextSerial_++}); }

void RunTime::EndFrame() {
  lua_settop(state_, frames_.back().top);
  frames_.pop_back();
}

// Searches all open frames, so a reference from an outer frame stays usable inside a nested one.
bool RunTime::IsLive(std::uint64_t frame) const {
  for (const Frame& live : frames_) {
    if (live.serial == frame) return true;
  }
  return false;
}

ObjectRef RunTime::Top() {
  if (frames_.empty()) throw Error("Lua runtime used without its lock");
  return ObjectRef(this, lua_gettop(state_), frames_.back().serial);
}

void RunTime::EnsureStack(int slots) {
  if (!lua_checkstack(state_, slots)) throw Error("Lua stack overflow");
}

ObjectRef RunTime::GetGlobalObject(const std::string& name) {
  EnsureStack(2);
  lua_pushglobaltable(state_);
  lua_pushlstring(state_, name.data(), name.size());
  // A raw read runs no __index metamethod, so the lookup executes no script code outside a
  // protected call.
  lua_rawget(state_, -2);
  lua_remove(state_, -2);
  if (lua_isnil(state_, -1)) {
    lua_pop(state_, 1);
    return ObjectRef();
  }
  return Top();
}

// The handler must lie below the function. With top 5 and two arguments the function is at 3;
// inserting the handler there moves the function to 4, results or the error message start at 4,
// and removing the handler brings them down to 3.
void RunTime::ProtectedCall(int nargs) {
  int handler = 0;
  if (traceback_) {
    handler = lua_gettop(state_) - nargs;
    lua_pushcfunction(state_, TracebackHandler);
    lua_insert(state_, handler);
  }
  const int status = lua_pcall(state_, nargs, LUA_MULTRET, handler);
  if (handler != 0) lua_remove(state_, handler);
  if (status != LUA_OK) throw Error(PopMessage(state_));
}

std::vector<ObjectRef> RunTime::RunFunc(const std::string& name, const std::vector<ObjectRef>& arguments) {
  if (frames_.empty()) throw Error("Lua runtime used without its lock");
  // The arguments are checked before anything is pushed, so a bad one leaves the stack as it was.
  // An empty reference has no runtime and fails here too.
  for (const ObjectRef& argument : arguments) {
    if (argument.GetRunTime() != this) throw Error("Lua reference of another runtime");
    argument.CheckedState();
  }
  EnsureStack(static_cast<int>(arguments.size()) + 4);
  const int base = lua_gettop(state_);
  lua_pushglobaltable(state_);
  lua_pushlstring(state_, name.data(), name.size());
  lua_rawget(state_, -2);
  lua_remove(state_, -2);
  for (const ObjectRef& argument : arguments) lua_pushvalue(state_, argument.StackIndex());
  ProtectedCall(static_cast<int>(arguments.size()));
  std::vector<ObjectRef> results;
  for (int index = base + 1; index <= lua_gettop(state_); ++index) {
    results.push_back(ObjectRef(this, index, frames_.back().serial));
  }
  return results;
}

ObjectRef RunTime::CreateAtStack(bool value) {
  EnsureStack(1);
  lua_pushboolean(state_, value);
  return Top();
}

// Without this overload a string literal would convert to bool rather than to std::string. Null
// becomes an empty text.
ObjectRef RunTime::CreateAtStack(const char* text) { return CreateAtStack(std::string(text ? text : "")); }

ObjectRef RunTime::CreateAtStack(const std::string& text) {
  EnsureStack(1);
  lua_pushlstring(state_, text.data(), text.size());
  return Top();
}

ObjectRef RunTime::CreateAtStack(const Json::Value& value) {
  PushJson(state_, value);
  return Top();
}

// --- LuaModuleContext ---

std::shared_ptr<LuaModuleContext> LuaModuleContext::Create(const std::string& path, bool traceback) {
  return std::shared_ptr<LuaModuleContext>(new LuaModuleContext(path, traceback));
}

// The runtime is created here, not in Load, so a repeated Load runs the script in the same state
// with its earlier globals still set.
LuaModuleContext::LuaModuleContext(std::string path, bool traceback)
    : path_(std::move(path)), runtime_(new RunTime(traceback)) {}

LuaModuleContext::~LuaModuleContext() = default;

bool LuaModuleContext::Load(std::string& error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  RunTime& runtime = *runtime_;
  lua_State* state = runtime.State();
  // Created after the lock and so destroyed before it: the frame ends on every way out, a
  // callback's exception included, while the mutex is still held.
  struct FrameGuard {
    RunTime& runtime;
    ~FrameGuard() { runtime.EndFrame(); }
  };
  runtime.BeginFrame();
  FrameGuard frame{runtime};

  std::string text;
  if (!ReadModuleFile(path_, text, error)) return false;
  // The @ tells Lua that the name is a file, so messages begin with path and line, as in
  // "/a/b.lua:3:".
  const std::string chunkName = "@" + path_;
  if (luaL_loadbuffer(state, text.data(), text.size(), chunkName.c_str()) != LUA_OK) {
    error = PopMessage(state);
    return false;
  }
  const int chunk = lua_gettop(state);
  if (preLoad_) {
    runtime.EnsureStack(1);
    lua_pushglobaltable(state);
    preLoad_(runtime, runtime.Top());
  }
  runtime.EnsureStack(1);
  // The callback may leave values above the chunk, so a copy goes on top for the call. With the
  // chunk at 1 and the global table at 2, the copy is at 3, base is 2 and the results start at 3.
  lua_pushvalue(state, chunk);
  const int base = lua_gettop(state) - 1;
  try {
    runtime.ProtectedCall(0);
  } catch (const Error& e) {
    error = e.what();
    return false;
  }
  if (postLoad_) {
    std::vector<ObjectRef> results;
    for (int index = base + 1; index <= lua_gettop(state); ++index) {
      results.push_back(ObjectRef(&runtime, index, runtime.frames_.back().serial));
    }
    postLoad_(runtime, results);
  }
  return true;
}

// The mutex is taken in the initializers, before the frame opens. The context is held by
// reference, so the caller's shared_ptr must outlive the lock.
LuaModuleContext::Lock::Lock(const std::shared_ptr<LuaModuleContext>& context)
    : context_(*context), lock_(context->mutex_) {
  context_.runtime_->BeginFrame();
}

// This body runs before lock_ is destroyed, so the frame ends under the mutex.
LuaModuleContext::Lock::~Lock() { context_.runtime_->EndFrame(); }

}  // namespace lua
