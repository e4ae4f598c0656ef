/*
 * Checks how log configuration text and JSON values turn into working appenders and sinks. An
 * entry key such as "udp(=warn)" gives the kind and a severity mask, and the entry's value goes to
 * the parser of that kind; the finished appender is then handed a record, and its file, stream or
 * datagram is read back. Faulty text is expected as a std::logic_error with an exact message, so
 * those messages are part of the contract. The parsers share a context holding severity names and
 * environment values, and building the names empties the environment, so values must be added
 * afterwards. Sinks live in the process-wide LogCore and outlast a test unless they are removed.
 */
#include "ulxlog/appender_factory.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <json/reader.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "config_test_helpers.h"
#include "log_capture.h"
#include "platform/vscore/utils/file.h"
#include "test_paths.h"
#include "udp_receiver.h"

namespace {

using config_test::Emit;
using test_support::MakeRecord;
using test_support::ParseJson;
using test_support::ReadFile;
using ::testing::HasSubstr;

// Gives each test a fresh context with the severity names already in place. The destructor clears
// the shared LogCore, so a sink left by one test cannot take records in the next.
class ContextTest : public ::testing::Test {
 protected:
  ContextTest() { ulxlog::MakeSeverityNameMap(context_); }
  ~ContextTest() override { ulxlog::LogCore::Get().RemoveAllSinks(); }
  ulxlog::LogConfigContext context_;
};

// ------------------------------------------------------ severity expressions

struct ExpressionCase {
  // The expression as it would stand between the parentheses of an entry key.
  const char* text;
  // One bit per severity: trace 1, debug 2, info 4, warn 8, error 16, fatal 32.
  unsigned mask;
};

// A bare name means that severity and everything above it, so "info" is 4+8+16+32 = 60, while
// "=info" is 4 alone. A range includes both ends and may be written either way round:
// "debug-error" is 2+4+8+16 = 30 and "fatal-trace" is 63. Comma-separated items are joined with
// OR, so "warn, =debug" is 56+2 = 58. Blanks around names are ignored, and one trailing comma is
// accepted.
TEST_F(ContextTest, SeverityExpressionsSelectTheirSeverities) {
  const ExpressionCase cases[] = {
      {"info", 60},         {"=info", 4},         {"info-info", 4},      {"fatal-trace", 63},
      {"trace,=fatal", 63}, {"warn, =debug", 58}, {"debug", 62},         {"trace", 63},
      {"fatal", 32},        {"=warn", 8},         {"debug-error", 30},   {"error - debug", 30},
      {" = warn ", 8},      {"info,", 60},        {"=trace,=fatal", 33}, {"warn,debug-info", 62},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ulxlog::ParseSeverityExpression(context_, c.text), c.mask) << c.text;
  }
}

// Pairs an input with the exact exception text it must cause; shared by the severity, file and udp
// tables.
struct ErrorCase {
  const char* text;
  const char* error;
};

// An empty expression has a message of its own, unlike a blank one or an empty item between
// commas. Names are case-sensitive and only blanks are trimmed, so "Info" and a name after a tab
// are both unknown. A lone "=" parses as an exact match on an empty name and therefore fails as
// undefined, not as a syntax error.
TEST_F(ContextTest, FaultySeverityExpressionsAreRejected) {
  const ErrorCase cases[] = {
      {"", "empty severity expression"},
      {"info,,error", "error in severity expression"},
      {",info", "error in severity expression"},
      {" ", "error in severity expression"},
      {"a-b-c", "error in severity expression"},
      {"verbose", "severity undefined"},
      {"Info", "severity undefined"},
      {"\tinfo", "severity undefined"},
      {"info,verbose", "severity undefined"},
      {"info=", "error in severity equal"},
      {"info warn", "error in severity equal"},
      {"= info warn", "error in severity range"},
      {"=", "severity undefined"},
      // The first faulty item decides.
      {"verbose,info=", "severity undefined"},
  };
  for (const auto& c : cases) {
    try {
      ulxlog::ParseSeverityExpression(context_, c.text);
      // Reached only if nothing was thrown. ADD_FAILURE does not end the test, so the remaining
      // rows still run.
      ADD_FAILURE() << "no error for '" << c.text << "'";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), c.error) << c.text;
    }
  }
}

