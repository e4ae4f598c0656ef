/*
 * Performs HTTP requests by driving a curl easy handle through the multi interface, so that
 * cancelling and idle limits can be checked between steps. The outer loop builds a new Transfer
 * for each attempt and asks the callback afterwards whether to repeat. Within an attempt, curl
 * calls static functions that forward to the Transfer, which collects the response head, passes on
 * the body and records why a transfer was stopped. Those records and curl's result are then turned
 * into one error code. Curl() must have answered non-null before a handle is created or
 * configured.
 */
#include "platform/vscore/http/http_engine.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "curl_api.h"
#include "platform/vscore/utils/openssl_api.h"
#include "tls_environment.h"

namespace utils {
namespace impl {
namespace {

using Callback = AbstractHttpRequestCallback;

// The transfer loop wakes at a cancel through the client's cancel descriptor;
// this only bounds how late an idle transfer is noticed.
constexpr int kIdleCheckMs = 20;

// Steady time, so that setting the system clock neither triggers nor postpones an idle limit or a
// repeat delay.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  return text.size() >= n && ::strncasecmp(text.c_str(), prefix, n) == 0;
}

bool EqualsNoCase(const std::string& a, const char* b) { return ::strcasecmp(a.c_str(), b) == 0; }

std::string Trim(const std::string& text) {
  // Text made only of blanks has no first character to keep and gives an empty string.
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The host of a URL as curl reads it; empty when curl cannot read one (or
// cannot be loaded).
std::string UrlHost(const std::string& url) {
  const CurlApi* curl = Curl();
  if (curl == nullptr) return std::string();
  std::unique_ptr<CURLU, void (*)(CURLU*)> parsed(curl->curl_url(), curl->curl_url_cleanup);
  if (!parsed) return std::string();
  // The flags let a URL without a scheme, or with one curl cannot transfer, still yield its host;
  // rejecting such a scheme is left to the transfer itself.
  if (curl->curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    return std::string();
  }
  char* host = nullptr;
  if (curl->curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr) {
    return std::string();
  }
  // The text is curl's allocation, so it is copied and then released with curl_free.
  std::string text(host);
  curl->curl_free(host);
  return text;
}

bool HasHeader(const HttpHeaderList& headers, const char* name) {
  return std::any_of(headers.begin(), headers.end(), [name](const auto& h) { return EqualsNoCase(h.first, name); });
}

// The deleters may dereference Curl() unchecked because a handle or list exists only after the
// library was loaded.
struct EasyDeleter {
  void operator()(CURL* easy) const { Curl()->curl_easy_cleanup(easy); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { Curl()->curl_slist_free_all(list); }
};

// One performance of a request: the state the curl callbacks share.
class Transfer {
 public:
  // The idle clock starts here, so time spent connecting counts towards the send or receive limit
  // as well.
  Transfer(HttpCancelWrapper& cancel, const HttpRequestParams& params, Callback* callback)
      : cancel_(cancel), params_(params), callback_(callback), lastActivity_(NowMs()) {}

  Callback::Error_t Run(const std::string& method, const std::string& url);

 private:
  // The functions curl calls; each runs its member twin and turns an
  // exception into a stop.
  static std::size_t OnHeaderLine(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t OnReadInput(char* data, std::size_t size, std::size_t count, void* self);
  template <class F>
  static std::size_t Guarded(void* self, std::size_t onThrow, F&& f);

  std::size_t HeaderLine(const char* data, std::size_t length);
  std::size_t Body(const char* data, std::size_t length);
  std::size_t ReadInput(char* data, std::size_t room);
  static int OnProgress(void* self, curl_off_t, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);
  static CURLcode OnSslContext(CURL*, void* context, void*);

  bool Configure(CURL* easy, const std::string& method, const std::string& url);
  bool DeliverHead();
  bool IdleTooLong() const;
  Callback::Error_t MapResult(CURLcode result, CURL* easy) const;
  void Touch() { lastActivity_ = NowMs(); }

  // Held by reference, and curl is given pointers into params_, so both must outlive the transfer.
  HttpCancelWrapper& cancel_;
  const HttpRequestParams& params_;
  Callback* callback_;

  // curl keeps only a pointer to the list, so it is a member and outlives the easy handle, which
  // is local to Run.
  std::unique_ptr<curl_slist, SlistDeleter> headerList_;
  // curl writes its message here during the transfer, and MapResult searches it to tell two
  // failures apart.
  char errorText_[CURL_ERROR_SIZE] = {};
  bool followRedirects_ = false;
  bool viaProxy_ = false;

  // The response head being read; heads of interim and followed responses are
  // replaced by the next one.
  HttpResponse head_;
  // 0 when the status line carries no readable number.
  int status_ = 0;
  // True from a status line to the blank line that ends the head; lines arriving outside that span
  // are ignored.
  bool inHead_ = false;
  bool headComplete_ = false;
  // Decides whether a later failure counts as one of reading the head or of reading the body.
  bool headDelivered_ = false;
  bool redirectPending_ = false;  // the last head was one curl follows

  bool stoppedByCallback_ = false;
  // What a callback threw inside curl; it must not unwind through curl, so it
  // stops the transfer and is thrown again once curl has returned.
  std::exception_ptr thrown_;
  // Tells a failure of the caller's input from a failed send, which MapResult could not see from
  // curl's result alone.
  bool inputFailed_ = false;
  bool inputDone_ = false;
  // The current piece of a chunked request body; inputOffset_ bytes of it have already gone to
  // curl.
  std::string input_;
  std::size_t inputOffset_ = 0;

  std::int64_t lastActivity_;
  // The byte counts of the previous progress call; only a change from them counts as activity.
  curl_off_t lastDownloaded_ = 0;
  curl_off_t lastUploaded_ = 0;
  // Selects which idle limit applies: sendTimeout while false, receiveTimeout once true.
  bool uploadFinished_ = false;
};

// onThrow must be a value that curl takes as a request to stop, and that value differs between the
// header, body and read functions.
template <class F>
std::size_t Transfer::Guarded(void* self, std::size_t onThrow, F&& f) {
  auto* t = static_cast<Transfer*>(self);
  try {
    return f(*t);
  } catch (...) {
    t->thrown_ = std::current_exception();
    return onThrow;
  }
}

std::size_t Transfer::OnHeaderLine(char* data, std::size_t size, std::size_t count, void* self) {
  return Guarded(self, 0, [&](Transfer& t) { return t.HeaderLine(data, size * count); });
}

std::size_t Transfer::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
  return Guarded(self, 0, [&](Transfer& t) { return t.Body(data, size * count); });
}

std::size_t Transfer::OnReadInput(char* data, std::size_t size, std::size_t count, void* self) {
  // Here 0 would mean a normal end of the body, so a throw has to return the abort value instead.
  return Guarded(self, CURL_READFUNC_ABORT, [&](Transfer& t) { return t.ReadInput(data, size * count); });
}

// Called by curl with one header line at a time. Returning the full length goes on; anything else
// makes curl stop with a write error.
std::size_t Transfer::HeaderLine(const char* data, std::size_t length) {
  Touch();
  std::string line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();

  if (StartsWithNoCase(line, "HTTP/")) {
    // A new response: an interim one, a followed redirect's or the final one.
    head_ = HttpResponse();
    inHead_ = true;
    headComplete_ = false;
    redirectPending_ = false;
    const auto sp1 = line.find(' ');
    // "HTTP/1.1 404 Not Found" has its blanks at 8 and 12, giving version "HTTP/1.1", the 3
    // characters "404" from 9, and "Not Found" from 13. Without a blank the whole line becomes the
    // version.
    head_.version = line.substr(0, sp1);
    if (sp1 != std::string::npos) {
      const auto sp2 = line.find(' ', sp1 + 1);
      head_.code = line.substr(sp1 + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp1 - 1);
      if (sp2 != std::string::npos) head_.reason = line.substr(sp2 + 1);
    }
    char* end = nullptr;
    const long code = std::strtol(head_.code.c_str(), &end, 10);
    // The code must be a number to its last character; "40x" or an empty code gives status 0.
    status_ = (end != nullptr && *end == '\0' && !head_.code.empty()) ? static_cast<int>(code) : 0;
    return length;
  }
  if (!inHead_) return length;  // trailers of a chunked body

  if (line.empty()) {
    inHead_ = false;
    // The callback does not hear of a 1xx head; the next status line replaces it.
    if (status_ >= 100 && status_ < 200) return length;  // interim response
    headComplete_ = true;
    // Predicts whether curl will follow. With maxRedirects 4, a 302 naming a Location is held
    // back; with 0 the same head goes to the callback. If the prediction fails, Body or Run
    // delivers the head later.
    const bool followed = followRedirects_ && status_ >= 300 && status_ < 400 && HasHeader(head_.headers, "Location");
    if (followed) {
      redirectPending_ = true;  // curl goes on to the next location
      return length;
    }
    // The line holds at least its line break, so 0 differs from its length and stops the transfer.
    return DeliverHead() ? length : 0;
  }
  // A line starting with a blank continues the previous header; it is trimmed and joined with one
  // space, so "a" followed by "   b" becomes "a b".
  if ((line[0] == ' ' || line[0] == '\t') && !head_.headers.empty()) {
    auto& value = head_.headers.back().second;
    value += (value.empty() ? "" : " ") + Trim(line);
    return length;
  }
  // Only the first colon separates, so "Host: a:80" keeps "a:80" as its value. A line without a
  // colon is kept as a name with an empty value.
  const auto colon = line.find(':');
  if (colon == std::string::npos) {
    head_.headers.emplace_back(Trim(line), std::string());
  } else {
    head_.headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }
  return length;
}

bool Transfer::DeliverHead() {
  // Set before the call, so the head counts as delivered even when the callback refuses it.
  headDelivered_ = true;
  if (!callback_->OnHeader(status_, head_)) {
    stoppedByCallback_ = true;
    return false;
  }
  return true;
}

std::size_t Transfer::Body(const char* data, std::size_t length) {
  Touch();
  // A body after a head taken for a redirect: curl did not follow after all.
  if (!headDelivered_ && !DeliverHead()) return 0;
  // For an empty piece 0 is the full count, so curl goes on and OnData is not bothered.
  if (length == 0) return 0;
  if (!callback_->OnData(data, length)) {
    stoppedByCallback_ = true;
    return 0;
  }
  return length;
}

// Hands out the caller's pieces in portions that fit curl's buffer. A piece of 5000 bytes with
// room for 2000 leaves in calls of 2000, 2000 and 1000, and only then is the next piece requested.
std::size_t Transfer::ReadInput(char* data, std::size_t room) {
  while (inputOffset_ >= input_.size()) {
    // Once the ending piece was seen, the callback is not asked again.
    if (inputDone_) return 0;
    const Callback::InputChunk chunk = callback_->GetNextInputData();
    // Null data is an error only with a size above 0; the default GetNextInputData returns null
    // with size 0, which ends the body.
    if (chunk.status != 0 || (chunk.size > 0 && chunk.data == nullptr)) {
      inputFailed_ = true;
      return CURL_READFUNC_ABORT;
    }
    if (chunk.size == 0) {
      inputDone_ = true;
      uploadFinished_ = true;
      return 0;
    }
    // Copied because the piece may be needed over several calls, during which the callback's
    // buffer need not stay valid.
    input_.assign(static_cast<const char*>(chunk.data), static_cast<std::size_t>(chunk.size));
    inputOffset_ = 0;
  }
  const std::size_t n = std::min(room, input_.size() - inputOffset_);
  std::memcpy(data, input_.data() + inputOffset_, n);
  inputOffset_ += n;
  Touch();
  return n;
}

int Transfer::OnProgress(void* self, curl_off_t, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(self);
  // curl also calls this when nothing has moved; touching the clock on each call would keep the
  // idle limit from ever being reached.
  if (dlnow != t->lastDownloaded_ || ulnow != t->lastUploaded_) {
    t->lastDownloaded_ = dlnow;
    t->lastUploaded_ = ulnow;
    t->Touch();
  }
  // A chunked body has no total to compare with, so ReadInput marks its end instead.
  if (!t->params_.chunkedInput && ulnow >= ultotal) t->uploadFinished_ = true;
  // A non-zero value would abort the transfer; stopping is left to the loop in Run.
  return 0;
}

CURLcode Transfer::OnSslContext(CURL*, void* context, void*) {
  // OpenSSL came before libcurl (Curl()), so this finds it loaded.
  const OpenSslApi& openssl = OpenSsl();
  // The parameters still belong to the context, so they are not freed here. The flag is added to
  // those already set.
  X509_VERIFY_PARAM* param = openssl.SSL_CTX_get0_param(static_cast<SSL_CTX*>(context));
  openssl.X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_X509_STRICT);
  return CURLE_OK;
}

bool Transfer::IdleTooLong() const {
  // A limit of 0 or less is off. With a limit of 3000, a pause of exactly 3000 ms is still
  // accepted and 3001 is too long.
  const std::int32_t limit = uploadFinished_ ? params_.receiveTimeout : params_.sendTimeout;
  return limit > 0 && NowMs() - lastActivity_ > limit;
}

// Sets all options before the transfer starts. curl copies most option strings, but not the error
// buffer, the request body or the header list, so those live in this object or in the caller's
// params.
bool Transfer::Configure(CURL* easy, const std::string& method, const std::string& url) {
  const HttpRequestParams& p = params_;
  bool ok = true;
  // Remembers the first failure while the remaining options are still tried; one refused option
  // makes Configure return false, and Run then sends nothing.
  auto set = [&ok](CURLcode rc) { ok = ok && rc == CURLE_OK; };

  set(Curl()->curl_easy_setopt(easy, CURLOPT_URL, url.c_str()));
  set(Curl()->curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(Curl()->curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
  set(Curl()->curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
  set(Curl()->curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
  set(Curl()->curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText_));
  set(Curl()->curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::OnHeaderLine));
  set(Curl()->curl_easy_setopt(easy, CURLOPT_HEADERDATA, this));
  set(Curl()->curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::OnBody));
  set(Curl()->curl_easy_setopt(easy, CURLOPT_WRITEDATA, this));
  set(Curl()->curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress));
  set(Curl()->curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this));
  set(Curl()->curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L));
  set(Curl()->curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));

