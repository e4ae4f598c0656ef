// FFmpeg for the local view, loaded when the first muxer is made rather than
// when a program starts, as the media core loads it for its first stream: a
// server nobody watches never maps it. The headers give the types and
// signatures; the functions are reached through the table.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <string>

#include "platform/vscore/loaded_library.h"

namespace streamer {

// X(library, function): every FFmpeg function the streamer calls.
#define STREAMER_FFMPEG_FUNCTIONS(X)          \
  X(avutil, av_channel_layout_default)        \
  X(avutil, av_dict_free)                     \
  X(avutil, av_dict_set)                      \
  X(avutil, av_free)                          \
  X(avutil, av_log_set_level)                 \
  X(avutil, av_malloc)                        \
  X(avutil, av_mallocz)                       \
  X(avutil, av_rescale_q)                     \
  X(avutil, av_strerror)                      \
  X(avcodec, av_packet_alloc)                 \
  X(avcodec, av_packet_free)                  \
  X(avformat, avformat_alloc_output_context2) \
  X(avformat, avformat_free_context)          \
  X(avformat, avformat_new_stream)            \
  X(avformat, avformat_write_header)          \
  X(avformat, av_write_frame)                 \
  X(avformat, av_write_trailer)               \
  X(avformat, avio_alloc_context)             \
  X(avformat, avio_context_free)              \
  X(avformat, avio_flush)

struct FfmpegApi {
#define STREAMER_FFMPEG_POINTER(library, function) UTILS_LOADED_FUNCTION(function)
  STREAMER_FFMPEG_FUNCTIONS(STREAMER_FFMPEG_POINTER)
#undef STREAMER_FFMPEG_POINTER
};

// The functions, the libraries loaded on the first call from any thread.
// std::runtime_error when a library or a function is missing; the next call
// tries again.
const FfmpegApi& Ffmpeg();

// FFmpeg's text for an error code.
std::string AvErrorText(int error);

}  // namespace streamer
