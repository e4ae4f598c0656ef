// The cloud configuration push against the fake cloud: when it is off, the
// one upload per start, the retries after failures, the stop during a wait
// and the proxy.
#include <gtest/gtest.h>

#include <json/writer.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "fake_cloud_server.h"
#include "http_test_proxy.h"
#include "json_text.h"
#include "log_capture.h"
#include "platform/vscore/utils/task_pool.h"
#include "refused_port.h"
#include "spin_until.h"
#include "video_server_lite/headless_services.h"

namespace {

using test_support::FakeClock;
using test_support::FakeCloudServer;
using video_server_lite::CloudConfiguration;
using video_server_lite::Settings;

const char kPath[] = "servers/77/configuration";

Json::Value Document() {
  return test_support::ParseJson(R"({"system": {"cloudConfig": true}, "cameras": [{"id": 1, "name": "Gate"}]})");
}

Settings PushSettings(const std::string& apiUrl) {
  Settings settings;
  settings.system.cloudConfig = true;
  settings.account.uin = 77;
  settings.account.password = "server-pw";
  settings.network.korvaneApiUrl = apiUrl;
  return settings;
}

bool Has(const std::vector<std::string>& messages, const std::string& message) {
  return std::find(messages.begin(), messages.end(), message) != messages.end();
}

std::size_t Count(const std::vector<std::string>& messages, const std::string& prefix) {
  return static_cast<std::size_t>(
      std::count_if(messages.begin(), messages.end(), [&](const std::string& m) { return m.rfind(prefix, 0) == 0; }));
}

class CloudConfigurationPush : public ::testing::Test {
 protected:
  std::vector<std::string> Logged() const { return log_.Messages("vslite"); }

  test_support::LogCapture log_;
  FakeCloudServer cloud_;
};

TEST_F(CloudConfigurationPush, DisabledWithoutTheFlagOrAUin) {
  struct Case {
    bool cloudConfig;
    std::int64_t uin;
  };
  for (const Case& c : {Case{false, 77}, Case{true, 0}, Case{true, -5}}) {
    log_.Clear();
    Settings settings = PushSettings(cloud_.BaseUrl());
    settings.system.cloudConfig = c.cloudConfig;
    settings.account.uin = c.uin;
    CloudConfiguration push;
    push.Start(Document(), settings);
    EXPECT_EQ(push.Task(), nullptr);
    EXPECT_EQ(Logged(), std::vector<std::string>{"Cloud configuration is disabled: uin=" + std::to_string(c.uin)});
  }
  EXPECT_TRUE(cloud_.Requests().empty());
}

TEST_F(CloudConfigurationPush, OneUploadOfTheCompactDocument) {
  cloud_.On("PUT", kPath, FakeCloudServer::Success(Json::Value()));
  {
    CloudConfiguration push;
    push.Start(Document(), PushSettings(cloud_.BaseUrl()));
    ASSERT_NE(push.Task(), nullptr);
    push.Task()->Wait();
  }
  const auto requests = cloud_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "PUT");
  std::string password, format, content;
  EXPECT_TRUE(requests[0].form.Value("password", &password));
  EXPECT_TRUE(requests[0].form.Value("format", &format));
  EXPECT_TRUE(requests[0].form.Value("content", &content));
  EXPECT_EQ(password, "server-pw");
  EXPECT_EQ(format, "json");
  EXPECT_EQ(content, Json::FastWriter().write(Document()));
  EXPECT_EQ(content.find('\n'), content.size() - 1);
  EXPECT_EQ(Logged(), (std::vector<std::string>{"Sending configuration to the Cloud...",
                                                "Sending configuration to the Cloud... OK"}));
}

