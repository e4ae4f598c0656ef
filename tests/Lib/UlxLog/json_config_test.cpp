/*
 * Checks that JSON documents turn into installed log sinks, through both entry points:
 * ConfigureFromProfiles and ConfigureSinksFromJson. A typical test configures the process-wide
 * LogCore, emits records on named channels, then looks at channel masks, log files, a UDP receiver
 * or the thread that delivered a record. File contents are read after Drain, because records may
 * still be queued or buffered. The two entry points differ on purpose in these expectations: a
 * profile is checked as a whole before the core changes, while a sink array is installed sink by
 * sink. The core outlives each test, so the fixture resets it.
 */
#include "ulxlog/json_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <json/reader.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "config_test_helpers.h"
#include "log_capture.h"
#include "test_paths.h"
#include "udp_receiver.h"

namespace {

using config_test::Emit;
using test_support::ParseJson;
using test_support::ReadFile;
using ::testing::HasSubstr;
using ::testing::Not;

bool FileExists(const std::string& path) { return std::ifstream(path).good(); }

// Replaces each occurrence of from in a copy of the text. from must not be empty, because an empty
// text is found at every position and the loop would not end.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that itself contains from is not
  // replaced again.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A fixture of tests/data/logging with its files placed in the directory.
Json::Value LoadFixture(const std::string& name, const test_support::TempDir& dir) {
  // The placeholder is replaced in the raw text before parsing, so the directory path has to be
  // valid inside a JSON string.
  return ParseJson(ReplaceAll(ReadFile(test_support::DataPath("logging/" + name)), "@DIR@", dir.Path()));
}

// The severity bits that the installed sinks take for a channel; 0 means that nothing logged there
// is taken.
unsigned Mask(const std::string& channel) { return ulxlog::LogCore::Get().ChannelMask(channel); }

// Writes out what the appenders hold, also what is still queued.
void Drain() {
  // The order matters: the queue has to hand its records to the appenders before these are
  // flushed. Asynchronous processing stays stopped afterwards, so a test that needs it again has
  // to start it or configure it anew.
  ulxlog::LogCore::Get().StopAsyncLogProc();
  ulxlog::LogCore::Get().Flush();
}

// Captures every record with the thread that delivered it, to tell whether
// records went through the asynchronous queue.
class ThreadRecorder : public ulxlog::AppenderBase {
 public:
  ThreadRecorder() : AppenderBase(true) {}

  // Installs a sink of its own, taking every channel.
  static std::shared_ptr<ThreadRecorder> Install(bool async) {
    auto recorder = std::make_shared<ThreadRecorder>();
    // The flag alone does not move records to another thread. While the core runs no asynchronous
    // processing, an async recorder is still called on the emitting thread, and the tests use this
    // to tell whether processing runs.
    recorder->SetAsync(async);
    auto sink = std::make_shared<ulxlog::LogSink>();
    sink->AddAppender(recorder);
    ulxlog::LogCore::Get().AddSink({ulxlog::FilterRule(ulxlog::kAllSeverities)}, sink);
    return recorder;
  }

  // The thread of the first record with the text; waits for it.
  std::thread::id ThreadOf(const std::string& text) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::thread::id thread;
    // The predicate runs with the mutex held and searches from the start at each wake-up, so a
    // record that arrived before the call is found at once and unrelated records do not end the
    // wait.
    const bool arrived = added_.wait_for(lock, std::chrono::seconds(10), [&] {
      for (const auto& [message, id] : records_) {
        if (message == text) {
          thread = id;
          return true;
        }
      }
      return false;
    });
    // After a timeout the returned id is the default one, which equals no running thread. An
    // EXPECT_NE against the caller's id would then pass, so the missing record must be reported as
    // a failure here.
    if (!arrived) ADD_FAILURE() << "no record '" << text << "'";
    return thread;
  }

