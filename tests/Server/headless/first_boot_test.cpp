// Personalization on first boot with the attach replaced: the mark file, the
// start decision by result code, and where an obtained account is stored.
#include "headless/first_boot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "headless_test_util.h"
#include "json_text.h"
#include "log_capture.h"
#include "platform/vscore/utils/file.h"
#include "test_paths.h"

namespace {

using korvane_rest::attach::Account;
using test_support::LogCapture;
using test_support::ParseJson;
using video_server_lite::HybridAttachFunction;
using video_server_lite::PersonalizeOnReboot;
using video_server_lite::Settings;

// The stored account shows how the last two values map: "Front" comes back as "serverName" and the
// mail address as "email". The uin 77 differs from the account uins 0 and 5 in the documents, so
// finding it proves it came from the attach.
const Account kObtained{77, "cloud-pw", "Front", "owner@mail.test"};

// Load fills settings_, Run hands it to PersonalizeOnReboot, and the tests then read what became
// of it. GoogleTest builds a new fixture for each test, but within one test the counter and the
// files last from one Run to the next.
class FirstBoot : public ::testing::Test {
 protected:
  std::string ConfigPath() const { return dir_.File("videoserverd.config"); }
  // This is where the mark lands only when the document's "pathToMark" is dir_.Path().
  std::string MarkPath() const { return dir_.File(video_server_lite::kPersonalizationMarkName); }

  // The settings of a document; the account section as the loader reads it.
  void Load(const std::string& document) {
    // Starting from fresh settings keeps an account obtained by an earlier Run out of the next
    // case, since a document without "account" would otherwise leave the old uin and password in
    // place.
    settings_ = Settings();
    settings_.config = ParseJson(document);
    // The check comes first because operator[] on a non-const Json::Value adds a missing member as
    // null, and the document would then seem to have an account section.
    if (settings_.config.isMember("account")) {
      settings_.account.uin = settings_.config["account"]["uin"].asInt64();
      // A missing password is read as null, which asString turns into an empty text; the "marked,
      // no password" case relies on this.
      settings_.account.password = settings_.config["account"]["password"].asString();
    }
  }

  // Runs with an attach that answers the code (and the account) and records
  // what it was given.
  std::pair<bool, int> Run(int code, std::optional<Account> account = std::nullopt) {
    // The code and the account are captured by value, while the counter and the sent values are
    // reached through the fixture, so they can be checked after the call.
    const HybridAttachFunction attach =
        [&, code, account](const korvane_rest::attach::Settings&, const korvane_rest::attach::ServerSettings& server,
                           const Json::Value& personalization,
                           std::shared_ptr<vs_attach_utils::TaskCollector> collector, const utils::PropertyMap&) {
          ++attaches_;
          sentUin_ = server.uin;
          sentPersonalization_ = personalization;
          // The fixture never assigns collector_ itself, so a collector that is set here was made
          // on the way to the attach.
          EXPECT_TRUE(collector);
          return vs_attach_utils::Result{code, account};
        };
    // The pair holds whether the server is to start and the exit code if it is not: {false, 9}
    // means stop with 9.
    return PersonalizeOnReboot(ConfigPath(), settings_, collector_, services_, attach);
  }

