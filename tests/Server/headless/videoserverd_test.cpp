// The built videoserverd as a child process: its exit statuses, its help,
// the crash-dump folder, linking to an account against the fake cloud and
// the interactive restore's dialogue on a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "env_guard.h"
#include "fake_cloud_server.h"
#include "headless_test_util.h"
#include "json_text.h"
#include "minidump_reader.h"
#include "minidump_tools.h"
#include "platform/vscore/utils/file.h"
#include "process.h"
#include "refused_port.h"
#include "spin_until.h"
#include "terminal_session.h"
#include "test_paths.h"

namespace {

using test_support::FakeCloudServer;
using test_support::ParseJson;
using test_support::ProcessResult;

// The program's path stands for the program name in what it prints.
std::string Named(std::string text) {
  // The build's full path is swapped for the bare name, so the expected texts below hold wherever
  // the program was built. The replacement goes over every occurrence, since a usage text can name
  // the program more than once.
  const std::string path = VIDEOSERVERD_EXECUTABLE;
  for (std::size_t at = text.find(path); at != std::string::npos; at = text.find(path, at)) {
    text.replace(at, path.size(), "videoserverd");
  }
  return text;
}

// No crash dumps unless a test asks for them.
ProcessResult RunServer(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
  // Tests that do want a dump folder therefore call RunProcess themselves, not this helper.
  env.push_back("KORVANE_DUMPS_PATH=");
  ProcessResult result = test_support::RunProcess(VIDEOSERVERD_EXECUTABLE, args, env);
  result.out = Named(result.out);
  result.err = Named(result.err);
  return result;
}

// Gives only the permission bits, so 0600 compares directly without the file type. A failed stat
// marks the test as failed and returns 0 from the zeroed struct; ASSERT cannot be used in a
// function that returns a value.
unsigned Mode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// Read once, at the first call. The same text is expected on standard output when help is asked
// for and on standard error when a mode lacks its options.
const std::string& Usage() {
  static const std::string text = test_support::ReadFile(test_support::DataPath("headless/usage.txt"));
  return text;
}

// Three statuses are told apart: 0 for help, 64 for a command line that cannot be used, and 1 for
// a configuration that cannot be opened. Both streams are compared whole, so a message on the
// wrong stream fails too.
TEST(Videoserverd, ExitStatuses) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  // The order of checks shows in the rows: help wins over an incomplete mode ("-h --attach" ends
  // with 0), but an unknown option wins over help ("--help --nope" ends with 64).
  const Case cases[] = {
      {{"--help"}, 0, Usage(), ""},
      {{"-h", "--attach"}, 0, Usage(), ""},
      {{"--attach", "--email", "E"}, 64, "", Usage()},
      {{"--record", "out.mp4", "--rec-url", "X"}, 64, "", "Ivalid extension for output filename\n" + Usage()},
      {{"--help", "--nope"}, 64, "", "videoserverd: unrecognized option '--nope'\n"},
      {{"--retry-timeout", "x"}, 64, "", "videoserverd: invalid value 'x' for option '--retry-timeout'\n"},
      {{"--attach", "--token"}, 64, "", "videoserverd: option '--token' requires an argument\n"},
      {{"--help=1"}, 64, "", "videoserverd: option '--help' doesn't allow an argument\n"},
      {{"-x"}, 64, "", "videoserverd: unrecognized option '-x'\n"},
      {{"-c", "/nonexistent/videoserverd.config"},
       1,
       "",
       "videoserverd: cannot open configuration file: `/nonexistent/videoserverd.config': No such file or "
       "directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProcessResult result = RunServer(c.args);
    // A process ended by a signal has no exit status, so this has to hold before the status is
    // compared.
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exit_code, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
}

TEST(Videoserverd, AnUnreadableConfigurationInTheRunModeEndsWithOne) {
  test_support::TempDir dir;
  // The array is cut off in the middle: the file opens, but its text does not parse. This keeps
  // the case apart from a file that cannot be opened, which has a message of its own.
  std::ofstream(dir.File("videoserverd.config")) << "{\"cameras\": [";
  const ProcessResult result = RunServer({"-c", dir.File("videoserverd.config")});
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exit_code, 1);
  // Only the start of the message is compared, as what follows is the parser's own account of the
  // error.
  EXPECT_EQ(result.err.rfind("videoserverd: configuration file syntax error: ", 0), 0u) << result.err;
}

// A configuration file that cannot be opened is named with the reason, as
// the system gives it.
TEST(Videoserverd, AConfigurationThatCannotBeOpenedSaysWhy) {
  test_support::TempDir dir;
  // Reached by the user the last case runs as.
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.File("folder.config").c_str(), 0755), 0);
  std::ofstream(dir.File("unreadable.config")) << "{}";
  // Write permission alone, set after the text is written. The owner can no longer read the file
  // unless it is root.
  ASSERT_EQ(::chmod(dir.File("unreadable.config").c_str(), 0200), 0);
  const struct {
    std::string path;
    const char* why;
    bool asAnotherUser = false;  // root reads whatever the mode says
  } cases[] = {
      {dir.File("missing.config"), "No such file or directory"},
      {dir.File("folder.config"), "Is a directory"},
      {dir.File("unreadable.config"), "Permission denied", ::geteuid() == 0},
  };
  // The reason is the only part of the message that differs between the cases; the status is 1 for
  // each.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.path);
    ProcessResult result;
    if (test.asAnotherUser) {
      // Root would open the file despite its mode, so the server is started under the unprivileged
      // id 65534, with the group changed and the supplementary groups dropped as well. Otherwise
      // "Permission denied" would never come up when the tests run as root.
      result = test_support::RunProcess(
          "/usr/bin/setpriv",
          {"--reuid=65534", "--regid=65534", "--clear-groups", VIDEOSERVERD_EXECUTABLE, "-c", test.path},
          {"KORVANE_DUMPS_PATH="});
      // This branch does not go through RunServer, so the path is replaced here before the
      // comparison.
      result.err = Named(result.err);
    } else {
      result = RunServer({"-c", test.path});
    }
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "videoserverd: cannot open configuration file: `" + test.path + "': " + test.why + "\n");
  }
}

