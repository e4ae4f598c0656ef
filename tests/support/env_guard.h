// Environment changes that last for one scope and are undone after it.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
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

}  // namespace test_support