TEST_F(CloudConfigurationPush, FailuresAreRetriedAtTheInterval) {
  FakeClock clock;
  cloud_.OnSequence(
      "PUT", kPath,
      {FakeCloudServer::Failure(500, "busy"), FakeCloudServer::Status(502), FakeCloudServer::Success(Json::Value())});
  CloudConfiguration push(25);
  push.Start(Document(), PushSettings(cloud_.BaseUrl()));
  push.Task()->Wait();
  EXPECT_EQ(cloud_.Requests().size(), 3u);
  EXPECT_EQ(clock.Sleeps(), (std::vector<std::int64_t>{25, 25}));
  EXPECT_EQ(Logged(), (std::vector<std::string>{
                          "Sending configuration to the Cloud...",
                          "Sending configuration to the Cloud... FAILED: korvane_rest: API error",
                          "Sending configuration to the Cloud...",
                          "Sending configuration to the Cloud... FAILED: korvane_rest: http error",
                          "Sending configuration to the Cloud...", "Sending configuration to the Cloud... OK"}));
}

TEST_F(CloudConfigurationPush, TheEndOfTheObjectEndsTheWaitAtOnce) {
  // The real clock and the interval of a quarter of an hour: the object goes
  // while the task waits after the first failure.
  test_support::RefusedPort closed;
  auto push = std::make_unique<CloudConfiguration>();
  push->Start(Document(), PushSettings(closed.Url()));
  const auto task = push->Task();
  ASSERT_TRUE(
      test_support::SpinUntil([&] { return Count(Logged(), "Sending configuration to the Cloud... FAILED: ") == 1; }));
  EXPECT_FALSE(task->IsReady());
  push.reset();
  EXPECT_TRUE(task->IsReady());
  EXPECT_EQ(Count(Logged(), "Sending configuration to the Cloud... FAILED: "), 1u);
}

TEST_F(CloudConfigurationPush, HeldWaitsOfTheDefaultInterval) {
  FakeClock clock;
  clock.HoldWaitsFrom(0);
  cloud_.On("PUT", kPath, FakeCloudServer::Status(503));
  auto push = std::make_unique<CloudConfiguration>();
  push->Start(Document(), PushSettings(cloud_.BaseUrl()));
  ASSERT_TRUE(clock.WaitForSleeps(1));
  push.reset();
  EXPECT_EQ(clock.Sleeps(), std::vector<std::int64_t>{CloudConfiguration::kRetryIntervalMs});
  EXPECT_EQ(cloud_.Requests().size(), 1u);
}

TEST_F(CloudConfigurationPush, ANullDocumentIsNotSent) {
  CloudConfiguration push;
  push.Start(Json::Value(), PushSettings(cloud_.BaseUrl()));
  push.Task()->Wait();
  EXPECT_TRUE(cloud_.Requests().empty());
  EXPECT_TRUE(Has(Logged(), "Couldn't push configutaion to the Cloud: config is empty!"));
}

TEST_F(CloudConfigurationPush, ThroughTheProxyOnlyWhenItIsOnAndParses) {
  cloud_.On("PUT", kPath, FakeCloudServer::Success(Json::Value()));
  test_support::HttpTestProxy proxy("user", "proxy-secret");
  const std::string proxyUrl = "http://user:proxy-secret@127.0.0.1:" + std::to_string(proxy.Port());
  struct Case {
    const char* name;
    bool use;
    std::string url;
    std::size_t viaProxy;
  };
  const Case cases[] = {
      {"on", true, proxyUrl, 1},
      {"off", false, proxyUrl, 0},
      {"no host", true, "http://user:proxy-secret@:3128", 0},
      {"port 0", true, "http://127.0.0.1:0", 0},
  };
  std::size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.Clear();
    const std::size_t before = proxy.Requests().size();
    Settings settings = PushSettings(cloud_.BaseUrl());
    settings.network.useHttpProxy = c.use;
    settings.network.httpProxyUrl = c.url;
    {
      CloudConfiguration push;
      push.Start(Document(), settings);
      push.Task()->Wait();
    }
    EXPECT_EQ(cloud_.Requests().size(), ++sent);
    EXPECT_EQ(proxy.Requests().size() - before, c.viaProxy);
    EXPECT_EQ(Logged().back(), "Sending configuration to the Cloud... OK");
    const bool unparsed = c.use && c.viaProxy == 0;
    EXPECT_EQ(Count(Logged(), "Warning: failed to parse HTTP proxy URL: "), unparsed ? 1u : 0u);
    EXPECT_FALSE(log_.Contains("proxy-secret"));
  }
}

}  // namespace
