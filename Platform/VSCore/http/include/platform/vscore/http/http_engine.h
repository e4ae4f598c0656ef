// The HTTP request engine: HTTP/1.1 over libcurl, directly or through an HTTP
// proxy, with TLS, redirects and chunked bodies.
//
// TLS trust comes from the environment, read at every request:
//   KORVANE_OPENSSL_CA_FILE    PEM file of trusted certificates (replaces the
//                              system's bundle)
//   KORVANE_OPENSSL_CA_PATH    directory of trusted certificates (hashed names)
//   KORVANE_OPENSSL_STRICT_CA_VERIFICATION    "1": certificates must also pass
//                              OpenSSL's strict X.509 checks, and nothing (not
//                              the variable below, not the request's verify
//                              flags) can turn verification off
//   KORVANE_OPENSSL_SUPPRESS_CA_VERIFICATION  "1": certificates and host names
//                              are not checked (unless strict is set)
#pragma once

#include <cstdint>
#include <string>

#include "platform/vscore/http/http_request.h"
#include "platform/vscore/net/client_cancel_wrapper.h"
#include "platform/vscore/net/stream_socket_client.h"

namespace utils {

using HttpCancelWrapper = ClientCancelWrapper<StreamSocketClient>;

namespace impl {

// Performs the request and returns when it is over, having reported through the
// callback: OnHeader with the final response head (redirects are followed up to
// params.maxRedirects and not reported), OnData with the body and always
// OnMessageComplete with one Error_t code. When OnMessageComplete asks for a
// repeat, the request runs again after the delay. Cancel on the wrapper (from
// any thread) stops the request or the delay promptly; the request then ends
// with kCanceled, and a wrapper cancelled beforehand ends it before connecting.
// A callback that stops the request ends it with kOtherError; one that throws
// stops it, and the exception leaves this function (without OnMessageComplete).
// Throws std::invalid_argument when the callback is null.
void PerformHttpRequestWithCallbackImpl(HttpCancelWrapper& cancel, const std::string& method, const std::string& url,
                                        const HttpRequestParams& params, AbstractHttpRequestCallback* callback);

// True for a host under the reserved domain "invalid" (RFC 6761), any case,
// with or without the final dot. Such a host never resolves: requests to it,
// or through a proxy so named, fail at once without asking the resolver.
bool IsReservedInvalidHost(std::string host);

// Connects the client to the proxy and asks it for a tunnel to host:port
// ("CONNECT host:port"), with basic authentication when the proxy names a user.
// timeoutMs bounds the whole exchange (negative: no limit); maxAnswerSize bounds
// the proxy's answer head. Returns an Error_t code; on kNoError, status holds the
// proxy's answer status and, when it is 2xx, the client carries the tunnel.
// An answer that does not parse gives kHeaderParseFailed; a proxy under the
// reserved domain gives kProxyConnectFailed and a host under it kConnectFailed,
// both without a look-up.
int ConnectThroughHttpProxyImpl(const std::string& host, const std::string& port, const HttpProxyInfo& proxy,
                                StreamSocketClient& client, std::uint64_t maxAnswerSize, int timeoutMs,
                                ConnectionMode mode, int& status);

}  // namespace impl
}  // namespace utils
