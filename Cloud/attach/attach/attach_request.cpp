/*
 * The constructor composes the form and starts the POST, Private collects the reply on the HTTP
 * client's worker, and Wait turns the collected body into an Account on the caller's thread. The
 * body is shared between the two threads without a lock: Wait reads it only after the request has
 * completed. A caller can use the completion function, Wait or both, since the function gets the
 * raw reply and Wait parses it separately.
 */
#include "attach/attach_request.h"

#include <json/value.h>

#include "korvane_rest/api_request.h"
#include "korvane_rest/client.h"
#include "korvane_rest/errors.h"
#include "korvane_rest/request_log.h"
#include "platform/vscore/utils/url.h"
#include "ulxlog/log.h"
#include "utils/http_client.h"

namespace korvane_rest {
namespace attach {
namespace {

constexpr char kRosterPath[] = "public/roster";

// The form as the log shows it: the password as "*****" and the login, which
// may be an attach token, masked like every other secret of the request log.
std::string FormForLog(const Settings& settings, const std::string& mac, const ServerSettings& server) {
  // The last argument true asks for the form with its password masked; the constructor passes
  // false for the form it sends.
  const std::string form = MakeAttachForm(settings, mac, server, true);
  return server.login.empty() ? form : details::MaskFormValues(form, {"login"});
}

}  // namespace

// Receives the HTTP client's callbacks and owns the request that makes them. The client holds it
// by plain pointer, so it must live until the worker has finished.
class AttachRequest::Private : public utils::AbstractSingleShotHttpRequestCallback {
 public:
  explicit Private(CompletionFunction completion)
      : AbstractSingleShotHttpRequestCallback(false), completion_(std::move(completion)) {}

  ~Private() override {
    // The HTTP request cancels and waits for its worker when it goes; only
    // then may what the worker writes into go.
    request_.reset();
  }

  // The body may arrive in several pieces, which are joined here; returning true lets the transfer
  // go on.
  bool OnData(const char* data, std::size_t size) override {
    body_.append(data, size);
    return true;
  }

  MessageCompleteResult OnMessageComplete(Error_t code) override {
    if (details::IsRequestLogEnabled()) {
      // The reply carries the account's password, so that member is hidden before the body is
      // logged.
      ULX_DEBUG(attach_rest) << "OnMessageComplete: Cloud response:\n"
                             << details::HideResponseMember(body_, "password");
    }
    AbstractSingleShotHttpRequestCallback::OnMessageComplete(code);
    if (completion_) completion_(code, status_, body_);
    return MessageCompleteResult{};
  }

  CompletionFunction completion_;
  std::string body_;
  std::shared_ptr<utils::AsyncHttpRequest> request_;
};

AttachRequest::AttachRequest(const Settings& settings, const ServerSettings& server, CompletionFunction completion)
    : d_(new Private(std::move(completion))) {
  // This client is made only to compose the address from the API URL and the path; the request
  // itself goes through AsyncHttpRequest.
  const std::string url = version3::Client(nullptr, settings.apiUrl, settings.connectionMode).MakeUrl(kRosterPath);
  const std::string mac = vs_attach_utils::GetMacAddressForAttach(settings.iface, settings.macAddress, settings.hwId);
  // The address is required only when an interface is named and no login is given. With a login,
  // or with no interface named, an empty address is let through.
  if (server.login.empty() && !settings.iface.empty() && mac.empty()) {
    throw Error("bad iface mac address");
  }

  utils::HttpRequestParams params;
  params.body = MakeAttachForm(settings, mac, server, false);
  // Seconds to milliseconds: 30 becomes 30000.
  params.timeout = settings.timeoutSec * 1000;
  params.connectionMode = settings.connectionMode;
  params.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  params.proxyHost = settings.httpProxy.host;
  params.proxyPort = settings.httpProxy.port;
  params.proxyUser = settings.httpProxy.user;
  params.proxyPassword = settings.httpProxy.password;

  if (details::IsRequestLogEnabled()) {
    ULX_DEBUG(attach_rest) << "AttachRequest: Request to " << utils::PrepareUrlForLogging(url) << " with data:\n"
                           << FormForLog(settings, mac, server);
  }
  // The worker may call back before the result is assigned to request_, so the callbacks in
  // Private do not use that member.
  d_->request_ = utils::AsyncHttpRequest::Invoke("POST", url, d_.get(), params);
  if (!d_->request_) throw Error("failed post");
}

AttachRequest::~AttachRequest() = default;

Account AttachRequest::Wait() {
  // Has to come first: until the request is complete the worker may still write the status and the
  // body.
  d_->request_->Wait();
  const int status = d_->GetStatus();
  // The status line said 200 but the transfer then failed, so the body may be cut short. It is
  // reported as a network error here instead of being parsed.
  if (status == 200 && d_->GetError() != utils::AbstractHttpRequestCallback::kNoError) {
    throw NetworkError();
  }
  const Json::Value response = details::ParseApiResponse(status, d_->body_);
  // An absent member takes its default, but one of the wrong type makes JsonCpp throw, for example
  // a "uin" that holds text. Such a reply ends as BadDataError.
  try {
    Account account;
    account.email = response.get("email", "").asString();
    account.serverName = response.get("name", "").asString();
    account.uin = response.get("uin", Json::Int64(0)).asInt64();
    account.password = response.get("password", "").asString();
    return account;
  } catch (const Json::Exception& e) {
    throw BadDataError(std::string("BadDataError: account: ") + e.what());
  }
}

void AttachRequest::Cancel() { d_->request_->Cancel(); }

}  // namespace attach
}  // namespace korvane_rest
