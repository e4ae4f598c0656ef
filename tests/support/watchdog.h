// Fails a test program instead of letting it hang: unless the watchdog goes
// before its generous bound has passed, it names what hung and ends the
// process. It only guards calls that must return; it measures nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace test_support {

class Watchdog {
 public:
  explicit Watchdog(std::string what, std::chrono::seconds bound = std::chrono::seconds(60))
      : thread_([this, what = std::move(what), bound] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!wake_.wait_for(lock, bound, [this] { return done_; })) {
            std::fprintf(stderr, "Hung: %s\n", what.c_str());
            std::fflush(stderr);
            std::_Exit(70);
          }
        }) {}
  ~Watchdog() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;  // last: it uses the members above
};

}  // namespace test_support
