#include "shell/widgets/WarmUp.h"

#include <QImageReader>

#include <exception>
#include <utility>

#include "platform/vscore/utils/loaded_library.h"

namespace trovix {

WarmUp::WarmUp(std::function<void()> work) : thread_(std::move(work)) {}

WarmUp::~WarmUp() { Wait(); }

void WarmUp::Wait() {
  if (thread_.joinable()) thread_.join();
}

void LoadFontConfiguration(const char* soname) noexcept {
  try {
    const utils::LoadedLibrary library("fontconfig", soname);
    using Init = int (*)();  // FcBool FcInit(void): loads the configuration unless it is loaded
    reinterpret_cast<Init>(library.Symbol("FcInit"))();
  } catch (const std::exception&) {
    // Nothing is loaded: the first widget's font loads the configuration.
  }
}

void LoadImageFormatPlugins() noexcept { QImageReader::supportedImageFormats(); }

}  // namespace trovix