TEST_F(ContextTest, NameTableHoldsExactlyTheSixSeverities) {
  ulxlog::LogConfigContext context;
  // A leftover value shows that MakeSeverityNameMap resets the environment as well as filling the
  // names. Code that adds environment values before this call would lose them.
  context.environment.AddValue("left", "over");
  ulxlog::MakeSeverityNameMap(context);
  EXPECT_TRUE(context.environment.Empty());
  const std::map<std::string, ulxlog::Severity> expected = {{"trace", ulxlog::kTrace}, {"debug", ulxlog::kDebug},
                                                            {"info", ulxlog::kInfo},   {"warn", ulxlog::kWarn},
                                                            {"error", ulxlog::kError}, {"fatal", ulxlog::kFatal}};
  // Comparing the whole map also catches an extra name, which single lookups would miss.
  EXPECT_EQ(context.names, expected);
}

// ------------------------------------------------------------- file values

struct FileCase {
  const char* text;
  const char* path;
  // The limit in KiB whatever unit the text used; 0 when the text states no size.
  std::uint64_t sizeKib;
  // The number in braces; 0 when the braces are absent or empty.
  unsigned backups;
};

// The form is path, optional {backups}, optional ~size. Units are K, M or G in either case, and a
// bare number counts as K: "~10M" is 10*1024 = 10240 and "~2g" is 2*1024*1024 = 2097152. The last
// "~" starts the size, so "dir~old/a.log{1}~1K" keeps its first one in the path. A brace that is
// never closed stays part of the path, and text after the unit is ignored.
TEST(FileAppenderValue, PathBackupsAndSizeAreRead) {
  const FileCase cases[] = {
      {"service.log{1}~512K", "service.log", 512, 1},
      {"a.log~10M", "a.log", 10240, 0},
      {"a.log~2g", "a.log", 2097152, 0},
      {"a.log~3k", "a.log", 3, 0},
      {"a.log~7", "a.log", 7, 0},
      {"a.log", "a.log", 0, 0},
      {"a.log{}~1K", "a.log", 1, 0},
      {"a.log{ 3 }~ 4 M trailing", "a.log", 4096, 3},
      {"a.log{2}", "a.log", 0, 2},
      {"a.log{2", "a.log{2", 0, 0},
      {"dir~old/a.log{1}~1K", "dir~old/a.log", 1, 1},
      // The largest limit that can still be stated in bytes.
      {"big.log~18014398509481983K", "big.log", 18014398509481983ULL, 0},
  };
  for (const auto& c : cases) {
    const auto value = ulxlog::ParseFileAppenderValue(c.text);
    EXPECT_EQ(value.path, c.path) << c.text;
    EXPECT_EQ(value.sizeKib, c.sizeKib) << c.text;
    EXPECT_EQ(value.backups, c.backups) << c.text;
  }
}

TEST(FileAppenderValue, PathInTheProgramDirectoryIsNormalised) {
  // Only the path part is normalised: the "~1K" is cut off first, so the result equals normalising
  // the bare path.
  EXPECT_EQ(ulxlog::ParseFileAppenderValue(":logs//a.log~1K").path, utils::NormalizePath(":logs//a.log"));
}

// In "~/a.log" the "~" is the size mark, so "/a.log" is read as a size and fails before the empty
// path is noticed. The big sizes sit on the 64-bit edge: 18014398509481984K is 2^54 * 2^10 = 2^64
// bytes, which would wrap to 0. The M and G rows reach the same 2^64 from 2^44 and 2^34.
TEST(FileAppenderValue, FaultyValuesAreRejected) {
  const ErrorCase cases[] = {
      {"a.log~10B", "undefined file size unit"},
      {"a.log~K", "file appender invalid size"},
      {"~/a.log", "file appender invalid size"},
      {"a.log~-5K", "file appender invalid size"},
      {"~1K", "file appender empty name"},
      {"{2}~1K", "file appender empty name"},
      {"a.log{x}~1K", "file appender invalid backup"},
      {"a.log{-1}", "file appender invalid backup"},
      {"a.log{99999999999}", "file appender invalid backup"},
      // Sizes whose limit cannot be held must not wrap into a small one.
      {"a.log~18014398509481984K", "file appender invalid size"},
      {"a.log~17592186044416M", "file appender invalid size"},
      {"a.log~17179869184G", "file appender invalid size"},
      {"a.log~99999999999999999999999K", "file appender invalid size"},
  };
  for (const auto& c : cases) {
    try {
      ulxlog::ParseFileAppenderValue(c.text);
      ADD_FAILURE() << "no error for '" << c.text << "'";
    } catch (const std::logic_error& e) {
      // The text is compared because the type alone proves little: std::invalid_argument and
      // std::out_of_range, thrown by the standard number conversions, are logic errors too.
      EXPECT_STREQ(e.what(), c.error) << c.text;
    }
  }
}

