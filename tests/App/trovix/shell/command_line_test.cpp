// The desktop command line and the start-up rules that read it.
#include <gtest/gtest.h>

#include <json/reader.h>

#include <climits>
#include <string>
#include <vector>

#include "log_capture.h"
#include "shell/CommandLineSettings.h"

namespace {

// Puts a program name in front, as the first element of argv is not an option. Nothing is reported
// from here about errors: a test sees them in the returned fields, which keep their defaults, and
// in the captured log.
trovix::CommandLineSettings Parse(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "trovix");
  trovix::CommandLineSettings settings;
  trovix::CommandLineSettings::Parse(static_cast<int>(arguments.size()), arguments.data(), settings);
  return settings;
}

// Turns the text of a case into a value, so documents are compared by content and neither spacing
// nor the order of keys in the text matters.
Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  Json::Reader().parse(text, value);
  return value;
}

// Parses a command line that holds the program name alone. The values found here, delay 0 and log
// limit 4, are those the tables below expect wherever an option is absent or not accepted.
TEST(CommandLine, Defaults) {
  const trovix::CommandLineSettings settings = Parse({});
  EXPECT_FALSE(settings.forceHiddenMode || settings.forceStartBroadcast || settings.hideMainWindow ||
               settings.restartedAfterFail || settings.postInstall || settings.preRm || settings.disableRestart);
  EXPECT_EQ(settings.startDelay, 0);
  EXPECT_EQ(settings.logLimit, 4);
  EXPECT_TRUE(settings.logFilePath.empty());
}

TEST(CommandLine, ArgumentCases) {
  struct Case {
    std::vector<const char*> arguments;
    int startDelay;
    int logLimit;
    bool hidden;     // hideMainWindow
    bool broadcast;  // forceStartBroadcast
    bool error;      // "command line parsing error: ..." logged
  };
  // The two numbers treat bad text differently: letters for --start-delay count as 0 without an
  // error, while letters for --log-limit are logged as an error and leave the 4. The delay is held
  // within 0..INT_MAX / 1000, that is 2147483, the largest value that can be multiplied by 1000 in
  // a 32-bit int. An unknown option or a missing value fails earlier, before any field is
  // assigned, so even --hide-main-window in front of it is lost.
  const Case cases[] = {
      {{"--hide-main-window", "--force-start-broadcast"}, 0, 4, true, true, false},
      {{"--start-delay", "3"}, 3, 4, false, false, false},
      {{"--start-delay=3x"}, 3, 4, false, false, false},      // trailing text ignored
      {{"--start-delay", "abc"}, 0, 4, false, false, false},  // no number: no delay
      {{"--start-delay", "-5"}, 0, 4, false, false, false},   // clamped
      {{"--start-delay", "99999999"}, INT_MAX / 1000, 4, false, false, false},
      {{"--start-delay", "1", "--start-delay", "2"}, 2, 4, false, false, false},  // the last counts
      {{"--log-limit", "10"}, 0, 10, false, false, false},
      {{"--log-limit=0"}, 0, 0, false, false, false},
      {{"file", "--hide-main-window", "other"}, 0, 4, true, false, false},  // other arguments ignored
      // Letters for log-limit: an error, but everything before it is assigned.
      {{"--hide-main-window", "--log-limit", "abc", "--start-delay", "7", "--force-start-broadcast"},
       7,
       4,
       true,
       true,
       true},
      // A parser error: nothing is assigned.
      {{"--hide-main-window", "--no-such-option"}, 0, 4, false, false, true},
      {{"--hide-main-window", "--log-limit"}, 0, 4, false, false, true},
  };
  for (const Case& c : cases) {
    // Made anew for each case and before the parsing, so an error line logged by one case cannot
    // satisfy or spoil the check of the next.
    test_support::LogCapture log;
    const trovix::CommandLineSettings settings = Parse(c.arguments);
    std::string line;
    // Joins the arguments into a label: the EXPECT checks carry on after a failure, and the label
    // tells which case failed.
    for (const char* argument : c.arguments) line += std::string(argument) + " ";
    EXPECT_EQ(settings.startDelay, c.startDelay) << line;
    EXPECT_EQ(settings.logLimit, c.logLimit) << line;
    EXPECT_EQ(settings.hideMainWindow, c.hidden) << line;
    EXPECT_EQ(settings.forceStartBroadcast, c.broadcast) << line;
    // Compared in both directions, so a case without an error also fails if the parser logs one.
    EXPECT_EQ(log.Contains("command line parsing error: option parser error"), c.error) << line;
  }
}

