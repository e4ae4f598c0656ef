/*
 * Opens a shared library with its symbols resolved at once and looks functions up by name; either
 * failure becomes a std::runtime_error that starts with the library's given name.
 */
#include "platform/vscore/utils/loaded_library.h"

#include <dlfcn.h>

#include <stdexcept>
#include <utility>

namespace utils {

LoadedLibrary::LoadedLibrary(std::string name, const char* soname, Scope_t scope)
    : name_(std::move(name)),
      handle_(::dlopen(soname, RTLD_NOW | (scope == kGlobalSymbols ? RTLD_GLOBAL : RTLD_LOCAL))) {
  if (handle_ == nullptr) {
    // Reading dlerror also clears it, so the answer is kept for both uses.
    const char* reason = ::dlerror();
    throw std::runtime_error(name_ + " cannot be loaded: " + (reason != nullptr ? reason : soname));
  }
}

void* LoadedLibrary::Symbol(const char* function) const {
  void* symbol = ::dlsym(handle_, function);
  if (symbol == nullptr) throw std::runtime_error(name_ + " lacks the function " + function);
  return symbol;
}

}  // namespace utils