// -------------------------------------------------------------- udp values

TEST(UdpAppenderValue, HostAndPortAreRead) {
  // The last colon separates host and port, which is why "::1:1" gives host "::1" and port 1. The
  // host is trimmed, blanks before the port are skipped, and characters after its digits are
  // ignored.
  auto value = ulxlog::ParseUdpAppenderValue("10.0.0.1:514");
  EXPECT_EQ(value.host, "10.0.0.1");
  EXPECT_EQ(value.port, 514);
  value = ulxlog::ParseUdpAppenderValue(" log.example : 65535x");
  EXPECT_EQ(value.host, "log.example");
  EXPECT_EQ(value.port, 65535);
  value = ulxlog::ParseUdpAppenderValue("::1:1");
  EXPECT_EQ(value.host, "::1");
  EXPECT_EQ(value.port, 1);
}

// A port that is a number outside 1 to 65535 is told apart from one that is no number at all. A
// host of blanks counts as empty because it is trimmed before the check.
TEST(UdpAppenderValue, FaultyValuesAreRejected) {
  const ErrorCase cases[] = {
      {"10.0.0.1", "udp appender port delim not found"},
      {"host:0", "udp appender port not in valid range"},
      {"host:70000", "udp appender port not in valid range"},
      {"host:-1", "udp appender port not in valid range"},
      {":514", "udp appender empty address"},
      {"  :514", "udp appender empty address"},
      {"h:x", "udp appender invalid cast port"},
      {"h:", "udp appender invalid cast port"},
  };
  for (const auto& c : cases) {
    try {
      ulxlog::ParseUdpAppenderValue(c.text);
      ADD_FAILURE() << "no error for '" << c.text << "'";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), c.error) << c.text;
    }
  }
}

// ---------------------------------------------------------- appender entries

TEST_F(ContextTest, KeyExpressionSetsTheAppenderMask) {
  // A key without parentheses, or with empty ones, takes all severities (63), although the
  // expression parser itself rejects an empty text. A missing closing parenthesis is tolerated, as
  // is text after it: "file(debug-info)x" still gives 2+4 = 6.
  test_support::TempDir dir;
  const Json::Value path(dir.File("a.log"));
  const struct {
    const char* key;
    unsigned mask;
  } cases[] = {{"file(=error)", 16}, {"file", 63}, {"file()", 63}, {" file (warn", 56}, {"file(debug-info)x", 6}};
  for (const auto& c : cases) {
    bool recognised = false;
    const auto appender = ulxlog::MakeAppender(context_, c.key, path, &recognised);
    ASSERT_TRUE(appender) << c.key;
    EXPECT_TRUE(recognised);
    EXPECT_EQ(appender->GetSeverity(), c.mask) << c.key;
  }
}

TEST_F(ContextTest, FileEntryWritesAndRotatesItsFile) {
  test_support::TempDir dir;
  const std::string path = dir.File("service.log");
  const auto appender = ulxlog::MakeAppender(context_, "file", Json::Value(path + "{1}~1K"));
  ASSERT_NE(std::dynamic_pointer_cast<ulxlog::RollingFileAppender>(appender), nullptr);
  const std::string line(300, 'x');
  // Eight lines of at least 300 bytes exceed 2400 bytes, while a 1 KiB file holds at most three of
  // them. The limit is therefore passed more than once, and the single backup has to be replaced
  // on the way.
  for (int i = 0; i < 8; ++i) appender->Deliver(*MakeRecord(ulxlog::kInfo, line));
  appender->Flush();
  // 1 KiB per file and one backup: both exist, neither holds everything.
  const std::string current = ReadFile(path);
  const std::string backup = ReadFile(path + ".1");
  EXPECT_THAT(current, HasSubstr(line));
  EXPECT_THAT(backup, HasSubstr(line));
  EXPECT_LE(current.size(), 1024u);
  EXPECT_LE(backup.size(), 1024u);
}

