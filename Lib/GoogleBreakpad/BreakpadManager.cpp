/*
 * Passes the manager's calls on to the implementation object it owns and keeps the process-wide
 * manager in a ScopedSingleton, which CreateBreakpadManager must fill before GetBreakpadManager is
 * called.
 */
#include "BreakpadManager.h"

#include "BreakpadManagerImpl.h"
#include "ScopedSingleton.h"
#include "ulxlog/log.h"

ULXLOG_DEFINE_CHANNEL(korvane_debug, "korvane_debug")

namespace korvane_debug {

BreakpadManager::BreakpadManager(const char* root_dir, const char* component_name)
    : impl_(std::make_unique<BreakpadManagerImpl>(root_dir, component_name)) {}

// Defined here, where BreakpadManagerImpl is a complete type: the unique_ptr cannot delete it
// where only the header's forward declaration is seen.
BreakpadManager::~BreakpadManager() = default;

void BreakpadManager::RegisterAppMemory(void* address, std::size_t size) { impl_->RegisterAppMemory(address, size); }

void BreakpadManager::UnregisterAppMemory(void* address) { impl_->UnregisterAppMemory(address); }

void BreakpadManager::RegisterRegion(const char* name, void* address, std::size_t size) {
  impl_->RegisterRegion(name, address, size);
}

void BreakpadManager::UnregisterRegion(const char* name, void* address) { impl_->UnregisterRegion(name, address); }

bool BreakpadManager::GenerateDump() { return impl_->GenerateDump(); }

void BreakpadManager::AttachLogSink() { impl_->AttachLogSink(); }

const char* BreakpadManager::GetDumpRootDir() const { return impl_->GetDumpRootDir(); }

void CreateBreakpadManager(const char* root_dir, const char* component_name) {
  ScopedSingleton<BreakpadManager>::Create(root_dir, component_name);
}

BreakpadManager& GetBreakpadManager() { return ScopedSingleton<BreakpadManager>::Instance(); }

BreakpadManager* FindBreakpadManager() {
  // Instance() stops the process unless the state is kInited, so the state is checked first; null
  // also comes back while the manager is being built or destroyed.
  if (ScopedSingleton<BreakpadManager>::State() != ScopedSingleton<BreakpadManager>::kInited) return nullptr;
  return &ScopedSingleton<BreakpadManager>::Instance();
}

}  // namespace korvane_debug
