// Disks of a test's own (root only). MountedDisk, for an archive folder: a tmpfs, shown
// at the folder through a bind mount, so that unmounting the folder keeps
// what the disk holds, as a real disk does, and mounting it again brings
// the same files back.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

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

}  // namespace test_support
