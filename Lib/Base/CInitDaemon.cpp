/*
 * Forks the program into the background and records the new process in a locked pid file, or reads
 * that file to tell the caller which process to stop or restart. Start builds the file path and
 * picks one of the two ways. When daemonising, the file is created and locked before the fork, the
 * parent returns, and the child starts a session, takes the lock over, writes its pid and points
 * the standard streams at /dev/null. The open pid file descriptor carries the lock until Stop
 * closes it and removes the file.
 */
#include "CInitDaemon.h"

#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kPathCapacity = 512;  // with the terminating zero
constexpr std::size_t kMaxProgramName = 64;
constexpr mode_t kPidFileMode = 0644;
constexpr mode_t kDaemonUmask = 022;

// Whole-file write lock; wait: block until it is free.
bool LockWholeFile(int fd, bool wait) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // Start 0 with length 0 covers the file to its end, however far it grows.
  lock.l_start = 0;
  lock.l_len = 0;
  int result;
  do {
    result = ::fcntl(fd, wait ? F_SETLKW : F_SETLK, &lock);
  } while (result == -1 && wait && errno == EINTR);
  return result == 0;
}

// Closes the descriptors on both sides of keep: with keep 3 and last 1023 the ranges are 0 to 2
// and 4 to 1023. If close_range fails, for example on a kernel that lacks it, the loop closes them
// one by one.
void CloseAllExcept(int keep) {
  const long maximum = ::sysconf(_SC_OPEN_MAX);
  const unsigned int last = maximum > 0 ? static_cast<unsigned int>(maximum - 1) : 1023u;
  bool closed = true;
  // With keep 0 there is nothing below it, and keep - 1 would wrap round to the largest unsigned
  // value.
  if (keep > 0) closed = ::close_range(0, static_cast<unsigned int>(keep) - 1, 0) == 0;
  if (closed && static_cast<unsigned int>(keep) < last)
    closed = ::close_range(static_cast<unsigned int>(keep) + 1, last, 0) == 0;
  if (closed) return;
  for (long fd = static_cast<long>(last); fd >= 0; --fd)
    if (fd != keep) ::close(static_cast<int>(fd));
}

}  // namespace

class CInitDaemon::Private {
 public:
  std::string pidFilePath;
  int pidFd = -1;
};

CInitDaemon::CInitDaemon() : d_(std::make_unique<Private>()) {}

CInitDaemon::~CInitDaemon() = default;

std::int32_t CInitDaemon::Start(const char* action, const char* programName, std::int32_t& pid,
                                const char* pidDirectory) {
  pid = 0;
  d_->pidFd = -1;
  if (programName == nullptr || pidDirectory == nullptr) return kFailed;
  if (std::strlen(programName) > kMaxProgramName) return kFailed;
  std::string path = std::string(pidDirectory) + programName + ".pid";
  if (path.size() + 1 > kPathCapacity) return kFailed;
  d_->pidFilePath = path;

  if (action == nullptr || ::strcasecmp(action, "start") == 0) return BecomeDaemonProcess();

  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::printf("InitDaemon: Pid file not found. May be the %s is not running!\n", programName);
    return kFailed;
  }
  // The zeroed 17th byte ends the text even when all 16 bytes are read.
  char text[17] = {};
  const ssize_t count = ::read(fd, text, 16);
  if (count <= 0) text[0] = '\0';
  ::close(fd);
  const long value = std::strtol(text, nullptr, 10);
  pid = static_cast<std::int32_t>(value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : value);

  // Nothing is signalled here: the caller gets the pid and acts on it. A file without digits gives
  // pid 0.
  if (::strcasecmp(action, "stop") == 0) return kStopRequested;
  if (::strcasecmp(action, "restart") == 0) return kRestartRequested;
  std::printf("InitDaemon usage: [stop|restart|restarted]");
  return kFailed;
}

