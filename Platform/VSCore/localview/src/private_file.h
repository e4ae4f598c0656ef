// A file no other user can reach: made empty in a new directory of its own
// (mode 0700) under the system's temporary folder, and removed with that
// directory when the object goes. A download is exported into one.
#pragma once

#include <memory>
#include <string>

namespace local_view {

class PrivateFile {
 public:
  // Throws std::runtime_error when the directory or the file cannot be made.
  explicit PrivateFile(const std::string& suffix);
  ~PrivateFile();
  PrivateFile(const PrivateFile&) = delete;
  PrivateFile& operator=(const PrivateFile&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string directory_;
  std::string path_;
};

}  // namespace local_view
