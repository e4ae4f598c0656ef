#include "platform/vscore/net/net_utils.h"

#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace utils {

std::string GetMacAddress(const std::string& iface) {
  // The name goes to the kernel as a fixed-size field: refuse what would not
  // fit rather than ask about a truncated name.
  if (iface.empty() || iface.size() >= IFNAMSIZ) return std::string();
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::string();
  ifreq request;
  std::memset(&request, 0, sizeof request);
  std::memcpy(request.ifr_name, iface.data(), iface.size());
  const int rc = ::ioctl(fd, SIOCGIFHWADDR, &request);
  ::close(fd);
  if (rc != 0) return std::string();
  const unsigned short family = request.ifr_hwaddr.sa_family;
  if (family != ARPHRD_ETHER && family != ARPHRD_LOOPBACK && family != ARPHRD_IEEE802) return std::string();
  const auto* b = reinterpret_cast<const unsigned char*>(request.ifr_hwaddr.sa_data);
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
  return text;
}

}  // namespace utils