  // Kept as a member because HeaderLine needs it to recognise a redirect that curl will follow.
  followRedirects_ = p.maxRedirects > 0;
  set(Curl()->curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, followRedirects_ ? 1L : 0L));
  if (followRedirects_) set(Curl()->curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(p.maxRedirects)));

  if (p.timeout > 0) set(Curl()->curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(p.timeout)));
  if (p.connectTimeout > 0) {
    set(Curl()->curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(p.connectTimeout)));
  }
  if (p.receiveBufferSize > 0) {
    // A size of 100 is raised to 1024, the smallest curl accepts; larger values are capped at
    // curl's own maximum.
    const auto n = std::clamp<std::uint64_t>(p.receiveBufferSize, 1024, CURL_MAX_READ_SIZE);
    set(Curl()->curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(n)));
  }
  if (p.sendBufferSize > 0) {
    // The default of 2048 is below the range and becomes 16384.
    const auto n = std::clamp<std::uint64_t>(p.sendBufferSize, 16 * 1024, 2 * 1024 * 1024);
    set(Curl()->curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(n)));
  }
  set(Curl()->curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, p.tcpKeepAlive ? 1L : 0L));
  set(Curl()->curl_easy_setopt(easy, CURLOPT_IGNORE_CONTENT_LENGTH, p.ignoreContentLength ? 1L : 0L));
  long resolve = CURL_IPRESOLVE_WHATEVER;
  if (p.connectionMode == kConnectionModeIpv4) resolve = CURL_IPRESOLVE_V4;
  if (p.connectionMode == kConnectionModeIpv6) resolve = CURL_IPRESOLVE_V6;
  set(Curl()->curl_easy_setopt(easy, CURLOPT_IPRESOLVE, resolve));

  // Proxy: only the one given; an empty text keeps curl from taking one from
  // the environment.
  viaProxy_ = !p.proxyHost.empty();
  if (!viaProxy_) {
    set(Curl()->curl_easy_setopt(easy, CURLOPT_PROXY, ""));
  } else {
    // A bare IPv6 literal contains colons, so it needs brackets to keep its last group apart from
    // the port. One already in brackets is left as it is.
    const bool literalV6 = p.proxyHost.find(':') != std::string::npos && p.proxyHost[0] != '[';
    const std::string proxy =
        "http://" + (literalV6 ? "[" + p.proxyHost + "]" : p.proxyHost) + ":" + std::to_string(p.proxyPort);
    set(Curl()->curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str()));
    set(Curl()->curl_easy_setopt(easy, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP)));
    if (!p.proxyUser.empty()) {
      set(Curl()->curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, p.proxyUser.c_str()));
      set(Curl()->curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, p.proxyPassword.c_str()));
      set(Curl()->curl_easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC)));
    }
  }

  // TLS trust.
  const TlsEnvironment tls = ReadTlsEnvironment();
  // Strict wins over everything and forces both checks on. Otherwise suppress turns both off, and
  // only with neither set do the request's own flags decide.
  const bool verify = tls.strict || !tls.suppress;
  const bool verifyPeer = tls.strict || (verify && p.verifyPeer);
  const bool verifyHost = tls.strict || (verify && p.verifyHost);
  set(Curl()->curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, verifyPeer ? 1L : 0L));
  set(Curl()->curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, verifyHost ? 2L : 0L));
  // An unset file or directory leaves curl's built-in default in place.
  if (!tls.caFile.empty()) set(Curl()->curl_easy_setopt(easy, CURLOPT_CAINFO, tls.caFile.c_str()));
  if (!tls.caPath.empty()) set(Curl()->curl_easy_setopt(easy, CURLOPT_CAPATH, tls.caPath.c_str()));
  if (tls.strict) set(Curl()->curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &Transfer::OnSslContext));

  // Method and body. curl's own request lines that the caller did not ask for
  // (Accept, Expect, a form Content-Type) are switched off so the request
  // carries exactly the caller's headers.
  const bool isPost = method == "POST";
  bool sendsBody = false;
  // HEAD is tested first, so a body or chunked input given with it is not sent.
  if (method == "HEAD") {
    set(Curl()->curl_easy_setopt(easy, CURLOPT_NOBODY, 1L));
  } else if (p.chunkedInput) {
    // The POST option makes curl read a body through OnReadInput; the real method name, such as
    // PUT, is put in place further down.
    sendsBody = true;
    set(Curl()->curl_easy_setopt(easy, CURLOPT_POST, 1L));
    set(Curl()->curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Transfer::OnReadInput));
    set(Curl()->curl_easy_setopt(easy, CURLOPT_READDATA, this));
  } else if (!p.body.empty() || isPost || method == "PUT") {
    // An explicit size lets the body contain zero bytes and lets an empty POST or PUT go out with
    // length 0. curl reads the body from params directly.
    sendsBody = true;
    set(Curl()->curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(p.body.size())));
    set(Curl()->curl_easy_setopt(easy, CURLOPT_POSTFIELDS, p.body.data()));
  } else {
    // With nothing to upload, the receive limit applies from the start.
    uploadFinished_ = true;
  }
  // curl would name the request POST when it has a body and GET when it has none. Every other case
  // needs the method spelled out, including a GET that carries a body.
  if (method != "HEAD" && !isPost && (method != "GET" || sendsBody)) {
    set(Curl()->curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str()));
  }

  curl_slist* list = nullptr;
  auto append = [&list, &ok](const std::string& line) {
    // A failed append returns null and leaves the old list intact, so the old pointer is kept for
    // headerList_ to free.
    curl_slist* grown = Curl()->curl_slist_append(list, line.c_str());
    if (grown == nullptr)
      ok = false;
    else
      list = grown;
  };
  for (const auto& h : p.headers) {
    // "Name;" is curl's way of sending a header with an empty value.
    append(h.second.empty() ? h.first + ";" : h.first + ": " + h.second);
  }
  // A name with nothing after its colon tells curl to omit its own line, unlike the semicolon form
  // above, which sends an empty header.
  if (!HasHeader(p.headers, "Accept")) append("Accept:");
  if (!HasHeader(p.headers, "Expect")) append("Expect:");
  if (sendsBody && !HasHeader(p.headers, "Content-Type")) append("Content-Type:");
  if (p.chunkedInput && !HasHeader(p.headers, "Transfer-Encoding")) {
    append("Transfer-Encoding: chunked");
  }
  // Ownership is taken before curl sees the list, so it is freed even if Configure reports
  // failure.
  headerList_.reset(list);
  set(Curl()->curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list));
  return ok;
}