TEST(Videoserverd, AttachWritesTheAccountIntoTheConfiguration) {
  test_support::TempDir dir;
  const std::string config = dir.File("videoserverd.config");
  // Besides the account, the file holds sections that linking has no business with; they have to
  // come through unchanged.
  std::ofstream(config) << R"({"cameras": [{"id": 1}], "account": {"uin": 0}, "gui": {"lang": "en"}})";
  FakeCloudServer cloud;
  Json::Value account(Json::objectValue);
  account["uin"] = Json::Int64(4242);
  account["password"] = "server-pw";
  account["email"] = "owner@mail.test";
  account["name"] = "Gate";
  cloud.On("POST", "public/roster", FakeCloudServer::Success(account));

  const ProcessResult result = RunServer({"--attach", "--email", "owner@mail.test", "--server-name", "Gate", "-c",
                                          config, "--korvane-api-url", cloud.BaseUrl()});
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // Linking takes a single request; checking the count first also keeps the accesses to element 0
  // below valid.
  ASSERT_EQ(cloud.Requests().size(), 1u);
  std::string login;
  std::string name;
  EXPECT_TRUE(cloud.Requests()[0].form.Value("login", &login));
  EXPECT_TRUE(cloud.Requests()[0].form.Value("name", &name));
  EXPECT_EQ(login, "owner@mail.test");
  EXPECT_EQ(name, "Gate");
  // Parsed values are compared, so layout and member order do not matter. The account is filled
  // from the reply, whose "name" is stored as "serverName", while "cameras" and "gui" stay as they
  // were.
  EXPECT_EQ(ParseJson(test_support::ReadFile(config)), ParseJson(R"({"cameras": [{"id": 1}], "gui": {"lang": "en"},
                          "account": {"uin": 4242, "password": "server-pw", "email": "owner@mail.test",
                                      "serverName": "Gate"}})"));
  // The file now holds the account's password, so nobody but its owner may read it.
  EXPECT_EQ(Mode(config), 0600u);
}

TEST(Videoserverd, AttachToAClosedPortEndsWithTheNetworkFailure) {
  test_support::TempDir dir;
  const std::string config = dir.File("videoserverd.config");
  const std::string text = R"({"account": {"uin": 0}})";
  std::ofstream(config) << text;
  test_support::RefusedPort closed;
  // One retry at most keeps the test short, as nothing will ever answer on this port.
  const ProcessResult result = RunServer(
      {"--attach", "--token", "T", "-c", config, "--korvane-api-url", closed.Url(), "--retry-max-number", "1"});
  ASSERT_TRUE(result.exited);
  // A network failure has a status of its own, apart from 1 for a bad configuration and 64 for a
  // bad command line.
  EXPECT_EQ(result.exit_code, 3);
  // Compared as text, not as JSON: a failed link must not even reformat the file.
  EXPECT_EQ(test_support::ReadFile(config), text);
}

