/*
 * Blocks the signals that ask a process to stop, so that a thread can collect them with
 * WaitStopSignals or look for them with HasStopSignals instead of being interrupted. Masks belong
 * to a thread and are inherited, so BlockSignals should run before other threads start. The
 * build's processor architecture is reported here too.
 */
#include "platform/vscore/utils/signals.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>

namespace utils {

namespace {
sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGQUIT);
  sigaddset(&set, SIGHUP);
  return set;
}
}  // namespace

bool BlockSignals() {
  const sigset_t set = StopSignals();
  return ::pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

bool UnblockSignals() {
  const sigset_t set = StopSignals();
  return ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr) == 0;
}

// The signals must be blocked before sigwait is called. It consumes the one it returns; -1 means
// failure.
int WaitStopSignals() {
  const sigset_t set = StopSignals();
  int signal = 0;
  for (;;) {
    const int rc = ::sigwait(&set, &signal);
    if (rc == 0) return signal;
    if (rc != EINTR) return -1;
  }
}

// Looking leaves the signals pending, so a later WaitStopSignals still receives them.
bool HasStopSignals(bool* hasStop, bool* hasHangup) {
  sigset_t pending;
  if (::sigpending(&pending) != 0) return false;
  if (hasStop)
    *hasStop = sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1 ||
               sigismember(&pending, SIGQUIT) == 1;
  if (hasHangup) *hasHangup = sigismember(&pending, SIGHUP) == 1;
  return true;
}

bool IsHangupSignal(int signal) { return signal == SIGHUP; }

bool BlockSigpipeSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return ::pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

namespace os {
std::string BuildArchitecture() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__i386__) || defined(_M_IX86)
  return "x86";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__arm__)
  return "arm";
#else
  return "unknown";
#endif
}
}  // namespace os

}  // namespace utils
