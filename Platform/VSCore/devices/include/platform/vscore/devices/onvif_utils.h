// The ONVIF request layer: SOAP 1.2 requests built as text, sent over HTTP(S)
// with a WS-Security UsernameToken (PasswordDigest) and answered as text that
// the parsers of onvif_device.h and onvif_media.h read.
//
//   onvif_utils::UserData login{"admin", "secret", clockOffset};
//   auto request = onvif_utils::request::GetDeviceInformation(login);
//   std::string answer = onvif_utils::SendRequestAndGetAnswer(url, request, 5000, "GetDeviceInformation");
//
// Cameras ship self-signed certificates and only a digest of the password
// travels, so HTTPS to a device does not check the certificate unless
// KORVANE_OPENSSL_STRICT_CA_VERIFICATION is "1". Redirects are not followed:
// the login goes only to the address it was sent to.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

#include "platform/vscore/utils/url.h"

namespace utils {
class StreamSocketClient;
template <class Client>
class ClientCancelWrapper;
}  // namespace utils

namespace onvif_utils {

// Cancels a request in progress from another thread (see utils::HttpCancelWrapper):
// the request then fails at once.
using Cancel = utils::ClientCancelWrapper<utils::StreamSocketClient>;

// The login every request that needs one carries. timeOffset is the device's
// clock lag in seconds (local time minus device time); the token's creation
// time is given in the device's time.
struct UserData {
  std::string user;
  std::string password;
  std::int64_t timeOffset = 0;
};

// What a client needs to reach a device: the login and the device service URL.
struct OnvifConnectParams {
  std::string user;
  std::string password;
  std::string url;
};

// One built request: the SOAP action, the body element and further header
// blocks (WS-Addressing). Requests made with a login whose user is not empty
// are sent with a security header, made fresh at each send; the text form
// (ToString, operator<<) leaves it out, so a request can be logged.
class OnvifRequest {
 public:
  OnvifRequest() = default;
  OnvifRequest(std::string action, std::string body);
  OnvifRequest(std::string action, std::string body, UserData login);

  const std::string& Action() const { return action_; }
  const std::string& Body() const { return body_; }
  // Header blocks sent (and shown in the text form) besides the security
  // header. The prefix "wsa" (WS-Addressing 1.0) is declared for them.
  const std::string& Headers() const { return headers_; }
  void SetHeaders(std::string headers) { headers_ = std::move(headers); }
  // True when the request is sent with a security header.
  bool HasLogin() const { return hasLogin_ && !login_.user.empty(); }
  const UserData& Login() const { return login_; }

  // The envelope without the security header.
  std::string ToString() const;
  // The envelope as sent: a token with a random nonce, created now minus the
  // login's time offset.
  std::string Envelope() const;
  // The same with the given raw nonce bytes and creation time (seconds since
  // 1970, UTC).
  std::string Envelope(const std::string& nonce, std::int64_t created) const;

 private:
  std::string action_;
  std::string body_;
  std::string headers_;
  UserData login_;
  bool hasLogin_ = false;
};

std::ostream& operator<<(std::ostream& out, const OnvifRequest& request);

// An HTTP answer: the body and the status code.
struct HttpAnswer {
  std::string body;
  int status = 0;
};

// Posts the request (timeout in milliseconds for the whole exchange). Throws
// std::runtime_error when no answer arrives (connection, TLS, timeout, an
// answer larger than 16 MiB, a cancel); an HTTP error status is an answer.
HttpAnswer SendRequest(const std::string& url, const OnvifRequest& request, int timeoutMs, Cancel* cancel = nullptr);
// The answer's body when the status is 2xx and the body is no SOAP fault;
// otherwise throws std::runtime_error naming the tag, the URL (without its
// password), the status and the fault's reason.
std::string AnalyzeAnswerOnErrors(const std::string& url, const HttpAnswer& answer, const std::string& tag);
// SendRequest followed by AnalyzeAnswerOnErrors; every failure is a
// std::runtime_error whose message starts with the tag.
std::string SendRequestAndGetAnswer(const std::string& url, const OnvifRequest& request, int timeoutMs,
                                    const std::string& tag, Cancel* cancel = nullptr);

// The service URL a device announced, moved onto the scheme, host and port
// the device was reached under when it names another host: the announced
// path, query and fragment stay. Devices behind NAT or with several addresses
// announce addresses the client cannot reach, and the login must not go to
// another host. An address on the host reached (compared without regard to
// case) stays as announced, its own port and scheme included, and a text that
// does not parse is returned unchanged.
std::string FixServiceUrl(const std::string& serviceUrl, const utils::Url& deviceServiceUrl);

// The device's clock lag (local time minus device time, seconds), asked
// without login first and with the login when that fails. False when the
// device does not answer or its time cannot be read.
bool GetOnvifTimeDelta(const OnvifConnectParams& params, std::int64_t& offset, int timeoutMs, Cancel* cancel = nullptr);
// The URL of a service (GetCapabilities name: "Media", "Events", ...) fixed
// against the device service URL; empty when the device does not offer it or
// cannot be asked.
std::string GetOnvifServiceUrl(const OnvifConnectParams& params, std::int64_t offset, const std::string& service,
                               int timeoutMs, Cancel* cancel = nullptr);

namespace impl {

// Text escaped for element content and attribute values.
std::string XmlEscape(const std::string& text);
// Base64 of SHA-1 over nonce, created and password: the PasswordDigest of the
// UsernameToken profile.
std::string PasswordDigest(const std::string& nonce, const std::string& created, const std::string& password);
// "YYYY-MM-DDThh:mm:ssZ" of seconds since 1970.
std::string FormatUtcTime(std::int64_t seconds);
// Reads "YYYY-MM-DDThh:mm:ss[.fff](Z|±hh:mm)"; -1 when it does not read.
std::int64_t ParseUtcTime(const std::string& text);

namespace parser {

// "tt:Name" gives "Name"; a name without a prefix stays as it is.
std::string cutPrefix(const std::string& name);

}  // namespace parser
}  // namespace impl
}  // namespace onvif_utils
