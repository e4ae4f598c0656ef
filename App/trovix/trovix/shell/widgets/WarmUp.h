// Work that a later step of the start-up needs, done meanwhile on a thread of
// its own so that the step finds it done: what Qt or a system library does
// once per process, the first time it is needed, and keeps.
#pragma once

#include <functional>
#include <thread>

namespace trovix {

class WarmUp {
 public:
  // Starts the work, which must not throw.
  explicit WarmUp(std::function<void()> work);
  ~WarmUp();  // Wait()
  WarmUp(const WarmUp&) = delete;
  WarmUp& operator=(const WarmUp&) = delete;

  // Returns once the work has ended.
  void Wait();

 private:
  std::thread thread_;
};

// The library Qt's platform plug-ins take their fonts from.
constexpr const char* kFontConfigLibrary = "libfontconfig.so.1";

// Loads the system's font configuration (fontconfig's XML files and font
// caches), which the first widget otherwise loads when it asks for a font:
// milliseconds. A library that is missing or is not fontconfig loads nothing.
// A widget made while this runs loads a second configuration of its own
// (fontconfig keeps one of the two), so the start-up waits before its first.
void LoadFontConfiguration(const char* soname = kFontConfigLibrary) noexcept;

// Loads Qt's image-format plug-ins, which the first image read from a file
// otherwise loads (every one of them, to ask each whether it reads the
// format). Needs the application object and its library paths.
void LoadImageFormatPlugins() noexcept;

}  // namespace trovix
