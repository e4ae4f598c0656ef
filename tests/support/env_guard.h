// Environment changes that last for one scope and are undone after it.
#pragma once

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>

namespace test_support {

// Sets (or, with nullopt, removes) an environment variable; the previous state
// comes back when the guard goes.
class EnvGuard {
 public:
  EnvGuard(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Apply(value);
  }
  ~EnvGuard() { Apply(old_); }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  void Apply(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

  std::string name_;
  std::optional<std::string> old_;
};

// Switches the process's time zone for one scope.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) : tz_("TZ", tz) { ::tzset(); }

 private:
  struct Tzset {
    ~Tzset() { ::tzset(); }
  };
  Tzset tzset_after_restore_;  // declared first, so destroyed after tz_ restores TZ
  EnvGuard tz_;
};

// Keeps the process's current directory: the one at construction comes back
// when the guard goes. With a path, changes to it at once.
class CurrentDirGuard {
 public:
  explicit CurrentDirGuard(const std::string& path = std::string()) {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof(buffer)) == nullptr) throw std::runtime_error("getcwd failed");
    old_ = buffer;
    if (!path.empty() && ::chdir(path.c_str()) != 0) throw std::runtime_error("chdir failed: " + path);
  }
  ~CurrentDirGuard() {
    if (::chdir(old_.c_str()) != 0) std::abort();
  }
  CurrentDirGuard(const CurrentDirGuard&) = delete;
  CurrentDirGuard& operator=(const CurrentDirGuard&) = delete;

 private:
  std::string old_;
};

}  // namespace test_support