// These five flags and the two in the table above make up the seven booleans that Defaults finds
// false.
TEST(CommandLine, EveryFlag) {
  const trovix::CommandLineSettings settings =
      Parse({"--force-hidden-mode", "--restarted-after-fail", "--post-install", "--pre-rm", "--disable-restart"});
  EXPECT_TRUE(settings.forceHiddenMode);
  EXPECT_TRUE(settings.restartedAfterFail);
  EXPECT_TRUE(settings.postInstall);
  EXPECT_TRUE(settings.preRm);
  EXPECT_TRUE(settings.disableRestart);
}

// Builds settings from counts and account texts alone. The cameras, webcams and DVRs are
// default-constructed entries, enough for rules that look at how many there are; an empty e-mail
// or server name stands for an incomplete account.
trovix::ApplicationSettings Settings(int cameras, int webcams, int dvrs, const char* email, const char* server,
                                     bool localView) {
  trovix::ApplicationSettings settings;
  settings.ipCameras.resize(cameras);
  settings.webCameras.resize(webcams);
  settings.dvrs.resize(dvrs);
  settings.account.email = QString::fromUtf8(email);
  settings.account.serverName = QString::fromUtf8(server);
  settings.localView.useLocalView = localView;
  return settings;
}

TEST(CommandLine, SilentExit) {
  struct Case {
    bool hidden, broadcast, loaded;
    const char* email;
    const char* server;
    bool localView;
    bool silent;
  };
  // The first three rows exit silently: hidden, broadcasting, settings loaded, local view off and
  // the e-mail, the server name or both empty. Each later row changes one of these conditions,
  // which is enough to keep the program running.
  const Case cases[] = {
      {true, true, true, "", "", false, true},
      {true, true, true, "a@b", "", false, true},
      {true, true, true, "", "srv", false, true},
      {true, true, true, "a@b", "srv", false, false},  // the account is complete
      {true, true, true, "", "", true, false},         // local view is on
      {true, true, false, "", "", false, false},       // nothing loaded
      {false, true, true, "", "", false, false},
      {true, false, true, "", "", false, false},
  };
  for (const Case& c : cases) {
    trovix::CommandLineSettings commandLine;
    commandLine.hideMainWindow = c.hidden;
    commandLine.forceStartBroadcast = c.broadcast;
    // One IP camera is present in each case, so the answers here do not come from a lack of
    // cameras.
    EXPECT_EQ(commandLine.IsSilentExit(c.loaded, Settings(1, 0, 0, c.email, c.server, c.localView)), c.silent)
        << c.hidden << c.broadcast << c.loaded << c.email << "/" << c.server << c.localView;
  }
}

