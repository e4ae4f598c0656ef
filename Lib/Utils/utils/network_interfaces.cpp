/*
 * Reads the machine's IPv4 set-up from two Linux sources: socket ioctls for interfaces, addresses
 * and netmasks, and the text table /proc/net/route for the default route. Listing the interfaces
 * takes one ioctl for the whole list and then one per kept entry for its mask, all over a single
 * socket. The route lookup cuts the table into bounded pieces, splits them at tabs and remembers
 * the best metric so far. Failures show only in the result: an empty list, an address without a
 * prefix length, or an empty name.
 */
#include "utils/network_interfaces.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace utils {
namespace {

constexpr std::size_t kConfBufferSize = 4096;
// Lines of /proc/net/route are padded to 127 characters; reading in pieces of
// that size leaves the line ends as pieces of their own.
constexpr std::size_t kRoutePieceSize = 127;
constexpr std::size_t kMetricField = 6;

bool IsAllowedNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Reads the next piece: up to and including a line feed, at most 127
// characters. False at the end of the input.
bool ReadPiece(std::istream& in, std::string* piece) {
  piece->clear();
  char c;
  while (piece->size() < kRoutePieceSize && in.get(c)) {
    piece->push_back(c);
    if (c == '\n') break;
  }
  return !piece->empty();
}

// Keeps empty fields so that column indexes stay fixed: n tabs give n + 1 fields, and an empty
// line gives one empty field.
std::vector<std::string> SplitAtTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::string::size_type start = 0;
  for (;;) {
    const auto tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return fields;
}

}  // namespace

namespace details {

std::string SanitizeInterfaceName(const std::string& name) {
  std::string result = name;
  for (char& c : result)
    if (!IsAllowedNameChar(c)) c = '_';
  return result;
}

}  // namespace details

int calc_netmask(std::uint32_t netmask) { return __builtin_popcount(netmask); }

std::vector<NetworkInterface> GetNetworkInterfaces() {
  std::vector<NetworkInterface> result;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return result;

  alignas(ifreq) char buffer[kConfBufferSize];
  ifconf conf;
  std::memset(&conf, 0, sizeof conf);
  conf.ifc_len = sizeof buffer;
  conf.ifc_buf = buffer;
  if (::ioctl(fd, SIOCGIFCONF, &conf) != 0) {
    ::close(fd);
    return result;
  }
  // The kernel has overwritten ifc_len with the number of bytes it filled, so this counts entries,
  // not capacity.
  const std::size_t count = static_cast<std::size_t>(conf.ifc_len) / sizeof(ifreq);
  for (std::size_t i = 0; i < count; ++i) {
    const ifreq& entry = conf.ifc_req[i];
    if (entry.ifr_addr.sa_family != AF_INET) continue;
    const std::string rawName(entry.ifr_name, strnlen(entry.ifr_name, IFNAMSIZ));
    if (rawName == "lo") continue;

    NetworkInterface item;
    item.name = details::SanitizeInterfaceName(rawName);
    sockaddr_in address;
    std::memcpy(&address, &entry.ifr_addr, sizeof address);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    item.address = text;

    ifreq maskRequest;
    std::memset(&maskRequest, 0, sizeof maskRequest);
    // Ask with the raw name: the kernel knows eth0:1, not the cleaned eth0_1.
    std::memcpy(maskRequest.ifr_name, entry.ifr_name, IFNAMSIZ);
    if (::ioctl(fd, SIOCGIFNETMASK, &maskRequest) == 0) {
      sockaddr_in mask;
      std::memcpy(&mask, &maskRequest.ifr_netmask, sizeof mask);
      item.address += "/" + std::to_string(calc_netmask(mask.sin_addr.s_addr));
    }
    result.push_back(item);
  }
  ::close(fd);
  return result;
}

std::string GetDefaultGwIface(std::istream& routeTable) {
  std::string best;
  long bestMetric = INT_MAX;
  std::string piece;
  while (ReadPiece(routeTable, &piece)) {
    if (!piece.empty() && piece.back() == '\n') piece.pop_back();
    const std::vector<std::string> fields = SplitAtTabs(piece);
    // Also drops the lone line end left over after a 127-character line, which has become a single
    // empty field.
    if (fields.size() <= kMetricField) continue;
    if (fields[1] != "00000000") continue;
    const long metric = std::strtol(fields[kMetricField].c_str(), nullptr, 10);
    // Strictly less, so the earlier of two routes with equal metrics stays.
    if (metric < bestMetric) {
      bestMetric = metric;
      best = fields[0];
    }
  }
  return best;
}

std::string GetDefaultGwIface() {
  std::ifstream table("/proc/net/route");
  if (!table) return std::string();
  return GetDefaultGwIface(table);
}

}  // namespace utils
