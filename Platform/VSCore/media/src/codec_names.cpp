/*
 * Turns the numeric codec and sample format codes of a stream into short lower-case text for
 * output such as log lines. The three lookups are independent switches without shared state, so
 * they can be called in any order and from any thread. Each returns a string literal: never null,
 * valid for the whole run, and not to be freed.
 */
#include "platform/vscore/media/preview_stream.h"

namespace vs_stream {

const char* VideoCodecName(int codec) {
  switch (codec) {
    case kVideoCodecNone: return "none";
    case kVideoCodecXvidE: return "xvide";
    case kVideoCodecXvidF: return "xvidf";
    case kVideoCodecThr: return "thr";
    case kVideoCodecFlv: return "flv";
    case kVideoCodecMpeg4: return "mpeg4";
    case kVideoCodecH263: return "h263";
    case kVideoCodecJpeg: return "jpeg";
    case kVideoCodecMjpeg: return "mjpeg";
    case kVideoCodecH264: return "h264";
    case kVideoCodecH265: return "h265";
    case kVideoCodecRaw: return "raw";
    // A number outside the list still gives printable text, so callers can append the result
    // without checking it.
    default: return "unknown";
  }
}

const char* AudioCodecName(int codec) {
  switch (codec) {
    case kAudioCodecNone: return "none";
    case kAudioCodecAmrNb: return "amrnb";
    case kAudioCodecAmrWb: return "amrwb";
    case kAudioCodecAac: return "aac";
    case kAudioCodecMp3: return "mp3";
    case kAudioCodecG726_16: return "g726_16";
    case kAudioCodecG726_24: return "g726_24";
    case kAudioCodecG726_32: return "g726_32";
    case kAudioCodecG726_40: return "g726_40";
    case kAudioCodecOpus: return "opus";
    case kAudioCodecPcmu: return "pcmu";
    case kAudioCodecPcma: return "pcma";
    case kAudioCodecPcmU16Le: return "pcmu16le";
    case kAudioCodecPcmS16Le: return "pcms16le";
    case kAudioCodecAdpcmImaWav: return "adpcm_ima_wav";
    case kAudioCodecPcm16: return "pcm16";
    case kAudioCodecPcmS16Be: return "pcms16be";
    case kAudioCodecRaw: return "raw";
    default: return "unknown";
  }
}

// The codes are single bits: 1 to 16 are the packed formats, and each planar one is its packed
// code times 32, so s16 is 2 and s16p is 64. A combination such as 3 matches no case and gives the
// empty text, not "unknown".
const char* SampleFormatName(int code) {
  switch (code) {
    case 1: return "u8";
    case 2: return "s16";
    case 4: return "s32";
    case 8: return "flt";
    case 16: return "dbl";
    case 32: return "u8p";
    case 64: return "s16p";
    case 128: return "s32p";
    case 256: return "fltp";
    case 512: return "dblp";
    default: return "";
  }
}

}  // namespace vs_stream