// Needs the easy handle alive, because redirect count, proxy answer and request size are read from
// it.
Callback::Error_t Transfer::MapResult(CURLcode result, CURL* easy) const {
  long redirects = 0;
  Curl()->curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &redirects);
  // The proxy's answer to CONNECT; it stays 0 when no tunnel was requested.
  long connectCode = 0;
  Curl()->curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
  long requestSize = 0;
  Curl()->curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &requestSize);
  switch (result) {
    case CURLE_OK: return Callback::kNoError;
    case CURLE_UNSUPPORTED_PROTOCOL:
      // After a redirect the bad URL came from the server, not from the caller, so it is reported
      // as a redirect failure.
      if (redirects > 0 || redirectPending_) return Callback::kRedirectFailed;
      // After the request went out, it is the answer that is not HTTP.
      return requestSize > 0 ? Callback::kHeaderParseFailed : Callback::kInvalidUrl;
    case CURLE_URL_MALFORMAT:
      return redirects > 0 || redirectPending_ ? Callback::kRedirectFailed : Callback::kInvalidUrl;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY: return Callback::kProxyConnectFailed;
    case CURLE_COULDNT_RESOLVE_HOST:
    // Through a proxy, the only connection curl opens itself is the one to the proxy.
    case CURLE_COULDNT_CONNECT: return viaProxy_ ? Callback::kProxyConnectFailed : Callback::kConnectFailed;
    case CURLE_OPERATION_TIMEDOUT: return Callback::kTimeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED: return Callback::kSecureConnectFailed;
    case CURLE_SEND_ERROR:
      // For example, a 407 to CONNECT is the proxy's refusal rather than a fault of sending.
      if (connectCode >= 300) return Callback::kProxyConnectFailed;
      return Callback::kSendFailed;
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_READ_ERROR: return inputFailed_ ? Callback::kChunkedInputFailed : Callback::kSendFailed;
    case CURLE_TOO_MANY_REDIRECTS: return Callback::kRedirectFailed;
    case CURLE_GOT_NOTHING: return Callback::kHeaderReadFailed;
    case CURLE_WEIRD_SERVER_REPLY:
      if (headDelivered_) return Callback::kResponseReadFailed;
      // This rests on the wording of curl's message, because the result code is the same for a bad
      // length and for a malformed head.
      if (std::strstr(errorText_, "Content-Length") != nullptr) return Callback::kContentLengthUnknown;
      return Callback::kHeaderParseFailed;
    case CURLE_RECV_ERROR:
      // A proxy that refuses the tunnel shows up as a receive error.
      if (connectCode >= 300) return Callback::kProxyConnectFailed;
      return headDelivered_ ? Callback::kResponseReadFailed : Callback::kHeaderReadFailed;
    case CURLE_PARTIAL_FILE:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_FILESIZE_EXCEEDED: return Callback::kResponseReadFailed;
    // Returning too few bytes from a header or body function ends here; stoppedByCallback_ shows
    // whether the caller asked for it.
    case CURLE_WRITE_ERROR: return stoppedByCallback_ ? Callback::kOtherError : Callback::kResponseReadFailed;
    default: return Callback::kOtherError;
  }
}

