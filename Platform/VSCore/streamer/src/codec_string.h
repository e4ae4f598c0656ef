// The codec names of the Media Source Extensions (RFC 6381), read from the
// parameter sets and the AAC configuration.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace streamer {

// "avc1.PPCCLL" from the first SPS of Annex B parameter sets; "avc1.42e01e"
// (baseline 3.0) when there is none.
std::string AvcCodecString(const std::vector<std::uint8_t>& parameterSets);
// "hev1.P.C.TL.B" from the first SPS of Annex B parameter sets; Main 3.1
// when there is none.
std::string HevcCodecString(const std::vector<std::uint8_t>& parameterSets);
// "mp4a.40.N", N the audio object type of an AudioSpecificConfig (2, AAC LC,
// when it is too short to say).
std::string AacCodecString(const std::vector<std::uint8_t>& audioSpecificConfig);

// The NAL units of Annex B data, without start codes.
struct NalUnit {
  const std::uint8_t* data;
  std::size_t size;
};
std::vector<NalUnit> SplitAnnexB(const std::uint8_t* data, std::size_t size);

}  // namespace streamer
