// Helpers of the attach tests: settings that point at a fake cloud.
#pragma once

#include <json/value.h>

#include <string>
#include <vector>

#include "attach/settings.h"
#include "fake_cloud_server.h"
#include "json_text.h"
#include "log_capture.h"

namespace attach_test {

using test_support::ParseJson;

// Attach settings that reach the fake cloud and identify the server by a
// hardware id.
inline korvane_rest::attach::Settings CloudSettings(const test_support::FakeCloudServer& cloud) {
  korvane_rest::attach::Settings settings;
  settings.apiUrl = cloud.BaseUrl();
  settings.hwId = "hw-1";
  settings.buildType = "rel";
  settings.appVersion = "1.0";
  return settings;
}

inline korvane_rest::attach::ServerSettings Server(std::int64_t uin, const std::string& password,
                                                   const std::string& login = "") {
  korvane_rest::attach::ServerSettings server;
  server.uin = uin;
  server.password = password;
  server.login = login;
  return server;
}

// An attach reply with the account.
inline test_support::HttpTestReply AccountReply(std::int64_t uin, const std::string& password) {
  Json::Value response(Json::objectValue);
  response["uin"] = Json::Int64(uin);
  response["password"] = password;
  response["email"] = "me@mail.test";
  response["name"] = "Home";
  return test_support::FakeCloudServer::Success(response);
}

inline bool Has(const std::vector<std::string>& messages, const std::string& message) {
  for (const auto& m : messages) {
    if (m == message) return true;
  }
  return false;
}

}  // namespace attach_test
