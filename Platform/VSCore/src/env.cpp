/*
 * Reads and changes environment variables; an empty name counts as unset and cannot be set.
 */
#include "platform/vscore/utils/env.h"

#include <cstdlib>

namespace utils {

bool GetEnv(const std::string& name, std::string* value) {
  const char* text = name.empty() ? nullptr : std::getenv(name.c_str());
  // Written in either case; only the result tells an empty variable from a missing one.
  if (value) *value = text ? text : "";
  return text != nullptr;
}

bool SetEnv(const std::string& name, const std::string& value) {
  return !name.empty() && ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

bool UnsetEnv(const std::string& name) { return !name.empty() && ::unsetenv(name.c_str()) == 0; }

// False means either that a value was already there or that setting it failed.
bool InitEnvIfNotSetOrEmpty(const std::string& name, const std::string& value) {
  std::string current;
  if (GetEnv(name, &current) && !current.empty()) return false;
  return SetEnv(name, value);
}

}  // namespace utils
