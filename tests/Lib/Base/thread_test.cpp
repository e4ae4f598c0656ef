/*
 * Checks that a CThread runs one function at a time and can be used again afterwards, and that a
 * CSchedulerTimer repeats its callback until the callback declines or the timer is stopped. Tests
 * steer the threads with a gate that holds one open, with atomics that the thread writes, and with
 * SpinUntil, which polls for a state. Much of the behaviour shows only in the log, so LogCapture
 * is set up before the object it observes. Gates, counters and callbacks are passed by pointer to
 * locals of the test, so the thread must be finished before they go out of scope.
 */
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CSchedulerTimer.h"
#include "CThread.h"
#include "log_capture.h"
#include "spin_until.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

using test_support::SpinUntil;

// Severity, channel and the complete text must all match; a record that merely contains the
// message does not count.
bool HasRecord(const test_support::LogCapture& capture, unsigned severity, const std::string& message) {
  for (const auto& record : capture.Records())
    if (record.severity == severity && record.message == message && record.channel == "trovix") return true;
  return false;
}

// The argument arrives as void*, so the cast must name exactly the type whose address the test
// passed. The compiler cannot check this.
std::uint32_t WaitForGate(void* gate) {
  static_cast<std::shared_future<void>*>(gate)->wait();
  return 0;
}

std::uint32_t CountCall(void* counter) {
  ++*static_cast<std::atomic<int>*>(counter);
  return 1;
}

// Stores the kernel's id of the thread, because that is the number which names its entry under
// /proc/self/task.
std::uint32_t RecordKernelThreadId(void* tid) {
  static_cast<std::atomic<long>*>(tid)->store(::syscall(SYS_gettid));
  return 0;
}

TEST(BaseThread, SecondCreateFailsWhileTheFirstThreadIsRecorded) {
  test_support::LogCapture capture;
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  CThread thread;
  ASSERT_TRUE(thread.CreateThread(&WaitForGate, &gate));
  // The first thread is still held at the gate, so the object is certainly in use when the second
  // start is tried.
  EXPECT_FALSE(thread.CreateThread(&WaitForGate, &gate));
  EXPECT_TRUE(HasRecord(capture, ulxlog::kError, "CThread::CreateThread: Error! Trying to use already exists object!"));
  release.set_value();
  thread.WaitThread();

  std::atomic<int> calls{0};
  // The wait has freed the object, so the same CThread accepts a new function.
  ASSERT_TRUE(thread.CreateThread(&CountCall, &calls));
  thread.WaitThread();
  EXPECT_EQ(calls, 1);
}

TEST(BaseThread, NullFunctionIsRefused) {
  test_support::LogCapture capture;
  CThread thread;
  EXPECT_FALSE(thread.CreateThread(nullptr, nullptr));
  EXPECT_TRUE(HasRecord(capture, ulxlog::kError, "CThread::CreateThread: threadFuncPtr error!"));
}

TEST(BaseThread, ThreadThatEndedAloneLeavesNothingToWaitFor) {
  test_support::LogCapture capture;
  CThread thread;
  std::atomic<long> tid{0};
  ASSERT_TRUE(thread.CreateThread(&RecordKernelThreadId, &tid));
  // A kernel thread id is never 0, so any other value means that the function has run.
  ASSERT_TRUE(SpinUntil([&] { return tid != 0; }));
  // The kernel forgets the thread only after it has detached itself.
  const std::string task = "/proc/self/task/" + std::to_string(tid.load());
  ASSERT_TRUE(SpinUntil([&] { return ::access(task.c_str(), F_OK) != 0; }));

  thread.WaitThread();
  EXPECT_TRUE(HasRecord(capture, ulxlog::kTrace, "CThread::WaitThread: thread_id == 0 #1"));
  std::atomic<int> calls{0};
  // A thread that detached itself must leave the object as free as a joined one does.
  EXPECT_TRUE(thread.CreateThread(&CountCall, &calls));
  thread.WaitThread();
  EXPECT_EQ(calls, 1);
}

