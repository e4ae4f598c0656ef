#include "ffmpeg_api.h"

#include <dlfcn.h>

#include <mutex>
#include <stdexcept>
#include <string>

namespace vs_core {

namespace {

#define VS_CORE_STRING(x) #x
#define VS_CORE_SONAME(name, major) "lib" name ".so." VS_CORE_STRING(major)

// The sonames of the versions the headers describe.
constexpr const char* kAvutil = VS_CORE_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR);
constexpr const char* kAvcodec = VS_CORE_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR);
constexpr const char* kAvformat = VS_CORE_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR);
constexpr const char* kSwresample = VS_CORE_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR);
constexpr const char* kSwscale = VS_CORE_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR);
constexpr const char* kAvdevice = VS_CORE_SONAME("avdevice", LIBAVDEVICE_VERSION_MAJOR);

// Loaded for good: the libraries' threads and registrations live as long as
// the process.
void* Open(const char* soname) {
  void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* error = ::dlerror();
    throw std::runtime_error(std::string("FFmpeg cannot be loaded: ") + (error ? error : soname));
  }
  return library;
}

void* Symbol(void* library, const char* name) {
  void* symbol = ::dlsym(library, name);
  if (symbol == nullptr) throw std::runtime_error(std::string("FFmpeg lacks the function ") + name);
  return symbol;
}

FfmpegApi Load() {
  struct {
    void* avutil;
    void* avcodec;
    void* avformat;
    void* swresample;
    void* swscale;
  } libraries{Open(kAvutil), Open(kAvcodec), Open(kAvformat), Open(kSwresample), Open(kSwscale)};
  FfmpegApi api;
#define VS_CORE_FFMPEG_LOAD(library, function) \
  api.function = reinterpret_cast<decltype(api.function)>(Symbol(libraries.library, #function));
  VS_CORE_FFMPEG_FUNCTIONS(VS_CORE_FFMPEG_LOAD)
#undef VS_CORE_FFMPEG_LOAD
  // What goes wrong is logged by the stream with the source's URL made fit
  // for a log line; FFmpeg's own lines may hold a login.
  api.av_log_set_level(AV_LOG_QUIET);
  return api;
}

}  // namespace

const FfmpegApi& Ffmpeg() {
  static const FfmpegApi api = Load();
  return api;
}

void LoadFfmpegDevices() {
  static std::once_flag once;
  std::call_once(once, [] {
    Ffmpeg();
    reinterpret_cast<decltype(&::avdevice_register_all)>(Symbol(Open(kAvdevice), "avdevice_register_all"))();
  });
}

}  // namespace vs_core
