// Environment variables.
#pragma once

#include <string>

namespace utils {

// True when the variable is set (also to the empty text); the value is stored
// where given (emptied when unset).
bool GetEnv(const std::string& name, std::string* value = nullptr);
bool SetEnv(const std::string& name, const std::string& value);
bool UnsetEnv(const std::string& name);
// Sets the variable only when it is unset or empty; true when it was set here.
bool InitEnvIfNotSetOrEmpty(const std::string& name, const std::string& value);

}  // namespace utils
