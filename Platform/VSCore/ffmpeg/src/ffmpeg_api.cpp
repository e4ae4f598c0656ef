#include "platform/vscore/ffmpeg/ffmpeg_api.h"

#include "platform/vscore/utils/loaded_library.h"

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

constexpr const char* kFfmpeg = "FFmpeg";

FfmpegApi Load() {
  const struct {
    utils::LoadedLibrary avutil;
    utils::LoadedLibrary avcodec;
    utils::LoadedLibrary avformat;
    utils::LoadedLibrary swresample;
    utils::LoadedLibrary swscale;
  } libraries{
      {kFfmpeg, kAvutil}, {kFfmpeg, kAvcodec}, {kFfmpeg, kAvformat}, {kFfmpeg, kSwresample}, {kFfmpeg, kSwscale}};
  FfmpegApi api;
#define VS_CORE_FFMPEG_BIND(library, function) libraries.library.Bind(api.function, #function);
  VS_CORE_FFMPEG_FUNCTIONS(VS_CORE_FFMPEG_BIND)
#undef VS_CORE_FFMPEG_BIND
  // What goes wrong is logged by the stream with the source's URL made fit
  // for a log line, or turned into the muxer's error; FFmpeg's own lines may
  // hold a login, and would reach a server's terminal unasked.
  api.av_log_set_level(AV_LOG_QUIET);
  return api;
}

bool RegisterDevices() {
  Ffmpeg();  // the libraries libavdevice builds on, set up as the core wants them
  decltype(&::avdevice_register_all) registerAll = nullptr;
  utils::LoadedLibrary(kFfmpeg, kAvdevice).Bind(registerAll, "avdevice_register_all");
  registerAll();
  return true;
}

}  // namespace

const FfmpegApi& Ffmpeg() { return utils::LoadOnce<Load>(); }

void LoadFfmpegDevices() { utils::LoadOnce<RegisterDevices>(); }

std::string AvErrorText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  Ffmpeg().av_strerror(error, text, sizeof text);
  return text;
}

}  // namespace vs_core
