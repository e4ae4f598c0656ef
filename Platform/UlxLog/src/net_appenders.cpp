// Network and system-log appenders.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#include "internal.h"
#include "platform/ulxlog/appenders.h"

namespace ulxlog {

namespace {

// Largest UDP payload over IPv4.
constexpr std::size_t kMaxDatagram = 65507;

// Tries the text as a dotted address first, so a numeric host never waits for the resolver. Only a
// real name goes to getaddrinfo, which may block, and its first IPv4 result is taken. False means
// the address must not be used, although family and port are already filled in.
bool ResolveIpv4(const std::string& host, std::uint16_t port, sockaddr_in* address) {
  std::memset(address, 0, sizeof(*address));
  address->sin_family = AF_INET;
  address->sin_port = htons(port);
  if (::inet_pton(AF_INET, host.c_str(), &address->sin_addr) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  address->sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return true;
}

// A datagram socket with its resolved destination.
class DatagramTarget {
 public:
  // The name is resolved once, here; a later change of its address is not noticed. When resolving
  // or opening the socket fails, fd_ stays -1 and Send drops each datagram without an error.
  DatagramTarget(const std::string& host, std::uint16_t port) {
    if (ResolveIpv4(host, port, &address_)) fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  }
  ~DatagramTarget() {
    if (fd_ >= 0) ::close(fd_);
  }
  DatagramTarget(const DatagramTarget&) = delete;
  DatagramTarget& operator=(const DatagramTarget&) = delete;

  // Sends the pieces as one datagram, cut to the largest payload. Never blocks:
  // a log line that the system cannot take at once is lost.
  void Send(iovec* pieces, int count) const {
    if (fd_ < 0) return;
    std::size_t room = kMaxDatagram;
    int used = 0;
    // Shortens the caller's own array, so the pieces must be rebuilt for each call. With pieces of
    // 40, 70000 and 1 bytes the second is cut to 65467, room reaches 0 and the third is left out.
    for (; used < count && room > 0; ++used) {
      pieces[used].iov_len = std::min(pieces[used].iov_len, room);
      room -= pieces[used].iov_len;
    }
    msghdr message{};
    message.msg_name = const_cast<sockaddr_in*>(&address_);
    message.msg_namelen = sizeof(address_);
    message.msg_iov = pieces;
    message.msg_iovlen = static_cast<std::size_t>(used);
    (void)::sendmsg(fd_, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
  }

 private:
  sockaddr_in address_{};
  int fd_ = -1;
};

// An iovec has no const form, hence the cast; sendmsg only reads the bytes. The piece borrows
// them, so they must stay alive until Send returns.
iovec Piece(const char* data, std::size_t size) { return iovec{const_cast<char*>(data), size}; }
iovec Piece(std::string_view text) { return Piece(text.data(), text.size()); }

// Walks from lead byte to lead byte and checks each sequence's tail. Empty text is valid.
bool IsValidUtf8(const unsigned char* s, std::size_t n) {
  std::size_t i = 0;
  // The bounds test comes first, so a sequence cut off by the end of the text is invalid and
  // nothing past it is read. The narrower limits are needed only for the second byte: E0 80 80
  // fails because 80 is below A0.
  auto continuation = [&](std::size_t at, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return at < n && s[at] >= low && s[at] <= high;
  };
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
    } else if (c >= 0xC2 && c <= 0xDF) {
      if (!continuation(i + 1)) return false;
      i += 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
      const unsigned char high = c == 0xED ? 0x9F : 0xBF;  // no surrogates
      if (!continuation(i + 1, low, high) || !continuation(i + 2)) return false;
      i += 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      const unsigned char low = c == 0xF0 ? 0x90 : 0x80;   // no overlong forms
      const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;  // nothing past U+10FFFF
      if (!continuation(i + 1, low, high) || !continuation(i + 2) || !continuation(i + 3)) return false;
      i += 4;
    } else {
      // A stray continuation byte, the overlong leads C0 and C1, and F5 and above end up here.
      return false;
    }
  }
  return true;
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A header field of RFC 5424: printable US-ASCII without spaces, cut to its
// largest length, "-" (the nil value) when empty.
std::string HeaderField(const std::string& value, std::size_t max_size) {
  if (value.empty()) return "-";
  // The cut counts bytes, and each unfit byte becomes one underscore, so a two-byte UTF-8 letter
  // gives two.
  std::string field = value.substr(0, max_size);
  for (char& c : field) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 33 || u > 126) c = '_';
  }
  return field;
}

// Syslog counts downwards, 0 being the gravest. An unknown severity is sent as informational.
int SyslogSeverity(unsigned severity) {
  switch (severity) {
    case kTrace:
    case kDebug: return 7;
    case kInfo: return 6;
    case kWarn: return 4;
    case kError: return 3;
    case kFatal: return 2;
    default: return 6;
  }
}

}  // namespace

// -------------------------------------------------------------- UdpAppender

class UdpAppender::Private {
 public:
  Private(const std::string& host, std::uint16_t port) : target(host, port) {}
  DatagramTarget target;
};

UdpAppender::UdpAppender(const std::string& host, std::uint16_t port)
    : AppenderBase(true), d_(std::make_unique<Private>(host, port)) {}

UdpAppender::~UdpAppender() = default;

void UdpAppender::Append(const LogRecord& record) {
  const HeaderText header = Header(record);
  char newline = '\n';
  // The pieces point into header and newline, which are locals of this call; that works because
  // Send hands them to the system before returning.
  iovec pieces[3] = {Piece(header.View()), Piece(record.Message()), Piece(&newline, 1)};
  d_->target.Send(pieces, 3);
}

// ----------------------------------------------------------- SyslogAppender

