/*
 * Forwards to the dl functions; since a found symbol may itself be null, only lastError, cleared
 * beforehand, reveals a failed lookup.
 */
#include "SharedLibrary.h"

#include <dlfcn.h>

void* SharedLibrary::loadLibrary(const char* path) { return ::dlopen(path, RTLD_LAZY); }

void* SharedLibrary::findSymbol(void* library, const char* name) { return ::dlsym(library, name); }

bool SharedLibrary::unloadLibrary(void* library) { return ::dlclose(library) == 0; }

void SharedLibrary::lastError(std::uint32_t& code, const char*& message) {
  code = 0;
  message = ::dlerror();
}
