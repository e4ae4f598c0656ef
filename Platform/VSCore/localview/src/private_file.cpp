/*
 * Makes a directory and an empty file inside it, and leaves only the path for the caller to open.
 * The destructor removes the file before the directory, since rmdir takes only an empty one.
 */
#include "private_file.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace local_view {

namespace {

std::runtime_error Failure(const std::string& what, int error) {
  return std::runtime_error("cannot make a temporary file for the download (" + what + ": " + std::strerror(error) +
                            ")");
}

}  // namespace

PrivateFile::PrivateFile(const std::string& suffix) {
  std::error_code ec;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(ec);
  if (ec) throw Failure("no temporary folder", ec.value());
  std::string pattern = (temporary / "localview-XXXXXX").string();
  // mkdtemp writes the chosen name over the X characters, so it needs a writable, NUL-terminated
  // copy.
  std::vector<char> directory(pattern.begin(), pattern.end());
  directory.push_back('\0');
  // mkdtemp makes it 0700 whatever the umask.
  if (::mkdtemp(directory.data()) == nullptr) throw Failure(pattern, errno);
  directory_ = directory.data();
  std::string name = directory_ + "/download-XXXXXX" + suffix;
  std::vector<char> file(name.begin(), name.end());
  file.push_back('\0');
  const int fd = ::mkstemps(file.data(), static_cast<int>(suffix.size()));
  if (fd < 0) {
    // Saved first, as rmdir may change errno. The directory is removed here because no destructor
    // runs after a constructor throws.
    const int error = errno;
    ::rmdir(directory_.c_str());
    throw Failure(name, error);
  }
  ::close(fd);
  path_ = file.data();
}

PrivateFile::~PrivateFile() {
  ::unlink(path_.c_str());
  ::rmdir(directory_.c_str());
}

}  // namespace local_view
