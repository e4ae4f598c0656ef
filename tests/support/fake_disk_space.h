// A disk of a fixed size for the archive folder checks, whatever the disk
// under the test holds:
//
//   trovix::CheckArchiveFolder(path, 10, &total, &available, test_support::FakeDiskSpace(100, 50));
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace test_support {

// Answers every path with the total size and the space available, in GB of
// 2^30 bytes; `works` false answers that the disk cannot be asked.
inline std::function<bool(const std::string&, std::uint64_t*, std::uint64_t*)> FakeDiskSpace(
    std::uint64_t totalGb, std::uint64_t availableGb, bool works = true) {
  return [=](const std::string&, std::uint64_t* total, std::uint64_t* available) {
    if (!works) return false;
    *total = totalGb << 30;
    *available = availableGb << 30;
    return true;
  };
}

}  // namespace test_support
