// FFmpeg, loaded when it is first needed (the media core's first input or
// preview, the local view's first muxer, an export's start) rather than when
// a program starts: a program that never shows, records or exports a stream
// never maps its libraries, and libavdevice, which pulls in most of the rest,
// only comes with the first local capture device.
// The headers give the types and signatures; the functions are reached
// through the table the loader fills.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/buffer.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <string>

#include "platform/vscore/utils/loaded_library.h"

namespace vs_core {

// X(library, function): every FFmpeg function the media core, the local
// view's muxer and the export call, and the library (FfmpegApi's member of
// that name) it comes from.
#define VS_CORE_FFMPEG_FUNCTIONS(X)           \
  X(avutil, av_buffer_create)                 \
  X(avutil, av_buffer_unref)                  \
  X(avutil, av_channel_layout_compare)        \
  X(avutil, av_channel_layout_copy)           \
  X(avutil, av_channel_layout_default)        \
  X(avutil, av_channel_layout_uninit)         \
  X(avutil, av_dict_copy)                     \
  X(avutil, av_dict_free)                     \
  X(avutil, av_dict_set)                      \
  X(avutil, av_frame_alloc)                   \
  X(avutil, av_frame_free)                    \
  X(avutil, av_frame_get_buffer)              \
  X(avutil, av_frame_make_writable)           \
  X(avutil, av_frame_unref)                   \
  X(avutil, av_free)                          \
  X(avutil, av_get_bytes_per_sample)          \
  X(avutil, av_log_set_level)                 \
  X(avutil, av_malloc)                        \
  X(avutil, av_mallocz)                       \
  X(avutil, av_opt_set)                       \
  X(avutil, av_opt_set_int)                   \
  X(avutil, av_rescale_q)                     \
  X(avutil, av_strerror)                      \
  X(avcodec, av_bsf_alloc)                    \
  X(avcodec, av_bsf_free)                     \
  X(avcodec, av_bsf_get_by_name)              \
  X(avcodec, av_bsf_init)                     \
  X(avcodec, av_bsf_receive_packet)           \
  X(avcodec, av_bsf_send_packet)              \
  X(avcodec, av_new_packet)                   \
  X(avcodec, av_packet_alloc)                 \
  X(avcodec, av_packet_clone)                 \
  X(avcodec, av_packet_free)                  \
  X(avcodec, av_packet_rescale_ts)            \
  X(avcodec, av_packet_unref)                 \
  X(avcodec, avcodec_alloc_context3)          \
  X(avcodec, avcodec_find_decoder)            \
  X(avcodec, avcodec_free_context)            \
  X(avcodec, avcodec_open2)                   \
  X(avcodec, avcodec_parameters_copy)         \
  X(avcodec, avcodec_parameters_to_context)   \
  X(avcodec, avcodec_receive_frame)           \
  X(avcodec, avcodec_send_packet)             \
  X(avformat, av_find_best_stream)            \
  X(avformat, av_find_input_format)           \
  X(avformat, av_interleaved_write_frame)     \
  X(avformat, av_read_frame)                  \
  X(avformat, av_stream_get_parser)           \
  X(avformat, av_write_frame)                 \
  X(avformat, av_write_trailer)               \
  X(avformat, avformat_alloc_context)         \
  X(avformat, avformat_alloc_output_context2) \
  X(avformat, avformat_close_input)           \
  X(avformat, avformat_find_stream_info)      \
  X(avformat, avformat_free_context)          \
  X(avformat, avformat_new_stream)            \
  X(avformat, avformat_open_input)            \
  X(avformat, avformat_write_header)          \
  X(avformat, avio_alloc_context)             \
  X(avformat, avio_closep)                    \
  X(avformat, avio_context_free)              \
  X(avformat, avio_flush)                     \
  X(avformat, avio_open)                      \
  X(swresample, swr_alloc_set_opts2)          \
  X(swresample, swr_convert)                  \
  X(swresample, swr_free)                     \
  X(swresample, swr_get_out_samples)          \
  X(swresample, swr_init)                     \
  X(swscale, sws_alloc_context)               \
  X(swscale, sws_freeContext)                 \
  X(swscale, sws_init_context)                \
  X(swscale, sws_scale)                       \
  X(swscale, sws_scale_frame)

struct FfmpegApi {
#define VS_CORE_FFMPEG_POINTER(library, function) UTILS_LOADED_FUNCTION(function)
  VS_CORE_FFMPEG_FUNCTIONS(VS_CORE_FFMPEG_POINTER)
#undef VS_CORE_FFMPEG_POINTER
};

// The functions, the libraries loaded on the first call from any thread
// (FFmpeg's own log lines silenced: they may hold a login). std::runtime_error
// when a library or a function is missing; the next call tries again.
const FfmpegApi& Ffmpeg();

// libavdevice's inputs (V4L2, ALSA) made known to the format library, which
// finds them by name afterwards; loaded on the first call, std::runtime_error
// when it cannot be.
void LoadFfmpegDevices();

// FFmpeg's text for an error code.
std::string AvErrorText(int error);

}  // namespace vs_core
