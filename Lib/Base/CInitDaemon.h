// Turns the calling program into a daemon guarded by a pid file, and answers
// "stop" and "restart" requests by reading that file. Meant for the start of a
// program, before other threads exist. Reports on standard output.
#pragma once

#include <cstdint>
#include <memory>

class CInitDaemon {
 public:
  enum Result_t : std::int32_t {
    kFailed = 0,
    kParent = 1,           // the caller, after the daemon was forked
    kDaemon = 2,           // the new daemon
    kStopRequested = 3,    // pid = the running daemon's id
    kRestartRequested = 4  // pid = the running daemon's id
  };

  CInitDaemon();
  // The pid file stays until Stop.
  ~CInitDaemon();
  CInitDaemon(const CInitDaemon&) = delete;
  CInitDaemon& operator=(const CInitDaemon&) = delete;

  // action: null or "start" (case ignored) daemonises; "stop" and "restart"
  // read the running daemon's pid. The pid file is pidDirectory + programName +
  // ".pid": the directory must end with "/".
  std::int32_t Start(const char* action, const char* programName, std::int32_t& pid, const char* pidDirectory);
  // 0 failure, 1 in the caller after a successful fork, 2 in the daemon.
  std::int32_t BecomeDaemonProcess();
  // -1 when no pid file is held; else the result of removing it (0 success).
  std::int32_t Stop();

 private:
  class Private;
  std::unique_ptr<Private> d_;
};