  // Looks at what has arrived so far and does not wait. A false result means something only once
  // delivery of the record is known to be over.
  bool Has(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& record : records_) {
      if (record.first == text) return true;
    }
    return false;
  }

 protected:
  // Runs on whichever thread delivers the record, so the current thread id is the fact to store.
  // The message is copied into a string that the recorder owns.
  void Append(const ulxlog::LogRecord& record) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      records_.emplace_back(std::string(record.Message()), std::this_thread::get_id());
    }
    // Notifying after the inner block has released the mutex lets the woken thread take it
    // straight away.
    added_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable added_;
  std::vector<std::pair<std::string, std::thread::id>> records_;
};

// Gives each test a directory of its own and returns the shared core to an empty state afterwards,
// also when an assertion ended the test early.
class JsonConfigTest : public ::testing::Test {
 protected:
  // Asynchronous processing is stopped before the sinks go. dir_ is destroyed after this body, so
  // sinks with files in the directory are taken from the core while the directory object still
  // exists.
  ~JsonConfigTest() override {
    ulxlog::LogCore::Get().StopAsyncLogProc();
    ulxlog::LogCore::Get().RemoveAllSinks();
  }
  test_support::TempDir dir_;
};

// ------------------------------------------------------------- profiles

struct ProfileErrorCase {
  // A document handed to ConfigureFromProfiles and the exact what() text expected for it.
  const char* document;
  const char* error;
};