TEST(Videoserverd, TheCrashDumpFolderOfTheComponent) {
  test_support::TempDir dir;
  test_support::RefusedPort closed;
  // RunProcess is called directly, because RunServer would add an empty dump path. The restore
  // itself fails at the closed port with 1, yet the folder named after the component has to be
  // there.
  const ProcessResult result =
      test_support::RunProcess(VIDEOSERVERD_EXECUTABLE,
                               {"--restore-config", "-c", "-", "--email", "E", "--password", "P", "--server-name", "N",
                                "--config-sections", "*", "--korvane-api-url", closed.Url()},
                               {"KORVANE_DUMPS_PATH=" + dir.Path()});
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(utils::IsDirectory(dir.File("videoserverd")));
}

// The modes that work without the run mode's set-up (the hardware test,
// archive recovery, recording) catch a crash from their start: held while
// they read their configuration from a pipe, a crash leaves a dump in the
// folder -d names, whatever the shell that runs the test turned off.
TEST(Videoserverd, EveryWorkingModeWritesACrashDumpIntoTheFolderGiven) {
  // Set in the test's own environment to stand for a shell that turned crash dumps off; the
  // variables from CrashChildEnvironment have to prevail over it in the child.
  const test_support::EnvGuard disabled("KORVANE_DISABLE_BREAKPAD", std::string("1"));
  const std::vector<std::vector<std::string>> modes = {
      {"--hwaccel-test"},
      {"--recovery-archive-db"},
      {"--record", "out.daxo", "--rec-cam-id", "1"},
  };
  for (const std::vector<std::string>& mode : modes) {
    SCOPED_TRACE(mode.front());
    test_support::TempDir dir;
    const std::string config = dir.File("videoserverd.config");
    // Opening a named pipe for reading blocks until a writer comes, which stops the server at a
    // known point: while it is opening its configuration.
    ASSERT_EQ(::mkfifo(config.c_str(), 0600), 0);
    std::vector<std::string> args = mode;
    args.insert(args.end(), {"-c", config, "-d", dir.File("dumps")});
    std::vector<std::string> env = breakpad_test::CrashChildEnvironment();
    // A second folder, given by the environment, competes with the one from "-d". The last check
    // of the loop expects that it was never made.
    env.push_back("KORVANE_DUMPS_PATH=" + dir.File("elsewhere"));
    test_support::ChildProcess server(VIDEOSERVERD_EXECUTABLE, args, env);

    // The pipe opens once the mode reads it, after the handler was installed.
    int pipe = -1;
    ASSERT_TRUE(test_support::SpinUntil([&] {
      // A non-blocking open for writing fails until some process has the pipe open for reading, so
      // its success shows that the server got that far. Nothing is ever written, and keeping this
      // end open denies the reader an end of file, so the server is still waiting when the signal
      // arrives.
      pipe = ::open(config.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      return pipe >= 0;
    }));
    server.Signal(SIGSEGV);
    const std::string folder = dir.File("dumps/videoserverd");
    std::vector<std::string> flags;
    EXPECT_TRUE(test_support::SpinUntil([&] {
      // The condition runs many times; without clearing, a flag file found in one round would be
      // counted again in the next.
      flags.clear();
      if (!utils::IsDirectory(folder)) return false;
      for (const std::string& file : breakpad_test::ListFiles(folder)) {
        // The suffix ".completed" is 10 characters long, and the size check comes first so that
        // the subtraction cannot wrap around for a shorter name. Waiting for this flag and not for
        // the dump itself avoids reading a dump that is still being written.
        if (file.size() > 10 && file.compare(file.size() - 10, 10, ".completed") == 0) flags.push_back(file);
      }
      return !flags.empty();
    }));
    // The handler pauses after the dump; the test need not wait for it.
    server.Signal(SIGKILL);
    server.Wait();
    ::close(pipe);
    // One crash leaves one dump; the check also guards the access to the first element.
    ASSERT_EQ(flags.size(), 1u);
    // The dump has the flag file's name without the suffix: "a.dmp.completed" belongs to "a.dmp".
    const std::string dump = flags[0].substr(0, flags[0].size() - 10);
    // On Linux the exception code of a minidump is the signal number, so it shows that the dump
    // comes from the signal sent above.
    EXPECT_EQ(breakpad_test::Minidump(dump).exception.code, static_cast<std::uint32_t>(SIGSEGV)) << dump;
    EXPECT_FALSE(utils::IsFileExists(dir.File("elsewhere")));
  }
}

// The interactive restore's dialogue on a terminal.
class InteractiveRestore : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two configurations with different names, numbers and contents, so that a test can tell which
    // one was restored. They are listed in this order in kList.
    headless_test::ScriptStoredConfigs(cloud_,
                                       {{"srv-a", "Office 1", 111, "linux_server", R"({"cameras": [{"id": 2}]})"},
                                        {"srv-b", "Shop", 222, "arm", R"({"cameras": []})"}});
  }

  std::unique_ptr<test_support::TerminalSession> Start(std::vector<std::string> args) {
    // The mode and the fake cloud's address go before the test's own arguments, so Start({})
    // leaves every question to be asked.
    args.insert(args.begin(), {"--restore-config-interactive", "--korvane-api-url", cloud_.BaseUrl()});
    return std::make_unique<test_support::TerminalSession>(VIDEOSERVERD_EXECUTABLE, args,
                                                           std::vector<std::string>{"KORVANE_DUMPS_PATH="});
  }

  std::string Path() const { return dir_.File("videoserverd.config"); }

  test_support::TempDir dir_;
  FakeCloudServer cloud_;
};

