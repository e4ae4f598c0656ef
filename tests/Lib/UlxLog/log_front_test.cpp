/*
 * Exercises the path of a logging statement from its macro to the finished record. The stream
 * buffer is tested alone against a fake storage that shows where writes are split. The ULX_
 * statements are then tested with real sinks: exact text, no work for a severity that is not
 * taken, and the number of allocations. The last tests cover the cases in which a statement must
 * not ask for its logger at all.
 */
#include <gtest/gtest.h>

#include "allocation_tracker.h"
#include "log_capture.h"
#include "ulxlog/log.h"

// Defines the getter ulx_log_logger__front_test(). The statements find it through their channel
// argument, and the hand-written getter for "counted" follows the same naming.
ULXLOG_DEFINE_CHANNEL(front_test, "front_test")

namespace {

// Other tests may raise this too, so a test in the same process compares it with an earlier value.
int g_counted_getter_calls = 0;

// A channel getter that reports whether a statement reached it.
ulxlog::Logger& ulx_log_logger__counted() {
  ++g_counted_getter_calls;
  static ulxlog::Logger logger("counted", true);
  return logger;
}

// Records every piece handed to the storage, as the record would receive it.
struct FakeStorage {
  std::vector<std::string> writes;
  void WriteData(const char* data, int length) { writes.emplace_back(data, static_cast<std::size_t>(length)); }
};
using FakeBuffer = ulxlog::details::basic_ostringstreambuf<char, FakeStorage>;

TEST(StreamBuffer, SingleCharactersCollectSixteenAtATime) {
  // The first 16 characters, a to p, wait in the buffer. The 17th finds it full, so the 16 are
  // written and then 'q' on its own; r, s and t wait for the flush.
  const std::vector<std::string> expected = {"abcdefghijklmnop", "q", "rst"};
  {
    FakeStorage storage;
    FakeBuffer buffer(&storage);
    for (int i = 0; i < 20; ++i) {
      buffer.sputc(static_cast<char>('a' + i));
      if (i == 15) {
        EXPECT_TRUE(storage.writes.empty());
      }
      if (i == 16) {
        EXPECT_EQ(storage.writes.size(), 2u);
      }
    }
    buffer.pubsync();
    EXPECT_EQ(storage.writes, expected);
  }
  {
    FakeStorage storage;
    {
      // The buffer is declared before the stream, so it is destroyed after it and still exists
      // when the stream flushes.
      FakeBuffer buffer(&storage);
      ulxlog::LogStream stream(&buffer);
      for (int i = 0; i < 20; ++i) stream.put(static_cast<char>('a' + i));
    }  // the stream's destruction flushes
    EXPECT_EQ(storage.writes, expected);
  }
}

TEST(StreamBuffer, StringsAndNumbersArriveWholeAfterPendingCharacters) {
  FakeStorage storage;
  {
    FakeBuffer buffer(&storage);
    ulxlog::LogStream stream(&buffer);
    stream.put('a').put('b').put('c');
    // Pending characters go out first to keep the order. The text and the number are then passed
    // on in one piece each, not in portions of 16.
    stream << "hello" << 12345;
    stream.put('!');
  }
  EXPECT_EQ(storage.writes, (std::vector<std::string>{"abc", "hello", "12345", "!"}));

  // Nothing pending: a flush writes nothing, and the buffer itself never
  // flushes on destruction.
  FakeStorage untouched;
  {
    FakeBuffer buffer(&untouched);
    buffer.pubsync();
    // Without a sync this character is dropped, so the owner of a buffer has to flush it before it
    // goes.
    buffer.sputc('x');
  }
  EXPECT_TRUE(untouched.writes.empty());
}

TEST(LogFront, TakenStatementPushesExactConcatenation) {
  test_support::LogCapture capture;
  ULX_INFO(front_test) << "Start> id=`" << 42 << "' " << 'x';
  ULX_WARN(front_test).put('a').put('b') << std::string(300, 'c') << -7;
  const auto records = capture.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].message, "Start> id=`42' x");
  EXPECT_EQ(records[0].channel, "front_test");
  EXPECT_EQ(records[0].severity, ulxlog::kInfo);
  EXPECT_EQ(records[1].message, "ab" + std::string(300, 'c') + "-7");
  EXPECT_EQ(records[1].severity, ulxlog::kWarn);
}

