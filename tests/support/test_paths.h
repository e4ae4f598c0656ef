// Where tests find their fixtures and put their files.
#pragma once

#include <string>

namespace test_support {

// A fixture under tests/data.
std::string DataPath(const std::string& name);

// The whole content of a file, byte for byte; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// A fresh directory, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace test_support
