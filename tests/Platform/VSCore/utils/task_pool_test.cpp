#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "log_capture.h"
#include "platform/vscore/utils/mutex.h"
#include "platform/vscore/utils/task_pool.h"

namespace {

TEST(TaskPool, RunsTheTaskAndWaitJoinsIt) {
  std::atomic<int> runs{0};
  auto result = utils::InvokeAsyncTask([&] { ++runs; });
  result->Wait();
  EXPECT_TRUE(result->IsReady());
  EXPECT_EQ(runs.load(), 1);
  EXPECT_FALSE(result->GetException());
}

// Tasks that wait for tasks started after them never wait behind them.
TEST(TaskPool, TasksMayWaitForEachOther) {
  const int count = 16;
  utils::Mutex mutex;
  utils::ConditionVariable changed;
  int arrived = 0;
  std::vector<std::shared_ptr<utils::AsyncTaskResult>> results;
  for (int i = 0; i < count; ++i) {
    results.push_back(utils::InvokeAsyncTask([&] {
      utils::ScopedLock<utils::Mutex> lock(mutex);
      ++arrived;
      changed.NotifyAll();
      while (arrived < count) changed.Wait(mutex);
    }));
  }
  for (auto& r : results) r->Wait();
  EXPECT_EQ(arrived, count);
}

TEST(TaskPool, WaitForTimesOutWhileTheTaskRuns) {
  utils::Mutex mutex;
  utils::ConditionVariable released;
  bool release = false;
  auto result = utils::InvokeAsyncTask([&] {
    utils::ScopedLock<utils::Mutex> lock(mutex);
    while (!release) released.Wait(mutex);
  });
  EXPECT_FALSE(result->WaitFor(0));
  EXPECT_FALSE(result->IsReady());
  {
    utils::ScopedLock<utils::Mutex> lock(mutex);
    release = true;
    released.NotifyAll();
  }
  EXPECT_TRUE(result->WaitFor(60000));
}

TEST(TaskPool, ExceptionIsKeptInTheResultAndLogged) {
  test_support::LogCapture capture;
  auto result = utils::InvokeAsyncTask([] { throw std::runtime_error("boom"); });
  result->Wait();
  ASSERT_TRUE(result->GetException());
  EXPECT_THROW(std::rethrow_exception(result->GetException()), std::runtime_error);
  const auto records = capture.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].severity, ulxlog::kError);
  EXPECT_EQ(records[0].channel, "utils");
  EXPECT_EQ(records[0].message, "<TaskPool> task failed: boom");
  // The pool goes on working.
  bool ran = false;
  utils::InvokeAsyncTask([&] { ran = true; })->Wait();
  EXPECT_TRUE(ran);
}

TEST(TaskPool, TaskReleasesWhatItHoldsBeforeReporting) {
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  auto result = utils::InvokeAsyncTask([held] { (void)held; });
  held.reset();
  result->Wait();
  EXPECT_TRUE(watch.expired());
}

TEST(Thread, RunsAndJoins) {
  utils::Mutex mutex;
  utils::ConditionVariable released;
  bool release = false;
  std::atomic<bool> done{false};
  utils::Thread thread([&] {
    utils::ScopedLock<utils::Mutex> lock(mutex);
    while (!release) released.Wait(mutex);
    done = true;
  });
  EXPECT_TRUE(thread.IsRunning());
  {
    utils::ScopedLock<utils::Mutex> lock(mutex);
    release = true;
    released.NotifyAll();
  }
  thread.Join();
  EXPECT_TRUE(done.load());
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_FALSE(thread.IsJoinable());
}

}  // namespace
