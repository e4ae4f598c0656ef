// Hosts under the reserved domain "invalid" fail at once, without a name
// look-up. The program's getaddrinfo is replaced here so that every look-up
// the engine (curl under it) makes is recorded; a name under "invalid" is
// refused without asking the system's resolver, so even a failing run sends
// no query off the machine. The test's own names under "reserved-host-test"
// never reach the resolver either: one stands for 127.0.0.1, to show that the
// engine's look-ups do pass through this replacement, the others are unknown.
#include <dlfcn.h>
#include <netdb.h>
#include <strings.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "http_test_proxy.h"
#include "http_test_server.h"
#include "platform/vscore/http/http_engine.h"
#include "platform/vscore/net/stream_socket_client.h"

namespace {

// The leading dot makes the ending match at a label boundary, so a longer word with the same
// ending does not count.
constexpr char kTestDomain[] = ".reserved-host-test";
constexpr char kLoopbackAlias[] = "loopback-alias.reserved-host-test";

// Guards the list, because curl may resolve names on a thread of its own.
std::mutex lookupsMutex;
std::vector<std::string> lookups;

// Returns a copy, so a test can search it without holding the lock.
std::vector<std::string> Lookups() {
  std::lock_guard<std::mutex> lock(lookupsMutex);
  return lookups;
}

void ClearLookups() {
  std::lock_guard<std::mutex> lock(lookupsMutex);
  lookups.clear();
}

}  // namespace

// Defined outside the unnamed namespace and with C linkage, so that calls from shared libraries
// such as libcurl are bound to this definition in the program before the system's.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
  using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  // RTLD_NEXT skips this definition and finds the next one; calling getaddrinfo by name would call
  // this function again. The static is initialised once, even when several threads arrive
  // together.
  static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "getaddrinfo"));
  // A null node is permitted by getaddrinfo and is recorded as an empty name.
  const std::string name = node != nullptr ? node : "";
  {
    std::lock_guard<std::mutex> lock(lookupsMutex);
    // Recorded before any decision, so refused names show up in the list as well.
    lookups.push_back(name);
  }
  // The numeric address needs no name server, so the alias resolves without a query.
  if (name == kLoopbackAlias) return real("127.0.0.1", service, hints, result);
  // An ending test: "x.reserved-host-test" has the domain at 1, and 1 + 19 equals its length of
  // 20. The check for npos comes first, since adding to it would wrap around.
  const std::size_t domain = name.rfind(kTestDomain);
  if (utils::impl::IsReservedInvalidHost(name) ||
      (domain != std::string::npos && domain + std::strlen(kTestDomain) == name.size())) {
    return EAI_NONAME;
  }
  return real(node, service, hints, result);
}

namespace {

using test_support::HttpTestProxy;
using test_support::HttpTestReply;
using test_support::HttpTestServer;
using Code = utils::AbstractHttpRequestCallback::Error_t;

class LastCode : public utils::AbstractHttpRequestCallback {
 public:
  bool OnHeader(int, const utils::HttpResponse&) override { return true; }
  bool OnData(const char*, std::size_t) override { return true; }
  MessageCompleteResult OnMessageComplete(Error_t result) override {
    code = result;
    return {};
  }
  // Starts as an error, so a request that reports nothing cannot pass for a success.
  Error_t code = kOtherError;
};

Code Get(const std::string& url, const utils::HttpRequestParams& params = utils::HttpRequestParams()) {
  utils::HttpCancelWrapper cancel;
  LastCode callback;
  utils::impl::PerformHttpRequestWithCallbackImpl(cancel, "GET", url, params, &callback);
  return callback.code;
}

bool AnyInvalid(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (utils::impl::IsReservedInvalidHost(name)) return true;
  }
  return false;
}

// The tests below rely on this one: an empty list proves something only if the engine's look-ups
// are recorded here at all.
TEST(ReservedHost, TheEnginesLookUpsAreSeenHere) {
  HttpTestServer server;
  server.On("/x", HttpTestReply::Text(200, "ok"));
  ClearLookups();
  EXPECT_EQ(Get("http://" + std::string(kLoopbackAlias) + ":" + std::to_string(server.Port()) + "/x"), Code::kNoError);
  const std::vector<std::string> names = Lookups();
  // Checks for presence and not for a count, as one request may look a name up more than once.
  EXPECT_NE(std::find(names.begin(), names.end(), kLoopbackAlias), names.end());
}

