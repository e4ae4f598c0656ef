/*
 * Keeps a process-wide atomic count, so calls from several threads are all counted.
 */
#include "platform/lua/system_funcs.h"

#include <atomic>

namespace vs_lua {

namespace {
std::atomic<int> callCount{0};
}  // namespace

void RegisterSystemLuaFuncs() { ++callCount; }

int RegisterSystemLuaFuncsCallCount() { return callCount.load(); }

}  // namespace vs_lua
