#include "headless/configuration_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "utils/file_security.h"

namespace video_server_lite {

namespace {

// A process id in decimal.
constexpr int kMaxPayload = 32;

// Whether a process holds the state file at the path locked. For a file
// this user cannot open for writing (another user's), which
// utils::SharedStateFile refuses before it asks for the lock.
bool IsHeld(const std::string& path) {
  const int file = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) return false;
  const bool held = ::flock(file, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(file);
  return held;
}

// The holder of the claim as its file names it.
std::string Holder(const std::string& name) {
  std::string pid;
  // Between its lock and its write the holder's file is still empty.
  if (utils::ReadSharedStateFile(name, kMaxPayload, pid) == 1 && !pid.empty()) {
    return "another server (pid " + pid + ")";
  }
  return "another server";
}

std::string Canonical(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

}  // namespace

class ConfigurationClaim::Private {
 public:
  utils::SharedStateFile file;
  std::string unclaimed;
};

ConfigurationClaim::ConfigurationClaim(const std::string& configPath) : d_(std::make_unique<Private>()) {
  const std::string name = ConfigurationClaimName(configPath);
  if (d_->file.Open(name, kMaxPayload)) {
    const std::string pid = std::to_string(::getpid());
    d_->file.Write(pid.data(), static_cast<int>(pid.size()));
    return;
  }
  const int error = errno;
  const std::string path = utils::SharedStatePath(name);
  if (error == EBUSY || IsHeld(path)) {
    throw ConfigurationTaken(Holder(name) + " already runs the configuration `" + Canonical(configPath) + "'");
  }
  d_->unclaimed = "its claim `" + path + "' cannot be made: " + std::strerror(error);
}

ConfigurationClaim::~ConfigurationClaim() = default;

const std::string& ConfigurationClaim::Unclaimed() const { return d_->unclaimed; }

std::string ConfigurationClaimName(const std::string& configPath) {
  return utils::ServerStateName(configPath) + ".server";
}

}  // namespace video_server_lite