TEST_F(ContextTest, StreamEntryWritesToTheNamedStream) {
  test_support::TempDir dir;
  const struct {
    const char* value;
    // The blanks around "stderr" check that the stream name is trimmed.
    int fd;
  } cases[] = {{" stderr ", STDERR_FILENO}, {"stdout", STDOUT_FILENO}};
  for (const auto& c : cases) {
    const auto appender = ulxlog::MakeAppender(context_, "stream", Json::Value(c.value));
    ASSERT_TRUE(appender);
    const std::string path = dir.File("stream.txt");
    // Empties the stdio buffers first, so that earlier console output does not end up in the
    // test's file.
    std::fflush(nullptr);
    // Keeps a second descriptor for the real stream, so it can be put back once the file has taken
    // its number.
    const int saved = ::dup(c.fd);
    // O_TRUNC matters for the second row: without it the text left by the first row would satisfy
    // the check.
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, c.fd);
    ::close(file);
    // No Flush follows before the real stream is restored, so the record must have reached the
    // descriptor by the time Deliver returns.
    appender->Deliver(*MakeRecord(ulxlog::kWarn, "to the console"));
    ::dup2(saved, c.fd);
    ::close(saved);
    EXPECT_THAT(ReadFile(path), HasSubstr("to the console")) << c.value;
  }
}

TEST_F(ContextTest, UdpEntrySendsToItsEndpoint) {
  // The receiver comes first because its port goes into the appender's value.
  test_support::UdpReceiver receiver;
  const auto appender =
      ulxlog::MakeAppender(context_, "udp(=warn)", Json::Value("127.0.0.1:" + std::to_string(receiver.Port())));
  ASSERT_TRUE(appender);
  EXPECT_EQ(appender->GetSeverity(), static_cast<unsigned>(ulxlog::kWarn));
  appender->Deliver(*MakeRecord(ulxlog::kWarn, "over the wire"));
  const auto datagram = receiver.Receive();
  ASSERT_TRUE(datagram);
  EXPECT_THAT(*datagram, HasSubstr("over the wire"));
}

// A value of the wrong JSON type is refused with a message per kind. Errors of the severity, file
// and udp parsers come through MakeAppender unchanged. Stream names are case-sensitive.
TEST_F(ContextTest, FaultyEntriesAreRejected) {
  const struct {
    const char* key;
    // JSON source text, so 5 is a number while "\"STDOUT\"" is a string.
    const char* value;
    const char* error;
  } cases[] = {
      {"file", "5", "file appender value not string"},
      {"stream", "null", "stream appender value not string"},
      {"udp", "514", "udp appender value not string"},
      {"stream", "\"STDOUT\"", "console appender invalid stream type"},
      {"stream", "\"stdlog\"", "console appender invalid stream type"},
      {"file(verbose)", "\"a.log\"", "severity undefined"},
      {"udp", "\"10.0.0.1\"", "udp appender port delim not found"},
      {"file", "\"~1K\"", "file appender empty name"},
  };
  for (const auto& c : cases) {
    try {
      ulxlog::MakeAppender(context_, c.key, ParseJson(c.value));
      ADD_FAILURE() << "no error for " << c.key << ": " << c.value;
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), c.error) << c.key << ": " << c.value;
    }
  }
}

// A null appender has two meanings, and the flag separates them: the kind is known but yields no
// appender here, or the name is unknown. Kind names are case-sensitive, so "File" is unknown.
TEST_F(ContextTest, KindsWithoutAppender) {
  bool recognised = false;
  EXPECT_FALSE(ulxlog::MakeAppender(context_, "android", Json::Value("tag"), &recognised));
  EXPECT_TRUE(recognised);
  EXPECT_FALSE(ulxlog::MakeAppender(context_, "syslog", ParseJson(R"({"type": "kernel"})"), &recognised));
  EXPECT_TRUE(recognised);
  EXPECT_FALSE(ulxlog::MakeAppender(context_, "console", Json::Value("stderr"), &recognised));
  // The flag was true from the call before, so this also shows that MakeAppender resets it for an
  // unknown kind.
  EXPECT_FALSE(recognised);
  EXPECT_FALSE(ulxlog::MakeAppender(context_, "File", Json::Value("a.log"), &recognised));
  EXPECT_FALSE(recognised);
}

// ---------------------------------------------------------------- syslog

