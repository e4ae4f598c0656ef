// Waiting for what another process writes into a folder, without sleeping.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

namespace test_support {

// Waits until `done` holds, looking again whenever something in the folder
// is written, and at least once a second so that `ended` (the writer is gone)
// is seen even when nothing is written. The watch is set before the first
// look, so no write goes unseen. False when `ended` held or the bound passed
// first, or when the folder cannot be watched.
inline bool WaitForWrites(const std::string& folder, const std::function<bool()>& done,
                          const std::function<bool()>& ended, std::chrono::steady_clock::duration bound) {
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE) < 0) {
    ADD_FAILURE() << "cannot watch " << folder;
    if (watch >= 0) ::close(watch);
    return false;
  }
  const auto giveUp = std::chrono::steady_clock::now() + bound;
  bool enough = false;
  for (;;) {
    enough = done();
    if (enough || ended() || std::chrono::steady_clock::now() > giveUp) break;
    pollfd ready{watch, POLLIN, 0};
    if (::poll(&ready, 1, 1000) > 0) {
      char events[4096];
      while (::read(watch, events, sizeof events) > 0) {
      }
    }
  }
  ::close(watch);
  return enough;
}

}  // namespace test_support
