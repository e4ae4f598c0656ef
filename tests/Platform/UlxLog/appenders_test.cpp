/*
 * Feeds log records to the file, console, UDP and syslog appenders and compares what reaches the
 * file or socket with text rebuilt from the same records. The file tests write numbered lines and
 * read the numbers back, which shows what a rotation or size limit kept and whether there are
 * gaps. They run once with write-through and once with buffered output, so an appender has to be
 * flushed or destroyed before its file is read. Further tests make the flush interval very long to
 * see exactly when held lines go out, also across a fork. The last one checks the rules for syslog
 * fields.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

#include "log_capture.h"
#include "platform/ulxlog/appenders.h"
#include "test_paths.h"
#include "udp_receiver.h"

namespace {

using test_support::MakeRecord;
using test_support::ReadFile;
using ulxlog::AppenderBase;
using ulxlog::LogRecord;

// Built from the record itself, so no expectation has to spell out what the header contains.
std::string Line(const LogRecord& record) {
  return std::string(AppenderBase::Header(record).View()) + std::string(record.Message()) + "\n";
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

unsigned Permissions(const std::string& path) {
  // Zeroed first, so a failed stat reports a test failure and then yields 0 instead of random
  // bits.
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // The mask removes the file type and leaves the nine permission bits.
  return info.st_mode & 0777;
}

// Numbers of the "line-NNNN" messages in a file's content, in order.
std::vector<int> LineNumbers(const std::string& content) {
  std::vector<int> numbers;
  std::istringstream lines(content);
  std::string line;
  while (std::getline(lines, line)) {
    // Searches from the end because the number is the last thing in a line. Adding 5 skips
    // "line-", so "line-0007" gives 7. A line without the marker fails the test but does not
    // throw.
    const auto at = line.rfind("line-");
    EXPECT_NE(at, std::string::npos) << line;
    if (at != std::string::npos) numbers.push_back(std::stoi(line.substr(at + 5)));
  }
  return numbers;
}

// Appends `count` records whose lines all have the same length; returns it.
std::size_t WriteNumberedLines(AppenderBase& appender, int count) {
  std::size_t size = 0;
  for (int i = 0; i < count; ++i) {
    char text[64];
    // Four digits keep all lines equally long up to number 9999. The text has 41 characters, well
    // within the buffer.
    std::snprintf(text, sizeof(text), "padding-padding-padding-padding-line-%04d", i);
    const auto record = MakeRecord(ulxlog::kInfo, text);
    size = Line(*record).size();
    appender.Deliver(*record);
  }
  return size;
}

// The end is not included: Range(0, 3) is 0, 1, 2.
std::vector<int> Range(int first, int end) {
  std::vector<int> numbers;
  for (int i = first; i < end; ++i) numbers.push_back(i);
  return numbers;
}

// The parameter is the file flag, write-through or buffered.
class FileAppenderTest : public ::testing::TestWithParam<int> {
 protected:
  test_support::TempDir dir_;
  // Members are initialized in the order they are declared, so this has to stay below dir_.
  const std::string path_ = dir_.File("service.log");
};

TEST_P(FileAppenderTest, RollingFileRotatesAtItsSizeKeepingItsBackups) {
  // Enough lines to overflow three files of 1024 bytes, provided a line has at least 52 bytes: 19
  // then fit in a file, 57 in all. Message and newline make 42, so the header must add 10 or more.
  constexpr int kLines = 60;
  // The arguments are the size limit in KiB, the number of backups and the flag.
  auto appender = std::make_shared<ulxlog::RollingFileAppender>(path_, 1, 2, GetParam());
  const std::size_t line_size = WriteNumberedLines(*appender, kLines);
  // The appender is still alive when the files are read, so buffered lines must be pushed out
  // first.
  appender->Flush();

  ASSERT_TRUE(Exists(path_ + ".1"));
  ASSERT_TRUE(Exists(path_ + ".2"));
  EXPECT_FALSE(Exists(path_ + ".3"));
  // Whole lines that fit into one file. With lines of 100 bytes it would be 10, and a full backup
  // would have 1000 bytes, not 1024.
  const std::size_t per_file = 1024 / line_size;
  for (const std::string& backup : {path_ + ".2", path_ + ".1"}) {
    // A file is rotated when the next line would not fit: each backup is full.
    EXPECT_EQ(ReadFile(backup).size(), per_file * line_size) << backup;
    EXPECT_EQ(Permissions(backup), 0600u) << backup;
  }
  // The current file may be only partly filled, so there is just an upper bound for it.
  EXPECT_LE(ReadFile(path_).size(), 1024u);
  EXPECT_EQ(Permissions(path_), 0600u);

  // Oldest to newest, the three files hold the latest lines without a gap.
  const std::vector<int> kept = LineNumbers(ReadFile(path_ + ".2") + ReadFile(path_ + ".1") + ReadFile(path_));
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept, Range(kept.front(), kLines));
  // Lines from the start must be gone, which proves that the oldest backup was really discarded.
  EXPECT_GT(kept.front(), 0);
}

TEST_P(FileAppenderTest, RollingFileWithoutBackupsEmptiesItselfAndSizeZeroNeverRotates) {
  constexpr int kLines = 60;
  {
    // The block destroys the appender before the file is read, which writes out whatever it still
    // held.
    ulxlog::RollingFileAppender appender(path_, 1, 0, GetParam());
    WriteNumberedLines(appender, kLines);
  }
  EXPECT_FALSE(Exists(path_ + ".1"));
  const std::string content = ReadFile(path_);
  EXPECT_LE(content.size(), 1024u);
  const std::vector<int> kept = LineNumbers(content);
  ASSERT_FALSE(kept.empty());
  // The file was emptied on the way, but what remains must run without a gap up to the last line,
  // 59.
  EXPECT_EQ(kept, Range(kept.front(), kLines));

  const std::string unlimited = dir_.File("unlimited.log");
  {
    // A limit of 0 means no limit, so the three backups allowed here never come into being.
    ulxlog::RollingFileAppender appender(unlimited, 0, 3, GetParam());
    WriteNumberedLines(appender, kLines);
  }
  EXPECT_FALSE(Exists(unlimited + ".1"));
  EXPECT_EQ(LineNumbers(ReadFile(unlimited)), Range(0, kLines));
}

TEST_P(FileAppenderTest, FileKeepsOrEmptiesEarlierContentByModeAndStaysUnderItsLimit) {
  for (const auto mode : {ulxlog::FileAppender::kAppend, ulxlog::FileAppender::kTruncate}) {
    SCOPED_TRACE(mode);
    // Opening the stream truncates the file, so the second mode starts from this one line and not
    // from the results of the first.
    std::ofstream(path_) << "earlier line-9999\n";
    {
      ulxlog::FileAppender appender(path_, 0, GetParam(), mode);
      WriteNumberedLines(appender, 3);
    }
    const std::vector<int> expected =
        mode == ulxlog::FileAppender::kAppend ? std::vector<int>{9999, 0, 1, 2} : std::vector<int>{0, 1, 2};
    EXPECT_EQ(LineNumbers(ReadFile(path_)), expected);
  }

  const std::string limited = dir_.File("limited.log");
  {
    // This appender has a limit but no backups. The checks below want the newest lines kept, so
    // room has to be made by dropping old lines rather than refusing new ones.
    ulxlog::FileAppender appender(limited, 1, GetParam(), ulxlog::FileAppender::kAppend);
    WriteNumberedLines(appender, 60);
  }
  EXPECT_EQ(Permissions(limited), 0600u);
  const std::string content = ReadFile(limited);
  EXPECT_LE(content.size(), 1024u);
  const std::vector<int> kept = LineNumbers(content);
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept, Range(kept.front(), 60));
}

INSTANTIATE_TEST_SUITE_P(Flags, FileAppenderTest, ::testing::Values(ulxlog::kFileWriteThrough, ulxlog::kFileBuffered));

// Output is held back until a flush for as long as a test runs; nothing the
// test added to the core outlives it.
class BufferedFile : public ::testing::Test {
 protected:
  // Runs even when a failed ASSERT ends the test early, so the shared core is cleaned in that case
  // too.
  void TearDown() override { ulxlog::LogCore::Get().RemoveAllSinks(); }

  test_support::ScopedFlushInterval interval_{std::chrono::hours(1)};
};

TEST_F(BufferedFile, ErrorsGoOutAtOnceWithEverythingBeforeThemAndFlushWritesTheRest) {
  test_support::TempDir dir;
  const std::string path = dir.File("buffered.log");
  {
    ulxlog::FileAppender appender(path, 0, ulxlog::kFileBuffered, ulxlog::FileAppender::kAppend);
    const auto info = MakeRecord(ulxlog::kInfo, "held");
    const auto error = MakeRecord(ulxlog::kError, "urgent");
    const auto later = MakeRecord(ulxlog::kInfo, "later");
    appender.Deliver(*info);
    // An information record alone stays in memory, so the file is there but empty.
    EXPECT_EQ(ReadFile(path), "");
    appender.Deliver(*error);
    // The error forces a write, and the held line must come out before it to keep the order.
    EXPECT_EQ(ReadFile(path), Line(*info) + Line(*error));
    appender.Deliver(*later);
    appender.Flush();
    EXPECT_EQ(ReadFile(path), Line(*info) + Line(*error) + Line(*later));

    // Neither a flush nor an error follows this record, so only the destructor at the end of the
    // block can write it.
    const auto last = MakeRecord(ulxlog::kDebug, "at the end");
    appender.Deliver(*last);
  }
  EXPECT_THAT(ReadFile(path), ::testing::EndsWith("at the end\n"));
}

TEST_F(BufferedFile, HeldBackLinesAreWrittenOnceAcrossAFork) {
  test_support::TempDir dir;
  const std::string path = dir.File("forked.log");
  auto appender = std::make_shared<ulxlog::FileAppender>(path, 0, ulxlog::kFileBuffered);
  auto sink = std::make_shared<ulxlog::LogSink>();
  sink->AddAppender(appender);
  // The appender is attached to the core because that is what the child flushes below.
  ulxlog::LogCore::Get().AddSink({ulxlog::FilterRule(ulxlog::kAllSeverities)}, sink);
  ulxlog::Logger logger("fork", true);
  const auto record = MakeRecord(ulxlog::kInfo, "before the fork");
  logger.PushRecord(record);

  // The fork copies the held line into the child's memory. If both processes wrote their copy, the
  // line would be in the file twice.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ulxlog::LogCore::Get().Flush();  // what a child does when it exits normally
    ::_exit(0);
  }
  int status = 0;
  // The child has to be finished before the file is looked at, or a line written by it could be
  // missed.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The local pointers keep the appender alive, so its destructor plays no part in what the file
  // holds here.
  ulxlog::LogCore::Get().RemoveAllSinks();
  EXPECT_EQ(ReadFile(path), Line(*record));
}

TEST_F(BufferedFile, WriterThatCannotOpenItsFileDropsLinesAndRecoversWhenItCan) {
  test_support::TempDir dir;
  // The directory "later" does not exist yet, so the file cannot be opened at first. Neither the
  // constructor nor the first delivery may throw because of that.
  const std::string path = dir.File("later/app.log");
  ulxlog::FileAppender appender(path, 0, ulxlog::kFileWriteThrough, ulxlog::FileAppender::kAppend);
  appender.Deliver(*MakeRecord(ulxlog::kInfo, "lost"));
  ASSERT_EQ(::mkdir(dir.File("later").c_str(), 0700), 0);
  const auto kept = MakeRecord(ulxlog::kInfo, "kept");
  // The appender tries to open its file again for this record. The earlier one was dropped and not
  // queued, so the file holds just this line.
  appender.Deliver(*kept);
  EXPECT_EQ(ReadFile(path), Line(*kept));
}

TEST(Console, WritesLinesToStandardErrorAndRejectsOtherStreams) {
  test_support::TempDir dir;
  const std::string path = dir.File("stderr.txt");
  const auto record = MakeRecord(ulxlog::kWarn, "to the console");
  // Anything still buffered must go to the real standard error before the descriptor is replaced,
  // or it would end up in the file.
  std::fflush(stderr);
  // Keeps a second descriptor for the real stream, so that it can be put back before the results
  // are checked.
  const int saved = ::dup(STDERR_FILENO);
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  ::dup2(file, STDERR_FILENO);
  ::close(file);
  ulxlog::ConsoleAppender(1).Deliver(*record);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  EXPECT_EQ(ReadFile(path), Line(*record));
  EXPECT_THROW(ulxlog::ConsoleAppender(2), std::runtime_error);
}

using test_support::UdpReceiver;

TEST(Udp, SendsOneDatagramPerRecordCutToTheLargestPayload) {
  UdpReceiver receiver;
  ulxlog::UdpAppender appender("127.0.0.1", receiver.Port());
  const auto first = MakeRecord(ulxlog::kInfo, "first");
  const auto second = MakeRecord(ulxlog::kError, "second");
  appender.Deliver(*first);
  appender.Deliver(*second);
  // If no datagram arrives, the comparison fails with a readable text instead of an access to an
  // empty optional.
  EXPECT_EQ(receiver.Receive().value_or("<no datagram>"), Line(*first));
  EXPECT_EQ(receiver.Receive().value_or("<no datagram>"), Line(*second));

  const auto huge = MakeRecord(ulxlog::kInfo, std::string(70000, 'x'));
  appender.Deliver(*huge);
  const std::string datagram = receiver.Receive().value_or("<no datagram>");
  // The largest UDP payload over IPv4: 65535 bytes less 20 for the IP header and 8 for the UDP
  // header.
  EXPECT_EQ(datagram.size(), 65507u);
  // The record is cut at its end, so the header survives and the closing newline is lost.
  EXPECT_EQ(datagram, Line(*huge).substr(0, 65507));
}

std::string Rfc3339Utc(const LogRecord& record) {
  // Rounds to whole milliseconds once, so seconds and fraction come from the same number: 1500
  // gives second 1 and ".500Z".
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(record.Time().time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  char text[40];
  std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &parts);
  char fraction[8];
  std::snprintf(fraction, sizeof(fraction), ".%03dZ", static_cast<int>(millis % 1000));
  return std::string(text) + fraction;
}

TEST(SyslogUdp, SendsRfc5424Messages) {
  ulxlog::SyslogConf full;
  full.facility = 16;
  full.app_name = "svc";
  full.hostname = "h1";
  full.procid = "42";
  full.msgid = "ID7";
  // The quote and the bracket inside the value are already escaped with backslashes in the
  // configuration, and the message must carry them unchanged.
  full.structured_data = "[origin software=\"a\\\"b\\]\"][meta x=\"1\"]";
  // A compact body is the message alone; otherwise the record's header goes before it, as the case
  // with the defaults shows.
  full.compact_msg_body = true;

  ulxlog::SyslogConf defaults;  // "-" fields, no structured data, full body

  // Values that cannot be sent as they are: the space in the host name becomes an underscore, the
  // empty application name a dash, and the 40 characters of the message id are cut to 32.
  ulxlog::SyslogConf odd;
  odd.facility = 23;
  odd.hostname = "my host";
  odd.app_name = "";
  odd.msgid = std::string(40, 'm');
  odd.compact_msg_body = true;

  struct Case {
    // A reference, so the three configurations above must outlive the list of cases.
    const ulxlog::SyslogConf& conf;
    ulxlog::Severity severity;
    std::string message;
    std::string expected_after_time;  // "{HEADER}" stands for the record's header
  };
  // An empty message leaves no space at the end. Text with valid UTF-8 beyond ASCII gets a byte
  // order mark in front, while plain ASCII and invalid bytes go out without one.
  const std::vector<Case> cases = {
      {full, ulxlog::kInfo, "hello", " h1 svc 42 ID7 [origin software=\"a\\\"b\\]\"][meta x=\"1\"] hello"},
      {full, ulxlog::kFatal, "", " h1 svc 42 ID7 [origin software=\"a\\\"b\\]\"][meta x=\"1\"]"},
      {full, ulxlog::kWarn, "caf\xC3\xA9",
       " h1 svc 42 ID7 [origin software=\"a\\\"b\\]\"][meta x=\"1\"] \xEF\xBB\xBF"
       "caf\xC3\xA9"},
      {full, ulxlog::kError, "bad \xFF byte",
       " h1 svc 42 ID7 [origin software=\"a\\\"b\\]\"][meta x=\"1\"] bad \xFF byte"},
      {defaults, ulxlog::kWarn, "w", " - - - - - {HEADER}w"},
      {odd, ulxlog::kTrace, "t", " my_host - - " + std::string(32, 'm') + " - t"},
  };
  // The priority is the facility times 8 plus the syslog severity: 16 * 8 + 6 = 134 for
  // information, 23 * 8 + 7 = 191 for trace. The defaults use facility 1, so a warning gives 1 * 8
  // + 4 = 12.
  const std::map<std::pair<int, unsigned>, int> pri = {{{16, ulxlog::kInfo}, 134}, {{16, ulxlog::kFatal}, 130},
                                                       {{16, ulxlog::kWarn}, 132}, {{16, ulxlog::kError}, 131},
                                                       {{1, ulxlog::kWarn}, 12},   {{23, ulxlog::kTrace}, 191}};

  UdpReceiver receiver;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The shared configuration is const here, so a copy takes the receiver's port.
    ulxlog::SyslogConf conf = c.conf;
    conf.port = receiver.Port();
    ulxlog::SyslogUdpAppender appender(conf);
    const auto record = MakeRecord(c.severity, c.message);
    appender.Deliver(*record);
    std::string after_time = c.expected_after_time;
    const auto header_at = after_time.find("{HEADER}");
    if (header_at != std::string::npos) {
      // The 8 is the length of the placeholder. It can be filled in only now, because the header
      // depends on the record just made.
      after_time.replace(header_at, 8, std::string(AppenderBase::Header(*record).View()));
    }
    const std::string expected =
        "<" + std::to_string(pri.at({conf.facility, c.severity})) + ">1 " + Rfc3339Utc(*record) + after_time;
    EXPECT_EQ(receiver.Receive().value_or("<no datagram>"), expected);
  }
}

TEST(SyslogFieldValidator, NamesAreShortPrintableAsciiAndValuesAreUtf8) {
  // The length limit is tested on both sides: 32 characters pass and 33 do not. An empty name is
  // refused, whereas an empty value is accepted below.
  const std::vector<std::pair<std::string, bool>> names = {
      {"origin", true},
      {"exampleSDID@32473", true},
      {std::string(32, 'n'), true},
      {"", false},
      {std::string(33, 'n'), false},
      {"a=b", false},
      {"a b", false},
      {"a]b", false},
      {"a\"b", false},
      {"tab\there", false},
      {"\x7f", false},
      {"caf\xC3\xA9", false},
  };
  for (const auto& [text, valid] : names)
    EXPECT_EQ(ulxlog::SyslogFieldValidator::ValidateNameField(text), valid) << text;

  // Quotes, brackets and backslashes are allowed here without escapes, since only the encoding is
  // checked. F4 8F BF BF is U+10FFFF, the last code point, and the sequence right after it is
  // refused.
  const std::vector<std::pair<std::string, bool>> values = {
      {"", true},
      {"plain \"quoted\" ] \\", true},
      {"caf\xC3\xA9", true},
      {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"\xC3", false},              // cut short
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xFF", false},
      {"\x80", false},
  };
  for (const auto& [text, valid] : values) {
    // Prints the bytes in escaped form, because many of these strings are not valid text.
    EXPECT_EQ(ulxlog::SyslogFieldValidator::ValidateValueField(text), valid) << ::testing::PrintToString(text);
  }
}

}  // namespace