// These texts are compared with the whole screen, down to blank lines and the "> " prompts. A
// change in the program's wording has to be made here as well.
const char kIntro[] =
    "\nCloud Config Restoration: Interactive Mode.\nFollow instructions and enter necessary parameters.\n";
const char kPathQuestion[] =
    "\nEnter absolute path to config file where the restored cloud config will be written."
    "\nDefault Video Server config path: \"${HOME}/.KorvaneServer/videoserverd.config\"."
    "\nIf a config file is already present on the path, it will be overwritten."
    "\nEnter \"-\" to write restored config content to the standard output instead."
    "\nNOTE: Shell expansion will not work here.\n> ";
const char kEmailQuestion[] = "\nEnter email for Korvane account, from which the cloud config should be restored.\n> ";
const char kPasswordQuestion[] = "\nEnter Korvane account password.\n> ";
const char kList[] =
    "\nTrying to obtain a list of cloud configurations...\n"
    "\nList of cloud configurations is received, available configurations are: \n"
    "\nConfig name: \"Office 1\"\nBuildType: \"linux_server\"\nUIN: 111\nServerID: srv-a\n"
    "\nConfig name: \"Shop\"\nBuildType: \"arm\"\nUIN: 222\nServerID: srv-b\n";
const char kTokenQuestion[] =
    "\nTo restore a cloud config enter its name (full or partial) or its UIN or its ServerID from the list above.\n> ";
const char kSectionsQuestion[] =
    "\nEnter names of config sections to restore, separated by '|' (e.g. 'cameras|archive|network'), or enter '*' to "
    "restore all sections.\n> ";

TEST_F(InteractiveRestore, EveryQuestionAnsweredOnTheTerminal) {
  // An existing file with one section that will be restored and one that will not, to show below
  // what the restore touches.
  std::ofstream(Path()) << R"({"cameras": [{"id": 1}], "gui": {"x": 1}})";
  const auto session = Start({});
  ASSERT_TRUE(session->WaitFor(kPathQuestion)) << session->Screen();
  session->Type(Path() + "\n");
  ASSERT_TRUE(session->WaitFor(kEmailQuestion)) << session->Screen();
  // The blanks around the answer are echoed as typed but trimmed from the value, as the line
  // "Korvane account email" on the screen shows.
  session->Type("  owner@mail.test \n");
  ASSERT_TRUE(session->WaitFor(kPasswordQuestion)) << session->Screen();
  // The prompt can appear before the terminal stops echoing. Typing too early would put the
  // password on the screen and break the comparison below.
  ASSERT_TRUE(session->WaitForEchoOff());
  session->Type("account-secret\n");
  ASSERT_TRUE(session->WaitFor(kTokenQuestion)) << session->Screen();
  // Part of a name is enough: "ice 1" occurs in "Office 1" and not in "Shop".
  session->Type("ice 1\n");
  ASSERT_TRUE(session->WaitFor(kSectionsQuestion)) << session->Screen();
  session->Type(" cameras \n");
  EXPECT_EQ(session->Finish(), 0);

  // What was typed shows where the terminal echoes it; the password does not.
  EXPECT_EQ(session->Screen(),
            std::string(kIntro) + kPathQuestion + Path() + "\nRestored cloud config will be written to: \"" + Path() +
                "\"\n" + kEmailQuestion + "  owner@mail.test \nKorvane account email: \"owner@mail.test\"\n" +
                kPasswordQuestion + "\n" + kList + kTokenQuestion +
                "ice 1\n\nSuccessfully found a valid cloud config 'Office 1' for the specified token.\n" +
                kSectionsQuestion + " cameras \n\nRestored config was written to file '" + Path() +
                "'.\n\nInteractive config restoration finished successfully.\n");
  // Only the chosen section is replaced: camera 1 gives way to camera 2, while "gui" stays.
  EXPECT_EQ(ParseJson(test_support::ReadFile(Path())), ParseJson(R"({"cameras": [{"id": 2}], "gui": {"x": 1}})"));
  const auto requests = cloud_.Requests();
  ASSERT_FALSE(requests.empty());
  std::string password;
  EXPECT_TRUE(requests[0].form.Value("password", &password));
  EXPECT_EQ(password, "account-secret");
}