Callback::Error_t Transfer::Run(const std::string& method, const std::string& url) {
  // The port is checked only when a proxy is named, since the default of 0 is normal for a direct
  // connection.
  if (!params_.proxyHost.empty() && (params_.proxyPort < 1 || params_.proxyPort > 65535)) {
    return Callback::kProxyConnectFailed;
  }
  if (IsReservedInvalidHost(params_.proxyHost)) return Callback::kProxyConnectFailed;
  // A URL whose host cannot be read gives an empty text, passes this test and is left for curl to
  // reject.
  if (IsReservedInvalidHost(UrlHost(url))) return Callback::kConnectFailed;
  // Without libcurl no request can be made.
  if (Curl() == nullptr) return Callback::kOtherError;
  std::unique_ptr<CURL, EasyDeleter> easy(Curl()->curl_easy_init());
  if (!easy) return Callback::kOtherError;
  if (!Configure(easy.get(), method, url)) return Callback::kOtherError;

  CURLM* multi = Curl()->curl_multi_init();
  if (multi == nullptr) return Callback::kOtherError;
  Curl()->curl_multi_add_handle(multi, easy.get());

  bool cancelled = false;
  bool idleTimeout = false;
  // Completion is tested before cancelling and idling, so a transfer that finishes in a round
  // keeps its own result even if a cancel arrived meanwhile.
  for (;;) {
    int running = 0;
    if (Curl()->curl_multi_perform(multi, &running) != CURLM_OK) break;
    if (running == 0) break;
    if (cancel_.IsCancelled()) {
      cancelled = true;
      break;
    }
    if (IdleTooLong()) {
      idleTimeout = true;
      break;
    }
    // Polling the cancel descriptor along with curl's sockets wakes the loop as soon as a cancel
    // is signalled, instead of at the end of the wait.
    curl_waitfd cancelWait{cancel_.GetClient().GetCancelFd(), CURL_WAIT_POLLIN, 0};
    Curl()->curl_multi_poll(multi, &cancelWait, 1, kIdleCheckMs, nullptr);
  }

  // Stays in place if the loop ended without a finished transfer, and MapResult turns it into
  // kOtherError.
  CURLcode result = CURLE_FAILED_INIT;
  int pending = 0;
  while (CURLMsg* msg = Curl()->curl_multi_info_read(multi, &pending)) {
    if (msg->msg == CURLMSG_DONE) result = msg->data.result;
  }
  // Messages are read before this because removing the handle invalidates them. The handle leaves
  // the multi before either is cleaned up, as libcurl requires.
  Curl()->curl_multi_remove_handle(multi, easy.get());
  Curl()->curl_multi_cleanup(multi);

  // The order matters: a callback's exception outranks any code, and a cancel or idle stop has no
  // curl result worth mapping.
  if (thrown_) std::rethrow_exception(thrown_);
  if (cancelled) return Callback::kCanceled;
  if (idleTimeout) return Callback::kTimeout;
  Callback::Error_t code = MapResult(result, easy.get());
  if (code == Callback::kNoError && !headDelivered_) {
    // Only a head curl was expected to follow and did not.
    if (!headComplete_) return Callback::kHeaderReadFailed;
    if (!DeliverHead()) return Callback::kOtherError;
  }
  return code;
}

