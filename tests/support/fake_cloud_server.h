// A fake of the cloud REST API on the loopback HTTP(S) server. Replies are
// scripted per method and API path (the path relative to BaseUrl, as the
// client names it: "public/sessions"); every request is recorded with its
// query and form pairs decoded.
//
//   test_support::FakeCloudServer cloud;
//   cloud.On("GET", "public/version/server", FakeCloudServer::Success(version));
//   korvane_rest::version3::Client client(nullptr, cloud.BaseUrl(), utils::kConnectionModeAny);
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

#include "http_test_server.h"
#include "platform/vscore/utils/string_pair_list.h"

namespace test_support {

struct CloudRequest {
  std::string method;
  std::string path;   // relative to the base URL, still percent-encoded
  std::string query;  // as sent, without "?"
  utils::StringPairList queryPairs;
  HttpTestHeaders headers;
  std::string body;
  utils::StringPairList form;  // the body's pairs when it is a form

  std::string Header(const std::string& name) const { return FindHttpHeader(headers, name); }
  bool HasHeader(const std::string& name) const { return HasHttpHeader(headers, name); }
};

class FakeCloudServer {
 public:
  // Plain HTTP or, with tls, HTTPS with TestCertificates::Shared() (clients
  // trust it through KORVANE_OPENSSL_CA_FILE). Unscripted requests get 404.
  explicit FakeCloudServer(bool tls = false);

  // The API base URL, with or without its trailing "/".
  std::string BaseUrl(bool trailingSlash = true) const;
  HttpTestServer& Http() { return http_; }

  // {"success": true, "response": response}
  static HttpTestReply Success(const Json::Value& response);
  // {"success": false, "response": {"code", "message", "details"}}; a null
  // message or details is left out.
  static HttpTestReply Failure(int code, const Json::Value& message = Json::Value(),
                               const Json::Value& details = Json::Value());
  // Any status with any body.
  static HttpTestReply Status(int status, std::string body = std::string());
  // A 200 head that promises more body than ever comes before the hang-up.
  static HttpTestReply CutAfterHead();
  // The reply held before its head until the gate opens.
  static HttpTestReply Held(HttpTestReply reply, std::shared_ptr<HttpTestGate> gate);

  void On(const std::string& method, const std::string& path, HttpTestReply reply);
  // Replies in turn; the last one repeats.
  void OnSequence(const std::string& method, const std::string& path, std::vector<HttpTestReply> replies);

  std::vector<CloudRequest> Requests() const;
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  struct Script {
    std::vector<HttpTestReply> replies;
    std::size_t next = 0;
  };
  HttpTestReply Pick(const HttpTestRequest& request);

  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Script> scripts_;
  HttpTestServer http_;  // last: stopped before the scripts go
};

// Shortens the cloud client's request time limit for one scope.
class ScopedCloudRequestTimeout {
 public:
  explicit ScopedCloudRequestTimeout(int milliseconds);
  ~ScopedCloudRequestTimeout();
  ScopedCloudRequestTimeout(const ScopedCloudRequestTimeout&) = delete;
  ScopedCloudRequestTimeout& operator=(const ScopedCloudRequestTimeout&) = delete;

 private:
  int previous_;
};

}  // namespace test_support