TEST(BaseThread, DestructorWaitsForARunningThread) {
  test_support::LogCapture capture;
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  auto thread = std::make_unique<CThread>();
  ASSERT_TRUE(thread->CreateThread(&WaitForGate, &gate));

  std::atomic<bool> destroyed{false};
  // The destructor blocks until the gate opens, so it runs on a second thread while this one
  // watches the log.
  std::thread owner([&] {
    thread.reset();
    destroyed = true;
  });
  ASSERT_TRUE(SpinUntil(
      [&] { return HasRecord(capture, ulxlog::kDebug, "CThread: Warning! Thread not finished! Waiting..."); }));
  // The gate is still closed, so a destructor that really waits cannot have returned yet.
  EXPECT_FALSE(destroyed);
  release.set_value();
  owner.join();
  EXPECT_TRUE(destroyed);
}

// Every start races the thread's self-detach against the owner's join; each
// round must end with exactly one of them and the object free again.
TEST(BaseThread, StartAndWaitRepeatedlyNeverJoinsADetachedThread) {
  CThread thread;
  std::atomic<int> calls{0};
  for (int round = 1; round <= 2000; ++round) {
    ASSERT_TRUE(thread.CreateThread(&CountCall, &calls)) << "round " << round;
    // Even rounds give up the processor, which gives the new thread a better chance to end first;
    // odd rounds go straight to the wait. Both orders of the race get exercised this way.
    if (round % 2 == 0) std::this_thread::yield();
    thread.WaitThread();
    // One call is added per round, so a lost or doubled call shows in the round where it happens.
    ASSERT_EQ(calls, round);
  }
}

// Records when each call began and returned; declines after `calls` calls.
class RecordingCallback : public CCallbackSchedulerTimer {
 public:
  RecordingCallback(int calls, milliseconds work) : calls_(calls), work_(work) {}

  // The return value tells the timer whether to go on. With calls_ = 4 the first three calls
  // return 1, and the fourth sets done_ and returns 0.
  std::uint32_t OnSchedulerTimer(std::int32_t timerId) override {
    ids_.push_back(timerId);
    begins_.push_back(Clock::now());
    if (work_.count() > 0) std::this_thread::sleep_for(work_);  // a slow callback
    const bool more = static_cast<int>(begins_.size()) < calls_;
    ends_.push_back(Clock::now());
    // This comes after the last push_back, so a test that WaitDone has released sees complete
    // lists. A promise takes a value once, so a call after the declining one would throw here.
    if (!more) done_.set_value();
    return more ? 1 : 0;
  }

  // Works once per object, since a promise gives out its future a single time. The time limit
  // turns a timer that hangs into a failed assertion.
  bool WaitDone() { return done_.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready; }

  // These lists have no lock: the timer's thread fills them, and the tests read them only after
  // the timer was stopped or destroyed.
  std::vector<std::int32_t> ids_;
  std::vector<Clock::time_point> begins_;
  std::vector<Clock::time_point> ends_;

 private:
  int calls_;
  milliseconds work_;
  std::promise<void> done_;
};

