#include "attach/http_tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "attach_test_util.h"
#include "fake_clock.h"
#include "http_test_server.h"

namespace {

using korvane_rest::attach::Account;
using test_support::FakeClock;
using test_support::FakeCloudServer;
using test_support::HttpTestGate;
using test_support::HttpTestReply;
using test_support::HttpTestServer;
using vs_attach_utils::HttpAttachTask;
using vs_attach_utils::HttpQrTask;
using vs_attach_utils::QrData;
using vs_attach_utils::QrTask;
using vs_attach_utils::Result;
using namespace attach_test;

class HttpAttachTaskTest : public ::testing::Test {
 protected:
  test_support::LogCapture log_;
  FakeClock clock_;
  FakeCloudServer cloud_;
  korvane_rest::attach::Settings settings_ = CloudSettings(cloud_);
};

TEST_F(HttpAttachTaskTest, BacksOffWhileTheCloudAsksForPatience) {
  std::vector<HttpTestReply> replies(9, FakeCloudServer::Status(503));
  replies.push_back(FakeCloudServer::Failure(10016));
  replies.push_back(HttpTestReply::HangUp());
  replies.push_back(FakeCloudServer::Failure(500));
  replies.push_back(AccountReply(77, "new-pw"));
  cloud_.OnSequence("POST", "public/roster", replies);

  HttpAttachTask task(settings_, Server(42, "old-pw"), 0);
  task.Start({});
  const Result result = task.Wait();
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.account, (Account{77, "new-pw", "Home", "me@mail.test"}));
  EXPECT_EQ(clock_.Sleeps(), (std::vector<std::int64_t>{2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 256000,
                                                        256000, 1000, 2000}));
  EXPECT_EQ(cloud_.Requests().size(), 13u);
}

TEST_F(HttpAttachTaskTest, TimesOutOnceThePauseWouldPassTheDeadline) {
  cloud_.On("POST", "public/roster", HttpTestReply::HangUp());
  clock_.Advance(5000);  // the limit runs from the task's creation
  HttpAttachTask task(settings_, Server(42, "pw"), 32000);
  task.Start({});
  EXPECT_EQ(task.Wait().code, 3);
  EXPECT_EQ(clock_.Sleeps(), std::vector<std::int64_t>(32, 1000));
  EXPECT_TRUE(Has(log_.Messages("attach"), "DoRun: AttachTask: attach task timeoutMs: 32000"));
}

TEST_F(HttpAttachTaskTest, CancelEndsALongPause) {
  cloud_.On("POST", "public/roster", FakeCloudServer::Status(503));
  clock_.HoldWaitsFrom(256000);
  HttpAttachTask task(settings_, Server(42, "pw"), 0);
  std::atomic<int> finished{0};
  task.Start([&](const Result& r) {
    EXPECT_EQ(r.code, 3);
    ++finished;
  });
  ASSERT_TRUE(clock_.WaitForSleeps(8));
  EXPECT_EQ(clock_.Sleeps().back(), 256000);
  task.Cancel();
  EXPECT_EQ(task.Wait().code, 3);
  EXPECT_EQ(finished, 1);
  EXPECT_TRUE(Has(log_.Messages("attach"), "DoRun: AttachTask: attach task canceled"));
  // Once ended, the result stays.
  EXPECT_EQ(task.Wait().code, 3);
}

TEST_F(HttpAttachTaskTest, ResultCodes) {
  struct Case {
    const char* name;
    HttpTestReply reply;
    int code;
    bool account;
  };
  const std::vector<Case> cases = {
      {"linked, unchanged", AccountReply(42, "pw"), 0, false},
      {"refused", FakeCloudServer::Failure(10004), 1, false},
      {"refused, uin 0", AccountReply(0, ""), 1, false},
      {"failed", FakeCloudServer::Failure(10001), 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cloud_.On("POST", "public/roster", c.reply);
    HttpAttachTask task(settings_, Server(42, "pw"), 0);
    task.Start({});
    const Result r = task.Wait();
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.account.has_value(), c.account);
  }
  EXPECT_TRUE(Has(log_.Messages("attach"), "Attach: AttachTask: result: 0, updated: 0"));
}

TEST_F(HttpAttachTaskTest, StartsOnceAndEndsCleanly) {
  cloud_.On("POST", "public/roster", AccountReply(77, "pw"));
  {
    HttpAttachTask never(settings_, Server(42, "pw"), 0);
    EXPECT_EQ(never.Wait().code, 2);
    EXPECT_FALSE(never.Wait().account);
  }
  {
    HttpAttachTask twice(settings_, Server(42, "pw"), 0);
    std::atomic<int> finished{0};
    twice.Start([&](const Result&) { ++finished; });
    twice.Start([&](const Result&) { finished += 10; });
    EXPECT_EQ(twice.Wait().code, 0);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(cloud_.Requests().size(), 1u);
  }
  {
    HttpAttachTask canceledFirst(settings_, Server(42, "pw"), 0);
    canceledFirst.Cancel();
    canceledFirst.Start({});
    EXPECT_EQ(canceledFirst.Wait().code, 3);
    EXPECT_EQ(cloud_.Requests().size(), 1u);
  }
}

