// Disks of a test's own (root only): tmpfs, and ext4 where a test needs a
// disk's own file system. MountedDisk, for an archive folder: a tmpfs, shown
// at the folder through a bind mount, so that unmounting the folder keeps
// what the disk holds, as a real disk does, and mounting it again brings
// the same files back.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "process.h"

namespace test_support {

class MountedDisk {
 public:
  // Mounts a tmpfs at `disk` (made when missing) and shows it at `folder`
  // (made when missing). Usable() is false, with the reason, where this
  // process may not mount.
  MountedDisk(std::string disk, std::string folder, const std::string& options = "size=64m")
      : disk_(std::move(disk)), folder_(std::move(folder)) {
    ::mkdir(disk_.c_str(), 0755);
    ::mkdir(folder_.c_str(), 0755);
    if (::mount("tmpfs", disk_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      why_ = std::string("cannot mount a file system here: ") + std::strerror(errno);
      return;
    }
    diskMounted_ = true;
    if (!Mount()) why_ = std::string("cannot bind a file system here: ") + std::strerror(errno);
  }
  // Lazily, so that nothing the test still holds keeps them.
  ~MountedDisk() {
    if (shown_) ::umount2(folder_.c_str(), MNT_DETACH);
    if (diskMounted_) ::umount2(disk_.c_str(), MNT_DETACH);
  }
  MountedDisk(const MountedDisk&) = delete;
  MountedDisk& operator=(const MountedDisk&) = delete;

  bool Usable() const { return diskMounted_ && why_.empty(); }
  const std::string& Why() const { return why_; }
  // Where the disk's files always are, and where the archive sees them.
  const std::string& Disk() const { return disk_; }
  const std::string& Folder() const { return folder_; }

  // The disk shown at the folder.
  bool Mount() {
    if (!shown_) shown_ = ::mount(disk_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) == 0;
    return shown_;
  }
  // The folder left as the bare mount point; a process holding the folder
  // open makes it fail (EBUSY).
  bool Unmount() {
    if (shown_ && ::umount2(folder_.c_str(), 0) == 0) shown_ = false;
    return !shown_;
  }
  // `umount -l`: the folder is the bare mount point at once, while what
  // holds the disk open keeps it until it lets go.
  bool UnmountLazily() {
    if (shown_ && ::umount2(folder_.c_str(), MNT_DETACH) == 0) shown_ = false;
    return !shown_;
  }

 private:
  const std::string disk_;
  const std::string folder_;
  std::string why_;
  bool diskMounted_ = false;
  bool shown_ = false;
};

// A small tmpfs mounted read-only at a folder of a test's own (root only),
// for what must cope with a disk it cannot write; unmounted (lazily) when
// the test ends.
class ReadOnlyDisk {
 public:
  explicit ReadOnlyDisk(std::string folder) : folder_(std::move(folder)) {
    ::mkdir(folder_.c_str(), 0755);
    mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_RDONLY, "size=1m") == 0;
    if (!mounted_) why_ = std::string("cannot mount a file system here: ") + std::strerror(errno);
  }
  ~ReadOnlyDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  ReadOnlyDisk(const ReadOnlyDisk&) = delete;
  ReadOnlyDisk& operator=(const ReadOnlyDisk&) = delete;

  bool Usable() const { return mounted_; }
  const std::string& Why() const { return why_; }
  // The disk can be written from now on.
  bool MakeWritable() { return ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT, "size=1m") == 0; }

 private:
  const std::string folder_;
  std::string why_;
  bool mounted_ = false;
};

// A small ext4 file system of a test's own, in an image file mounted at a
// folder through a loop device (root only; mkfs.ext4 and mount of e2fsprogs
// and util-linux), for what only a disk's file system shows: the blocks it
// reserves, and an error that turns it read-only (errors=remount-ro);
// unmounted (lazily, the loop device let go with it) when the test ends.
class Ext4Disk {
 public:
  Ext4Disk(const std::string& image, std::string folder, int sizeMiB, int reservedPercent)
      : folder_(std::move(folder)) {
    ::mkdir(folder_.c_str(), 0755);
    const ProcessResult made = RunProcess(
        "/sbin/mkfs.ext4", {"-q", "-F", "-m", std::to_string(reservedPercent), image, std::to_string(sizeMiB) + "M"});
    if (!made.exited || made.exit_code != 0) {
      why_ = "cannot make an ext4 file system here: " + made.err;
      return;
    }
    const ProcessResult mounted = RunProcess("/bin/mount", {"-o", "loop,errors=remount-ro", image, folder_});
    mounted_ = mounted.exited && mounted.exit_code == 0;
    if (!mounted_) why_ = "cannot mount an ext4 file system here: " + mounted.err;
  }
  ~Ext4Disk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  Ext4Disk(const Ext4Disk&) = delete;
  Ext4Disk& operator=(const Ext4Disk&) = delete;

  bool Usable() const { return mounted_; }
  const std::string& Why() const { return why_; }
  const std::string& Folder() const { return folder_; }

  // An error of the file system, as a failing disk gives one: ext4 turns
  // itself read-only for good (until it is mounted again). False where the
  // kernel offers no such trigger.
  bool FailWithAnError() const {
    struct stat status {};
    if (::stat(folder_.c_str(), &status) != 0) return false;
    char device[64];
    std::snprintf(device, sizeof device, "/sys/dev/block/%u:%u", major(status.st_dev), minor(status.st_dev));
    char target[256];
    const ssize_t size = ::readlink(device, target, sizeof target - 1);
    if (size <= 0) return false;
    target[size] = '\0';
    const char* name = std::strrchr(target, '/');
    const std::string trigger = std::string("/sys/fs/ext4/") + (name ? name + 1 : target) + "/trigger_fs_error";
    const int fd = ::open(trigger.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, "test\n", 5) == 5;
    ::close(fd);
    return written;
  }

 private:
  const std::string folder_;
  std::string why_;
  bool mounted_ = false;
};

}  // namespace test_support
