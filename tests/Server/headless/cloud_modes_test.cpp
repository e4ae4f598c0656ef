// The retry rule of the personalize mode, on the virtual clock.
#include "headless/cloud_modes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "fake_cloud_server.h"
#include "refused_port.h"
#include "test_paths.h"

namespace {

using test_support::FakeClock;
using test_support::FakeCloudServer;
using video_server_lite::MakeRetryDelays;
using video_server_lite::RunWithRetries;

constexpr int kRestart = 3;
constexpr int kContinue = 4;

TEST(RetryDelays, DoubleFourTimesInSixtyFourBits) {
  using Delays = std::vector<std::uint32_t>;
  EXPECT_EQ(MakeRetryDelays(5), (Delays{5000, 10000, 20000, 40000}));
  EXPECT_EQ(MakeRetryDelays(0), Delays{});
  EXPECT_EQ(MakeRetryDelays(-3), Delays{});
  EXPECT_EQ(MakeRetryDelays(600000), (Delays{600000000, 1200000000, 2400000000u, 4294967295u}));
  EXPECT_EQ(MakeRetryDelays(268436), (Delays{268436000, 536872000, 1073744000, 2147488000}));
}

TEST(RetryRule, AttemptsAndSleeps) {
  struct Case {
    const char* name;
    std::vector<int> results;  // of the attempts in turn; the last repeats
    int timeout;
    int max;
    std::size_t attempts;
    std::vector<std::int64_t> sleeps;
  };
  const Case cases[] = {
      {"success at once", {0}, 1, 0, 1, {}},
      {"refusal ends at once", {1}, 1, 0, 1, {}},
      {"server failures double the wait", {4, 4, 4, 4, 4, 4, 0}, 1, 0, 7, {1000, 2000, 4000, 8000, 8000, 8000}},
      {"a network failure restarts the waits", {4, 4, 3, 4, 0}, 2, 0, 5, {2000, 4000, 2000, 4000}},
      {"network failures up to the limit", {3}, 1, 3, 3, {1000, 1000}},
      {"server failures up to the limit", {4}, 1, 4, 4, {1000, 2000, 4000}},
      {"a limit of one", {3}, 1, 1, 1, {}},
      {"no timeout", {3}, 0, 5, 1, {}},
      {"a negative limit is none", {4, 4, 6}, 1, -1, 3, {1000, 2000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    std::size_t attempts = 0;
    const int result = RunWithRetries(
        [&] {
          const int r = c.results[std::min(attempts, c.results.size() - 1)];
          ++attempts;
          return r;
        },
        c.timeout, c.max, kRestart, kContinue);
    EXPECT_EQ(attempts, c.attempts);
    EXPECT_EQ(result, c.results[std::min(c.attempts, c.results.size()) - 1]);
    EXPECT_EQ(clock.Sleeps(), c.sleeps);
  }
}

// The personalize mode against the fake cloud, with a shortened time limit.
class PersonalizeMode : public ::testing::Test {
 protected:
  void SetUp() override { std::ofstream(Config()) << R"({"account": {"uin": 0}})"; }
  std::string Config() const { return dir_.File("videoserverd.config"); }
  video_server_lite::CommandLineOptions Options(const std::string& apiUrl) const {
    video_server_lite::CommandLineOptions options;
    options.mode = video_server_lite::kPersonalize;
    options.configPath = Config();
    options.settings.account.email = "owner@mail.test";
    options.settings.account.serverName = "Gate";
    options.settings.network.korvaneApiUrl = apiUrl;
    options.retryTimeout = 1;
    return options;
  }

  test_support::TempDir dir_;
  FakeClock clock_;
};

TEST_F(PersonalizeMode, NetworkFailuresRestartTheWaits) {
  test_support::RefusedPort closed;
  video_server_lite::CommandLineOptions options = Options(closed.Url());
  options.retryMaxNumber = 3;
  EXPECT_EQ(video_server_lite::RunPersonalize(options), 3);
  EXPECT_EQ(clock_.Sleeps(), (std::vector<std::int64_t>{1000, 1000}));
}

TEST_F(PersonalizeMode, ServerFailuresWaitLongerUntilTheAttachSucceeds) {
  FakeCloudServer cloud;
  Json::Value account(Json::objectValue);
  account["uin"] = Json::Int64(7);
  account["password"] = "pw";
  cloud.OnSequence("POST", "public/roster",
                   {FakeCloudServer::Failure(500), FakeCloudServer::Status(503), FakeCloudServer::Failure(500),
                    FakeCloudServer::Success(account)});
  EXPECT_EQ(video_server_lite::RunPersonalize(Options(cloud.BaseUrl())), 0);
  EXPECT_EQ(cloud.Requests().size(), 4u);
  EXPECT_EQ(clock_.Sleeps(), (std::vector<std::int64_t>{1000, 2000, 4000}));
}

TEST_F(PersonalizeMode, ARefusalEndsAtOnce) {
  FakeCloudServer cloud;
  cloud.On("POST", "public/roster", FakeCloudServer::Failure(10006));
  EXPECT_EQ(video_server_lite::RunPersonalize(Options(cloud.BaseUrl())), 1);
  EXPECT_EQ(cloud.Requests().size(), 1u);
  EXPECT_EQ(clock_.Sleeps(), std::vector<std::int64_t>{});
}

}  // namespace
