// The crash-dump manager: one per process. It makes the process write a
// minidump when it crashes, keeps each component's dumps in their own folder
// below the root, marks every dump ".completed" or ".bad", and puts named
// blocks of memory (the last half megabyte of log output among them) into
// every dump.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>

namespace korvane_debug {

class BreakpadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class BreakpadManagerImpl;

class BreakpadManager {
 public:
  // Both texts must not be null (BreakpadError). Without a usable folder, or
  // with KORVANE_DISABLE_BREAKPAD set, the manager writes no dumps but works.
  BreakpadManager(const char* root_dir, const char* component_name);
  ~BreakpadManager();
  BreakpadManager(const BreakpadManager&) = delete;
  BreakpadManager& operator=(const BreakpadManager&) = delete;

  // Includes the memory in later dumps (nothing while dumps are off).
  void RegisterAppMemory(void* address, std::size_t size);
  void UnregisterAppMemory(void* address);

  // A named region: a block "KORVANE_MEMORY_MAGIC<name>\0" followed in the
  // dump by the region's memory. Names are unique and at most 229
  // characters; breaking either stops the process.
  void RegisterRegion(const char* name, void* address, std::size_t size);
  // Removes the first region with that name or that address.
  void UnregisterRegion(const char* name, void* address);

  // Writes a dump now; false when dumps are off or writing failed.
  bool GenerateDump();
  // Adds the sink of the log ring to the logging core (once more each call).
  void AttachLogSink();
  // The root folder given at construction.
  const char* GetDumpRootDir() const;

 private:
  std::unique_ptr<BreakpadManagerImpl> impl_;
};

// Creates the process-wide manager; a second call does nothing.
void CreateBreakpadManager(const char* root_dir, const char* component_name);
// The process-wide manager; the process stops when there is none.
BreakpadManager& GetBreakpadManager();
// The process-wide manager, or null when dumps are off for the process.
BreakpadManager* FindBreakpadManager();

}  // namespace korvane_debug
