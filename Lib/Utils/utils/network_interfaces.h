// The machine's IPv4 network set-up.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace utils {

struct NetworkInterface {
  // Characters other than ASCII letters, digits, "_" and "-" become "_"
  // (an alias such as eth0:1 reads eth0_1).
  std::string name;
  // Dotted-decimal address with "/" and the prefix length when the netmask
  // could be read; the bare address otherwise.
  std::string address;
};

// Every configured IPv4 interface except "lo", in the kernel's order.
std::vector<NetworkInterface> GetNetworkInterfaces();

// The interface of the default route with the lowest metric (the first one on
// equal metrics); empty when there is none or the table cannot be read.
std::string GetDefaultGwIface();
// The same, from a routing table in the format of /proc/net/route.
std::string GetDefaultGwIface(std::istream& routeTable);

// Prefix length of a netmask given in network byte order (24 for
// 255.255.255.0).
int calc_netmask(std::uint32_t netmask);

namespace details {
std::string SanitizeInterfaceName(const std::string& name);
}  // namespace details

}  // namespace utils
