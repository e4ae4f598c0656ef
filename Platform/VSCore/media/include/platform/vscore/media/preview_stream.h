// What the media core hands to a live preview: stream information, pictures
// with their motion grid, sound in the format the preview asked for and the
// sound detector's values; and the handle by which the preview ends it.
#pragma once

#include <cstddef>
#include <cstdint>

// The PCM format of sound, by the core's sample-format codes: 1 unsigned 8
// bits, 2 signed 16 bits, 4 signed 32 bits, 8 float, 16 double; 32, 64, 128,
// 256 and 512 the same formats planar. Zeros: no sound.
struct AUDIO_FORMAT {
  int sampleRate = 0;
  int channels = 0;
  int sampleFormat = 0;
};

namespace vs_stream {

// Codec codes of the core. Every other codec a source delivers is reported
// as kCodecOther.
enum VideoCodec_t : int {
  kVideoCodecNone = -1,
  kVideoCodecXvidE = 0,
  kVideoCodecXvidF = 1,
  kVideoCodecThr = 2,
  kVideoCodecFlv = 3,
  kVideoCodecMpeg4 = 4,
  kVideoCodecH263 = 5,
  kVideoCodecJpeg = 6,
  kVideoCodecMjpeg = 7,
  kVideoCodecH264 = 8,
  kVideoCodecH265 = 9,
  kVideoCodecRaw = 32000,  // pictures the core made itself
};
enum AudioCodec_t : int {
  kAudioCodecNone = -1,
  kAudioCodecAmrNb = 0,
  kAudioCodecAmrWb = 1,
  kAudioCodecAac = 3,
  kAudioCodecMp3 = 4,
  kAudioCodecG726_16 = 5,
  kAudioCodecG726_24 = 6,
  kAudioCodecG726_32 = 7,
  kAudioCodecG726_40 = 8,
  kAudioCodecOpus = 20,
  kAudioCodecPcmu = 100,
  kAudioCodecPcma = 101,
  kAudioCodecPcmU16Le = 102,
  kAudioCodecPcmS16Le = 103,
  kAudioCodecAdpcmImaWav = 104,
  kAudioCodecPcm16 = 500,
  kAudioCodecPcmS16Be = 501,
  kAudioCodecRaw = 32000,  // sound the core made itself
};
inline constexpr int kCodecOther = 999;

// The short name of a codec code: "h264", "aac", "raw", "none"; "unknown"
// for any other value.
const char* VideoCodecName(int codec);
const char* AudioCodecName(int codec);
// FFmpeg's name of an AUDIO_FORMAT sample-format code: "s16", "fltp"; empty
// for any other value.
const char* SampleFormatName(int code);

struct VideoParams {
  int codec = kVideoCodecNone;
  int width = 0;
  int height = 0;
};

struct AudioParams {
  int codec = kAudioCodecNone;  // none: the stream has no sound
  int sampleRate = 0;
  int channels = 0;
  int sampleFormat = 0;  // AUDIO_FORMAT's codes; 0 unknown
};

// One picture: RGB888 (R, G, B bytes), rows top to bottom, each row
// bytesPerLine bytes (the core packs rows tightly, width * 3, unless the
// picture is in a buffer the preview lent); size is the number of bytes at
// data, bytesPerLine * height. Valid only during the call.
struct RgbFrame {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  int width = 0;
  int height = 0;
  int bytesPerLine = 0;
};

// A buffer a preview lends the core for one picture: height rows of
// bytesPerLine bytes (at least width * 3). Null data: none.
struct RgbBuffer {
  std::uint8_t* data = nullptr;
  int bytesPerLine = 0;
};

}  // namespace vs_stream

// Implemented by a preview. The core calls it on a thread of its own, one call
// at a time per preview, in this order: the sound format, the stream
// information, then pictures, sound and detector values. A change of picture
// size brings the sound format and stream information again before the first
// picture of the new size, so a picture always matches the stream
// information sent last. A callback must not call back into the core.
class CPreviewStreamCallback {
 public:
  virtual ~CPreviewStreamCallback() = default;

  // output: the pictures this preview receives (codec raw, their size);
  // video and audio: what the source delivers (audio codec none: no sound).
  virtual void OnPreviewStreamInfo(const vs_stream::VideoParams& output, const vs_stream::VideoParams& video,
                                   const vs_stream::AudioParams& audio) = 0;
  // The format of the sound that follows: the one the preview asked for, or
  // zeros when the stream has no sound.
  virtual void OnPreviewAudioFormat(const AUDIO_FORMAT& format) = 0;
  // A picture and, while the motion detector runs, its grid: cols * rows
  // bytes row by row, non-zero where the cell saw motion. Without a detector
  // grid is null and cols and rows are 0.
  virtual void OnPreviewVideoFrame(const vs_stream::RgbFrame& frame, const std::uint8_t* grid, unsigned cols,
                                   unsigned rows) = 0;
  // Asked before a picture of the announced size is converted: a buffer of
  // the preview's own that the core writes the picture into and then passes
  // to OnPreviewVideoFrame (frame.data is the buffer's), which spares the
  // preview a copy. The core may also leave it unused and ask again; the
  // buffer stays the preview's throughout. The default lends none, and the
  // core passes a picture in a buffer of its own.
  virtual vs_stream::RgbBuffer PictureBuffer(int width, int height) {
    static_cast<void>(width);
    static_cast<void>(height);
    return {};
  }
  // Sound in the announced format; size in bytes.
  virtual void OnPreviewAudioFrame(const void* data, std::size_t size) = 0;
  // The sound detector's level (RMS of the sound, 0 silence to 1 full scale)
  // and its threshold (0 to 1), to the callback the detector was set up with.
  virtual void OnPreviewAudioDetection(double level, double threshold) {
    static_cast<void>(level);
    static_cast<void>(threshold);
  }
};

// A running preview, owned by whoever started it. Stop ends the delivery to
// the callback (pictures, sound and the detector values sent to it); once it
// returns no call of the callback is running or will follow. The destructor
// stops as well. Either may be called after the core has gone.
class CPreviewHandle {
 public:
  virtual ~CPreviewHandle() = default;
  virtual void Stop() = 0;

 protected:
  CPreviewHandle() = default;
  CPreviewHandle(const CPreviewHandle&) = delete;
  CPreviewHandle& operator=(const CPreviewHandle&) = delete;
};
