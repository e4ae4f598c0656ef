// Channel identifiers of a DVR and the stream map that tells the media core
// which camera is which channel of the DVR's archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "introspection/updater.h"

namespace introspection {

// count identifiers counting up from first (as 32-bit unsigned numbers) when
// count is one of the model's channel counts; none otherwise or for 0.
std::vector<std::string> NumberedChannelIds(std::int32_t first, const std::vector<std::uint32_t>& counts,
                                            std::uint32_t count);

// "3=1;4=2;": for each channel in entity order, the integer of the camera's
// stream id, "=", the channel identifier (URL-escaped, so a device-given
// token cannot add query items) and ";".
std::string MakeStreamMap(const ChannelMap& channels);

// The URL with the query item "stream_map=<map>" and a closing "&" joined on
// with "?", or with "&" when the URL has a query already. An empty map leaves
// the URL as it is.
std::string AppendStreamMap(const std::string& url, const ChannelMap& channels);

}  // namespace introspection