TEST_F(InteractiveRestore, GivenValuesAreNotAsked) {
  const auto session = Start(
      {"-c", "-", "--email", "owner@mail.test", "--password", "pw", "--server-name", "Shop", "--config-sections", "*"});
  // Nothing is typed at all, so a question asked by mistake would leave the program waiting for an
  // answer. The screen holds the restored configuration itself, since "-" sends it to standard
  // output, which is the terminal here.
  EXPECT_EQ(session->Finish(), 0);
  EXPECT_EQ(session->Screen(), std::string(kIntro) +
                                   "Restored cloud config will be written to: \"stdout\"\n"
                                   "Korvane account email: \"owner@mail.test\"\n" +
                                   kList +
                                   "\nSuccessfully found a valid cloud config 'Shop' for the specified token.\n"
                                   "{\n   \"cameras\" : []\n}\n"
                                   "\nInteractive config restoration finished successfully.\n");
}

TEST_F(InteractiveRestore, TheEndOfInputStopsTheDialogue) {
  const std::string original = R"({"cameras": [{"id": 1}]})";
  std::ofstream(Path()) << original;
  struct Case {
    std::vector<std::string> answers;
    bool endOfInput;  // at the next question
    std::string failure;
  };
  // Each row gets further into the dialogue than the one before, except that the wrong token and
  // the right one both stop after four answers. The wrong token ends the program by itself, so no
  // end of input is sent for it.
  const Case cases[] = {
      {{}, true, "config file path is not specified"},
      {{Path()}, true, "Korvane account email is not specified"},
      {{Path(), "owner@mail.test"}, true, "Korvane account password is not specified"},
      {{Path(), "owner@mail.test", "pw"}, true, "configuration token is not specified"},
      {{Path(), "owner@mail.test", "pw", "Nothing"},
       false,
       "failed to find cloud config for specified token 'Nothing'"},
      {{Path(), "owner@mail.test", "pw", "Shop"}, true, "config sections to restore are not specified"},
  };
  const char* questions[] = {kPathQuestion, kEmailQuestion, kPasswordQuestion, kTokenQuestion, kSectionsQuestion};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    const auto session = Start({});
    const auto answer = [&](std::size_t question, const std::string& keys) {
      ASSERT_TRUE(session->WaitFor(questions[question])) << session->Screen();
      // The questions are compared as pointers, which works because the table holds the addresses
      // of these same arrays.
      if (questions[question] == kPasswordQuestion) {
        ASSERT_TRUE(session->WaitForEchoOff());
      }
      session->Type(keys);
    };
    for (std::size_t i = 0; i < c.answers.size(); ++i) answer(i, c.answers[i] + "\n");
    // Ctrl-D on an empty line is the terminal's end of input. With two answers given, it goes to
    // question 2 counted from zero, the password.
    if (c.endOfInput) answer(c.answers.size(), "\x04");
    EXPECT_EQ(session->Finish(), 1);
    const std::string screen = session->Screen();
    const std::string report = "\nCloud config restoration error: " + c.failure + ", stopping interactive mode...\n";
    EXPECT_GE(screen.size(), report.size());
    // Only the end of the screen is compared. The smaller of the two sizes keeps the start
    // position from wrapping around when the screen is shorter than the report.
    EXPECT_EQ(screen.substr(screen.size() - std::min(screen.size(), report.size())), report) << screen;
    // Whatever was answered before the failure, the file named in the first answer must not have
    // been touched.
    EXPECT_EQ(test_support::ReadFile(Path()), original);
  }
}

}  // namespace