TEST(LogFront, EmptyStatementIsStillPushed) {
  test_support::LogCapture capture;
  ULX_ERROR(front_test);
  const auto records = capture.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "");
  EXPECT_EQ(records[0].severity, ulxlog::kError);
}

TEST(LogFront, StreamErrorKeepsWhatWasInsertedBefore) {
  test_support::LogCapture capture;
  // The null text puts the stream into an error state, so "lost" is not inserted. The two
  // characters still pending in the buffer must arrive all the same.
  ULX_INFO(front_test).put('o').put('k') << static_cast<const char*>(nullptr) << "lost";
  EXPECT_EQ(capture.Messages(), std::vector<std::string>{"ok"});
}

TEST(LogFront, SeverityNoSinkTakesCreatesNoRecordAndFormatsNothing) {
  test_support::LogCapture capture(ulxlog::kError);
  int formatted = 0;
  // Counts evaluations, to show that the operands of a refused statement are not even computed.
  auto touch = [&] { return ++formatted; };
  ulx_log_logger__front_test();  // the first use constructs the logger

  const long before = test_support::ThreadAllocationCount();
  ULX_DEBUG(front_test) << "value " << touch() << std::string("text");
  ULX_TRACE(front_test) << touch();
  EXPECT_EQ(test_support::ThreadAllocationCount(), before);
  EXPECT_EQ(formatted, 0);
  EXPECT_TRUE(capture.Records().empty());

  ULX_ERROR(front_test) << touch();
  EXPECT_EQ(formatted, 1);
  EXPECT_EQ(capture.Messages(), std::vector<std::string>{"1"});
}

// Takes every record and keeps nothing, so a statement's own allocations show.
class DiscardingAppender : public ulxlog::AppenderBase {
 public:
  DiscardingAppender() : AppenderBase(true) {}

 protected:
  void Append(const ulxlog::LogRecord&) override {}
};

TEST(LogFront, TakenStatementAllocatesOnlyItsRecord) {
  auto sink = std::make_shared<ulxlog::LogSink>();
  sink->AddAppender(std::make_shared<DiscardingAppender>());
  ulxlog::LogCore::Get().AddSink({ulxlog::FilterRule(ulxlog::kAllSeverities)}, sink);
  ULX_INFO(front_test) << "warm-up";  // constructs the logger

  const long before = test_support::ThreadAllocationCount();
  ULX_INFO(front_test) << "Camera> id=`" << 17 << "' stream=`" << 2 << "' url=`rtsp://host/path'";
  // The one allocation is the record itself; formatting the texts and numbers must add none.
  EXPECT_EQ(test_support::ThreadAllocationCount() - before, 1);
  // There is no fixture here, so the sink has to be taken from the shared core by hand.
  ulxlog::LogCore::Get().RemoveAllSinks();
}

TEST(LogFront, HelperStaysOffWhenDisabledAndNeverAsksTheGetter) {
  test_support::LogCapture capture;
  const int calls = g_counted_getter_calls;
  ulxlog::LoggerHelper off(ulxlog::kError, false, &ulx_log_logger__counted);
  EXPECT_EQ(off.GetLogger(), nullptr);
  EXPECT_EQ(g_counted_getter_calls, calls);
}

TEST(LogFrontDeathTest, ForbiddenStatementNeverReachesItsLogger) {
  // This style starts the test program anew for the child process, so the getter counter begins at
  // 0 there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The forbidden state is entered in the child process, so the other tests can go on logging. The
  // exit code carries the combined result back.
  EXPECT_EXIT(
      {
        test_support::LogCapture capture;
        int formatted = 0;
        {
          ulxlog::LogForbiddenGuard guard;
          ULX_INFO(front_test) << ++formatted;  // allowed while main's guard lives
        }
        // A channel that never logged stays unconstructed: its getter is not called.
        ULX_ERROR(counted) << ++formatted;
        ULX_ERROR(front_test) << ++formatted;
        const bool ok = ulxlog::IsLoggingForbidden() && g_counted_getter_calls == 0 && formatted == 1 &&
                        capture.Messages() == std::vector<std::string>{"1"};
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
