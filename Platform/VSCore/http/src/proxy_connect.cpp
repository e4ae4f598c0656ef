/*
 * Asks an HTTP proxy for a tunnel to the target host and leaves the socket positioned at the
 * tunnel's first byte. The steps run in order on one client: resolve the proxy, connect, send
 * CONNECT, read the answer head, parse its status code. One deadline, fixed after the arguments
 * are checked, spans the client calls, each getting only the time still left. Client failures are
 * mapped to callback error codes.
 */
#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/vscore/http/http_engine.h"
#include "platform/vscore/net/transfer.h"
#include "platform/vscore/utils/strings.h"

namespace utils {
namespace impl {
namespace {

using Callback = AbstractHttpRequestCallback;

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Milliseconds left before the deadline for the client calls: -1 without one.
int Remaining(std::int64_t deadline) {
  if (deadline < 0) return -1;
  const std::int64_t left = deadline - NowMs();
  // Clamped at 0, since a passed deadline would otherwise give a negative number, and -1 stands
  // for no deadline.
  return left > 0 ? static_cast<int>(left) : 0;
}

// Numeric addresses of the host in the family the mode asks for.
std::vector<std::string> Resolve(const std::string& host, ConnectionMode mode) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = mode == kConnectionModeIpv4 ? AF_INET : mode == kConnectionModeIpv6 ? AF_INET6 : AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::vector<std::string> addresses;
  // A failed lookup gives an empty list, so the connect loop never runs and the result is
  // kProxyConnectFailed.
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return addresses;
  for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    char text[NI_MAXHOST];
    if (::getnameinfo(ai->ai_addr, ai->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0) {
      addresses.emplace_back(text);
    }
  }
  ::freeaddrinfo(list);
  return addresses;
}

// Cancel and timeout keep their own codes at whichever step they occur; other failures take that
// step's code.
int ClientFailure(int clientStatus, int otherwise) {
  if (clientStatus == kClientCancelled) return Callback::kCanceled;
  if (clientStatus == kClientTimeout) return Callback::kTimeout;
  return otherwise;
}

}  // namespace

// kNoError means only that a status line was parsed: a 407 answer returns it too, so the caller
// must check status, which is left untouched on failure.
int ConnectThroughHttpProxyImpl(const std::string& host, const std::string& port, const HttpProxyInfo& proxy,
                                StreamSocketClient& client, std::uint64_t maxAnswerSize, int timeoutMs,
                                ConnectionMode mode, int& status) {
  if (host.empty() || port.empty()) return Callback::kInvalidUrl;
  if (proxy.host.empty() || proxy.port < 1 || proxy.port > 65535) return Callback::kProxyConnectFailed;
  if (IsReservedInvalidHost(proxy.host)) return Callback::kProxyConnectFailed;
  if (IsReservedInvalidHost(host)) return Callback::kConnectFailed;
  const std::int64_t deadline = timeoutMs >= 0 ? NowMs() + timeoutMs : -1;

  int connected = kClientError;
  for (const std::string& address : Resolve(proxy.host, mode)) {
    connected = client.Connect(address, static_cast<std::uint16_t>(proxy.port), Remaining(deadline));
    // The next address is tried only after an ordinary failure; a cancel or timeout ends the loop.
    if (connected == kClientOk || connected == kClientCancelled || connected == kClientTimeout) break;
  }
  if (connected != kClientOk) return ClientFailure(connected, Callback::kProxyConnectFailed);

  // An IPv6 literal needs brackets to keep its colons apart from the port: ::1 and 443 give
  // [::1]:443.
  const std::string authority =
      host.find(':') != std::string::npos && host[0] != '[' ? "[" + host + "]:" + port : host + ":" + port;
  std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
  if (!proxy.user.empty()) {
    request += "Proxy-Authorization: Basic " + Base64Encode(proxy.user + ":" + proxy.password) + "\r\n";
  }
  request += "\r\n";
  const int sent = SendAll(&client, request.data(), request.size(), nullptr, Remaining(deadline));
  if (sent != kClientOk) return ClientFailure(sent, Callback::kSendFailed);

  // The answer head is read a byte at a time: whatever follows it belongs to
  // the tunnel and must stay in the socket.
  std::string head;
  // The size test comes first because size() - 4 would wrap around on a shorter head.
  while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
    // A maxAnswerSize of 0 means no limit.
    if (maxAnswerSize > 0 && head.size() >= maxAnswerSize) return Callback::kHeaderParseFailed;
    char c = 0;
    const int got = RecvAll(&client, &c, 1, nullptr, Remaining(deadline));
    if (got != kClientOk) return ClientFailure(got, Callback::kHeaderReadFailed);
    head += c;
  }

  // "HTTP/1.x NNN reason"
  if (head.compare(0, 5, "HTTP/") != 0) return Callback::kHeaderParseFailed;
  const auto space = head.find(' ');
  // In "HTTP/1.1 200 OK" the space is at 8, the code at 9 to 11 and the character after it at 12.
  if (space == std::string::npos || space + 4 > head.size()) return Callback::kHeaderParseFailed;
  const std::string code = head.substr(space + 1, 3);
  for (char c : code) {
    if (c < '0' || c > '9') return Callback::kHeaderParseFailed;
  }
  const char after = head[space + 4];
  // Refuses a longer number such as 2000, but accepts a status line that ends right after the
  // code.
  if (after != ' ' && after != '\r') return Callback::kHeaderParseFailed;
  status = std::atoi(code.c_str());
  return Callback::kNoError;
}

}  // namespace impl
}  // namespace utils