TEST_F(ContextTest, SyslogValuesChooseTheirAppender) {
  // A plain string selects the system log, just as an object of type "system" does.
  EXPECT_TRUE(
      std::dynamic_pointer_cast<ulxlog::SyslogAppender>(ulxlog::MakeSyslogAppender(context_, Json::Value(" svc "))));
  EXPECT_TRUE(std::dynamic_pointer_cast<ulxlog::SyslogAppender>(
      ulxlog::MakeSyslogAppender(context_, ParseJson(R"({"type": "system", "app_name": "svc"})"))));
  EXPECT_TRUE(std::dynamic_pointer_cast<ulxlog::SyslogUdpAppender>(
      ulxlog::MakeSyslogAppender(context_, ParseJson(R"({"type": "udp"})"))));
  // Values that choose no appender give null and do not throw. The type must be a string in the
  // exact lower-case spelling.
  for (const char* value : {R"({"type": "UDP"})", R"({"app_name": "svc"})", R"({"type": 1})", "5", "null", "[]"}) {
    EXPECT_FALSE(ulxlog::MakeSyslogAppender(context_, ParseJson(value))) << value;
  }
}

// "-" is how RFC 5424 writes an absent header field, so header fields that are not configured
// still keep their place in the message.
TEST_F(ContextTest, SyslogObjectWithOnlyTypeGetsTheDefaults) {
  const auto conf = ulxlog::MakeSyslogConf(context_, ParseJson(R"({"type": "udp"})"));
  EXPECT_EQ(conf.facility, 1);
  EXPECT_EQ(conf.server, "127.0.0.1");
  EXPECT_EQ(conf.port, 514);
  EXPECT_EQ(conf.app_name, "-");
  EXPECT_EQ(conf.hostname, "-");
  EXPECT_EQ(conf.procid, "-");
  EXPECT_EQ(conf.msgid, "-");
  EXPECT_EQ(conf.structured_data, "");
  EXPECT_FALSE(conf.compact_msg_body);
}

// Values are substituted and trimmed, so " {app} " becomes "svc". The server is only trimmed,
// which leaves " {host} " as "{host}".
TEST_F(ContextTest, SyslogObjectTextsAreSubstitutedAndTrimmed) {
  context_.environment.AddValue("app", "svc");
  context_.environment.AddValue("host", "h1");
  const auto conf = ulxlog::MakeSyslogConf(context_, ParseJson(R"({
      "type": "udp", "facility": 16, "app_name": " {app} ", "hostname": "{host}",
      "procid": "{missing}", "msgid": " m1 ", "server": " {host} ", "port": 1514,
      "compact_msg_body": true,
      "structured_data": [{"id": "origin", "params": [{"param": "ip", "value": "{host}"}]}]})"));
  EXPECT_EQ(conf.facility, 16);
  EXPECT_EQ(conf.app_name, "svc");
  EXPECT_EQ(conf.hostname, "h1");
  EXPECT_EQ(conf.procid, "{missing}");  // an unresolved reference stays as written
  EXPECT_EQ(conf.msgid, "m1");
  EXPECT_EQ(conf.server, "{host}");  // the server is never substituted
  EXPECT_EQ(conf.port, 1514);
  EXPECT_TRUE(conf.compact_msg_body);
  EXPECT_EQ(conf.structured_data, R"([origin ip="h1"])");
}

// 65536 is the first value past the range and would become 0 if cut to 16 bits. The message is the
// same one the udp appender uses.
TEST_F(ContextTest, SyslogPortOutsideSixteenBitsIsRejected) {
  for (const char* port : {"70000", "0", "-1", "65536"}) {
    try {
      ulxlog::MakeSyslogConf(context_, ParseJson(std::string(R"({"type": "udp", "port": )") + port + "}"));
      ADD_FAILURE() << "no error for port " << port;
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "udp appender port not in valid range") << port;
    }
  }
}