std::int32_t CInitDaemon::BecomeDaemonProcess() {
  const char* path = d_->pidFilePath.c_str();
  // O_EXCL makes creating the file the test for another instance: of two simultaneous starts only
  // one can succeed.
  int fd = ::open(path, O_RDWR | O_CREAT | O_EXCL, kPidFileMode);
  if (fd < 0) {
    std::FILE* file = std::fopen(path, "r");
    std::printf("Pid file: %s\n", path);
    if (file == nullptr) {
      std::printf("Init daemon: Can't get pid file! Maybe you need root access level!");
      return kFailed;
    }
    char line[16] = {};
    if (std::fgets(line, sizeof line, file) == nullptr) {
      std::fclose(file);
      std::printf("Init daemon: Could not read pid file");
      return kFailed;
    }
    std::fclose(file);
    line[std::strcspn(line, "\r\n")] = '\0';
    const unsigned long value = std::strtoul(line, nullptr, 10);
    // 0 and values beyond the pid range name no single process (kill would
    // address a process group), so such a file counts as stale.
    const long oldPid = value > 0 && value <= INT_MAX ? static_cast<long>(value) : 0;
    // Signal 0 delivers nothing and only asks whether the process exists.
    if (oldPid > 0 && ::kill(static_cast<pid_t>(oldPid), 0) == 0) {
      std::printf("Init daemon: Pid файл %s уже создан процессом с PID %ld.\n\n", path, oldPid);
      return kFailed;
    }
    // An error other than ESRCH, such as EPERM for another user's process, does not prove that the
    // process is gone, so the file is kept.
    if (oldPid > 0 && errno != ESRCH) {
      std::printf("Init daemon: Could not acquire exclusive lock on lock file");
      return kFailed;
    }
    std::printf(
        "Init daemon: Pid файл %s уже создан. Но процесс с PID %ld не существует. Удаляем %s и "
        "продолжаем запуск\n",
        path, oldPid, path);
    ::unlink(path);
    // Exclusive again: if another start creates the file after the unlink, this one gives up.
    fd = ::open(path, O_RDWR | O_CREAT | O_EXCL, kPidFileMode);
    if (fd < 0) {
      std::printf("Init daemon: Не удалось продолжить запуск!");
      return kFailed;
    }
  }

  // The daemon must not keep the starting directory in use. Stop removes the file by its path
  // after this change, so the pid directory has to be absolute.
  if (::chdir("/") != 0) {
    ::close(fd);
    ::unlink(path);
    std::printf("ERROR: Init daemon: Can't chdir to /");
    return kFailed;
  }
  if (!LockWholeFile(fd, false)) {
    ::close(fd);
    ::unlink(path);
    std::printf("ERROR: Init daemon: Can't get lockfile!");
    return kFailed;
  }

  // Nothing buffered may be written twice, once by each process.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = ::fork();
  if (child < 0) {
    // Saved at once, because close and unlink may overwrite errno.
    const int error = errno;
    ::close(fd);
    ::unlink(path);
    std::fprintf(stderr, "Init daemon: Error: initial fork failed: %s\n", std::strerror(error));
    return kFailed;
  }
  if (child > 0) {
    // Record locks are not inherited: the caller lets go of its lock so that
    // the daemon can take it over for as long as it runs.
    ::close(fd);
    return kParent;
  }

  // setsid detaches from the terminal and succeeds only in a process that leads no group, which
  // holds for a freshly forked child. The waiting lock then blocks until the parent has closed its
  // descriptor.
  if (::setsid() < 0 || ::ftruncate(fd, 0) != 0 || !LockWholeFile(fd, true)) {
    ::close(fd);
    ::unlink(path);
    return kFailed;
  }
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%ld\n", static_cast<long>(::getpid()));
  if (::write(fd, text, static_cast<std::size_t>(length)) != length)
    std::printf("WARNING: Init daemon: Something strange happened when saving PID");
  // Set only in the daemon, so Stop in the parent returns -1 and leaves the file alone.
  d_->pidFd = fd;

  std::fflush(stdout);
  // The pid file stays open because closing it would drop the lock.
  CloseAllExcept(fd);
  ::umask(kDaemonUmask);
  ::open("/dev/null", O_RDWR);
  // Open and dup take the lowest free number. With 0 to 2 just closed, /dev/null becomes 0 and the
  // two copies become 1 and 2, so the order matters.
  if (::dup(0) != 1) std::printf("WARNING: Init daemon: Could not open STDOUT!");
  if (::dup(0) != 2) std::printf("WARNING: Init daemon: Could not open STDERR!");
  ::setpgid(0, 0);  // already the leader of the new session and its group
  return kDaemon;
}

std::int32_t CInitDaemon::Stop() {
  if (d_->pidFd < 0) return -1;
  ::close(d_->pidFd);
  const int result = ::unlink(d_->pidFilePath.c_str());
  d_->pidFd = -1;
  return result;
}
