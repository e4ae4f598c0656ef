// The dynamic loader. Handles are the loader's opaque pointers.
#pragma once

#include <cstdint>

class SharedLibrary {
 public:
  // Lazy binding; null on failure.
  static void* loadLibrary(const char* path);
  static void* findSymbol(void* library, const char* name);
  // True when the loader released the library.
  static bool unloadLibrary(void* library);
  // The code is always 0; the message is the loader's last error text, null
  // when there is none. Reading it clears it.
  static void lastError(std::uint32_t& code, const char*& message);
};