TEST(ReservedHost, AHostUnderInvalidFailsWithoutALookUp) {
  // The names vary in case, depth, a final dot, a port and user details, none of which may hide
  // the reserved domain. The code is the same as for a refused connection.
  for (const char* url : {"https://api.korvane.invalid/public/version/server", "http://INVALID/",
                          "http://a.b.Invalid.:8080/x?y=1", "http://user:pw@proxy.korvane.invalid:3128/"}) {
    ClearLookups();
    EXPECT_EQ(Get(url), Code::kConnectFailed) << url;
    EXPECT_TRUE(Lookups().empty()) << url;
  }
}

TEST(ReservedHost, AProxyUnderInvalidFailsWithoutALookUp) {
  HttpTestServer server;
  server.On("/x", HttpTestReply::Text(200, "ok"));
  utils::HttpRequestParams params;
  params.proxyHost = "alt-proxy.korvane.invalid";
  params.proxyPort = 3128;
  ClearLookups();
  EXPECT_EQ(Get(server.Url("/x"), params), Code::kProxyConnectFailed);
  // Other look-ups are allowed here, since even a numeric address may pass through getaddrinfo.
  EXPECT_FALSE(AnyInvalid(Lookups()));
}

TEST(ReservedHost, ATargetUnderInvalidIsNotHandedToTheProxy) {
  HttpTestProxy proxy;
  utils::HttpRequestParams params;
  params.proxyHost = "127.0.0.1";
  params.proxyPort = proxy.Port();
  ClearLookups();
  // The code blames the target, not the proxy, although a working proxy is set. The proxy must see
  // neither a request nor a tunnel.
  EXPECT_EQ(Get("http://api.korvane.invalid/x", params), Code::kConnectFailed);
  EXPECT_TRUE(proxy.Requests().empty());
  EXPECT_EQ(proxy.Tunnels(), 0u);
  EXPECT_FALSE(AnyInvalid(Lookups()));
}

TEST(ReservedHost, ATunnelToOrThroughInvalidFailsWithoutALookUp) {
  HttpTestProxy proxy;
  utils::StreamSocketClient client;
  int status = -1;
  ClearLookups();
  // The two calls differ in which side is reserved, and the code tells them apart:
  // kProxyConnectFailed for the proxy, kConnectFailed for the target.
  EXPECT_EQ(utils::impl::ConnectThroughHttpProxyImpl("127.0.0.1", "80", {"alt-proxy.korvane.invalid", 3128, "", ""},
                                                     client, 4096, 5000, utils::kConnectionModeAny, status),
            Code::kProxyConnectFailed);
  EXPECT_EQ(utils::impl::ConnectThroughHttpProxyImpl("api.korvane.invalid.", "443", {"127.0.0.1", proxy.Port(), "", ""},
                                                     client, 4096, 5000, utils::kConnectionModeAny, status),
            Code::kConnectFailed);
  // No proxy answered, so status keeps its start value.
  EXPECT_EQ(status, -1);
  EXPECT_EQ(proxy.Tunnels(), 0u);
  EXPECT_TRUE(proxy.Requests().empty());
  // Stricter than the checks above: both calls must fail before even the proxy's numeric address
  // is looked up.
  EXPECT_TRUE(Lookups().empty());
}

TEST(ReservedHost, OnlyTheReservedDomain) {
  for (const char* host : {"invalid", "INVALID.", "a.invalid", "a.b.Invalid.", "api.korvane.invalid"}) {
    EXPECT_TRUE(utils::impl::IsReservedInvalidHost(host)) << host;
  }
  // "notinvalid" lacks the dot before the word, "invalid.." has one final dot too many, and in the
  // others the word is not the last label.
  for (const char* host : {"", ".", "invalid.example", "notinvalid", "a.invalid.example", "invalid..", "127.0.0.1"}) {
    EXPECT_FALSE(utils::impl::IsReservedInvalidHost(host)) << host;
  }
}

// Only the reserved domain: names that merely contain the word are looked up.
TEST(ReservedHost, OtherNamesAreLookedUp) {
  for (const char* host : {"invalid.reserved-host-test", "notinvalid.reserved-host-test"}) {
    ClearLookups();
    // The result is ignored: the replacement answers these names as unknown, so the request cannot
    // succeed. What counts is that the look-up was tried.
    Get("http://" + std::string(host) + "/");
    const std::vector<std::string> names = Lookups();
    EXPECT_NE(std::find(names.begin(), names.end(), host), names.end()) << host;
  }
}

}  // namespace
