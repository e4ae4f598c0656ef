// A disk whose size and free space a test sets, asked the way the archive
// folder check asks a disk: the total and the available bytes of the file
// system that holds a path (any path), and whether they could be asked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace test_support {

constexpr std::uint64_t kGiB = std::uint64_t(1) << 30;

using DiskSpaceFunction = std::function<bool(const std::string& path, std::uint64_t* total, std::uint64_t* available)>;

class FakeDisk {
 public:
  std::uint64_t total = 100 * kGiB;
  std::uint64_t available = 50 * kGiB;
  bool fails = false;  // the disk cannot be asked
  int queries = 0;     // how often it was asked

  // Asks this disk as it is at each call; it must outlive the function.
  DiskSpaceFunction Query() {
    return [this](const std::string&, std::uint64_t* totalBytes, std::uint64_t* availableBytes) {
      ++queries;
      *totalBytes = total;
      *availableBytes = available;
      return !fails;
    };
  }

  // A disk of its own with these figures, for as long as the function lives.
  static DiskSpaceFunction Fixed(std::uint64_t totalGiB = 100, std::uint64_t availableGiB = 50) {
    auto disk = std::make_shared<FakeDisk>();
    disk->total = totalGiB * kGiB;
    disk->available = availableGiB * kGiB;
    return [disk](const std::string& path, std::uint64_t* totalBytes, std::uint64_t* availableBytes) {
      return disk->Query()(path, totalBytes, availableBytes);
    };
  }
};

}  // namespace test_support
