// The Lua runtime (Lua 5.4): a Lua module loaded from a file, run once, and
// then called by the names of its global functions.
//
// A module lives in its own LuaModuleContext with its own Lua state. Everything
// that touches the state happens while a LuaModuleContext::Lock is held (Load
// takes one itself), so one module is never used from two threads at once.
//
// Values are handed around as ObjectRef: a slot of the runtime's stack. The
// slots a lock's owner creates (CreateAtStack, GetGlobalObject, the results of
// RunFunc) live until that lock ends; using a reference after that throws
// lua::Error.
//
// JSON and Lua values convert both ways so that a value survives the round
// trip: objects become tables marked as objects and arrays tables marked as
// arrays (so empty ones keep their kind), integers stay 64-bit integers and
// come back with the integer type the JSON reader would give them, reals stay
// reals. A null member of an object has no Lua form and is left out; a null
// element of an array becomes a light userdata NULL, which converts back to
// null. A table made in Lua without a mark is an array when its keys are
// exactly 1..n (n > 0) and an object otherwise; functions and other userdata
// become null.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

struct lua_State;

namespace lua {

// A failure of the runtime; the text is Lua's message where Lua gave one.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class RunTime;

// A value on the runtime's stack, or an empty reference.
class ObjectRef {
 public:
  ObjectRef() = default;

  bool IsEmpty() const { return runtime_ == nullptr; }
  // Lua's type tag (LUA_TNIL 0, LUA_TBOOLEAN 1, LUA_TNUMBER 3, LUA_TSTRING 4,
  // LUA_TTABLE 5, LUA_TFUNCTION 6, ...); LUA_TNONE (-1) when empty.
  int Type() const;
  RunTime* GetRunTime() const { return runtime_; }
  // The absolute index of the slot; 0 when empty.
  int StackIndex() const { return index_; }

  // Lua's truth: false for nil and false, true for everything else.
  bool AsBool() const;
  // The text of a string or a number; lua::Error for other values.
  std::string AsString() const;
  Json::Value ToJson() const;

 private:
  friend class RunTime;
  friend class LuaModuleContext;
  ObjectRef(RunTime* runtime, int index, std::uint64_t frame) : runtime_(runtime), index_(index), frame_(frame) {}
  // The state, after checking that the slot still belongs to a live frame.
  lua_State* CheckedState() const;

  RunTime* runtime_ = nullptr;
  int index_ = 0;
  std::uint64_t frame_ = 0;
};

// The Lua state of one module.
class RunTime {
 public:
  ~RunTime();
  RunTime(const RunTime&) = delete;
  RunTime& operator=(const RunTime&) = delete;

  // The raw state, for calls of the Lua C API on the slots of references.
  lua_State* State() const { return state_; }

  // The global's value; an empty reference when the global is nil.
  ObjectRef GetGlobalObject(const std::string& name);
  // Calls the global with the arguments (copied in order) and returns every
  // result. Throws lua::Error with Lua's message when the call fails (also
  // when the global is not a function).
  std::vector<ObjectRef> RunFunc(const std::string& name, const std::vector<ObjectRef>& arguments);

  ObjectRef CreateAtStack(bool value);
  ObjectRef CreateAtStack(const char* text);
  ObjectRef CreateAtStack(const std::string& text);
  ObjectRef CreateAtStack(const Json::Value& value);

 private:
  friend class LuaModuleContext;
  friend class ObjectRef;
  struct Frame {
    int top;
    std::uint64_t serial;
  };

  explicit RunTime(bool traceback);

  void BeginFrame();
  void EndFrame();
  bool IsLive(std::uint64_t frame) const;
  // A reference to the value on top of the stack.
  ObjectRef Top();
  void EnsureStack(int slots);
  // Calls the function below the nargs arguments on top of the stack; the
  // results stay on the stack. Throws lua::Error with Lua's message.
  void ProtectedCall(int nargs);

  lua_State* state_;
  bool traceback_;
  std::vector<Frame> frames_;
  std::uint64_t nextSerial_ = 1;
};

// For the C functions a runtime offers to Lua: the value at the index of the
// raw state as JSON, and a JSON value pushed onto it. Both throw lua::Error
// for values nested too deeply (and for a table that contains itself).
Json::Value StackToJson(lua_State* state, int index);
void PushJson(lua_State* state, const Json::Value& value);

// One module: the script at a path, its runtime and its lock.
class LuaModuleContext {
 public:
  // Called before the module runs with the module's global table, which the
  // callback may fill.
  using PreLoadCallback = std::function<void(RunTime& runtime, const ObjectRef& table)>;
  // Called after the module ran with the values it returned.
  using PostLoadCallback = std::function<void(RunTime& runtime, const std::vector<ObjectRef>& results)>;

  // A context for the script at the path; nothing is read yet. traceback:
  // error texts of Load and RunFunc end with Lua's stack traceback.
  static std::shared_ptr<LuaModuleContext> Create(const std::string& path, bool traceback);
  ~LuaModuleContext();
  LuaModuleContext(const LuaModuleContext&) = delete;
  LuaModuleContext& operator=(const LuaModuleContext&) = delete;

  const std::string& Path() const { return path_; }
  void SetPreLoadCallback(PreLoadCallback callback) { preLoad_ = std::move(callback); }
  void SetPostLoadCallback(PostLoadCallback callback) { postLoad_ = std::move(callback); }

  // Reads the script and runs it with the callbacks around it. False, with
  // the reason in error, when the file cannot be read, is writable by other
  // users, belongs to a user other than this process's or root (the script
  // runs inside this process), does not compile, or fails while it runs.
  // Exceptions of the callbacks pass to the caller.
  bool Load(std::string& error);

  // Exclusive use of the module's runtime while it lives.
  class Lock {
   public:
    explicit Lock(const std::shared_ptr<LuaModuleContext>& context);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    RunTime& GetRuntime() { return *context_.runtime_; }

   private:
    LuaModuleContext& context_;
    std::unique_lock<std::recursive_mutex> lock_;
  };

 private:
  LuaModuleContext(std::string path, bool traceback);

  const std::string path_;
  std::recursive_mutex mutex_;
  std::unique_ptr<RunTime> runtime_;
  PreLoadCallback preLoad_;
  PostLoadCallback postLoad_;
};

}  // namespace lua