// Two escaping steps follow each other. After JSON decoding, the second row's value is back\\slash
// "q" \s; the environment engine makes it back\slash "q" s, and the renderer then puts a backslash
// before each quote, backslash and closing bracket. Elements without a usable id are skipped
// whole, while a faulty parameter is dropped alone and its element stays. An empty value is valid
// and is written as q="".
TEST_F(ContextTest, StructuredDataIsRenderedAndEscaped) {
  context_.environment.AddValue("id", "meta");
  const struct {
    const char* elements;
    const char* rendered;
  } cases[] = {
      {R"([{"id": "origin", "params": [{"param": "software", "value": "a\"b]c"}]}])", R"([origin software="a\"b\]c"])"},
      // The environment engine takes "\x" for x: a backslash of its own is
      // written twice, and each backslash it gives is escaped.
      {R"([{"id": "x", "params": [{"param": "p", "value": "back\\\\slash \"q\" \\s"}]}])",
       R"([x p="back\\slash \"q\" s"])"},
      // An unresolved reference leaves the text as written.
      {R"([{"id": "x", "params": [{"param": "p", "value": "{nope}\\d"}]}])", R"([x p="{nope}\\d"])"},
      {R"([{"id": "x"}, {"id": "y", "params": 5}])", "[x][y]"},
      {R"([{"params": []}, {"id": "has space"}, {"id": 5}, 7, {"id": "ok"}])", "[ok]"},
      {R"([{"id": "{id}", "params": [{"param": "n"}, {"value": "v"}, {"param": "bad=name", "value": "v"},
          {"param": "p", "value": 5}, {"param": "q", "value": ""}, 3, {"param": "r", "value": "\u00e9"}]}])",
       "[meta q=\"\" r=\"\xc3\xa9\"]"},
      {"{}", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ulxlog::RenderStructuredData(context_, ParseJson(c.elements)), c.rendered) << c.elements;
  }
}

TEST_F(ContextTest, InvalidUtf8ValueLeavesOutItsParameter) {
  Json::Value elements(Json::arrayValue);
  Json::Value element;
  element["id"] = "x";
  Json::Value param;
  param["param"] = "bad";
  // The bytes FF and FE cannot occur in UTF-8. The parameter goes, but its element must still be
  // rendered.
  param["value"] = std::string("\xff\xfe");
  element["params"].append(param);
  elements.append(element);
  EXPECT_EQ(ulxlog::RenderStructuredData(context_, elements), "[x]");
}

TEST_F(ContextTest, SyslogUdpEntrySendsTheConfiguredHeader) {
  test_support::UdpReceiver receiver;
  context_.environment.AddValue("app", "svc");
  const auto value = ParseJson(R"({"type": "udp", "facility": 16, "app_name": "{app}", "hostname": "h1",
      "procid": "42", "msgid": "m1", "compact_msg_body": true, "port": )" +
                               std::to_string(receiver.Port()) +
                               R"(, "structured_data": [{"id": "origin", "params": [{"param": "software",
      "value": "a\"b]c"}]}]})");
  const auto appender = ulxlog::MakeAppender(context_, "syslog(=warn)", value);
  ASSERT_TRUE(appender);
  appender->Deliver(*MakeRecord(ulxlog::kWarn, "disk full"));
  const auto datagram = receiver.Receive();
  ASSERT_TRUE(datagram);
  // The priority is facility * 8 + syslog severity, here 16 * 8 + 4 = 132 for a warning, followed
  // by protocol version 1. Searching backwards from position 0 can match only at the start, so
  // this is a prefix test.
  EXPECT_EQ(datagram->rfind("<132>1 ", 0), 0u) << *datagram;
  EXPECT_THAT(*datagram, HasSubstr(R"( h1 svc 42 m1 [origin software="a\"b\]c"] disk full)"));
}

// ---------------------------------------------------------- substitution

TEST_F(ContextTest, EnvironmentReferencesAreReplaced) {
  context_.environment.AddValue("app", "svc");
  EXPECT_EQ(ulxlog::SubstituteEnvironment(context_, "{app}-1"), "svc-1");
  // Substitution is all or nothing: one unknown reference leaves the known one unreplaced too.
  EXPECT_EQ(ulxlog::SubstituteEnvironment(context_, "{app}-{nope}"), "{app}-{nope}");
  EXPECT_EQ(ulxlog::SubstituteEnvironment(context_, "plain"), "plain");

  const auto object = ParseJson(R"({"a": "{app}", "n": null, "i": 7, "o": {}})");
  EXPECT_EQ(ulxlog::GetSubstitutedString(context_, object, "a", "d"), "svc");
  // A number is turned into text, whereas a null, an object or a missing member gives the default.
  EXPECT_EQ(ulxlog::GetSubstitutedString(context_, object, "i", "d"), "7");
  // The default is taken as it stands.
  EXPECT_EQ(ulxlog::GetSubstitutedString(context_, object, "missing", "{app}"), "{app}");
  EXPECT_EQ(ulxlog::GetSubstitutedString(context_, object, "n", "{app}"), "{app}");
  EXPECT_EQ(ulxlog::GetSubstitutedString(context_, object, "o", "d"), "d");

  EXPECT_TRUE(ulxlog::HasStringMember(object, "a"));
  EXPECT_FALSE(ulxlog::HasStringMember(object, "i"));
  EXPECT_FALSE(ulxlog::HasStringMember(object, "missing"));
  // A value that is not an object has no members, so the answer is false even when its text equals
  // the key.
  EXPECT_FALSE(ulxlog::HasStringMember(Json::Value("a"), "a"));
}

