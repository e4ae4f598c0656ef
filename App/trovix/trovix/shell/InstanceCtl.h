// The single-instance lock of the desktop program: an advisory flock lock on
// "KorvaneServer.lock" in the data directory, held while the object lives.
// The file holds the holder's process id; it is never deleted, and a file
// left by an ended process holds no lock.
#pragma once

#include <memory>

namespace trovix {

enum InstanceStatus_t : int {
  kInstanceRunning = 0,  // another process holds the lock
  kInstanceLocked = 1,   // this process holds it
  kInstanceError = 2,    // the lock file cannot be created, locked or written
};

class InstanceCtl {
 public:
  // Takes the lock at once; never throws for file-system errors.
  InstanceCtl();
  // Closing the file releases the lock; the file stays.
  ~InstanceCtl();
  InstanceCtl(const InstanceCtl&) = delete;
  InstanceCtl& operator=(const InstanceCtl&) = delete;

  InstanceStatus_t Status() const;
  // Hands over to the instance that holds the lock (bringing it forward);
  // nothing on this platform.
  void NotifyRunningInstance();

 private:
  class Private;
  std::shared_ptr<Private> d_;
};

}  // namespace trovix
