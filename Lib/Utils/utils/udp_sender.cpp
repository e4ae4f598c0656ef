/*
 * Sends datagrams to one IPv4 destination described by a URL, either as plain UDP or with a syslog
 * header in front. Create does all the parsing and builds the header once, then keeps the
 * connected socket and the header; Send only joins that header to the caller's bytes. Create must
 * succeed before Send can, and it may be called again to change the destination. Close drops both
 * socket and header, and also runs at the start of Create and on destruction.
 */
#include "utils/udp_sender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/vscore/utils/clock.h"
#include "platform/vscore/utils/file.h"
#include "platform/vscore/utils/strings.h"
#include "platform/vscore/utils/url.h"

const char* const kSyslogFacilityNames[24] = {"kern",   "user",   "mail",   "daemon", "auth",     "syslog",
                                              "lpr",    "news",   "uucp",   nullptr,  "authpriv", nullptr,
                                              nullptr,  nullptr,  nullptr,  "cron",   "local0",   "local1",
                                              "local2", "local3", "local4", "local5", "local6",   "local7"};

const char* const kSyslogSeverityNames[8] = {"emerg", "alert", "crit", "err", "warn", "notice", "info", "debug"};

namespace {

constexpr unsigned kDefaultFacility = 17;  // local1
constexpr unsigned kDefaultSeverity = 6;   // info
constexpr int kSyslogPort = 514;

// The machine's host name; false (with a line on standard error) when the
// system cannot tell it.
bool QueryHostName(std::string* name) {
  // Zero-filled and one byte longer than the size passed on, so the name is terminated even if it
  // gets cut off.
  char buffer[256] = {};
  if (::gethostname(buffer, 255) != 0) {
    const int error = errno;
    std::fprintf(stderr, "Failed to get host name: %s\n", std::strerror(error));
    return false;
  }
  *name = buffer;
  return true;
}

}  // namespace

// A number wins over the names and is returned as it stands, without comparison to the table size.
// Names must match exactly, case included; null entries mark codes without a name and are skipped,
// as a string cannot be compared with null. Other text gives the default.
unsigned LookupSyslogCode(const std::string& text, const char* const* table, std::size_t size, unsigned defaultCode) {
  unsigned number = 0;
  if (utils::StringToInt<unsigned>(text.data(), text.data() + text.size(), &number, false)) return number;
  for (std::size_t i = 0; i < size; ++i) {
    if (table[i] && text == table[i]) return static_cast<unsigned>(i);
  }
  return defaultCode;
}

UdpSender::UdpSender() = default;

UdpSender::~UdpSender() { Close(); }

bool UdpSender::Create(const std::string& text) {
  // Closing first means that a failed Create leaves the sender closed, not still sending to the
  // old destination.
  Close();
  utils::Url url;
  if (!url.Parse(text)) return false;
  if (!utils::IsValidIpv4Address(url.Host())) return false;

  const std::string scheme = url.LowerScheme();
  int port = 0;
  std::string header;
  if (scheme == "udp") {
    port = url.Port(0);
    if (port == 0) return false;
  } else if (scheme == "syslog-udp") {
    port = url.Port(kSyslogPort);
    if (port == 0) return false;
    utils::StringPairList query;
    if (!url.DissectQuery(&query)) return false;
    std::string appName;
    if (!query.Value("appname", &appName)) appName = utils::Basename(utils::GetProgramExeFullPath());
    std::string msgId;
    if (!query.Value("msgid", &msgId)) msgId = "-";
    std::string value;
    const unsigned facility = query.Value("facility", &value)
                                  ? LookupSyslogCode(value, kSyslogFacilityNames, 24, kDefaultFacility)
                                  : kDefaultFacility;
    const unsigned severity = query.Value("severity", &value)
                                  ? LookupSyslogCode(value, kSyslogSeverityNames, 8, kDefaultSeverity)
                                  : kDefaultSeverity;
    std::string hostName;
    if (!QueryHostName(&hostName)) return false;
    // 64-bit so that a large facility number cannot wrap.
    const unsigned long long priority = static_cast<unsigned long long>(facility) * 8 + severity;
    // With the defaults, the priority is 17 * 8 + 6 = 142, so the header starts "<142>1 - ". The
    // "-" fields stand for values left out, here the timestamp and the structured data.
    header = "<" + utils::IntToString(priority) + ">1 - " + hostName + " " + appName + " " +
             utils::IntToString(utils::GetProcessId()) + " " + msgId + " - ";
  } else {
    return false;
  }

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, url.Host().c_str(), &address.sin_addr) != 1 || address.sin_addr.s_addr == 0) {
    return false;
  }

  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return false;
  // On a UDP socket this sends nothing; it fixes the destination, so that Send needs no address.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return false;
  }
  // Members are set only now that every step has succeeded; the earlier returns have nothing to
  // undo.
  socket_ = fd;
  header_ = std::move(header);
  return true;
}

bool UdpSender::Send(const char* bytes, int length) const {
  if (socket_ < 0 || length < 0 || (length > 0 && !bytes)) return false;
  // Two pieces in one sendmsg call leave as a single datagram, without copying the message behind
  // the header. The casts are needed because iovec has no const form; sending only reads the
  // bytes.
  iovec pieces[2];
  pieces[0].iov_base = const_cast<char*>(header_.data());
  pieces[0].iov_len = header_.size();
  pieces[1].iov_base = const_cast<char*>(bytes);
  pieces[1].iov_len = static_cast<std::size_t>(length);
  msghdr message{};
  message.msg_iov = pieces;
  message.msg_iovlen = 2;
  return ::sendmsg(socket_, &message, 0) >= 0;
}

void UdpSender::Close() {
  if (socket_ >= 0) ::close(socket_);
  // Makes a repeated Close harmless and lets Send refuse; without it, the destructor could close a
  // descriptor number already reused elsewhere.
  socket_ = -1;
  header_.clear();
}