// -------------------------------------------------------- single sink set-up

TEST(SingleSink, FileTargetTakesEveryChannelAtTheMask) {
  // Mask 60 is info and above, so debug (2) is dropped. The fourth argument asks for existing
  // sinks to be removed, which makes the channel mask that of the new sink alone.
  test_support::TempDir dir;
  const std::string path = dir.File("single.log");
  ulxlog::SetupSingleSinkForFile(path, 0, false, true, 60);
  EXPECT_EQ(ulxlog::LogCore::Get().ChannelMask("any"), 60u);
  Emit("any", ulxlog::kInfo, "taken");
  Emit("any", ulxlog::kDebug, "dropped");
  // The file is read only after the sinks are gone, since nothing in this test flushes the
  // appender.
  ulxlog::LogCore::Get().RemoveAllSinks();
  const std::string text = ReadFile(path);
  EXPECT_THAT(text, HasSubstr("taken"));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("dropped")));
}

TEST(SingleSink, TargetIsAUdpUrlOrAFile) {
  test_support::TempDir dir;
  test_support::UdpReceiver receiver;
  ulxlog::SetupSingleSinkForTarget("udp://127.0.0.1:" + std::to_string(receiver.Port()), 0, false, true, 63);
  Emit("net", ulxlog::kError, "by datagram");
  const auto datagram = receiver.Receive();
  ASSERT_TRUE(datagram);
  EXPECT_THAT(*datagram, HasSubstr("by datagram"));

  // Not a URL: a file.
  const std::string path = dir.File("target.log");
  // Replaces the udp sink set up above, as removal is requested again.
  ulxlog::SetupSingleSinkForTarget(path, 0, false, true, 63);
  Emit("net", ulxlog::kError, "to the file");
  ulxlog::LogCore::Get().RemoveAllSinks();
  EXPECT_THAT(ReadFile(path), HasSubstr("to the file"));
}

// Bad targets do not throw, unlike faulty configuration entries; the channel mask just becomes 0
// although 63 was asked for. Another scheme, a host name in place of a numeric address, a missing
// port and port 0 are all unusable, and so are a negative second argument and an empty file path.
TEST(SingleSink, UnusableTargetsAddAnEmptySink) {
  test_support::TempDir dir;
  for (const std::string target :
       {"tcp://127.0.0.1:514", "udp://localhost:514", "udp://127.0.0.1", "udp://127.0.0.1:0"}) {
    ulxlog::SetupSingleSinkForTarget(target, 0, false, true, 63);
    EXPECT_EQ(ulxlog::LogCore::Get().ChannelMask("any"), 0u) << target;
  }
  ulxlog::SetupSingleSinkForFile(dir.File("neg.log"), -1, false, true, 63);
  EXPECT_EQ(ulxlog::LogCore::Get().ChannelMask("any"), 0u);
  ulxlog::SetupSingleSinkForFile("", 0, false, true, 63);
  EXPECT_EQ(ulxlog::LogCore::Get().ChannelMask("any"), 0u);
  ulxlog::LogCore::Get().RemoveAllSinks();
}

TEST(SingleSink, KeepsOtherSinksUnlessAskedToRemoveThem) {
  test_support::TempDir dir;
  test_support::LogCapture capture;
  // The file takes only fatal (32), so the info record can show up in the capture only if the
  // capture's own sink is still attached.
  ulxlog::SetupSingleSinkForFile(dir.File("a.log"), 0, false, false, 32);
  Emit("any", ulxlog::kInfo, "still captured");
  EXPECT_TRUE(capture.Contains("still captured"));
  capture.Clear();
  // The same call with removal requested detaches the capture too, so the next info record has no
  // taker.
  ulxlog::SetupSingleSinkForFile(dir.File("a.log"), 0, false, true, 32);
  Emit("any", ulxlog::kInfo, "not captured");
  EXPECT_FALSE(capture.Contains("not captured"));
}

}  // namespace