// Each faulty document is refused before the core is touched: the running
// set-up survives, with removeExisting too.
TEST_F(JsonConfigTest, FaultyProfileDocumentsLeaveTheRunningSetUp) {
  // The messages carry the path of the faulty value with zero-based indices, so the second rule's
  // third output is 'profile.rules[1].out[2]'. A name missing from "profiles" is reported as
  // 'profiles.x', but one found with a null value as 'profile'. For "queue", -1 and 4294967296 (2
  // to the power of 32) lie just outside the unsigned 32-bit range and are refused like the text
  // "8".
  const ProfileErrorCase cases[] = {
      {R"({})", "'profile' is undefined"},
      {R"({"profile": null})", "'profile' is undefined"},
      {R"("text")", "'profile' is undefined"},
      {R"({"profile": "x"})", "'profiles' is undefined"},
      {R"({"profile": "x", "profiles": []})", "'profiles' has invalid type"},
      {R"({"profile": "x", "profiles": {"y": {}}})", "'profiles.x' is undefined"},
      {R"({"profile": "x", "profiles": {"x": null}})", "'profile' is undefined"},
      {R"({"profile": 5})", "'profile' has invalid type"},
      {R"({"profile": "x", "profiles": {"x": []}})", "'profile' has invalid type"},
      {R"({"profile": {"queue": -1, "rules": []}})", "'profile.queue' has invalid type"},
      {R"({"profile": {"queue": "8", "rules": []}})", "'profile.queue' has invalid type"},
      {R"({"profile": {"queue": 4294967296}})", "'profile.queue' has invalid type"},
      {R"({"profile": {"rules": {}}})", "'profile.rules' has invalid type"},
      {R"({"profile": {"rules": [5]}})", "'profile.rules[0]' has invalid type"},
      {R"({"profile": {"rules": [{}]}})", "'profile.rules[0].out' is null"},
      {R"({"profile": {"rules": [{"out": {}}]}})", "'profile.rules[0].out' has invalid type"},
      {R"({"profile": {"rules": [{"out": []}]}})", "'profile.rules[0].out' is empty"},
      {R"({"profile": {"rules": [{"out": [{"android": ""}]}, {"out": [null]}]}})", "'profile.rules[1].out[0]' is null"},
      {R"({"profile": {"rules": [{"out": [{"android": ""}, "file"]}]}})", "'profile.rules[0].out[1]' has invalid type"},
      {R"({"profile": {"rules": [{"out": [{"android": ""}]},
          {"out": [{"android": ""}, {"android": ""}, {"async": "yes", "android": ""}]}]}})",
       "'profile.rules[1].out[2].async' has invalid type"},
      {R"({"profile": {"rules": [{"level": 4, "out": [{"android": ""}]}]}})", "severity not string"},
      {R"({"profile": {"rules": [{"level": "", "out": [{"android": ""}]}]}})", "empty severity expression"},
      {R"({"profile": {"rules": [{"level": "loud", "out": [{"android": ""}]}]}})", "severity undefined"},
      {R"({"profile": {"rules": [{"in": 5, "out": [{"android": ""}]}]}})", "tags is not array"},
      {R"({"profile": {"rules": [{"in": ["vslite", 5], "out": [{"android": ""}]}]}})", "tag is not string"},
      {R"j({"profile": {"rules": [{"in": "(debug)", "out": [{"android": ""}]}]}})j", "error tag name"},
      {R"({"profile": {"rules": [{"in": ["!"], "out": [{"android": ""}]}]}})", "error tag name"},
      {R"({"profile": {"rules": [{"in": ["   "], "out": [{"android": ""}]}]}})", "error tag name"},
      {R"j({"profile": {"rules": [{"in": ["! (info)"], "out": [{"android": ""}]}]}})j", "error tag name"},
      {R"j({"profile": {"rules": [{"in": ["rtsp(=)"], "out": [{"android": ""}]}]}})j", "severity undefined"},
      // An expression after "!" still counts.
      {R"j({"profile": {"rules": [{"in": ["!rtsp(noisy)"], "out": [{"android": ""}]}]}})j", "severity undefined"},
      {R"({"profile": {"rules": [{"out": [{"file": 5}]}]}})", "file appender value not string"},
      {R"({"profile": {"rules": [{"out": [{"file": "a.log~1T"}]}]}})", "undefined file size unit"},
      {R"({"profile": {"rules": [{"out": [{"stream": "STDOUT"}]}]}})", "console appender invalid stream type"},
      {R"({"profile": {"rules": [{"out": [{"udp": "10.0.0.1"}]}]}})", "udp appender port delim not found"},
      {R"j({"profile": {"rules": [{"out": [{"file(info=)": "a.log"}]}]}})j", "error in severity equal"},
      // An entry that another one in its element would replace is still checked.
      {R"({"profile": {"rules": [{"out": [{"file": "a.log~x", "udp": "127.0.0.1:9"}]}]}})",
       "file appender invalid size"},
  };
  for (const auto& c : cases) {
    // A new capture for each case installs its sink again, so a case that wrongly removed the
    // sinks cannot spoil the following ones.
    test_support::LogCapture capture;
    try {
      ulxlog::ConfigureFromProfiles(ParseJson(c.document), true);
      ADD_FAILURE() << "no error for " << c.document;
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), c.error) << c.document;
    }
    // The call above asked for the removal of existing sinks. The capture still receiving this
    // record shows that the error came before the removal.
    Emit("vslite", ulxlog::kInfo, "survives");
    EXPECT_TRUE(capture.Contains("survives")) << c.document;
  }
}

TEST_F(JsonConfigTest, BadLaterRuleInstallsNothingOfTheEarlierOnes) {
  const std::string first = dir_.File("first.log");
  test_support::LogCapture capture;
  // The first rule is valid and asks for the queue, the second fails on the tag 7. If rules were
  // applied while being read, the first would leave both a file sink and a running queue behind.
  Json::Value document = ParseJson(R"({"profile": {"queue": 4, "rules": [
      {"out": [{"file": "FIRST", "async": true}]},
      {"in": ["rtsp", 7], "out": [{"file": "FIRST"}]}]}})");
  document["profile"]["rules"][0]["out"][0]["file"] = first;
  document["profile"]["rules"][1]["out"][0]["file"] = first;
  // Marked async, so this recorder would be called on another thread if the failed call had
  // started the processing.
  auto recorder = ThreadRecorder::Install(true);
  EXPECT_THROW(ulxlog::ConfigureFromProfiles(document, true), std::logic_error);

  Emit("vslite", ulxlog::kError, "after the bad profile");
  EXPECT_TRUE(capture.Contains("after the bad profile"));
  // Asynchronous processing was not started either.
  EXPECT_EQ(recorder->ThreadOf("after the bad profile"), std::this_thread::get_id());
  // The record above would have gone to the file if the first rule had been installed. Draining
  // first makes sure that a missing file is not just a late one.
  Drain();
  EXPECT_FALSE(FileExists(first));
}

