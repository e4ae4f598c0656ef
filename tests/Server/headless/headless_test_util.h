// Helpers of the headless front end's tests: captured standard streams and a
// fake cloud account holding stored configurations.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <json/value.h>

#include "fake_cloud_server.h"

namespace headless_test {

// Standard output and standard error of one scope.
class CapturedStreams {
 public:
  CapturedStreams() : out_(std::cout.rdbuf(outText_.rdbuf())), err_(std::cerr.rdbuf(errText_.rdbuf())) {}
  ~CapturedStreams() {
    std::cout.rdbuf(out_);
    std::cerr.rdbuf(err_);
  }
  CapturedStreams(const CapturedStreams&) = delete;
  CapturedStreams& operator=(const CapturedStreams&) = delete;

  std::string Out() const { return outText_.str(); }
  std::string Err() const { return errText_.str(); }

 private:
  std::ostringstream outText_;
  std::ostringstream errText_;
  std::streambuf* out_;
  std::streambuf* err_;
};

// One configuration stored in the cloud.
struct StoredConfig {
  std::string id;
  std::string name;
  std::int64_t uin;
  std::string buildType;
  std::string content;
};

// Scripts the session and the configuration list of an account.
inline void ScriptStoredConfigs(test_support::FakeCloudServer& cloud, const std::vector<StoredConfig>& configs) {
  Json::Value session(Json::objectValue);
  session["session_id"] = "session-1";
  cloud.On("POST", "public/sessions", test_support::FakeCloudServer::Success(session));
  cloud.On("DELETE", "public/sessions/session-1", test_support::FakeCloudServer::Success(Json::Value()));
  Json::Value list(Json::objectValue);
  Json::Value& items = list["items"] = Json::Value(Json::arrayValue);
  for (const StoredConfig& config : configs) {
    Json::Value item(Json::objectValue);
    item["server"]["id"] = config.id;
    item["server"]["name"] = config.name;
    item["server"]["uin"] = Json::Int64(config.uin);
    item["server"]["build_type"] = config.buildType;
    item["format"] = "json";
    item["content"] = config.content;
    items.append(item);
  }
  cloud.On("GET", "users/me/servers/all/configuration", test_support::FakeCloudServer::Success(list));
}

inline unsigned FileMode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

}  // namespace headless_test
