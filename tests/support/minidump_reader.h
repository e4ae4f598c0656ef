// A small reader of minidump files for tests: just the streams our writer
// produces, decoded field by field, with every offset checked.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace breakpad_test {

class MinidumpFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Minidump {
 public:
  struct MemoryBlock {
    std::uint64_t start = 0;
    std::string bytes;
  };
  struct Thread {
    std::uint32_t id = 0;
    std::uint64_t stack_start = 0;
    std::string stack;
    std::uint32_t context_flags = 0;
    std::uint64_t rip = 0;
    std::uint64_t rsp = 0;
  };
  struct Module {
    std::uint64_t base = 0;
    std::uint32_t size = 0;
    std::string name;  // UTF-16 decoded to UTF-8
    std::uint32_t cv_signature = 0;
    std::string build_id;  // raw bytes
  };
  struct Exception {
    std::uint32_t thread_id = 0;
    std::uint32_t code = 0;
    std::uint32_t flags = 0;
    std::uint64_t address = 0;
    std::uint64_t rip = 0;
  };
  struct SystemInfo {
    std::uint16_t architecture = 0;
    std::uint32_t platform = 0;
    std::string csd_version;
  };

  // Throws MinidumpFormatError when the file is not a well-formed minidump.
  explicit Minidump(const std::string& path);

  std::vector<std::uint32_t> stream_types;
  std::vector<MemoryBlock> memory;  // in file order
  std::vector<Thread> threads;
  std::vector<Module> modules;
  Exception exception;
  SystemInfo system_info;
  std::string linux_maps;
  std::uint32_t misc_process_id = 0;

  // Name blocks are "<magic><name>\0"; each is followed in the list by its
  // data block. Returns name -> data, in list order of first appearance.
  std::vector<std::pair<std::string, std::string>> NamedRegions(const std::string& magic) const;
  // The memory block that starts at the address, or null.
  const MemoryBlock* BlockAt(std::uint64_t address) const;
};

}  // namespace breakpad_test
