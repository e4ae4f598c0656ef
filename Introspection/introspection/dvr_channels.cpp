/*
 * Builds the text forms of DVR channels: numbered identifiers, and a query item that ties stream
 * ids to channels and is joined onto an archive URL. The functions keep no state.
 */
#include "introspection/dvr_channels.h"

#include <algorithm>

#include "platform/vscore/utils/url.h"

namespace introspection {

std::vector<std::string> NumberedChannelIds(std::int32_t first, const std::vector<std::uint32_t>& counts,
                                            std::uint32_t count) {
  std::vector<std::string> ids;
  if (count == 0 || std::find(counts.begin(), counts.end(), count) == counts.end()) return ids;
  // Unsigned arithmetic makes the count wrap instead of overflowing: first -1 with count 2 gives
  // "4294967295" and "0".
  const auto start = static_cast<std::uint32_t>(first);
  ids.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) ids.push_back(std::to_string(start + i));
  return ids;
}

std::string MakeStreamMap(const ChannelMap& channels) {
  std::string map;
  for (const auto& channel : channels) {
    map += std::to_string(utils::StreamId(channel.first).AsInt());
    map += '=';
    map += utils::UrlEscape(channel.second);
    map += ';';
  }
  return map;
}

std::string AppendStreamMap(const std::string& url, const ChannelMap& channels) {
  if (channels.empty()) return url;
  std::string joined = url;
  if (joined.find('?') == std::string::npos) {
    joined += '?';
  } else if (joined.back() != '?' && joined.back() != '&') {
    // back() needs a non-empty string, which holds here because a '?' was found in it.
    joined += '&';
  }
  return joined + "stream_map=" + MakeStreamMap(channels) + "&";
}

}  // namespace introspection
