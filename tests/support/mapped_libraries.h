// Whether the running test program has a shared library mapped: for tests of
// what a program loads only when it first needs it.
#pragma once

#include <fstream>
#include <string>

namespace test_support {

// True when a library whose file name starts with `library` followed by
// ".so" (for example "libavformat") is mapped into the process.
inline bool IsLibraryMapped(const std::string& library) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find("/" + library + ".so") != std::string::npos) return true;
  }
  return false;
}

}  // namespace test_support