TEST_F(JsonConfigTest, NullDocumentOrProfileWithoutRulesChangesNothing) {
  test_support::LogCapture capture;
  for (const char* document : {"null", R"({"profile": {"queue": 3}})", R"({"profile": {"rules": null}})",
                               R"({"profile": "p", "profiles": {"p": {}}})"}) {
    // Without clearing, "kept" from the previous document would satisfy the check for this one.
    capture.Clear();
    ulxlog::ConfigureFromProfiles(ParseJson(document), true);
    Emit("vslite", ulxlog::kInfo, "kept");
    EXPECT_TRUE(capture.Contains("kept")) << document;
  }

  // Asynchronous processing stays running as well.
  ulxlog::LogCore::Get().StartAsyncLogProc(8);
  // A profile that has no "rules" leaves the queue alone too. Had the call below stopped it,
  // "queued" would arrive on the calling thread.
  auto recorder = ThreadRecorder::Install(true);
  ulxlog::ConfigureFromProfiles(ParseJson(R"({"profile": {"queue": 3}})"), true);
  Emit("vslite", ulxlog::kInfo, "queued");
  EXPECT_NE(recorder->ThreadOf("queued"), std::this_thread::get_id());
}

// An empty "rules" array is a real configuration with no sinks, unlike a missing or null "rules",
// which changes nothing.
TEST_F(JsonConfigTest, EmptyRulesRemoveEverySinkAndStopAsyncProcessing) {
  ulxlog::LogCore::Get().StartAsyncLogProc(8);
  auto before = ThreadRecorder::Install(true);
  ulxlog::ConfigureFromProfiles(ParseJson(R"({"profile": {"rules": []}})"), true);
  EXPECT_EQ(Mask("vslite"), 0u);

  // The first recorder went with the other sinks, so a second one is needed to see how records
  // travel now. It is async as well, so delivery on the caller means that processing has stopped.
  auto after = ThreadRecorder::Install(true);
  Emit("vslite", ulxlog::kInfo, "direct");
  EXPECT_EQ(after->ThreadOf("direct"), std::this_thread::get_id());
  EXPECT_FALSE(before->Has("direct"));
}

TEST_F(JsonConfigTest, WithoutRemoveExistingTheNewSinksAreAdded) {
  test_support::LogCapture capture;
  const std::string path = dir_.File("added.log");
  Json::Value document = ParseJson(R"({"profile": {"rules": [{"in": "rtsp", "out": [{}]}]}})");
  // The path is set on the parsed value and not pasted into the JSON text, so it needs no
  // escaping. The empty element above is the place kept for it.
  document["profile"]["rules"][0]["out"][0]["file"] = path;
  ulxlog::ConfigureFromProfiles(document, false);
  Emit("rtsp", ulxlog::kInfo, "to both");
  EXPECT_TRUE(capture.Contains("to both"));
  Drain();
  EXPECT_THAT(ReadFile(path), HasSubstr("to both"));
}

