// Which address family outgoing connections use.
#pragma once

#include <cstdint>
#include <string>

namespace utils {

enum ConnectionMode : std::int32_t {
  kConnectionModeAny = 0,   // whatever the name resolves to
  kConnectionModeIpv4 = 1,  // IPv4 addresses only
  kConnectionModeIpv6 = 2,  // IPv6 addresses only
};

// Reads a mode from its configuration text: "any", "ipv4" or "ipv6" (ASCII
// case ignored, surrounding blanks allowed) or the number of a mode. Any other
// text, the empty one included, gives defaultMode.
ConnectionMode GetConnectionMode(const std::string& text, ConnectionMode defaultMode);

}  // namespace utils
