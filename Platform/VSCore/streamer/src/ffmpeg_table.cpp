#include "ffmpeg_table.h"

namespace streamer {

namespace {

#define STREAMER_STRING(x) #x
#define STREAMER_SONAME(name, major) "lib" name ".so." STREAMER_STRING(major)

FfmpegApi Load() {
  const struct {
    utils::LoadedLibrary avutil;
    utils::LoadedLibrary avcodec;
    utils::LoadedLibrary avformat;
  } libraries{{"FFmpeg", STREAMER_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR)},
              {"FFmpeg", STREAMER_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR)},
              {"FFmpeg", STREAMER_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR)}};
  FfmpegApi api;
#define STREAMER_FFMPEG_BIND(library, function) libraries.library.Bind(api.function, #function);
  STREAMER_FFMPEG_FUNCTIONS(STREAMER_FFMPEG_BIND)
#undef STREAMER_FFMPEG_BIND
  // As the media core does: the muxer's complaints are turned into errors
  // here, and FFmpeg's own lines would reach the server's terminal unasked.
  api.av_log_set_level(AV_LOG_QUIET);
  return api;
}

}  // namespace

const FfmpegApi& Ffmpeg() { return utils::LoadOnce<Load>(); }

std::string AvErrorText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  Ffmpeg().av_strerror(error, text, sizeof text);
  return text;
}

}  // namespace streamer