  test_support::TempDir dir_;
  Settings settings_;
  std::shared_ptr<vs_attach_utils::TaskCollector> collector_;
  utils::PropertyMap services_;
  int attaches_ = 0;
  // No document uses -1, so this value means the attach has not been called, which uin 0 could not
  // show.
  std::int64_t sentUin_ = -1;
  Json::Value sentPersonalization_;
};

TEST_F(FirstBoot, WithoutPersonalizationTheServerStartsUntouched) {
  Load(R"({"account": {"uin": 5, "password": "p"}, "personalization": "not an object"})");
  // Code 2 would give {false, 2} if the attach ran, so {true, 0} also shows that its answer played
  // no part.
  EXPECT_EQ(Run(2), std::make_pair(true, 0));
  EXPECT_EQ(attaches_, 0);
  EXPECT_FALSE(collector_);
  EXPECT_FALSE(utils::IsFileExists(ConfigPath()));
}

TEST_F(FirstBoot, TheMarkLimitsTheAttachToOncePerBoot) {
  // This is one member without its braces; the loop below wraps it into the personalization
  // object.
  const std::string onReboot = R"("onRebootPersonalization": {"pathToMark": ")" + dir_.Path() + R"("})";
  struct Case {
    const char* name;
    bool marked;
    const char* account;
    std::pair<bool, int> answer;
    int attaches;
    std::vector<std::string> lines;
  };
  // Without the mark the attach runs even with uin 0. With it the attach is skipped, and the start
  // depends on the account at hand: both a uin other than 0 and a password are needed.
  const Case cases[] = {
      {"first start", false, R"({"uin": 0})", {true, 0}, 1, {"First time personalization after reboot"}},
      {"marked, attached",
       true,
       R"({"uin": 5, "password": "p"})",
       {true, 0},
       0,
       {"Skip personalization check to next reboot"}},
      {"marked, no uin",
       true,
       R"({"uin": 0, "password": "p"})",
       {false, 0},
       0,
       {"Skip personalization and stop server to next reboot"}},
      {"marked, no password",
       true,
       R"({"uin": 5})",
       {false, 0},
       0,
       {"Skip personalization and stop server to next reboot"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(MarkPath().c_str());
    // The mark counts by existing, so an empty file is enough.
    if (c.marked) std::ofstream(MarkPath()) << "";
    Load(std::string(R"({"personalization": {)") + onReboot + R"(}, "account": )" + c.account + "}");
    // Load resets only the settings, so the counter has to be cleared for each case.
    attaches_ = 0;
    LogCapture log;
    EXPECT_EQ(Run(0), c.answer);
    EXPECT_EQ(attaches_, c.attaches);
    EXPECT_EQ(log.Messages("vslite"), c.lines);
    // In the first case Run itself must have created the mark; in the others it must have left it
    // there.
    EXPECT_TRUE(utils::IsFileExists(MarkPath()));
  }

  // An empty directory: both mark errors, and the attach runs every time.
  Load(R"({"personalization": {"onRebootPersonalization": {}}})");
  LogCapture log;
  attaches_ = 0;
  EXPECT_EQ(Run(0), std::make_pair(true, 0));
  EXPECT_EQ(Run(0), std::make_pair(true, 0));
  EXPECT_EQ(attaches_, 2);
  const std::vector<std::string> twice = {"Cannot check personalization mark", "Cannot create personalization mark",
                                          "Cannot check personalization mark", "Cannot create personalization mark"};
  EXPECT_EQ(log.Messages("vslite"), twice);

  // A directory that cannot hold the mark: logged, and the flow goes on.
  Load(R"({"personalization": {"onRebootPersonalization": {"pathToMark": ")" + dir_.File("missing") + R"("}}})");
  log.Clear();
  // Code 1 stops the server here too, so the failed mark does not replace the attach's answer.
  EXPECT_EQ(Run(1), std::make_pair(false, 0));
  EXPECT_EQ(log.Messages("vslite"),
            (std::vector<std::string>{"First time personalization after reboot",
                                      "Cannot create personalization mark in path: '" + dir_.File("missing") + "'"}));
}

TEST_F(FirstBoot, TheResultCodeDecidesTheStart) {
  struct Case {
    const char* personalization;
    int code;
    std::pair<bool, int> answer;
  };
  // Code 0 starts the server. Code 1 stops it with "exitCodeNotFound", or 0 when that is absent,
  // and code 2 with "exitCodeFailed", or 2 when absent. Codes 3 and 6 stop it with 0, and for 3
  // the configured exit codes change nothing.
  const Case cases[] = {
      {"{}", 0, {true, 0}},
      {"{}", 1, {false, 0}},
      {"{}", 2, {false, 2}},
      {"{}", 3, {false, 0}},
      {"{}", 6, {false, 0}},
      {R"({"exitCodeNotFound": 9, "exitCodeFailed": 11})", 1, {false, 9}},
      {R"({"exitCodeNotFound": 9, "exitCodeFailed": 11})", 2, {false, 11}},
      {R"({"exitCodeNotFound": 9, "exitCodeFailed": 11})", 3, {false, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.personalization) + " " + std::to_string(c.code));
    Load(std::string(R"({"account": {"uin": 5, "password": "p"}, "personalization": )") + c.personalization + "}");
    EXPECT_EQ(Run(c.code), c.answer);
    EXPECT_EQ(sentUin_, 5);
    // The attach gets the personalization section as it stands in the configuration.
    EXPECT_EQ(sentPersonalization_, settings_.config["personalization"]);
  }
}

TEST_F(FirstBoot, AnObtainedAccountGoesIntoTheSettingsAndTheSaveFile) {
  const Json::Value expectedAccount = ParseJson(R"({"uin": 77, "password": "cloud-pw", "email": "owner@mail.test",
                                                    "serverName": "Front"})");
  // An empty "saveToFile" names the configuration itself, through ".tmp".
  const std::string document = R"({"personalization": {"saveToFile": {}}, "account": {"uin": 0}, "gui": 1})";
  std::ofstream(ConfigPath()) << document;
  Load(document);
  EXPECT_EQ(Run(0, kObtained), std::make_pair(true, 0));
  EXPECT_EQ(settings_.account.uin, 77);
  EXPECT_EQ(settings_.account.password, "cloud-pw");
  EXPECT_EQ(settings_.config["account"], expectedAccount);
  // Only the account may differ from the document on disk, so "gui" has to survive the save.
  Json::Value saved = ParseJson(document);
  saved["account"] = expectedAccount;
  EXPECT_EQ(ParseJson(test_support::ReadFile(ConfigPath())), saved);
  // A file made by ofstream gets its mode from the umask, so the save has to set owner-only access
  // for the password. FileMode gives 0 for a missing file, which fails here as well.
  EXPECT_EQ(headless_test::FileMode(ConfigPath()), 0600u);
  EXPECT_FALSE(utils::IsFileExists(ConfigPath() + ".tmp"));

  // A named save file and suffix; the configuration file is not written. A
  // result that stops the server still keeps the account.
  const std::string other = dir_.File("account.json");
  std::ofstream(other) << R"({"keep": true})";
  // Resetting the configuration to a known text makes any write to it visible below.
  std::ofstream(ConfigPath()) << "{}";
  Load(R"({"personalization": {"saveToFile": {"path": ")" + other + R"(", "tmpSuffix": ".part"}}})");
  EXPECT_EQ(Run(2, kObtained), std::make_pair(false, 2));
  EXPECT_EQ(ParseJson(test_support::ReadFile(other)),
            ParseJson(R"({"keep": true, "account": )" + expectedAccount.toStyledString() + "}"));
  EXPECT_EQ(test_support::ReadFile(ConfigPath()), "{}");

  // Without a save file only the running settings change; a save file that
  // cannot be read is skipped.
  for (const std::string& personalization :
       {std::string("{}"), R"({"saveToFile": {"path": ")" + dir_.File("bad") + R"("}})"}) {
    SCOPED_TRACE(personalization);
    std::ofstream(dir_.File("bad")) << "{not json";
    Load(R"({"personalization": )" + personalization + "}");
    // A save file that does not parse does not hold up the start, and the account still reaches
    // the running settings.
    EXPECT_EQ(Run(0, kObtained), std::make_pair(true, 0));
    EXPECT_EQ(settings_.config["account"], expectedAccount);
    EXPECT_EQ(test_support::ReadFile(ConfigPath()), "{}");
    EXPECT_EQ(test_support::ReadFile(dir_.File("bad")), "{not json");
  }
}

TEST_F(FirstBoot, TheUinGoesIntoTheLoggingEnvironmentWhenItChanged) {
  struct Case {
    const char* name;
    const char* document;
    std::vector<std::string> lines;
    Json::Value logs;  // afterwards; a number, not a text, once changed
  };
  // The old uin "12" against the obtained 77 gives one log line and a new value. An equal uin logs
  // nothing, a document without "logs" gains no such section, and without "saveUinToLogsEnv" the
  // text "12" stays.
  const Case cases[] = {
      {"changed",
       R"({"personalization": {"saveUinToLogsEnv": true}, "logs": {"environment": {"uin": "12"}}})",
       {"Uin has been changed from '12' to '77' -- reconfigure ulxlog"},
       ParseJson(R"({"environment": {"uin": 77}})")},
      {"unchanged",
       R"({"personalization": {"saveUinToLogsEnv": true}, "logs": {"environment": {"uin": 77}}})",
       {},
       ParseJson(R"({"environment": {"uin": 77}})")},
      {"no logs", R"({"personalization": {"saveUinToLogsEnv": true}})", {}, Json::Value()},
      {"not asked",
       R"({"personalization": {}, "logs": {"environment": {"uin": "12"}}})",
       {},
       ParseJson(R"({"environment": {"uin": "12"}})")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.document);
    LogCapture log;
    EXPECT_EQ(Run(0, kObtained), std::make_pair(true, 0));
    EXPECT_EQ(log.Messages("vslite"), c.lines);
    EXPECT_EQ(settings_.config["logs"], c.logs);
  }
}

}  // namespace
