// Facts about the machine's network interfaces.
#pragma once

#include <string>

namespace utils {

// The hardware address of the named interface as lower-case "aa:bb:cc:dd:ee:ff"
// (the loopback interface answers all zeros); empty when there is no such
// interface or it has no Ethernet-style address.
std::string GetMacAddress(const std::string& iface);

}  // namespace utils