TEST_F(JsonConfigTest, AsyncElementStartsProcessingAndItsAbsenceStopsIt) {
  // Installed once for the whole test. The three configurations below pass false for
  // removeExisting, so the recorder stays and shows the effect of each.
  auto recorder = ThreadRecorder::Install(true);
  const std::string path = dir_.File("async.log");
  Json::Value document = ParseJson(R"({"profile": {"queue": 16, "rules": [{"out": [{"async": true}]}]}})");
  document["profile"]["rules"][0]["out"][0]["file"] = path;
  ulxlog::ConfigureFromProfiles(document, false);
  Emit("vslite", ulxlog::kInfo, "through the queue");
  EXPECT_NE(recorder->ThreadOf("through the queue"), std::this_thread::get_id());
  // Drain also stops asynchronous processing, so the next configuration has to start it itself for
  // its check to hold.
  Drain();
  EXPECT_THAT(ReadFile(path), HasSubstr("through the queue"));

  // "async" counts even in an element that makes no appender; "queue" may be
  // left out.
  ulxlog::ConfigureFromProfiles(ParseJson(R"({"profile": {"rules": [{"out": [{"async": true, "android": ""}]}]}})"),
                                false);
  Emit("vslite", ulxlog::kInfo, "queued again");
  EXPECT_NE(recorder->ThreadOf("queued again"), std::this_thread::get_id());

  // No element asks for async here, so the call stops the processing that the previous one
  // started, although it leaves the existing sinks in place.
  ulxlog::ConfigureFromProfiles(ParseJson(R"({"profile": {"rules": [{"out": [{"async": false, "android": ""}]}]}})"),
                                false);
  Emit("vslite", ulxlog::kInfo, "on the caller");
  EXPECT_EQ(recorder->ThreadOf("on the caller"), std::this_thread::get_id());
}

// Entries named "android" and "logcat" are accepted but make no appender, and a rule left without
// appenders gives no sink. The number given to "logcat" raises no error, whereas a "file" entry
// with a number does.
TEST_F(JsonConfigTest, RuleOfAndroidEntriesOnlyIsNotInstalled) {
  ulxlog::ConfigureFromProfiles(ParseJson(R"({"profile": {"rules": [{"out": [{"android": "x"}, {"logcat": 1}]}]}})"),
                                true);
  EXPECT_EQ(Mask("vslite"), 0u);
}

struct TagCase {
  const char* rule;  // "level" and "in" of one rule
  // Channel names with the mask expected for each once the rule is installed.
  std::vector<std::pair<const char*, unsigned>> masks;
};

