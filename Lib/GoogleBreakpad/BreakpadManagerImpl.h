// The work behind korvane_debug::BreakpadManager.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/breakpad/exception_handler.h"

namespace ulxlog {
class BreakpadLogAppender;
}

// Longest record text of a named region, marker and zero byte included.
#define KORVANE_BREAKPAD_REGION_NAME_MAX_LENGTH 250
// Marker that starts the name block of every named region in a dump.
#define KORVANE_MAGIC "KORVANE_MEMORY_MAGIC"

namespace korvane_debug {

class BreakpadManagerImpl {
 public:
  struct MemoryRegion {
    char text[KORVANE_BREAKPAD_REGION_NAME_MAX_LENGTH];
    std::uint64_t text_size;
    void* address;
    std::uint64_t size;
  };

  BreakpadManagerImpl(const char* root_dir, const char* component_name);
  ~BreakpadManagerImpl();
  BreakpadManagerImpl(const BreakpadManagerImpl&) = delete;
  BreakpadManagerImpl& operator=(const BreakpadManagerImpl&) = delete;

  void RegisterAppMemory(void* address, std::size_t size);
  void UnregisterAppMemory(void* address);
  void RegisterRegion(const char* name, void* address, std::size_t size);
  void UnregisterRegion(const char* name, void* address);
  bool GenerateDump();
  void AttachLogSink();
  const char* GetDumpRootDir() const { return root_dir_.c_str(); }

  bool PrepareDumpDirectory(const std::string& component_name, std::string* out);
  void RegisterSystemInfoRegions();
  [[noreturn]] static void Crash();

  // Handed to the exception handler and the standard library.
  static bool FilterCallback(void* context);
  static bool DumpCallback(const google_breakpad::MinidumpDescriptor& descriptor, void* context, bool succeeded);
  static void unhandled_exceptions_handler();
  static void MarkDumpGenerated(const google_breakpad::MinidumpDescriptor& descriptor, bool succeeded);

  // Dumps kept in the component folder at start-up.
  std::uint64_t DumpFileLimit() const { return dump_file_limit_; }
  bool HasHandler() const { return handler_ != nullptr; }

 private:
  std::unique_ptr<google_breakpad::ExceptionHandler> handler_;
  std::string root_dir_;
  std::string component_name_;
  std::uint64_t dump_file_limit_ = 14;
  std::uint64_t magic_length_ = 20;
  std::uint64_t log_buffer_size_ = 0x80000;
  std::shared_ptr<char[]> log_buffer_;
  std::shared_ptr<ulxlog::BreakpadLogAppender> log_appender_;
  std::vector<std::shared_ptr<MemoryRegion>> regions_;
};

// The pause after each dump (3000 ms), which gives the file system time to
// settle before the process goes on or dies. Tests shorten it.
void SetPostDumpPause(std::chrono::milliseconds pause);

}  // namespace korvane_debug
