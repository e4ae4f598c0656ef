/*
 * Answers HTTP requests from scripts kept per method and API path, and turns the server's raw
 * request log into decoded CloudRequest records. The server calls Pick for a request, which looks
 * up the script under the mutex and hands out its next reply. The static builders only make
 * replies, so they can be put together before scripting. The request log belongs to the HTTP
 * server, so Requests decodes it afresh at each call.
 */
#include "fake_cloud_server.h"

#include <algorithm>
#include <stdexcept>

#include <json/writer.h>

#include "korvane_rest/api_request.h"
#include "platform/vscore/utils/url.h"

namespace test_support {
namespace {

constexpr char kApiPrefix[] = "/api/";

HttpTestReply Envelope(bool success, const Json::Value& response) {
  Json::Value document(Json::objectValue);
  document["success"] = success;
  document["response"] = response;
  return HttpTestReply::Text(200, Json::FastWriter().write(document), "application/json");
}

// Cuts the prefix so that scripts and records use the client's names: "/api/public/sessions"
// becomes "public/sessions". A path outside the prefix stays whole and so matches no relative
// script.
std::string ApiPath(const std::string& path) {
  const std::string prefix = kApiPrefix;
  return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
}

}  // namespace

FakeCloudServer::FakeCloudServer(bool tls) : http_(tls) {
  http_.SetHandler([this](const HttpTestRequest& request) { return Pick(request); });
}

std::string FakeCloudServer::BaseUrl(bool trailingSlash) const {
  std::string url = http_.Url(kApiPrefix);
  if (!trailingSlash) url.pop_back();
  return url;
}

HttpTestReply FakeCloudServer::Success(const Json::Value& response) { return Envelope(true, response); }

HttpTestReply FakeCloudServer::Failure(int code, const Json::Value& message, const Json::Value& details) {
  Json::Value response(Json::objectValue);
  response["code"] = code;
  if (!message.isNull()) response["message"] = message;
  if (!details.isNull()) response["details"] = details;
  return Envelope(false, response);
}

HttpTestReply FakeCloudServer::Status(int status, std::string body) {
  return HttpTestReply::Text(status, std::move(body), "application/json");
}

// The head announces 100 bytes but only 18 follow, so a client that trusts Content-Length is left
// waiting for the rest when the connection ends.
HttpTestReply FakeCloudServer::CutAfterHead() {
  return HttpTestReply::Raw(
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n"
      "{\"success\": true, ");
}

HttpTestReply FakeCloudServer::Held(HttpTestReply reply, std::shared_ptr<HttpTestGate> gate) {
  reply.headGate = std::move(gate);
  return reply;
}

void FakeCloudServer::On(const std::string& method, const std::string& path, HttpTestReply reply) {
  OnSequence(method, path, {std::move(reply)});
}

void FakeCloudServer::OnSequence(const std::string& method, const std::string& path,
                                 std::vector<HttpTestReply> replies) {
  if (replies.empty()) throw std::invalid_argument("FakeCloudServer::OnSequence: no replies");
  std::lock_guard<std::mutex> lock(mutex_);
  // Scripting the same method and path again replaces the old replies and starts from the first
  // one.
  scripts_[{method, path}] = Script{std::move(replies), 0};
}

HttpTestReply FakeCloudServer::Pick(const HttpTestRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto script = scripts_.find({request.method, ApiPath(request.path)});
  if (script == scripts_.end()) {
    return HttpTestReply::Text(404, "no reply scripted for " + request.method + " " + request.path);
  }
  Script& s = script->second;
  // The counter goes on past the end while the index is capped: with two replies, the calls get 0,
  // 1, 1 and so on. OnSequence refuses an empty list, which keeps size() - 1 from wrapping round.
  return s.replies[std::min(s.next++, s.replies.size() - 1)];
}

std::vector<CloudRequest> FakeCloudServer::Requests() const {
  std::vector<CloudRequest> result;
  for (const HttpTestRequest& r : http_.Requests()) {
    CloudRequest request;
    request.method = r.method;
    request.path = ApiPath(r.path);
    const std::size_t query = r.target.find('?');
    if (query != std::string::npos) request.query = r.target.substr(query + 1);
    utils::ParseQuery(request.query, &request.queryPairs);
    request.headers = r.headers;
    request.body = r.body;
    // Compares the whole header value, so a form type with a charset parameter behind it leaves
    // the form pairs empty; the body is kept either way.
    if (r.Header("Content-Type") == "application/x-www-form-urlencoded") {
      utils::ParseQuery(r.body, &request.form);
    }
    result.push_back(std::move(request));
  }
  return result;
}

bool FakeCloudServer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  return http_.WaitForRequests(count, timeout);
}

ScopedCloudRequestTimeout::ScopedCloudRequestTimeout(int milliseconds)
    : previous_(korvane_rest::details::SetRequestTimeout(milliseconds)) {}

ScopedCloudRequestTimeout::~ScopedCloudRequestTimeout() { korvane_rest::details::SetRequestTimeout(previous_); }

}  // namespace test_support