TEST_F(JsonConfigTest, TagsAndLevelsGiveTheChannelMasks) {
  // Without "level" a rule takes info and above: 4 + 8 + 16 + 32 = 60. "debug" adds 2 for 62,
  // "trace" adds 1 more for 63, and "=" picks a single severity, such as 16 for error or 8 for
  // warn. An expression in a tag replaces the rule's level, empty parentheses keep it, and the
  // closing one may be missing. An excluded channel gets 0 whether its "!" tag stands before or
  // after "*".
  const TagCase cases[] = {
      {R"j("in": ["rtsp(=error)"])j", {{"rtsp", 16}, {"vslite", 0}}},
      {R"("in": ["*", "!rtsp"])", {{"rtsp", 0}, {"vslite", 60}}},
      {R"j("in": ["!rtsp(debug)", " * (debug) "])j", {{"rtsp", 0}, {"vslite", 62}}},
      {R"("in": "*")", {{"any", 60}}},
      {R"("level": "=error")", {{"rtsp", 16}, {"vslite", 16}}},
      {R"("level": "trace", "in": "trovix")", {{"trovix", 63}, {"vslite", 0}}},
      {R"j("level": "debug", "in": ["trovix()", " vslite (=warn"])j", {{"trovix", 62}, {"vslite", 8}}},
      {R"("in": ["!*"])", {{"any", 0}}},
      {R"("in": [])", {{"any", 0}}},
      // A second rule for a channel changes nothing.
      {R"j("in": ["rtsp", "rtsp(=error)"])j", {{"rtsp", 60}}},
  };
  for (const auto& c : cases) {
    // The case's text is spliced in as further members of the rule; the closing text then ends the
    // rule, the array, the profile and the document.
    Json::Value document = ParseJson(std::string(R"({"profile": {"rules": [{"out": [{}], )") + c.rule + "}]}}");
    // A real appender is needed. With android entries alone the rule would not be installed and
    // each mask would be 0.
    document["profile"]["rules"][0]["out"][0]["file"] = dir_.File("tags.log");
    // Removing the existing sinks keeps the previous case's mask from adding to this one.
    ulxlog::ConfigureFromProfiles(document, true);
    for (const auto& [channel, mask] : c.masks) EXPECT_EQ(Mask(channel), mask) << c.rule << " " << channel;
  }
}

TEST_F(JsonConfigTest, ParseTagRulesAddsOneRulePerTag) {
  ulxlog::LogConfigContext context;
  // Fills the context with the severity names, which has to happen before an expression like
  // "=error" can be looked up.
  ulxlog::MakeSeverityNameMap(context);
  ulxlog::FilterRuleSet rules;
  // The number is the mask for a tag without an expression of its own: "rtsp(=error)" ignores 60
  // and gets 16, while "*" takes its 62. Each call appends to the same set, and the exclusion of
  // netkern holds against the later "*".
  ulxlog::ParseTagRules(context, 60, rules, Json::Value("rtsp(=error)"));
  ulxlog::ParseTagRules(context, 60, rules, Json::Value("!netkern(debug)"));
  ulxlog::ParseTagRules(context, 62, rules, Json::Value("*"));
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(ulxlog::MaskForChannel(rules, "rtsp"), 16u);
  EXPECT_EQ(ulxlog::MaskForChannel(rules, "netkern"), 0u);
  EXPECT_EQ(ulxlog::MaskForChannel(rules, "other"), 62u);
}

TEST_F(JsonConfigTest, OnlyTheLastAppenderOfAnElementIsUsed) {
  // "file" comes before "udp": the datagram appender is the one used.
  test_support::UdpReceiver receiver;
  const std::string path = dir_.File("unused.log");
  Json::Value document = ParseJson(R"({"profile": {"rules": [{"out": [{}]}]}})");
  document["profile"]["rules"][0]["out"][0]["file"] = path;
  // The receiver's port is known only at run time. Json::Value keeps its members sorted by name,
  // so the order of these assignments does not decide which appender is last.
  document["profile"]["rules"][0]["out"][0]["udp"] = "127.0.0.1:" + std::to_string(receiver.Port());
  ulxlog::ConfigureFromProfiles(document, true);
  Emit("vslite", ulxlog::kWarn, "one way");
  const auto datagram = receiver.Receive();
  ASSERT_TRUE(datagram);
  EXPECT_THAT(*datagram, HasSubstr("one way"));
  // The file is looked for after draining, so that a buffered record could not appear there
  // unnoticed later.
  Drain();
  EXPECT_FALSE(FileExists(path));
}

TEST_F(JsonConfigTest, DesktopDefaultProfileRoutesTheChannels) {
  ulxlog::ConfigureFromProfiles(LoadFixture("default_profile.json", dir_), true);
  // The records are chosen so that each output has something to take and something to refuse.
  // "desktop line" is expected in two files, while the rtsp and analytics records must stay out of
  // service.log.
  Emit("trovix", ulxlog::kInfo, "desktop line");
  Emit("trovix", ulxlog::kDebug, "desktop detail");
  Emit("rtsp", ulxlog::kWarn, "rtsp line");
  Emit("vsdll.analyt", ulxlog::kDebug, "analytics detail");
  Emit("vslite", ulxlog::kError, "server line");
  Drain();

  const std::string desktop = ReadFile(dir_.File("trovix.log"));
  const std::string service = ReadFile(dir_.File("service.log"));
  const std::string rtsp = ReadFile(dir_.File("RTSPClientDll.log"));
  const std::string analytics = ReadFile(dir_.File("analytics.log"));
  EXPECT_THAT(desktop, HasSubstr("desktop line"));
  EXPECT_THAT(desktop, Not(HasSubstr("desktop detail")));
  EXPECT_THAT(service, HasSubstr("desktop line"));
  EXPECT_THAT(service, HasSubstr("server line"));
  EXPECT_THAT(service, Not(HasSubstr("rtsp line")));
  EXPECT_THAT(service, Not(HasSubstr("analytics detail")));
  EXPECT_THAT(rtsp, HasSubstr("rtsp line"));
  EXPECT_THAT(rtsp, Not(HasSubstr("server line")));
  EXPECT_THAT(analytics, HasSubstr("analytics detail"));
  EXPECT_THAT(analytics, Not(HasSubstr("server line")));
  // errors.log belongs to the "quiet" profile of the same fixture, and a profile that was not
  // chosen must not create its files.
  EXPECT_FALSE(FileExists(dir_.File("errors.log")));
}

TEST_F(JsonConfigTest, ProfileNamedByTextIsTakenFromProfiles) {
  Json::Value document = LoadFixture("default_profile.json", dir_);
  // Overwrites the fixture's own choice, so the profile is looked up by name. Mask 16 below means
  // that it takes errors alone.
  document["profile"] = "quiet";
  ulxlog::ConfigureFromProfiles(document, true);
  EXPECT_EQ(Mask("vslite"), 16u);
  Emit("vslite", ulxlog::kError, "only errors");
  Drain();
  EXPECT_THAT(ReadFile(dir_.File("errors.log")), HasSubstr("only errors"));
  EXPECT_FALSE(FileExists(dir_.File("service.log")));
}

TEST_F(JsonConfigTest, EnvironmentFeedsTheSyslogTexts) {
  test_support::UdpReceiver receiver;
  // Text and numbers from "environment" replace {app} and {pid}. The array is not usable as a
  // text, so {skipped} stays in the message as written.
  Json::Value document = ParseJson(R"({
      "environment": {"app": "svc", "pid": 4242, "skipped": ["x"], "nested": {"a": 1}},
      "profile": {"rules": [{"out": [{"syslog": {"type": "udp", "facility": 16, "compact_msg_body": true,
          "app_name": "{app}", "hostname": "h1", "procid": "{pid}", "msgid": "{skipped}",
          "structured_data": [{"id": "origin", "params": [{"param": "software", "value": "{app}"}]}]}}]}]}})");
  document["profile"]["rules"][0]["out"][0]["syslog"]["port"] = receiver.Port();
  ulxlog::ConfigureFromProfiles(document, true);
  Emit("vslite", ulxlog::kWarn, "hello");
  const auto datagram = receiver.Receive();
  ASSERT_TRUE(datagram);
  // The syslog priority is facility times 8 plus severity: 16 * 8 + 4 for a warning gives 132,
  // followed by the protocol version 1. The time stamp comes next and varies, so the rest is
  // compared separately.
  EXPECT_EQ(datagram->rfind("<132>1 ", 0), 0u) << *datagram;
  EXPECT_THAT(*datagram, HasSubstr(R"( h1 svc 4242 {skipped} [origin software="svc"] hello)"));
}