namespace {
std::mutex& SyslogMutex() {
  // Never deleted, so that a record logged during static destruction still finds a live mutex.
  static auto* mutex = new std::mutex;
  return *mutex;
}
// The ident that openlog(3) holds; it keeps the pointer, so idents are interned.
const std::string* g_open_ident = nullptr;
}  // namespace

class SyslogAppender::Private {
 public:
  explicit Private(const std::string& app_name) : ident(internal::InternText(app_name)) {}
  // Equal names share one interned text, so Append can compare pointers to learn whether its ident
  // is the open one.
  const std::string* ident;
};

SyslogAppender::SyslogAppender(const std::string& app_name)
    : AppenderBase(true), d_(std::make_unique<Private>(app_name)) {}

SyslogAppender::~SyslogAppender() = default;

void SyslogAppender::Append(const LogRecord& record) {
  const std::string_view message = record.Message();
  // The precision of "%.*s" is an int, and the view need not end in a zero, so the length is
  // passed along, limited to INT_MAX.
  const int size = static_cast<int>(std::min<std::size_t>(message.size(), INT_MAX));
  // Held over both openlog and syslog; otherwise another appender could change the ident between
  // the two calls.
  std::lock_guard<std::mutex> lock(SyslogMutex());
  // One ident per process in syslog(3): each appender brings its own back.
  if (g_open_ident != d_->ident) {
    ::openlog(d_->ident->empty() ? nullptr : d_->ident->c_str(), LOG_PID, LOG_USER);
    // An empty name is remembered by its interned pointer too, so it does not reopen the log for
    // each record.
    g_open_ident = d_->ident;
  }
  ::syslog(SyslogSeverity(record.GetSeverity()), "[%s] %.*s", record.Channel().c_str(), size, message.data());
}

// -------------------------------------------------------- SyslogUdpAppender

class SyslogUdpAppender::Private {
 public:
  explicit Private(const SyslogConf& conf)
      : target(conf.server, conf.port), facility(conf.facility), compact(conf.compact_msg_body) {
    // Joined once, since these fields are the same for each record. With all five empty the result
    // is " - - - - -".
    fields = " " + HeaderField(conf.hostname, 255) + " " + HeaderField(conf.app_name, 48) + " " +
             HeaderField(conf.procid, 128) + " " + HeaderField(conf.msgid, 32) + " " +
             (conf.structured_data.empty() ? std::string("-") : conf.structured_data);
  }
  DatagramTarget target;
  const int facility;
  const bool compact;
  std::string fields;  // " HOSTNAME APP-NAME PROCID MSGID STRUCTURED-DATA"
};

SyslogUdpAppender::SyslogUdpAppender(const SyslogConf& conf)
    : AppenderBase(true), d_(std::make_unique<Private>(conf)) {}

SyslogUdpAppender::~SyslogUdpAppender() = default;

void SyslogUdpAppender::Append(const LogRecord& record) {
  // "<PRI>1 YYYY-MM-DDTHH:MM:SS.mmmZ"
  char prefix[64];
  // The longest prefix takes 40 of the 64 bytes: a sign, 11 digits, 23 characters of time and 5
  // fixed ones.
  char* p = prefix;
  *p++ = '<';
  // Facility 1 with kError gives 1 * 8 + 3 = 11, written "<11>1 ". Widening before the
  // multiplication keeps a large facility from overflowing int.
  const long long pri = static_cast<long long>(d_->facility) * 8 + SyslogSeverity(record.GetSeverity());
  if (pri < 0) *p++ = '-';
  p = internal::WriteUnsigned(p, static_cast<unsigned long long>(pri < 0 ? -pri : pri));
  *p++ = '>';
  *p++ = '1';
  *p++ = ' ';
  p = internal::WriteTimestamp(record.Time(), false, p);
  *p++ = 'Z';

  const std::string_view message = record.Message();
  // Declared outside the condition because a piece points into it until Send returns.
  HeaderText header;
  if (!d_->compact) header = Header(record);
  static constexpr char kSpaceAndBom[] = " \xEF\xBB\xBF";
  // A byte order mark announces UTF-8, so it is sent only for a message that has non-ASCII bytes
  // and is valid. Plain ASCII does not need it, and other bytes go out unmarked and unchanged.
  const bool utf8 =
      !IsAscii(message) && IsValidUtf8(reinterpret_cast<const unsigned char*>(message.data()), message.size());

  iovec pieces[5];
  int count = 0;
  pieces[count++] = Piece(prefix, static_cast<std::size_t>(p - prefix));
  pieces[count++] = Piece(d_->fields);
  // The separating space belongs to the message part; with neither header nor message the datagram
  // ends after the structured data.
  if (header.size > 0 || !message.empty()) {
    // Length 4 takes the space and the three mark bytes, length 1 the space alone.
    pieces[count++] = Piece(kSpaceAndBom, utf8 ? 4 : 1);
    if (header.size > 0) pieces[count++] = Piece(header.View());
    pieces[count++] = Piece(message);
  }
  d_->target.Send(pieces, count);
}

// ------------------------------------------------------ SyslogFieldValidator

bool SyslogFieldValidator::ValidateNameField(const std::string& text) {
  if (text.empty() || text.size() > 32) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up would be negative; as unsigned they exceed 126 and
    // are refused. The lower limit of 33 also shuts out the space.
    const auto u = static_cast<unsigned char>(c);
    return u >= 33 && u <= 126 && c != '=' && c != ']' && c != '"';
  });
}

bool SyslogFieldValidator::ValidateValueField(const std::string& text) {
  // Tests the encoding only: quotes, brackets and backslashes pass, and so does an empty value.
  return IsValidUtf8(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

}  // namespace ulxlog
