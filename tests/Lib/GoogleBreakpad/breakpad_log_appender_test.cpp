/*
 * Checks the log appender that keeps the latest log bytes in a ring of fixed size, using a buffer
 * and a write offset supplied by its creator. The table of cases calls Write directly and compares
 * the whole ring and the final offset. The later tests cover the formatting of a record, the
 * shared ownership of the buffer, and logging from several threads through the logging core. Each
 * buffer is one byte longer than the capacity given to the appender, and that last byte stays
 * zero.
 */
#include "BreakpadLogAppender.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ulxlog/log.h"

ULXLOG_DEFINE_CHANNEL(breakpad_ring_test, "breakpad_ring_test")

namespace {

// The empty parentheses fill the array with zeros, so bytes that were never written compare as
// '\0'.
std::shared_ptr<char[]> ZeroedBuffer(std::size_t size) { return std::shared_ptr<char[]>(new char[size]()); }

struct RingCase {
  const char* name;
  std::size_t capacity;
  std::uint64_t start_offset;
  std::vector<std::string> writes;
  std::string expected;  // the whole ring, '\0' where nothing was written
  // May equal the capacity: a write that ends exactly at the end leaves it there, and only the
  // next byte starts over at 0.
  std::uint64_t expected_offset;
};

// Covers from up to but not including to, so Bytes(0, 3) is "ABC". Each index gives a different
// character, which shows exactly which bytes survived a wrap.
std::string Bytes(int from, int to) {
  std::string s;
  for (int i = from; i < to; ++i) s += static_cast<char>('A' + i);
  return s;
}

std::string Zeros(std::size_t n) { return std::string(n, '\0'); }

void PrintTo(const RingCase& c, std::ostream* out) { *out << c.name; }

class RingTest : public ::testing::TestWithParam<RingCase> {};

TEST_P(RingTest, WritesWrapAtTheEnd) {
  const RingCase& c = GetParam();
  auto buffer = ZeroedBuffer(c.capacity + 1);
  // The appender advances this variable through its pointer, so it must outlive the appender.
  std::uint64_t offset = c.start_offset;
  ulxlog::BreakpadLogAppender appender(c.capacity, &offset, buffer);
  for (const std::string& w : c.writes) appender.Write(w.data(), w.size());
  EXPECT_EQ(std::string(buffer.get(), c.capacity), c.expected);
  EXPECT_EQ(offset, c.expected_offset);
  EXPECT_EQ(buffer[c.capacity], '\0');  // the extra byte never changes
}

// In WrapsInsideOneWrite, A and B fill positions 14 and 15, then C, D and E go to 0 to 2, and the
// offset ends at 3. In LongerThanTheRingKeepsItsTail, 40 bytes are two rounds of 16 plus 8, so
// bytes 32 to 39 lie in front of bytes 24 to 31.
INSTANTIATE_TEST_SUITE_P(
    Capacity16, RingTest,
    ::testing::Values(RingCase{"RecordAtTheStart", 16, 0, {"H:", "abc", "\n"}, "H:abc\n" + Zeros(10), 6},
                      RingCase{"WrapsInsideOneWrite", 16, 14, {"ABCDE"}, "CDE" + Zeros(11) + "AB", 3},
                      RingCase{"EndsExactlyAtTheEnd", 16, 10, {"012345"}, Zeros(10) + "012345", 16},
                      RingCase{"ResetOnlyWithTheNextByte", 16, 10, {"012345", "x"}, "x" + Zeros(9) + "012345", 1},
                      RingCase{"OffsetAtCapacityStartsOver", 16, 16, {"ab"}, "ab" + Zeros(14), 2},
                      RingCase{
                          "LongerThanTheRingKeepsItsTail", 16, 0, {Bytes(0, 40)}, Bytes(32, 40) + Bytes(24, 32), 8},
                      RingCase{"EmptyWriteChangesNothing", 16, 5, {""}, Zeros(16), 5},
                      // A ring without room takes nothing (and must not spin forever).
                      RingCase{"ZeroCapacity", 0, 0, {"abc"}, "", 0}),
    [](const ::testing::TestParamInfo<RingCase>& param_info) { return std::string(param_info.param.name); });

TEST(BreakpadLogAppenderTest, AppendWritesHeaderMessageAndLineFeed) {
  auto buffer = ZeroedBuffer(4097);
  std::uint64_t offset = 0;
  auto appender = std::make_shared<ulxlog::BreakpadLogAppender>(4096, &offset, buffer);
  ulxlog::LogRecord record(ulxlog::kError);
  record.WriteData("abc", 3);
  appender->Deliver(record);
  const std::string header(ulxlog::AppenderBase::Header(record).View());
  ASSERT_FALSE(header.empty());
  EXPECT_EQ(std::string(buffer.get()), header + "abc\n");
  // The 4 counts the three letters and the line feed.
  EXPECT_EQ(offset, header.size() + 4);
}

// The buffer is shared: an appender the logging core still holds keeps
// writing into live memory after its creator has let go.
TEST(BreakpadLogAppenderTest, KeepsTheBufferAliveAfterTheOwnerDropsIt) {
  std::uint64_t offset = 0;
  auto buffer = ZeroedBuffer(65);
  // A weak pointer does not keep the buffer alive, so it can still be locked only if the appender
  // holds a share of its own.
  std::weak_ptr<char[]> watch = buffer;
  ulxlog::BreakpadLogAppender appender(64, &offset, std::move(buffer));
  EXPECT_FALSE(watch.expired());
  appender.Write("still here", 10);
  EXPECT_EQ(std::string(watch.lock().get()), "still here");
}

// The logging core may call from many threads; the ring has no lock of its
// own, so the calls must arrive one at a time or lines would be torn.
TEST(BreakpadLogAppenderTest, RecordsFromManyThreadsStayWhole) {
  constexpr int kThreads = 4;
  constexpr int kRecords = 200;
  // The 800 records would need more than 1310 bytes each to fill this ring, so it does not wrap
  // and can be read from the front.
  constexpr std::size_t kCapacity = 1 << 20;
  auto buffer = ZeroedBuffer(kCapacity + 1);
  std::uint64_t offset = 0;
  auto appender = std::make_shared<ulxlog::BreakpadLogAppender>(kCapacity, &offset, buffer);
  auto sink = std::make_shared<ulxlog::LogSink>();
  sink->AddAppender(appender);
  ulxlog::FilterRuleSet rules;
  rules.insert(ulxlog::FilterRule("breakpad_ring_test", ulxlog::kAllSeverities));
  ulxlog::LogCore::Get().AddSink(rules, sink);

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kRecords; ++i) ULX_INFO(breakpad_ring_test) << "thread " << t << " record " << i << " end";
    });
  for (auto& thread : threads) thread.join();
  // The appender points to the local offset, so the core must drop it before this test returns.
  ulxlog::LogCore::Get().RemoveAllSinks();

  const std::string ring(buffer.get(), offset);
  int lines = 0;
  std::size_t start = 0;
  for (std::size_t nl; (nl = ring.find('\n', start)) != std::string::npos; start = nl + 1) {
    const std::string line = ring.substr(start, nl - start);
    EXPECT_NE(line.find("[breakpad_ring_test]"), std::string::npos) << line;
    EXPECT_EQ(line.rfind(" end"), line.size() - 4) << line;
    ++lines;
  }
  // start lies behind the last line feed, so equality means that no partial line follows.
  EXPECT_EQ(start, ring.size());
  EXPECT_EQ(lines, kThreads * kRecords);
}

}  // namespace
