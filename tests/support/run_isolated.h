// Code that must run in a process of its own: a forked child.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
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

// Whether the id is mapped into this process's user namespace by its map
// ("/proc/self/uid_map" or "gid_map"): only a mapped id can be switched to.
// Outside a user namespace every id is.
inline bool IdIsMapped(const char* mapFile, unsigned id) {
  std::ifstream map(mapFile);
  if (!map) return true;  // no user namespaces here at all
  unsigned inside = 0;
  unsigned outside = 0;
  unsigned count = 0;
  while (map >> inside >> outside >> count) {
    if (id >= inside && id - inside < count) return true;
  }
  return false;
}

// The user a root child becomes: "nobody" where it can be switched to,
// otherwise the first other user of the user database with a uid and gid that
// this user namespace maps (a container or user namespace may map a range
// that leaves 65534 out). False when there is none.
inline bool FindUnprivilegedUser(uid_t* uid, gid_t* gid) {
  const auto usable = [](const passwd* user) {
    return user != nullptr && user->pw_uid != 0 && IdIsMapped("/proc/self/uid_map", user->pw_uid) &&
           IdIsMapped("/proc/self/gid_map", user->pw_gid);
  };
  const passwd* nobody = ::getpwnam("nobody");
  if (usable(nobody)) {
    *uid = nobody->pw_uid;
    *gid = nobody->pw_gid;
    return true;
  }
  bool found = false;
  ::setpwent();
  for (const passwd* user = ::getpwent(); user != nullptr && !found; user = ::getpwent()) {
    if (!usable(user)) continue;
    *uid = user->pw_uid;
    *gid = user->pw_gid;
    found = true;
  }
  ::endpwent();
  return found;
}

// In such a child: as root, becomes an unprivileged user that exists here
// (FindUnprivilegedUser), so that permissions apply as they do to users;
// false when there is none or switching fails. Does nothing for other users.
inline bool BecomeUnprivilegedIfRoot() {
  if (::geteuid() != 0) return true;
  uid_t uid = 0;
  gid_t gid = 0;
  if (!FindUnprivilegedUser(&uid, &gid)) return false;
  return ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0;
}

}  // namespace test_support
