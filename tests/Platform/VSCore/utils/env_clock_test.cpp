/*
 * Checks the process-level helpers: environment variables, clocks, the exception that carries
 * errno, and the mutex with its condition variable. The cases lean on state of the process or
 * thread, so each sets up what it reads, such as the variable or errno, right before use.
 * Expectations on the running clocks are lower bounds, which a slow machine cannot break.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/vscore/utils/clock.h"
#include "platform/vscore/utils/env.h"
#include "platform/vscore/utils/error.h"
#include "platform/vscore/utils/mutex.h"

namespace {

TEST(Env, UnsetIsNotEmpty) {
  const std::string name = "TROVIX_VSCORE_TEST_VAR";
  utils::UnsetEnv(name);
  // The old text shows that a failed lookup clears the output instead of leaving the caller's
  // previous value.
  std::string value = "stale";
  EXPECT_FALSE(utils::GetEnv(name, &value));
  EXPECT_EQ(value, "");
  ASSERT_TRUE(utils::SetEnv(name, ""));
  EXPECT_TRUE(utils::GetEnv(name, &value));
  EXPECT_EQ(value, "");
  // Empty counts as not set for the initialiser; a value the user set stays.
  EXPECT_TRUE(utils::InitEnvIfNotSetOrEmpty(name, "\"v1\"\n"));
  EXPECT_TRUE(utils::GetEnv(name, &value));
  EXPECT_EQ(value, "\"v1\"\n");
  EXPECT_FALSE(utils::InitEnvIfNotSetOrEmpty(name, "v2"));
  EXPECT_TRUE(utils::GetEnv(name, &value));
  EXPECT_EQ(value, "\"v1\"\n");
  utils::UnsetEnv(name);
  EXPECT_TRUE(utils::InitEnvIfNotSetOrEmpty(name, "v3"));
  utils::UnsetEnv(name);
  EXPECT_FALSE(utils::GetEnv("", &value));
}

TEST(Clock, MonotonicAndLocalTime) {
  const auto a = utils::GetMonotonicTimeInMs();
  utils::Sleep(5);
  const auto b = utils::GetMonotonicTimeInMs();
  EXPECT_GE(b - a, 5);
  EXPECT_GT(utils::GetLocalTimeInMs(), 1600000000000LL);
  std::tm tm{};
  ASSERT_TRUE(utils::LocalTime(0, &tm));
  // Time 0 is 1 January 1970 in UTC, still 1969 in zones west of it; tm_year counts from 1900.
  EXPECT_TRUE(tm.tm_year == 70 || tm.tm_year == 69);
  EXPECT_FALSE(utils::LocalTime(0, nullptr));
  EXPECT_EQ(utils::GetProcessId(), static_cast<int>(::getpid()));
}

TEST(Error, CarriesErrnoAndItsText) {
  errno = ENOENT;
  const utils::Error e("open failed");
  EXPECT_EQ(e.GetErrorCode(), ENOENT);
  EXPECT_STREQ(e.what(), "open failed");
  EXPECT_EQ(e.GetErrorText(), "No such file or directory");
  EXPECT_EQ(utils::Error("x", EACCES).GetErrorCode(), EACCES);
  const std::runtime_error& base = e;
  EXPECT_STREQ(base.what(), "open failed");
}

TEST(ConditionVariable, WaitForTimesOutOrWakes) {
  utils::Mutex mutex;
  utils::ConditionVariable cv;
  mutex.Lock();
  EXPECT_FALSE(cv.WaitFor(mutex, 0));
  EXPECT_FALSE(cv.WaitFor(mutex, -5));
  mutex.Unlock();

  bool ready = false;
  std::thread notifier([&] {
    utils::ScopedLock<utils::Mutex> lock(mutex);
    ready = true;
    cv.NotifyAll();
  });
  {
    // The notifier may run before this lock is taken. Testing ready under the mutex covers that
    // order, as well as a wakeup without a notification.
    utils::ScopedLock<utils::Mutex> lock(mutex);
    while (!ready) cv.WaitFor(mutex, 60000);
  }
  notifier.join();
  EXPECT_TRUE(ready);

  utils::ThreadMutex plain;
  { std::lock_guard<utils::ThreadMutex> guard(plain); }
  EXPECT_TRUE(plain.TryLock());
  plain.Unlock();
}

}  // namespace
