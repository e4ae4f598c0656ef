/*
 * Turns a stream's parameter sets or AAC configuration into the codec name a browser is asked
 * about. The two video functions cut the bytes into NAL units with SplitAnnexB and take the first
 * usable SPS; the HEVC one also strips escape bytes first, since its fields sit deeper in the
 * unit. Without such an SPS, or with an empty AAC configuration, a fixed name is returned rather
 * than an error.
 */
#include "codec_string.h"

#include <cstdio>

namespace streamer {

// The units point into the caller's buffer, which must outlive them. Bytes before the first start
// code are skipped.
std::vector<NalUnit> SplitAnnexB(const std::uint8_t* data, std::size_t size) {
  std::vector<NalUnit> units;
  auto nextStart = [&](std::size_t from) {
    for (std::size_t i = from; i + 3 <= size; ++i) {
      if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
    }
    return size;
  };
  for (std::size_t start = nextStart(0); start < size;) {
    const std::size_t begin = start + 3;
    const std::size_t next = nextStart(begin);
    std::size_t end = next;
    // The zero of a four-byte start code belongs to the next unit.
    while (end > begin && data[end - 1] == 0) --end;
    // Empty units are left out, so callers may read data[0] unchecked.
    if (begin < end) units.push_back({data + begin, end - begin});
    start = next;
  }
  return units;
}

namespace {

std::string Hex(const char* format, unsigned value) {
  char text[16] = {};
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The unit's bytes without the emulation-prevention bytes (00 00 03).
std::vector<std::uint8_t> Unescaped(const NalUnit& unit) {
  std::vector<std::uint8_t> bytes;
  int zeros = 0;
  for (std::size_t i = 0; i < unit.size; ++i) {
    const std::uint8_t byte = unit.data[i];
    if (zeros >= 2 && byte == 3) {
      // Counting starts afresh, so in 00 00 03 03 only the first 03 goes.
      zeros = 0;
      continue;
    }
    zeros = byte == 0 ? zeros + 1 : 0;
    bytes.push_back(byte);
  }
  return bytes;
}

}  // namespace

std::string AvcCodecString(const std::vector<std::uint8_t>& parameterSets) {
  for (const NalUnit& unit : SplitAnnexB(parameterSets.data(), parameterSets.size())) {
    // Four bytes are the header and the three printed: 67 64 00 1f gives avc1.64001f.
    if ((unit.data[0] & 0x1f) == 7 && unit.size >= 4) {
      return "avc1." + Hex("%02x", unit.data[1]) + Hex("%02x", unit.data[2]) + Hex("%02x", unit.data[3]);
    }
  }
  return "avc1.42e01e";
}

std::string HevcCodecString(const std::vector<std::uint8_t>& parameterSets) {
  for (const NalUnit& unit : SplitAnnexB(parameterSets.data(), parameterSets.size())) {
    if (((unit.data[0] >> 1) & 0x3f) != 33) continue;
    const std::vector<std::uint8_t> sps = Unescaped(unit);
    // Two bytes of unit header, one of ids and sub-layers, then the general
    // profile, tier and level.
    if (sps.size() < 16) break;
    const std::uint8_t* ptl = sps.data() + 3;
    const unsigned space = ptl[0] >> 6;
    const bool highTier = (ptl[0] & 0x20) != 0;
    const unsigned profile = ptl[0] & 0x1f;
    unsigned compatible = 0;
    for (int i = 0; i < 4; ++i) compatible = compatible << 8 | ptl[1 + i];
    unsigned reversed = 0;
    // The name wants the flags with the first one lowest: 0x60000000 becomes 6.
    for (int bit = 0; bit < 32; ++bit) reversed |= ((compatible >> bit) & 1u) << (31 - bit);
    std::string text = "hev1.";
    if (space > 0) text += static_cast<char>('A' + space - 1);
    text +=
        std::to_string(profile) + "." + Hex("%x", reversed) + "." + (highTier ? "H" : "L") + std::to_string(ptl[11]);
    // Trailing zero bytes of the six constraint bytes are dropped: b0 00 00 00 00 00 leaves ".b0",
    // all zeros nothing.
    int last = 5;
    while (last >= 0 && ptl[5 + last] == 0) --last;
    for (int i = 0; i <= last; ++i) text += "." + Hex("%02x", ptl[5 + i]);
    return text;
  }
  return "hev1.1.6.L93.b0";
}

std::string AacCodecString(const std::vector<std::uint8_t>& config) {
  if (config.empty()) return "mp4a.40.2";
  unsigned type = config[0] >> 3;
  // Type 31 is an escape, with six more bits across the two bytes: f9 40 gives 32 + 10 = 42.
  if (type == 31 && config.size() >= 2) type = 32 + ((config[0] & 0x07u) << 3 | config[1] >> 5);
  return "mp4a.40." + std::to_string(type == 0 ? 2 : type);
}

}  // namespace streamer
