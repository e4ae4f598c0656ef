/*
 * Wraps ONVIF requests in SOAP envelopes, posts them and turns transport errors, HTTP errors and
 * SOAP faults into std::runtime_error. A request with a login gets a WS-Security token whose
 * digest covers a nonce, a creation time and the password. Devices may judge that time by their
 * own clock, so GetOnvifTimeDelta should run first; its offset goes into the login's timeOffset,
 * which Envelope subtracts. GetOnvifServiceUrl then uses the same offset to ask the device where a
 * service lives.
 */
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <utility>

#include "onvif_xml.h"
#include "platform/vscore/devices/onvif_device.h"
#include "platform/vscore/devices/onvif_utils.h"
#include "platform/vscore/http/http_engine.h"
#include "platform/vscore/utils/clock.h"
#include "platform/vscore/utils/openssl_api.h"
#include "platform/vscore/utils/strings.h"

namespace onvif_utils {
namespace {

constexpr const char* kEnvelopeOpen =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\">";
constexpr const char* kHeaderWithAddressingOpen = "<s:Header xmlns:wsa=\"http://www.w3.org/2005/08/addressing\">";
constexpr const char* kSecurityOpen =
    "<wsse:Security s:mustUnderstand=\"1\" "
    "xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\" "
    "xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\">";
constexpr const char* kPasswordDigestType =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest";
constexpr const char* kBase64Encoding =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary";

// A device that streams more than this in answer to a SOAP request is not
// answering it.
constexpr std::size_t kMaxAnswerSize = 16u << 20;

// The string holds 16 raw bytes, zero bytes included, so it must be handled by size and not as a C
// string.
std::string RandomNonce() {
  unsigned char bytes[16];
  if (utils::impl::OpenSsl().RAND_bytes(bytes, sizeof(bytes)) != 1)
    throw std::runtime_error("no random bytes for a nonce");
  return std::string(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}

// The clock offset and the creation time are both taken from this clock, so a constant error in it
// cancels out.
std::int64_t NowSeconds() { return utils::GetLocalTimeInMs() / 1000; }

// Collects one answer of the HTTP engine.
class AnswerCollector : public utils::AbstractHttpRequestCallback {
 public:
  bool OnHeader(int status, const utils::HttpResponse& /*response*/) override {
    answer_.status = status;
    return true;
  }
  bool OnData(const char* data, std::size_t size) override {
    // Checked before appending, so the stored body never grows past the limit. The flag tells
    // SendRequest why the transfer ended.
    if (answer_.body.size() + size > kMaxAnswerSize) {
      tooLarge_ = true;
      return false;
    }
    answer_.body.append(data, size);
    return true;
  }
  MessageCompleteResult OnMessageComplete(Error_t code) override {
    code_ = code;
    return MessageCompleteResult();
  }

  HttpAnswer answer_;
  // Starts as an error, so a request that ends without OnMessageComplete does not pass for a
  // success.
  Error_t code_ = kOtherError;
  bool tooLarge_ = false;
};

// The reason a SOAP 1.2 (or 1.1) fault gives, with its subcode; empty when
// the text holds no fault.
std::string FaultReason(const std::string& body) {
  pugi::xml_document document;
  if (!impl::LoadXml(document, body)) return std::string();
  const pugi::xml_node fault = impl::Descendant(document, "Fault");
  if (!fault) return std::string();
  // SOAP 1.2 puts the reason in a Text element, SOAP 1.1 in faultstring, which is tried only when
  // the first is empty.
  std::string reason = utils::TrimString(impl::Descendant(fault, "Text").child_value());
  if (reason.empty()) reason = impl::ChildText(fault, "faultstring");
  const std::string subcode = utils::TrimString(impl::Child(impl::Descendant(fault, "Subcode"), "Value").child_value());
  // Gives, for example, "Sender not authorized (ter:NotAuthorized)", or the part in brackets alone
  // when there is no reason text.
  if (!subcode.empty()) reason += (reason.empty() ? "" : " ") + ("(" + subcode + ")");
  // A fault that explains nothing still returns a non-empty word, because callers take an empty
  // result to mean that there was no fault.
  return reason.empty() ? "fault" : reason;
}

}  // namespace

OnvifRequest::OnvifRequest(std::string action, std::string body) : action_(std::move(action)), body_(std::move(body)) {}

OnvifRequest::OnvifRequest(std::string action, std::string body, UserData login)
    : action_(std::move(action)), body_(std::move(body)), login_(std::move(login)), hasLogin_(true) {}

// The login is left out here, and operator<< prints this form, so a request written to a stream
// shows neither the user name nor the digest. It is also what gets sent when there is no login.
std::string OnvifRequest::ToString() const {
  std::string out = kEnvelopeOpen;
  if (!headers_.empty()) out += std::string(kHeaderWithAddressingOpen) + headers_ + "</s:Header>";
  return out + "<s:Body>" + body_ + "</s:Body></s:Envelope>";
}

std::string OnvifRequest::Envelope() const {
  if (!HasLogin()) return ToString();
  // Each call draws a new nonce and time, so sending the same request twice gives two different
  // tokens. timeOffset is local minus device time: with the local clock at 1010 and an offset of
  // 60, the token says 950, the device's own time.
  return Envelope(RandomNonce(), NowSeconds() - login_.timeOffset);
}

std::string OnvifRequest::Envelope(const std::string& nonce, std::int64_t created) const {
  if (!HasLogin()) return ToString();
  // The same text goes into the digest and into wsu:Created. The device computes the digest again
  // from what it receives, so the two must match to the character.
  const std::string createdText = impl::FormatUtcTime(created);
  std::string out = kEnvelopeOpen;
  // headers_ may use the wsa prefix, so the header that declares it is chosen whenever headers_ is
  // not empty.
  out += headers_.empty() ? "<s:Header>" : kHeaderWithAddressingOpen;
  out += kSecurityOpen;
  out += "<wsse:UsernameToken><wsse:Username>" + impl::XmlEscape(login_.user) + "</wsse:Username>";
  // The digest is taken over the raw nonce bytes, while the Nonce element below carries them in
  // Base64.
  out += "<wsse:Password Type=\"" + std::string(kPasswordDigestType) + "\">" +
         impl::PasswordDigest(nonce, createdText, login_.password) + "</wsse:Password>";
  out += "<wsse:Nonce EncodingType=\"" + std::string(kBase64Encoding) + "\">" + utils::Base64Encode(nonce) +
         "</wsse:Nonce>";
  out += "<wsu:Created>" + createdText + "</wsu:Created></wsse:UsernameToken></wsse:Security>";
  out += headers_;
  out += "</s:Header><s:Body>" + body_ + "</s:Body></s:Envelope>";
  return out;
}

std::ostream& operator<<(std::ostream& out, const OnvifRequest& request) { return out << request.ToString(); }

HttpAnswer SendRequest(const std::string& url, const OnvifRequest& request, int timeoutMs, Cancel* cancel) {
  utils::HttpRequestParams params;
  // SOAP 1.2 carries the action as a parameter of the content type; there is no separate
  // SOAPAction header.
  params.headers.emplace_back("Content-Type",
                              "application/soap+xml; charset=utf-8; action=\"" + request.Action() + "\"");
  params.body = request.Envelope();
  params.timeout = timeoutMs;
  params.maxRedirects = 0;
  // Only a digest of the password travels; the environment's strict setting
  // still turns verification on.
  params.verifyPeer = false;
  params.verifyHost = false;
  params.receiveBufferSize = 16384;

  AnswerCollector collector;
  // Stands in when the caller gives no cancel object, since the engine is always handed one by
  // reference.
  utils::HttpCancelWrapper own;
  utils::impl::PerformHttpRequestWithCallbackImpl(cancel != nullptr ? *cancel : own, "POST", url, params, &collector);
  // Tested before the engine's code, so an answer refused for its size is reported as such and not
  // as a general engine error.
  if (collector.tooLarge_) {
    throw std::runtime_error("answer from " + utils::PrepareUrlForLogging(url) + " is too large");
  }
  if (collector.code_ != utils::AbstractHttpRequestCallback::kNoError) {
    throw std::runtime_error("no answer from " + utils::PrepareUrlForLogging(url) + " (HTTP engine error " +
                             std::to_string(collector.code_) + ")");
  }
  return collector.answer_;
}

std::string AnalyzeAnswerOnErrors(const std::string& url, const HttpAnswer& answer, const std::string& tag) {
  const std::string reason = FaultReason(answer.body);
  // A fault counts as an error even under a 2xx status. A 2xx body that is not XML has no fault to
  // find and is returned as it is, which leaves the parsers to deal with it.
  if (answer.status >= 200 && answer.status < 300 && reason.empty()) return answer.body;
  std::string message = tag + ": HTTP " + std::to_string(answer.status) + " from " + utils::PrepareUrlForLogging(url);
  if (!reason.empty()) message += ": " + reason;
  throw std::runtime_error(message);
}

std::string SendRequestAndGetAnswer(const std::string& url, const OnvifRequest& request, int timeoutMs,
                                    const std::string& tag, Cancel* cancel) {
  HttpAnswer answer;
  // Only SendRequest is inside the try: AnalyzeAnswerOnErrors puts the tag into its own messages,
  // and wrapping it too would name the tag twice.
  try {
    answer = SendRequest(url, request, timeoutMs, cancel);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(tag + ": " + e.what());
  }
  return AnalyzeAnswerOnErrors(url, answer, tag);
}

// A device may announce an address that differs from the one it was reached at, for instance
// behind address translation. The scheme, host and port then come from deviceServiceUrl, and the
// path, query and fragment from the announced address. An address that does not parse is returned
// unchanged.
std::string FixServiceUrl(const std::string& serviceUrl, const utils::Url& deviceServiceUrl) {
  utils::Url service;
  if (!service.Parse(serviceUrl, true)) return serviceUrl;
  // A camera may serve events or media on a port (or over a scheme) of their
  // own: on the host reached, the address holds as announced.
  if (utils::ToLower(service.Host()) == utils::ToLower(deviceServiceUrl.Host())) return serviceUrl;
  return utils::BuildUrl(deviceServiceUrl.Scheme(), std::string(), deviceServiceUrl.Host(), deviceServiceUrl.Port(),
                         service.Path(), service.Query(), service.Fragment());
}

bool GetOnvifTimeDelta(const OnvifConnectParams& params, std::int64_t& offset, int timeoutMs, Cancel* cancel) {
  std::string answer;
  try {
    // Asked without a login first, because a correct token already needs the offset sought here.
    // If that fails, the second try signs with offset 0, the local clock. Each try has its own
    // timeoutMs, so the call can take about twice that long.
    answer =
        SendRequestAndGetAnswer(params.url, request::GetSystemDateAndTime(), timeoutMs, "GetSystemDateAndTime", cancel);
  } catch (const std::runtime_error&) {
    try {
      answer =
          SendRequestAndGetAnswer(params.url, request::GetSystemDateAndTime(UserData{params.user, params.password, 0}),
                                  timeoutMs, "GetSystemDateAndTime", cancel);
    } catch (const std::runtime_error&) {
      return false;
    }
  }
  const std::int64_t deviceTime = parser::GetSystemDateAndTimeResponse(answer);
  // offset is written only on success; on false the caller's value is untouched.
  if (deviceTime < 0) return false;
  offset = NowSeconds() - deviceTime;
  return true;
}

// An empty string covers every failure handled here: a device URL that does not parse, a failed
// request, or a service the device does not list.
std::string GetOnvifServiceUrl(const OnvifConnectParams& params, std::int64_t offset, const std::string& service,
                               int timeoutMs, Cancel* cancel) {
  utils::Url deviceUrl;
  if (!deviceUrl.Parse(params.url, true)) return std::string();
  try {
    const std::string answer =
        SendRequestAndGetAnswer(params.url, request::GetCapabilities(UserData{params.user, params.password, offset}),
                                timeoutMs, "GetCapabilities", cancel);
    const auto services = parser::GetCapabilitiesResponseServices(answer);
    const auto found = services.find(service);
    return found == services.end() ? std::string() : FixServiceUrl(found->second, deviceUrl);
  } catch (const std::runtime_error&) {
    return std::string();
  }
}

namespace impl {

std::string PasswordDigest(const std::string& nonce, const std::string& created, const std::string& password) {
  // The order nonce, created, password is fixed by the WS-Security UsernameToken profile; any
  // other order gives a digest the device rejects. The 20 bytes of SHA-1 become 28 Base64
  // characters.
  const std::string input = nonce + created + password;
  unsigned char digest[SHA_DIGEST_LENGTH];
  utils::impl::OpenSsl().SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
  return utils::Base64Encode(digest, sizeof(digest));
}

std::string FormatUtcTime(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  if (!::gmtime_r(&t, &utc)) return std::string();
  // Six ints of at most 11 characters, six separators and the terminator need 73 bytes, so the
  // text cannot be cut short.
  char text[80];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

std::int64_t ParseUtcTime(const std::string& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, consumed = 0;
  // %n stores how many characters were read but is not counted in the result, hence 6 and not 7.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second, &consumed) !=
      6) {
    return -1;
  }
  std::size_t pos = static_cast<std::size_t>(consumed);
  // Fractions of a second are dropped.
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
  }
  const std::string zone = text.substr(pos);
  std::int64_t zoneSeconds = 0;
  if (!zone.empty() && zone != "Z") {
    int zoneHours = 0, zoneMinutes = 0;
    // Other than nothing or "Z", a zone must have the six characters of the form "+02:00".
    if ((zone[0] != '+' && zone[0] != '-') || zone.size() != 6 ||
        std::sscanf(zone.c_str() + 1, "%2d:%2d", &zoneHours, &zoneMinutes) != 2) {
      return -1;
    }
    zoneSeconds = (zone[0] == '+' ? 1 : -1) * (zoneHours * 3600 + zoneMinutes * 60);
  }
  const std::int64_t seconds = UtcSeconds(year, month, day, hour, minute, second);
  // A zone ahead of UTC is subtracted: 12:00:00+02:00 gives zoneSeconds 7200 and so 10:00:00 UTC.
  return seconds < 0 ? -1 : seconds - zoneSeconds;
}

std::int64_t UtcSeconds(int year, int month, int day, int hour, int minute, int second) {
  // Years before 1970 are refused, so a valid date never gives a negative number and -1 stays free
  // for errors. Second 60 is let in for leap seconds; timegm carries it into the next minute.
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 60) {
    return -1;
  }
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // timegm reads the fields as UTC, where mktime would apply the process's time zone.
  return static_cast<std::int64_t>(::timegm(&t));
}

}  // namespace impl
}  // namespace onvif_utils
