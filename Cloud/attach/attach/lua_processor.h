// A processor that hands every attach event to the global functions (hooks) of
// a Lua module: vs_attach_connecting(byToken), vs_attach_not_attached(reason),
// vs_attach_update_account(account table), vs_attach_account_still_valid(),
// vs_attach_wait_qrcode() and vs_attach_handle_qrcode(text) -> accepted[,
// token]. A missing hook is skipped; a failing one is logged.
#pragma once

#include <memory>
#include <string>

#include "attach/interfaces.h"

namespace vs_attach_utils {

// The processor of the module at the path; none (logged) when it cannot be
// loaded. Never throws.
std::unique_ptr<Processor> CreateLuaProcessor(const std::string& path);

}  // namespace vs_attach_utils