// ------------------------------------------------------------ sink arrays

TEST_F(JsonConfigTest, SinkArrayInstallsEachSink) {
  ulxlog::ConfigureSinksFromJson(LoadFixture("sink_array.json", dir_), true);
  EXPECT_EQ(Mask("vslite"), 62u);
  EXPECT_EQ(Mask("rtsp"), 16u);
  // The third sink holds no appender and so takes nothing.
  EXPECT_EQ(Mask("netkern"), 62u);
  Emit("vslite", ulxlog::kDebug, "main detail");
  Emit("rtsp", ulxlog::kInfo, "rtsp info");
  Emit("rtsp", ulxlog::kError, "rtsp error");
  Drain();
  const std::string main = ReadFile(dir_.File("main.log"));
  const std::string rtsp = ReadFile(dir_.File("rtsp.log"));
  EXPECT_THAT(main, HasSubstr("main detail"));
  // Searches for the bare word, so neither of the two rtsp records may have reached this file.
  EXPECT_THAT(main, Not(HasSubstr("rtsp")));
  EXPECT_THAT(rtsp, HasSubstr("rtsp error"));
  EXPECT_THAT(rtsp, Not(HasSubstr("rtsp info")));
}

TEST_F(JsonConfigTest, SinkArrayUsesTheFirstMemberOfAnElement) {
  // "file" sorts before "udp"; the masks show which entry was taken.
  Json::Value sinks = ParseJson(R"j([{"level": "trace", "out": [{"udp(=fatal)": "127.0.0.1:9"}]}])j");
  // In a sink array the first member counts, unlike in a profile, where the last one does. The
  // entry's "=error" narrows the level "trace" from 63 to 16; had "udp(=fatal)" been used, the
  // mask would be 32.
  sinks[0]["out"][0]["file(=error)"] = dir_.File("first.log");
  ulxlog::ConfigureSinksFromJson(sinks, true);
  EXPECT_EQ(Mask("any"), 16u);
}

