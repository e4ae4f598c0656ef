// Process signals: the stop signals (SIGINT, SIGTERM, SIGQUIT and SIGHUP) are
// blocked and then waited for synchronously.
#pragma once

#include <string>

namespace utils {

// Blocks the stop signals in the calling thread; threads created afterwards
// inherit the mask. Call it before any other thread starts.
bool BlockSignals();
// Unblocks them again in the calling thread.
bool UnblockSignals();
// Waits for one stop signal and returns its number; -1 on failure.
int WaitStopSignals();
// Whether a blocked stop signal is pending (without taking it): hasStop for
// SIGINT, SIGTERM or SIGQUIT, hasHangup for SIGHUP. False when the pending set
// cannot be read.
bool HasStopSignals(bool* hasStop, bool* hasHangup = nullptr);
bool IsHangupSignal(int signal);
// Blocks SIGPIPE in the calling thread (and the threads it creates later), so
// that writing to a closed socket fails with EPIPE instead of ending the process.
bool BlockSigpipeSignal();

namespace os {
// The processor architecture the library was built for: "x86_64", "x86",
// "aarch64", "arm" or "unknown".
std::string BuildArchitecture();
}  // namespace os

}  // namespace utils