TEST(BaseSchedulerTimer, PeriodCountsFromTheReturnOfTheCallback) {
  test_support::LogCapture capture;
  const milliseconds period(40);
  const milliseconds work(60);
  RecordingCallback callback(4, work);
  CSchedulerTimer timer;
  const auto started = Clock::now();
  ASSERT_TRUE(timer.Start(&callback, static_cast<std::int32_t>(period.count()), 7));
  ASSERT_TRUE(callback.WaitDone());
  timer.Stop();

  ASSERT_EQ(callback.begins_.size(), 4u);
  EXPECT_EQ(callback.ids_, std::vector<std::int32_t>(4, 7));
  // The timer counts whole milliseconds of the monotonic clock, so a deadline
  // may fall up to one millisecond short of the exact period.
  const milliseconds slack(1);
  // The first call also comes a full period after Start, not at once.
  EXPECT_GE(callback.begins_[0] - started, period - slack);
  // With 60 ms of work and a period of 40 ms, two calls begin at least 60 + 40 - 1 = 99 ms apart.
  // Counting from the beginning of a call would leave only about 60 ms.
  for (std::size_t i = 1; i < callback.begins_.size(); ++i) {
    EXPECT_GE(callback.begins_[i] - callback.ends_[i - 1], period - slack) << "call " << i;
    // No catching up: a slow callback delays the next call.
    EXPECT_GE(callback.begins_[i] - callback.begins_[i - 1], period + work - slack) << "call " << i;
  }

  std::vector<std::string> ending;
  for (const auto& message : capture.Messages())
    if (message.rfind("CSchedulerTimer::SchedulerThread:", 0) == 0) ending.push_back(message);
  // The scheduler thread logs the callback's refusal first and its own end second, and the later
  // Stop adds no further message of that thread.
  EXPECT_EQ(ending, (std::vector<std::string>{"CSchedulerTimer::SchedulerThread: CallbackSchedulerTimer = FALSE!",
                                              "CSchedulerTimer::SchedulerThread: stoped!"}));
}

TEST(BaseSchedulerTimer, StopEndsAWaitAtOnceWithoutAnotherCall) {
  test_support::LogCapture capture;
  RecordingCallback callback(1, milliseconds(0));
  CSchedulerTimer timer;
  // The period is one hour, so no call can fall due during the test and Stop has to interrupt the
  // wait.
  ASSERT_TRUE(timer.Start(&callback, 3600 * 1000, 1));
  const auto stopping = Clock::now();
  timer.Stop();
  EXPECT_LT(Clock::now() - stopping, std::chrono::seconds(10));
  EXPECT_TRUE(callback.begins_.empty());
  EXPECT_TRUE(HasRecord(capture, ulxlog::kTrace, "CSchedulerTimer::SchedulerThread: stoped!"));
}

TEST(BaseSchedulerTimer, StopOfATimerThatNeverRanSaysSo) {
  test_support::LogCapture capture;
  CSchedulerTimer timer;
  timer.Stop();
  EXPECT_TRUE(HasRecord(capture, ulxlog::kDebug, "CSchedulerTimer::Stop: Already stopped"));
}

TEST(BaseSchedulerTimer, PeriodOfZeroCallsAgainAtOnceAndTheTimerCanRestart) {
  CSchedulerTimer timer;
  RecordingCallback first(50, milliseconds(0));
  ASSERT_TRUE(timer.Start(&first, 0, 1));
  ASSERT_TRUE(first.WaitDone());
  // The callbacks are declared after the timer and so are destroyed before it, which makes this
  // Stop necessary for the timer to let go of them in time.
  timer.Stop();
  EXPECT_EQ(first.begins_.size(), 50u);

  RecordingCallback second(3, milliseconds(0));
  // A negative period is accepted too, and the restarted timer reports the new id to the new
  // callback.
  ASSERT_TRUE(timer.Start(&second, -5, 2));
  ASSERT_TRUE(second.WaitDone());
  timer.Stop();
  EXPECT_EQ(second.ids_, std::vector<std::int32_t>(3, 2));
}

TEST(BaseSchedulerTimer, DestroyingARunningTimerStopsIt) {
  test_support::LogCapture capture;
  RecordingCallback callback(1, milliseconds(0));
  {
    // The inner block destroys the timer while the callback and the log capture still exist, so
    // both can be examined afterwards.
    CSchedulerTimer timer;
    ASSERT_TRUE(timer.Start(&callback, 3600 * 1000, 1));
  }
  EXPECT_TRUE(callback.begins_.empty());
  EXPECT_TRUE(HasRecord(capture, ulxlog::kTrace, "CSchedulerTimer::SchedulerThread: stoped!"));
}

}  // namespace