TEST_F(JsonConfigTest, FaultySinkArraysAreRejected) {
  // These messages name the faulty part without its path, unlike those for profiles. An android
  // entry makes no appender, but the elements after it are still checked.
  const struct {
    const char* sinks;
    const char* error;
  } cases[] = {
      {"null", "profile is null"},
      {R"({"out": []})", "profile is not array"},
      {"[null]", "sink is null"},
      {"[[]]", "sink is not object"},
      {"[{}]", "appenders is null"},
      {R"([{"out": {}}])", "appenders is not array"},
      {R"([{"out": []}])", "appenders array is empty"},
      {R"([{"out": [null]}])", "one appender is null"},
      {R"([{"out": ["file"]}])", "one appender is not object"},
      {R"([{"out": [{"console": "stderr"}]}])", "undefined appender type"},
      {R"([{"out": [{"android": ""}, {"file": "a.log{x}"}]}])", "file appender invalid backup"},
      // "level" and "in" are read before "out".
      {R"([{"level": 5}])", "severity not string"},
      {R"j([{"in": ["(x)"]}])j", "error tag name"},
  };
  for (const auto& c : cases) {
    try {
      ulxlog::ConfigureSinksFromJson(ParseJson(c.sinks), true);
      ADD_FAILURE() << "no error for " << c.sinks;
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), c.error) << c.sinks;
    }
  }
  // An element without members has no first one to take. This case is told by its type and not by
  // its message; std::out_of_range derives from std::logic_error, so a handler for the latter
  // catches it too.
  EXPECT_THROW(ulxlog::ConfigureSinksFromJson(ParseJson(R"([{"out": [{}]}])"), true), std::out_of_range);
}

TEST_F(JsonConfigTest, FailingSinkLeavesTheEarlierOnesInstalled) {
  test_support::LogCapture capture;
  // The empty "out" of the third sink raises the error after the first two have been installed. A
  // caller must therefore expect a partly applied sink array after an exception.
  Json::Value sinks = ParseJson(R"([{"in": "a", "out": [{}]}, {"in": "b", "out": [{}]}, {"in": "c", "out": []}])");
  sinks[0]["out"][0]["file"] = dir_.File("a.log");
  sinks[1]["out"][0]["file"] = dir_.File("b.log");
  EXPECT_THROW(ulxlog::ConfigureSinksFromJson(sinks, true), std::logic_error);
  // The removal done first stays done; the first two sinks are in place.
  Emit("a", ulxlog::kInfo, "to a");
  Emit("b", ulxlog::kInfo, "to b");
  Emit("c", ulxlog::kInfo, "to c");
  // The capture's sink was removed at the start of the failed call and is not put back.
  EXPECT_FALSE(capture.Contains("to a"));
  EXPECT_EQ(Mask("c"), 0u);
  Drain();
  EXPECT_THAT(ReadFile(dir_.File("a.log")), HasSubstr("to a"));
  EXPECT_THAT(ReadFile(dir_.File("b.log")), HasSubstr("to b"));
}

TEST_F(JsonConfigTest, SinkArrayLeavesAsyncProcessingAlone) {
  ulxlog::LogCore::Get().StartAsyncLogProc(8);
  Json::Value sinks = ParseJson(R"([{"out": [{"android": ""}]}])");
  // No element asks for async. A profile like this would stop the queue, but a sink array does not
  // touch it.
  ulxlog::ConfigureSinksFromJson(sinks, false);
  auto recorder = ThreadRecorder::Install(true);
  Emit("vslite", ulxlog::kInfo, "queued");
  EXPECT_NE(recorder->ThreadOf("queued"), std::this_thread::get_id());
}

}  // namespace
