// The system's font configuration (fontconfig's XML files and font caches) is
// loaded once per process, by the first widget that asks for a font, and
// takes milliseconds. The desktop's start-up loads it on a thread of its own
// while it reads its own configuration, so that the main window's first
// widget finds it loaded.
#pragma once

#include <thread>

namespace trovix {

// The library Qt's platform plug-ins take their fonts from.
constexpr const char* kFontConfigLibrary = "libfontconfig.so.1";

class FontConfigWarmUp {
 public:
  // Starts loading the configuration of the library `soname`. A library that
  // is missing or is not fontconfig leaves nothing loaded: the first widget
  // then loads the configuration itself, as it would without this.
  explicit FontConfigWarmUp(const char* soname = kFontConfigLibrary);
  ~FontConfigWarmUp();  // Wait()
  FontConfigWarmUp(const FontConfigWarmUp&) = delete;
  FontConfigWarmUp& operator=(const FontConfigWarmUp&) = delete;

  // Returns once the loading has ended. A widget made before then loads a
  // second configuration of its own (fontconfig keeps one of the two): the
  // start-up waits before it makes its main window.
  void Wait();

 private:
  std::thread thread_;
};

}  // namespace trovix
