// The modes that do one thing and end: the versions, the post-install step,
// the hardware-acceleration benchmark against the scripted core and the
// archive database recovery.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "headless/server_modes.h"
#include "json_text.h"
#include "platform/vscore/media/main_app.h"
#include "platform/vscore/sqlite/sqlite3xx.h"
#include "platform/vscore/utils/file.h"
#include "test_paths.h"
#include "video_server_lite/tls_identity.h"

namespace {

using test_support::ParseJson;
using video_server_lite::CommandLineOptions;

// A failed read is recorded as a non-fatal failure and the test goes on with whatever text there
// is, so a comparison after it may fail as well.
std::string Read(const std::string& path) {
  std::string text;
  if (!utils::ReadFile(path, &text)) ADD_FAILURE() << "cannot read " << path;
  return text;
}

// The stream is a temporary that closes at the end of the statement, so the text is on disk before
// the next line runs. Rewriting an existing file keeps its mode, which is why the tests set the
// mode after writing.
void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The mask drops the file type bits and leaves the nine permission bits. If stat fails the struct
// stays zeroed, so the result is 0 beside the recorded failure.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST(ServerModes, VersionsAndPostInstall) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(video_server_lite::PrintVersion(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), video_server_lite::GetVersionString() + "\n");

  testing::internal::CaptureStdout();
  EXPECT_EQ(video_server_lite::PrintExtendedVersion(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), video_server_lite::GetExtendedVersionInfo() + "\n");