TEST_F(HttpAttachTaskTest, DestroyingARunningTaskJoinsIt) {
  auto gate = std::make_shared<HttpTestGate>();
  cloud_.On("POST", "public/roster", FakeCloudServer::Held(AccountReply(77, "pw"), gate));
  std::atomic<int> finished{0};
  {
    HttpAttachTask task(settings_, Server(42, "pw"), 0);
    task.Start([&](const Result& r) {
      EXPECT_EQ(r.code, 3);
      ++finished;
    });
    ASSERT_TRUE(gate->WaitReached());
  }
  EXPECT_EQ(finished, 1);
  gate->Open();
}

// ---------------------------------------------------------------- QR task

// Records the snapshots handed over and answers from a script.
class Snapshots {
 public:
  explicit Snapshots(std::vector<bool> answers) : answers_(std::move(answers)) {}

  QrTask::Handler Handler() {
    return [this](const QrData& data) {
      std::lock_guard<std::mutex> lock(mutex_);
      EXPECT_EQ(data.format, QrData::kJpeg);
      sizes_.push_back(data.size);
      first_.assign(reinterpret_cast<const char*>(data.data), std::min<std::size_t>(data.size, 4));
      const bool accept = answers_[std::min(sizes_.size(), answers_.size()) - 1];
      changed_.notify_all();
      return accept;
    };
  }
  bool WaitFor(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return sizes_.size() >= count; });
  }
  std::vector<std::size_t> Sizes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sizes_;
  }
  std::string First() {
    std::lock_guard<std::mutex> lock(mutex_);
    return first_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> answers_;
  std::vector<std::size_t> sizes_;
  std::string first_;
};

class HttpQrTaskTest : public ::testing::Test {
 protected:
  QrTask::Params Params() const { return QrTask::Params{camera_.Url("/snapshot.jpg"), kLimit}; }

  static constexpr std::size_t kLimit = 2097152;
  FakeClock clock_;
  HttpTestServer camera_;
};

TEST_F(HttpQrTaskTest, OnlyCompleteSnapshotsWithinTheLimitReachTheHandler) {
  camera_.OnSequence("/snapshot.jpg", {HttpTestReply::Text(200, "", "image/jpeg"),
                                       HttpTestReply::Text(200, std::string(3 * 1024 * 1024, 'x'), "image/jpeg"),
                                       HttpTestReply::Text(404, "none"),
                                       HttpTestReply::Text(200, "JPEG" + std::string(kLimit - 4, 'y'), "image/jpeg")});
  Snapshots snapshots({true});
  HttpQrTask task(Params(), snapshots.Handler());
  task.Wait();
  EXPECT_EQ(snapshots.Sizes(), std::vector<std::size_t>{kLimit});
  EXPECT_EQ(snapshots.First(), "JPEG");
  EXPECT_EQ(clock_.Sleeps(), (std::vector<std::int64_t>{1000, 1000, 1000}));
  EXPECT_EQ(camera_.Requests().size(), 4u);
}

TEST_F(HttpQrTaskTest, PollsUntilTheHandlerAccepts) {
  camera_.On("/snapshot.jpg", HttpTestReply::Text(200, "picture", "image/jpeg"));
  Snapshots snapshots({false, true});
  HttpQrTask task(Params(), snapshots.Handler());
  task.Wait();
  EXPECT_EQ(snapshots.Sizes(), (std::vector<std::size_t>{7, 7}));
  EXPECT_EQ(clock_.Sleeps(), std::vector<std::int64_t>{1000});
  EXPECT_EQ(camera_.Requests().size(), 2u);
}

TEST_F(HttpQrTaskTest, CancelAndDestructionStopPolling) {
  camera_.On("/snapshot.jpg", HttpTestReply::Text(200, "picture", "image/jpeg"));
  Snapshots snapshots({false});
  {
    HttpQrTask task(Params(), snapshots.Handler());
    ASSERT_TRUE(snapshots.WaitFor(3));
    task.Cancel();
    task.Wait();
  }
  {
    HttpQrTask destroyed(Params(), snapshots.Handler());
    ASSERT_TRUE(snapshots.WaitFor(snapshots.Sizes().size() + 2));
  }
}

}  // namespace
