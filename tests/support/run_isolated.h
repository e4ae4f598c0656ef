// Code that must run in a process of its own: a forked child.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace test_support {

// Runs the body in a forked child of its own process group, so that a signal
// that reached further than meant could only hit the child; returns the
// child's wait status (the body's result is its exit code).
inline int RunIsolated(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::setpgid(0, 0);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

// In such a child: as root, becomes "nobody" (65534 when there is no such
// user), so that permissions apply as they do to users; false when switching
// fails. Does nothing for other users.
inline bool BecomeUnprivilegedIfRoot() {
  if (::geteuid() != 0) return true;
  const passwd* nobody = ::getpwnam("nobody");
  const uid_t uid = nobody != nullptr ? nobody->pw_uid : 65534;
  const gid_t gid = nobody != nullptr ? nobody->pw_gid : 65534;
  return ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0;
}

}  // namespace test_support
