/*
 * Forwards linking progress and QR texts to global functions of a Lua module. Each Processor
 * method names a hook and describes its arguments as small builders; CallFunction locks the
 * module, checks that the hook exists, builds the arguments and runs it. A missing hook or a
 * failed call is logged and otherwise ignored, so a script need not define all of them. Only the
 * QR hook's results are read back.
 */
#include "attach/lua_processor.h"

#include <functional>
#include <vector>

#include "platform/lua/runtime.h"
#include "platform/vscore/utils/file.h"
#include "platform/vscore/utils/noncopyable.h"
#include "ulxlog/log.h"

namespace vs_attach_utils {
namespace {

// Lua's type tags as lua::ObjectRef::Type reports them.
constexpr int kLuaBoolean = 1;
constexpr int kLuaString = 4;
constexpr int kLuaFunction = 6;

using Results = std::vector<lua::ObjectRef>;
using ResultHandler = std::function<void(const Results&)>;
// Builds one argument on the runtime's stack.
using Argument = std::function<lua::ObjectRef(lua::RunTime&)>;

// Fills the result step by step, leaving defaults where the script gave nothing usable. Returning
// true and "abc" accepts the code with that token; true alone accepts it as set-up data. True and
// a number logs an error but still accepts, with an empty token. A first value that isn't a
// boolean rejects the code.
void ConvertQrResult(const Results& results, QrResult& result) {
  if (results.empty()) {
    ULX_ERROR(attach) << "ConvertQrResult: LuaProcessor: empty result";
    return;
  }
  if (results[0].Type() != kLuaBoolean) {
    ULX_ERROR(attach) << "ConvertQrResult: LuaProcessor: invalid type != bool";
    return;
  }
  result.accepted = results[0].AsBool();
  if (results.size() < 2) return;
  if (results[1].Type() == kLuaString) {
    result.token = results[1].AsString();
  } else {
    ULX_ERROR(attach) << "ConvertQrResult: LuaProcessor: invalid type != string";
  }
}

class LuaProcessor : public Processor, private utils::Noncopyable {
 public:
  explicit LuaProcessor(std::shared_ptr<lua::LuaModuleContext> module) : module_(std::move(module)) {}

  void OnConnecting(bool byToken) override {
    CallFunction("vs_attach_connecting", {[byToken](lua::RunTime& rt) { return rt.CreateAtStack(byToken); }});
  }
  void OnNotAttached(const std::string& reason) override {
    // Capturing by reference works because CallFunction runs the builders before it returns.
    CallFunction("vs_attach_not_attached", {[&reason](lua::RunTime& rt) { return rt.CreateAtStack(reason); }});
  }
  void UpdateAccount(const Json::Value& account) override {
    if (!account.isObject()) {
      ULX_ERROR(attach) << "UpdateAccount: LuaProcessor: invalid json";
      return;
    }
    CallFunction("vs_attach_update_account", {[&account](lua::RunTime& rt) { return rt.CreateAtStack(account); }});
  }
  void AccountStillValid() override { CallFunction("vs_attach_account_still_valid", {}); }
  void WaitQrCode() override { CallFunction("vs_attach_wait_qrcode", {}); }
  QrResult HandleQrCode(const std::string& text) override {
    // Starts out as not accepted, so a missing or failing hook rejects the code.
    QrResult result;
    CallFunction("vs_attach_handle_qrcode", {[&text](lua::RunTime& rt) { return rt.CreateAtStack(text); }},
                 [&result](const Results& results) { ConvertQrResult(results, result); });
    return result;
  }

 private:
  // Calls the hook when the module defines it; never throws.
  void CallFunction(const std::string& name, const std::vector<Argument>& arguments,
                    const ResultHandler& handler = ResultHandler()) {
    try {
      // Held until the function ends, covering the builders, the call and the result handler,
      // since they all work on objects of this runtime. The objects declared after it are
      // destroyed before the lock is released.
      lua::LuaModuleContext::Lock lock(module_);
      lua::RunTime& runtime = lock.GetRuntime();
      if (runtime.GetGlobalObject(name).Type() != kLuaFunction) {
        ULX_WARN(attach) << "CallFunction: LuaProcessor: func: '" << name << "' not lua_tfunction";
        return;
      }
      std::vector<lua::ObjectRef> values;
      // Builders run only now because creating a value needs the locked runtime; their order is
      // the order of the hook's parameters.
      for (const Argument& argument : arguments) values.push_back(argument(runtime));
      const Results results = runtime.RunFunc(name, values);
      if (handler) handler(results);
    } catch (const std::exception& e) {
      ULX_ERROR(attach) << "CallFunction: LuaProcessor: call of '" << name << "' func failed: " << e.what();
    }
  }

  std::shared_ptr<lua::LuaModuleContext> module_;
};

}  // namespace

std::unique_ptr<Processor> CreateLuaProcessor(const std::string& path) {
  try {
    auto module = lua::LuaModuleContext::Create(utils::ExpandPath(path), false);
    std::string error;
    // A script that doesn't load gives no processor at all, which also turns off QR polling in the
    // personalizer.
    if (!module->Load(error)) {
      ULX_ERROR(attach) << "CreateLuaProcessor: LuaProcessor: failed to load module from path: " << path
                        << ", err: " << error;
      return nullptr;
    }
    return std::make_unique<LuaProcessor>(std::move(module));
  } catch (const std::exception& e) {
    ULX_ERROR(attach) << "CreateLuaProcessor: LuaProcessor: exception: " << e.what();
    return nullptr;
  }
}

}  // namespace vs_attach_utils
