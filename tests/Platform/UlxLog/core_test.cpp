/*
 * Drives the logging core from the logger's side: a Logger pushes records under its channel, the
 * core applies each sink's filter rules and each appender's mask, and matching appenders receive
 * the record on the logging thread or, when marked async, from a bounded queue served by a worker.
 * The tests register appenders that store what reaches them and compare that with what was pushed.
 * LogCore is one object shared by the whole process, so the fixture clears it around each test.
 * Async tests stop the processing before reading final results, because stopping delivers what is
 * still queued.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <signal.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

#include "log_capture.h"
#include "platform/ulxlog/core.h"
#include "platform/vscore/utils/file.h"

namespace {

using test_support::LogCapture;
using test_support::MakeRecord;
using ulxlog::FilterRule;
using ulxlog::FilterRuleSet;
using ulxlog::LogCore;
using ulxlog::Logger;
using ulxlog::LogRecord;
using ulxlog::LogSink;

// Every test starts and ends with an empty core.
class LogCoreTest : public ::testing::Test {
 protected:
  // The core outlives single tests, so a sink left registered earlier would also receive this
  // test's records and change what HasSink answers.
  void SetUp() override { LogCore::Get().RemoveAllSinks(); }
  void TearDown() override {
    // Stopping comes before removal so that records still queued find their sinks in place. It
    // also runs for tests that never started the worker or have already stopped it.
    LogCore::Get().StopAsyncLogProc();
    LogCore::Get().RemoveAllSinks();
  }
};

// An appender that hands each record to a function, on whatever thread the
// core delivers it.
class FunctionAppender : public ulxlog::AppenderBase {
 public:
  // The function usually captures locals of the test by reference, so no record may be delivered
  // once those locals are gone.
  explicit FunctionAppender(std::function<void(const LogRecord&)> append)
      : AppenderBase(true), append_(std::move(append)) {}

 protected:
  // Nothing is caught here: an exception from the function goes on to the caller, which the
  // failing appender test relies on.
  void Append(const LogRecord& record) override { append_(record); }

 private:
  std::function<void(const LogRecord&)> append_;
};

// The sink shares ownership of the appender, so a test that keeps its own pointer can still change
// the mask or the async flag after registration.
std::shared_ptr<LogSink> SinkWith(std::shared_ptr<ulxlog::AppenderBase> appender) {
  auto sink = std::make_shared<LogSink>();
  sink->AddAppender(std::move(appender));
  return sink;
}

TEST(FilterRules, ChannelRuleOverridesAllChannelRuleAndFirstRulePerChannelStays) {
  // A rule without a channel name covers the channels that have no rule of their own.
  FilterRuleSet rules{FilterRule(60), FilterRule("rtsp", 0), FilterRule("netkern", 62)};
  // A second rule for a channel the set holds changes nothing.
  EXPECT_FALSE(rules.insert(FilterRule("rtsp", 63)).second);
  // Uniqueness goes by channel alone: a different mask does not make a second all-channel rule a
  // new element, so 60 stays in force and 63 is dropped.
  EXPECT_FALSE(rules.insert(FilterRule(63)).second);

  // A mask of 0 is an answer in itself: "rtsp" yields 0 and does not fall back to 60. "vslite" and
  // the empty name have no rule and take 60.
  const std::map<std::string, unsigned> expected{{"rtsp", 0}, {"netkern", 62}, {"vslite", 60}, {"", 60}};
  for (const auto& [channel, mask] : expected) {
    EXPECT_EQ(ulxlog::MaskForChannel(rules, channel), mask) << channel;
  }
  // Without an all-channel rule, a channel that no rule names gets nothing.
  EXPECT_EQ(ulxlog::MaskForChannel(FilterRuleSet{FilterRule("a", 4)}, "b"), 0u);
  EXPECT_EQ(FilterRule(0xffff).Mask(), ulxlog::kAllSeverities);
}

TEST_F(LogCoreTest, RulesDecideWhatEachChannelDeliversAndHasSinkAgrees) {
  LogCapture capture(FilterRuleSet{FilterRule(ulxlog::kInfo | ulxlog::kError), FilterRule("rtsp", 0),
                                   FilterRule("chatty", ulxlog::kAllSeverities)});
  Logger rtsp("rtsp", true), chatty("chatty", true), other("other", true);

  // The channel's own rule replaces the general one and is not merged with it, so even kError is
  // refused on "rtsp".
  EXPECT_FALSE(rtsp.HasSink(ulxlog::kError));
  EXPECT_TRUE(chatty.HasSink(ulxlog::kTrace));
  EXPECT_TRUE(other.HasSink(ulxlog::kInfo));
  EXPECT_FALSE(other.HasSink(ulxlog::kDebug));
  // The mask is a set of severities, not a threshold: allowing kInfo and kError does not let kWarn
  // through.
  EXPECT_FALSE(other.HasSink(ulxlog::kWarn));

  // Dispatch applies the same rules to records pushed without asking first.
  rtsp.PushRecord(MakeRecord(ulxlog::kError, "silenced"));
  other.PushRecord(MakeRecord(ulxlog::kDebug, "not taken"));
  other.PushRecord(MakeRecord(ulxlog::kError, "taken"));
  chatty.PushRecord(MakeRecord(ulxlog::kTrace, "trace"));
  const auto records = capture.Records();
  // Four records were pushed. The "rtsp" error falls to its zero mask and the "other" debug record
  // to the general rule, which leaves two, in the order they were pushed.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].channel, "other");
  EXPECT_EQ(records[0].message, "taken");
  EXPECT_EQ(records[1].channel, "chatty");
  EXPECT_EQ(records[1].severity, ulxlog::kTrace);
}

TEST_F(LogCoreTest, HasSinkFollowsEveryChangeOfSinksAndAppenders) {
  Logger logger("cache", true);
  Logger disabled("cache", false);
  // The logger exists before any sink does, so the later checks show that it follows changes made
  // after its construction.
  EXPECT_FALSE(logger.HasSink(ulxlog::kInfo));

  // A sink counts once it holds an appender, whenever that is added.
  auto sink = std::make_shared<LogSink>();
  LogCore::Get().AddSink({FilterRule(ulxlog::kAllSeverities)}, sink);
  EXPECT_FALSE(logger.HasSink(ulxlog::kInfo));
  auto appender = std::make_shared<FunctionAppender>([](const LogRecord&) {});
  sink->AddAppender(appender);
  EXPECT_TRUE(logger.HasSink(ulxlog::kInfo));
  // The false given at construction wins over the sinks: same channel name, same sink, yet no
  // delivery.
  EXPECT_FALSE(disabled.HasSink(ulxlog::kInfo));

  // The appender's own mask narrows what the channel takes.
  appender->SetSeverity(ulxlog::kError);
  // The appender already sits in a registered sink. Changing its mask must reach existing loggers
  // without adding the sink again.
  EXPECT_FALSE(logger.HasSink(ulxlog::kInfo));
  EXPECT_TRUE(logger.HasSink(ulxlog::kError));

  // A logger made after the change sees it at once.
  Logger late("late", true);
  EXPECT_TRUE(late.HasSink(ulxlog::kError));

  LogCore::Get().RemoveAllSinks();
  EXPECT_FALSE(logger.HasSink(ulxlog::kError));
  EXPECT_FALSE(late.HasSink(ulxlog::kError));
  // The core itself must report the empty mask too, not just the loggers that ask it.
  EXPECT_EQ(LogCore::Get().ChannelMask("cache"), 0u);
}

TEST_F(LogCoreTest, AppenderMasksFilterWithinOneSink) {
  std::vector<std::string> errors_only, everything;
  auto narrow = std::make_shared<FunctionAppender>([&](const LogRecord& r) { errors_only.emplace_back(r.Message()); });
  narrow->SetSeverity(ulxlog::kError | ulxlog::kFatal);
  auto wide = std::make_shared<FunctionAppender>([&](const LogRecord& r) { everything.emplace_back(r.Message()); });
  // Both appenders share one sink and one rule, so a difference in what they receive can come only
  // from their own masks: "i" reaches the wide one alone, "e" reaches both.
  auto sink = SinkWith(narrow);
  sink->AddAppender(wide);
  EXPECT_EQ(sink->Count(), 2u);
  LogCore::Get().AddSink({FilterRule(ulxlog::kAllSeverities)}, sink);

  Logger logger("mask", true);
  logger.PushRecord(MakeRecord(ulxlog::kInfo, "i"));
  logger.PushRecord(MakeRecord(ulxlog::kError, "e"));
  EXPECT_EQ(errors_only, std::vector<std::string>{"e"});
  EXPECT_EQ(everything, (std::vector<std::string>{"i", "e"}));
}

TEST_F(LogCoreTest, FailingAppenderNeitherFailsTheStatementNorStopsTheOthers) {
  auto failing = std::make_shared<FunctionAppender>([](const LogRecord&) { throw std::runtime_error("disk"); });
  // The throwing sink is registered ahead of the capture, so a dispatch that gave up at the first
  // exception could lose the record for the capture.
  LogCore::Get().AddSink({FilterRule(ulxlog::kAllSeverities)}, SinkWith(failing));
  LogCapture capture;
  Logger logger("fail", true);
  EXPECT_NO_THROW(logger.PushRecord(MakeRecord(ulxlog::kInfo, "still here")));
  EXPECT_EQ(capture.Messages(), std::vector<std::string>{"still here"});
}

TEST_F(LogCoreTest, AsyncProcessingDeliversEveryRecordInOrderFromSeveralThreads) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 400;
  LogCapture capture;
  // Only async appenders go through the queue. Without this flag the capture would be served on
  // the producer threads and the worker would not be tested.
  capture.SetAsync(true);
  // A queue far smaller than the load: producers wait, nothing is dropped.
  LogCore::Get().StartAsyncLogProc(3);
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([t] {
      // Each producer logs under its own channel, because order is defined only within one thread;
      // records of different threads may interleave freely.
      Logger logger("async" + std::to_string(t), true);
      for (int i = 0; i < kPerThread; ++i) logger.PushRecord(MakeRecord(ulxlog::kInfo, std::to_string(i)));
    });
  }
  for (auto& producer : producers) producer.join();
  // All producers are joined first, so nothing is pushed during the stop, and once it returns the
  // capture holds the full 4 * 400 = 1600 records.
  LogCore::Get().StopAsyncLogProc();

  const auto records = capture.Records();
  ASSERT_EQ(records.size(), static_cast<std::size_t>(kThreads * kPerThread));
  std::map<std::string, int> next;
  for (const auto& record : records) {
    // A channel's counter starts at 0 on first use, so the third record of "async2" must read "2".
    // A lost, repeated or swapped record breaks the sequence.
    EXPECT_EQ(record.message, std::to_string(next[record.channel]++)) << record.channel;
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next["async" + std::to_string(t)], kPerThread);
}

TEST_F(LogCoreTest, AsyncAppenderRunsOnTheWorkerAndStopDrainsTheQueue) {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  std::vector<std::thread::id> threads;
  auto gated = std::make_shared<FunctionAppender>([&](const LogRecord&) {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate covers spurious wakeups and the case where the gate opens before the worker
    // gets here.
    changed.wait(lock, [&] { return open; });
    threads.push_back(std::this_thread::get_id());
  });
  gated->SetAsync(true);
  LogCore::Get().AddSink({FilterRule(ulxlog::kAllSeverities)}, SinkWith(gated));
  // The capacity of 16 must exceed the five records pushed below. With a smaller queue the pushes
  // could wait for a worker that is itself held at the gate, and the test would hang.
  LogCore::Get().StartAsyncLogProc(16);

  // The appender is shut, yet the statements return: they only queue.
  Logger logger("gate", true);
  for (int i = 0; i < 5; ++i) logger.PushRecord(MakeRecord(ulxlog::kInfo, "queued"));
  {
    // The flag is set under the mutex the worker waits with, so the worker cannot miss the change
    // between its check and its sleep.
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(threads.empty());
    open = true;
  }
  changed.notify_all();
  LogCore::Get().StopAsyncLogProc();
  // The vector is read without the mutex here: the stop has drained the queue, so the worker adds
  // nothing more.
  ASSERT_EQ(threads.size(), 5u);
  for (const auto& id : threads) EXPECT_NE(id, std::this_thread::get_id());

  // Stopped: the same appender is served on the logging thread again.
  logger.PushRecord(MakeRecord(ulxlog::kInfo, "direct"));
  // The gate is still open, so the direct call passes it instead of blocking the test's own
  // thread.
  ASSERT_EQ(threads.size(), 6u);
  EXPECT_EQ(threads.back(), std::this_thread::get_id());
}

TEST_F(LogCoreTest, AsyncAppenderThatLogsNeverWaitsForItsOwnQueue) {
  constexpr int kRecords = 50;
  // The two sinks take different channels. If the relaying sink also took "relay", each relayed
  // record would produce another one without end.
  LogCapture relayed(FilterRuleSet{FilterRule("relay", ulxlog::kAllSeverities)});
  relayed.SetAsync(true);
  Logger relay("relay", true);
  auto relaying = std::make_shared<FunctionAppender>(
      [&](const LogRecord& r) { relay.PushRecord(MakeRecord(ulxlog::kInfo, std::string(r.Message()))); });
  relaying->SetAsync(true);
  LogCore::Get().AddSink({FilterRule("source", ulxlog::kAllSeverities)}, SinkWith(relaying));
  // With room for one record the queue is soon full while the worker relays. A worker that waited
  // for space there would wait forever, as nobody else empties the queue.
  LogCore::Get().StartAsyncLogProc(1);

  Logger source("source", true);
  for (int i = 0; i < kRecords; ++i) source.PushRecord(MakeRecord(ulxlog::kInfo, std::to_string(i)));
  // Waiting before the stop keeps the check independent of how a stop treats records the worker
  // itself adds while draining.
  ASSERT_TRUE(relayed.WaitForRecords(kRecords));
  LogCore::Get().StopAsyncLogProc();
  const auto messages = relayed.Messages();
  ASSERT_EQ(messages.size(), static_cast<std::size_t>(kRecords));
  for (int i = 0; i < kRecords; ++i) EXPECT_EQ(messages[i], std::to_string(i));
}

// An appender that holds output back and reports every flush.
class HoldingAppender : public ulxlog::AppenderBase {
 public:
  HoldingAppender() : AppenderBase(true) {}
  // Returns false after ten seconds, so a flush that never happens fails the test instead of
  // hanging it.
  bool WaitForFlushed(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return flushed_.size() >= count; });
  }
  std::vector<std::string> Flushed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return flushed_;
  }

 protected:
  void Append(const LogRecord& record) override {
    const bool was_empty = held_.empty();
    held_.emplace_back(record.Message());
    // Only the record that ends an empty state asks for a flush; later ones go out with it. When
    // no flush can be scheduled, the text is written at once.
    if (was_empty && !ScheduleFlush()) FlushPending();
  }
  void FlushPending() override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& text : held_) flushed_.push_back(std::move(text));
    held_.clear();
    changed_.notify_all();
  }

 private:
  std::vector<std::string> held_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> flushed_;
};

TEST_F(LogCoreTest, HeldBackOutputIsFlushedWithinTheIntervalAndWhenSinksGo) {
  test_support::ScopedFlushInterval interval(std::chrono::milliseconds(1));
  auto holding = std::make_shared<HoldingAppender>();
  LogCore::Get().AddSink({FilterRule(ulxlog::kAllSeverities)}, SinkWith(holding));
  Logger logger("hold", true);
  logger.PushRecord(MakeRecord(ulxlog::kInfo, "first"));
  ASSERT_TRUE(holding->WaitForFlushed(1));
  EXPECT_EQ(holding->Flushed(), std::vector<std::string>{"first"});

  // Long interval: removing the sinks writes out what is still held.
  interval.Set(std::chrono::hours(1));
  // The timer cannot fire within the test now, so "second" can arrive only through the removal,
  // and it must be there when RemoveAllSinks returns because nothing waits for it.
  logger.PushRecord(MakeRecord(ulxlog::kInfo, "second"));
  LogCore::Get().RemoveAllSinks();
  EXPECT_EQ(holding->Flushed(), (std::vector<std::string>{"first", "second"}));
}

// The signals a thread of this process blocks, from /proc.
unsigned long long BlockedSignals(const std::string& tid) {
  std::ifstream status("/proc/self/task/" + tid + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The value is a hexadecimal mask in which bit n - 1 stands for signal n. The label is seven
    // characters long, and stoull skips the blank after it.
    if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
  }
  // A thread that has ended or has no such line counts as blocking nothing, which fails the check
  // for a library thread.
  return 0;
}

TEST_F(LogCoreTest, TheLibrarysThreadsTakeNoSignal) {
  // The flusher and the worker start on a thread that blocks nothing.
  sigset_t none;
  sigset_t previous;
  sigemptyset(&none);
  // A new thread inherits the mask of its creator. Clearing it first proves that the library
  // blocks the signals itself.
  ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, &none, &previous), 0);
  test_support::ScopedFlushInterval interval(std::chrono::milliseconds(1));
  auto holding = std::make_shared<HoldingAppender>();
  LogCore::Get().AddSink({FilterRule(ulxlog::kAllSeverities)}, SinkWith(holding));
  LogCore::Get().StartAsyncLogProc(4);
  Logger("hold", true).PushRecord(MakeRecord(ulxlog::kInfo, "held"));
  ASSERT_TRUE(holding->WaitForFlushed(1));

  std::vector<std::string> tasks;
  ASSERT_TRUE(utils::GetDirectoryContents("/proc/self/task", &tasks));
  // The entries under /proc/self/task are kernel thread ids, so the thread's own id must come from
  // gettid and not from pthread_self.
  const std::string self = std::to_string(::syscall(SYS_gettid));
  // SIGHUP is 1, SIGINT 2 and SIGTERM 15, so bits 0, 1 and 14 are set: 0x4003.
  const unsigned long long stop = (1ull << (SIGTERM - 1)) | (1ull << (SIGHUP - 1)) | (1ull << (SIGINT - 1));
  EXPECT_EQ(BlockedSignals(self) & stop, 0u);
  EXPECT_GE(tasks.size(), 3u);  // this thread, the worker and the flusher
  for (const std::string& tid : tasks) {
    if (tid != self) {
      EXPECT_EQ(BlockedSignals(tid) & stop, stop) << "thread " << tid;
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

TEST(LogRecordTest, StorageIsTheMessageWithATerminatingZeroAtAnyLength) {
  LogRecord record(ulxlog::kWarn);
  EXPECT_EQ(record.StorageSize(), 1u);
  EXPECT_EQ(record.Storage()[0], '\0');
  record.WriteData("ab", 2);
  record.WriteData("ignored", 0);
  // A length of zero or less writes nothing, whatever the pointer holds.
  record.WriteData("ignored", -3);
  EXPECT_EQ(record.Message(), "ab");

  // Past what the record holds inline and past several growth steps.
  std::string expected = "ab";
  // The pieces add 20 + 270 + 800 = 1090 characters to the first two, so the storage must end at
  // 1093 bytes with the zero.
  for (int i = 0; i < 300; ++i) {
    const std::string piece = std::to_string(i) + ",";
    record.WriteData(piece.data(), static_cast<int>(piece.size()));
    expected += piece;
  }
  EXPECT_EQ(record.Message(), expected);
  EXPECT_EQ(record.StorageSize(), expected.size() + 1);
  EXPECT_EQ(record.Storage()[expected.size()], '\0');
  EXPECT_EQ(record.GetSeverity(), ulxlog::kWarn);
}

TEST_F(LogCoreTest, HeaderCarriesTimeSeverityChannelAndThreadWithoutTheMessage) {
  LogCapture capture;
  std::string header;
  auto appender = std::make_shared<FunctionAppender>(
      [&](const LogRecord& r) { header = std::string(ulxlog::AppenderBase::Header(r).View()); });
  LogCore::Get().AddSink({FilterRule(ulxlog::kAllSeverities)}, SinkWith(appender));
  Logger logger("header_channel", true);
  logger.PushRecord(MakeRecord(ulxlog::kInfo, "body"));
  const std::string tid = std::to_string(::syscall(SYS_gettid));
  // MatchesRegex must match the whole string, so a header that also held "body" would fail. INFO
  // is padded to five characters, hence two blanks after it and one after ERROR. The thread id is
  // this thread's, as the appender is not async.
  EXPECT_THAT(header, ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} "
                                              "INFO  \\[header_channel\\] \\(" +
                                              tid + "\\) "));
  logger.PushRecord(MakeRecord(ulxlog::kError, "body"));
  EXPECT_THAT(header, ::testing::HasSubstr(" ERROR [header_channel] "));
}

}  // namespace