// Waits for the delay to pass; false when the request is cancelled first.
bool WaitUnlessCancelled(HttpCancelWrapper& cancel, std::int32_t delayMs) {
  // A negative delay counts as 0, so the repeat follows at once.
  const std::int64_t deadline = NowMs() + std::max<std::int32_t>(delayMs, 0);
  pollfd cancelWait{cancel.GetClient().GetCancelFd(), POLLIN, 0};
  for (;;) {
    if (cancel.IsCancelled()) break;
    // Each wait is capped at 1000 ms, so a delay of 2500 takes waits of about 1000, 1000 and 500,
    // with the cancel state checked between them.
    const std::int64_t left = deadline - NowMs();
    if (left <= 0) break;
    ::poll(&cancelWait, 1, static_cast<int>(std::min<std::int64_t>(left, 1000)));
  }
  // Asked once more, so that a cancel arriving just as the delay ends still prevents the repeat.
  return !cancel.IsCancelled();
}

}  // namespace

// The system's resolver would send such a query on.
bool IsReservedInvalidHost(std::string host) {
  // One final dot is dropped, so "invalid." and "a.INVALID." are both recognised.
  if (!host.empty() && host.back() == '.') host.pop_back();
  // The suffix includes its dot and needs something before it: "x.invalid" matches, "notinvalid"
  // does not.
  return EqualsNoCase(host, "invalid") ||
         (host.size() > 8 && ::strcasecmp(host.c_str() + host.size() - 8, ".invalid") == 0);
}

void PerformHttpRequestWithCallbackImpl(HttpCancelWrapper& cancel, const std::string& method, const std::string& url,
                                        const HttpRequestParams& params, AbstractHttpRequestCallback* callback) {
  if (callback == nullptr) {
    throw std::invalid_argument("utils::impl::PerformHttpRequestWithCallbackImpl(): no callback");
  }
  for (;;) {
    // Reported unchanged when the wrapper was cancelled beforehand, in which case no Transfer is
    // created.
    Callback::Error_t code = Callback::kCanceled;
    if (!cancel.IsCancelled()) {
      // A new object for each attempt keeps head, input and timing state from leaking into a
      // repeat.
      Transfer transfer(cancel, params, callback);
      code = transfer.Run(method, url);
    }
    const Callback::MessageCompleteResult next = callback->OnMessageComplete(code);
    if (!next.repeat || cancel.IsCancelled()) return;
    if (!WaitUnlessCancelled(cancel, next.delayMs)) return;
  }
}

}  // namespace impl
}  // namespace utils