  testing::internal::CaptureStdout();
  EXPECT_EQ(video_server_lite::RunPostInstall(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

class HwAccelTest : public ::testing::Test {
 protected:
  HwAccelTest() { VideoServer::SetMainApp(core_); }
  // The members outlive the destructor's body, so the core still exists while it is released.
  ~HwAccelTest() override { VideoServer::ReleaseMainApp(core_.get()); }

  struct Result {
    int status;
    std::string out;
    std::string err;
  };
  // Both captures are ended before returning, since gtest allows one capture per stream at a time
  // and a test may call this repeatedly.
  Result Run(const std::string& configPath) {
    CommandLineOptions options;
    options.configPath = configPath;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = video_server_lite::RunHwAccelTest(options);
    std::string out = testing::internal::GetCapturedStdout();
    return {status, out, testing::internal::GetCapturedStderr()};
  }

  const std::shared_ptr<CMainApp> core_ = std::make_shared<CMainApp>(CMainApp::Params());
  test_support::TempDir dir_;
  // Must stay declared after dir_, because members are initialized in the order of declaration.
  const std::string config_ = dir_.File("server.config");
};

TEST_F(HwAccelTest, PrintsEveryLimitAndStoresThemOwnerOnly) {
  // Codec 27 is given with vaapi first, yet cuda is expected first in the output: the lines go by
  // codec number and then by name, not in the order written here.
  const CMainApp::HwAccelLimits limits{{27, {{"vaapi", 8}, {"cuda", 4}}}, {173, {{"vaapi", 2}}}};
  core_->ScriptHwAccelBenchmark(limits);
  Write(config_, "// the comment goes\n{\"archive\": {\"path\": \"/a\"}}");
  ::chmod(config_.c_str(), 0644);

  const Result result = Run(config_);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "codec: 27, hwaccel: cuda, limit: 4\n"
            "codec: 27, hwaccel: vaapi, limit: 8\n"
            "codec: 173, hwaccel: vaapi, limit: 2\n");
  const Json::Value document = ParseJson(Read(config_));
  EXPECT_EQ(document["archive"]["path"], "/a");
  EXPECT_EQ(document["hwaccel"]["useHwAccel"], true);
  CMainApp::HwAccelLimits stored;
  // Reading the limits back through the core's own extractor checks that what was stored can be
  // loaded again, without tying the test to the layout of the JSON.
  EXPECT_TRUE(CMainApp::ExtractHwAccelLimits(document["hwaccel"]["capabilities"], stored));
  EXPECT_EQ(stored, limits);
  // The file holds the account's password.
  EXPECT_EQ(ModeOf(config_), 0600u);
  EXPECT_FALSE(utils::IsFileExists(config_ + ".tmp"));
}

TEST_F(HwAccelTest, NoAccelerationFound) {
  struct Case {
    const char* name;
    std::string before;
    int status;
    // Empty: the file stays as it was.
    std::string after;
  };
  const Case cases[] = {
      {"no hwaccel member", R"({"a": 1})", 0, ""},
      {"an old hwaccel member is removed", R"({"a": 1, "hwaccel": {"useHwAccel": true}})", 0, R"({"a": 1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(config_, c.before);
    ::chmod(config_.c_str(), 0644);
    const Result result = Run(config_);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, "");
    // An untouched file must match byte for byte and keep its 0644. A rewritten one is compared as
    // parsed JSON, since its spacing may differ, and must have become 0600.
    if (c.after.empty()) {
      EXPECT_EQ(Read(config_), c.before);
      EXPECT_EQ(ModeOf(config_), 0644u);
    } else {
      EXPECT_EQ(ParseJson(Read(config_)), ParseJson(c.after));
      EXPECT_EQ(ModeOf(config_), 0600u);
    }
  }
}

TEST_F(HwAccelTest, Failures) {
  core_->ScriptHwAccelBenchmark({{27, {{"vaapi", 8}}}});
  // Without a configuration file the results are only printed.
  Result result = Run("");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "codec: 27, hwaccel: vaapi, limit: 8\n");

  result = Run(dir_.File("missing.config"));
  EXPECT_EQ(result.status, -1);
  EXPECT_EQ(result.err, "Failed to open file " + dir_.File("missing.config") + "\n");
  EXPECT_FALSE(utils::IsFileExists(dir_.File("missing.config")));

  const std::string broken = "{\"a\": ";
  Write(config_, broken);
  result = Run(config_);
  EXPECT_EQ(result.status, -1);
  // rfind from position 0 is a prefix test, so the parser's wording after the position stays free.
  // The broken text is six characters long, so column 7 is just past its end.
  EXPECT_EQ(result.err.rfind("Failed to parse file " + config_ + ": * Line 1, Column 7", 0), 0u) << result.err;
  EXPECT_EQ(Read(config_), broken);

  // The broken file from the step before is still in place and must survive a failed benchmark
  // too.
  core_->ScriptResults("RunHwAccelBenchmark", {false});
  result = Run(config_);
  EXPECT_EQ(result.status, -1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(Read(config_), broken);
}

class RecoveryMode : public ::testing::Test {
 protected:
  RecoveryMode() {
    // The directory has to exist first, because an ofstream does not create one.
    utils::MakeDirectory(archive_);
    Write(archive_ + "/archive.id", "0123456789abcdef0123456789abcdef\n");
    Write(archive_ + "/f.daxo", std::string(12, 'f'));
    // This begins like a database, but SQLite's header needs a zero byte after "SQLite format 3"
    // and here a space follows, so rows can't be read from it before the recovery.
    Write(archive_ + "/archive.db", "SQLite format 3 -- and nothing of a database");
  }
  // Opened read-only, so the check itself can't create or repair the database. Each row becomes
  // "path=size": the fragment of twelve bytes gives "f.daxo=12".
  std::vector<std::string> Rows() const {
    sqlite3xx::Database database(archive_ + "/archive.db", sqlite3xx::Database::kReadOnly);
    sqlite3xx::Statement rows(database, "SELECT path, fragmentSize FROM archive ORDER BY path");
    std::vector<std::string> result;
    while (rows.Step()) result.push_back(rows.ColumnText(0) + "=" + std::to_string(rows.ColumnInt64(1)));
    return result;
  }

  test_support::TempDir dir_;
  const std::string archive_ = dir_.File("archive");
};

TEST_F(RecoveryMode, TheDirectoryOnTheCommandLineNeedsNoConfiguration) {
  CommandLineOptions options;
  // The trailing slash must not leak into the stored path, which is still expected as plain
  // "f.daxo".
  options.archiveDirectory = archive_ + "/";
  // This file does not exist, so the run succeeds only if the directory given above is enough.
  options.configPath = dir_.File("missing.config");
  EXPECT_EQ(video_server_lite::RunRecoveryArchiveDb(options), 0);
  EXPECT_EQ(Rows(), std::vector<std::string>{"f.daxo=12"});
}

TEST_F(RecoveryMode, TheDirectoryOfTheConfiguration) {
  Json::Value config;
  config["archive"]["path"] = archive_;
  Write(dir_.File("server.config"), config.toStyledString());
  CommandLineOptions options;
  options.configPath = dir_.File("server.config");
  EXPECT_EQ(video_server_lite::RunRecoveryArchiveDb(options), 0);
  EXPECT_EQ(Rows(), std::vector<std::string>{"f.daxo=12"});

  // With no directory option set, the configuration is the only source of the path, and a missing
  // one ends with 2, not the -1 of the benchmark mode.
  options.configPath = dir_.File("missing.config");
  EXPECT_EQ(video_server_lite::RunRecoveryArchiveDb(options), 2);
}

}  // namespace