TEST(CommandLine, SetupWizardRule) {
  struct Case {
    bool loaded, restarted, hidden;
    int cameras, webcams, dvrs;
    const char* email;
    bool localView;
    bool wizard;
  };
  // The rows follow the order of the rule. Settings that did not load call for the wizard whatever
  // else is set; after that a restart or hidden mode rules it out. Then it is needed without any
  // IP camera or webcam, even if three DVRs, a full account and local view are there. With a
  // camera it is needed if the account is incomplete and local view is off.
  const Case cases[] = {
      {false, true, true, 1, 1, 0, "a@b", true, true},     // nothing loaded wins
      {true, true, false, 0, 0, 0, "", false, false},      // restarted after a failure
      {true, false, true, 0, 0, 0, "", false, false},      // hidden
      {true, false, false, 0, 0, 3, "a@b", true, true},    // DVRs do not count
      {true, false, false, 1, 0, 0, "a@b", false, false},  // complete
      {true, false, false, 0, 1, 0, "", false, true},      // account incomplete, local view off
      {true, false, false, 0, 1, 0, "", true, false},      // local view on
  };
  for (const Case& c : cases) {
    trovix::CommandLineSettings commandLine;
    commandLine.restartedAfterFail = c.restarted;
    commandLine.hideMainWindow = c.hidden;
    // The server name is fixed, so the e-mail alone decides whether the account is complete.
    const trovix::ApplicationSettings settings = Settings(c.cameras, c.webcams, c.dvrs, c.email, "srv", c.localView);
    EXPECT_EQ(commandLine.NeedSetupWizard(c.loaded, settings), c.wizard)
        << c.loaded << c.restarted << c.hidden << c.cameras << c.webcams << c.dvrs << c.email << c.localView;
  }
}

TEST(CommandLine, ApplyToJson) {
  struct Case {
    bool forceHidden, hide;
    const char* before;
    const char* after;
  };
  // The customDevInfo defaults are added if the key is absent; a value that is there stays as it
  // is, be it null, 1 or an empty object. The gui.desktop objects are created on demand and the
  // keys next to the flags, such as "x", are kept.
  const Case cases[] = {
      {false, false, R"({})", R"({"customDevInfo": {"modulesPath": ":/cdi_modules", "useModules": true}})"},
      {true, true, R"({"gui": {"desktop": {"x": 1}}, "customDevInfo": {"useModules": false}})",
       R"({"gui": {"desktop": {"x": 1, "isHiddenMode": true, "hideMainWindow": true}},
           "customDevInfo": {"useModules": false}})"},
      // A flag that is not set writes nothing, not even false.
      {false, true, R"({"gui": {"desktop": {"isHiddenMode": true}}, "customDevInfo": null})",
       R"({"gui": {"desktop": {"isHiddenMode": true, "hideMainWindow": true}}, "customDevInfo": null})"},
      // Flags the document holds already change nothing.
      {true, true, R"({"gui": {"desktop": {"isHiddenMode": true, "hideMainWindow": true}}, "customDevInfo": 1})",
       R"({"gui": {"desktop": {"isHiddenMode": true, "hideMainWindow": true}}, "customDevInfo": 1})"},
      {false, false, R"({"customDevInfo": {}})", R"({"customDevInfo": {}})"},
      {true, false, R"({"gui": {"desktop": {"isHiddenMode": false}}, "customDevInfo": {}})",
       R"({"gui": {"desktop": {"isHiddenMode": true}}, "customDevInfo": {}})"},
  };
  for (const Case& c : cases) {
    test_support::LogCapture log;
    trovix::CommandLineSettings commandLine;
    commandLine.forceHiddenMode = c.forceHidden;
    commandLine.hideMainWindow = c.hide;
    Json::Value document = ParseJson(c.before);
    const bool changed = commandLine.ApplyToJson(document);
    EXPECT_EQ(document, ParseJson(c.after)) << c.before << "\n" << document.toStyledString();
    // The result must say whether the document really differs, not whether a flag was given: with
    // both flags already true in it, the answer is false.
    EXPECT_EQ(changed, document != ParseJson(c.before)) << c.before;
    // The messages follow the flags and not the change, so they are logged even when the document
    // already held the values.
    EXPECT_EQ(log.Contains("enable force hidden mode!"), c.forceHidden);
    EXPECT_EQ(log.Contains("enable hide main window!"), c.hide);
  }
}

}  // namespace
