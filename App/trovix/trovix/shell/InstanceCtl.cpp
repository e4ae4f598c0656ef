#include "shell/InstanceCtl.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/AppPaths.h"

namespace trovix {

class InstanceCtl::Private {
 public:
  int fd = -1;
  InstanceStatus_t status = kInstanceError;
};

InstanceCtl::InstanceCtl() : d_(std::make_shared<Private>()) {
  const QByteArray path = trovix::GetDataFilePath(QStringLiteral("KorvaneServer.lock")).toUtf8();
  // Close-on-exec: a server that a service script starts from this process
  // must not inherit the lock, or the next start would find it held.
  d_->fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (d_->fd < 0) return;
  if (::flock(d_->fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) d_->status = kInstanceRunning;
    return;
  }
  if (::ftruncate(d_->fd, 0) != 0) return;
  const std::string pid = std::to_string(::getpid());
  if (::write(d_->fd, pid.data(), pid.size()) == static_cast<ssize_t>(pid.size())) d_->status = kInstanceLocked;
}

InstanceCtl::~InstanceCtl() {
  if (d_->fd >= 0) ::close(d_->fd);
}

InstanceStatus_t InstanceCtl::Status() const { return d_->status; }

void InstanceCtl::NotifyRunningInstance() {}

}  // namespace trovix
