#include "shell/FontConfigWarmUp.h"

#include <exception>

#include "platform/vscore/loaded_library.h"

namespace trovix {

namespace {

void LoadFontConfiguration(const char* soname) noexcept {
  try {
    const utils::LoadedLibrary library("fontconfig", soname);
    using Init = int (*)();  // FcBool FcInit(void): loads the configuration unless it is loaded
    reinterpret_cast<Init>(library.Symbol("FcInit"))();
  } catch (const std::exception&) {
    // Nothing is warmed: the first widget's font loads the configuration.
  }
}

}  // namespace

FontConfigWarmUp::FontConfigWarmUp(const char* soname) : thread_(LoadFontConfiguration, soname) {}

FontConfigWarmUp::~FontConfigWarmUp() { Wait(); }

void FontConfigWarmUp::Wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace trovix
