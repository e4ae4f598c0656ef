// The built videoserverd's "--recovery-archive-db" as a person runs it in a
// terminal: it says what it did, or why it did nothing, whatever the log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "process.h"
#include "test_paths.h"

namespace {

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class RecoveryOutput : public ::testing::Test {
 protected:
  void SetUp() override { MakeArchive(archive_); }
  // A folder the recorder made an archive, with a file in it.
  static void MakeArchive(const std::string& folder) {
    ::mkdir(folder.c_str(), 0755);
    std::ofstream(folder + "/archive.id") << "0123456789abcdef0123456789abcdef\n";
    std::ofstream(folder + "/f.daxo") << std::string(12, 'f');
  }
  test_support::ProcessResult Recover(const std::string& folder) const {
    return test_support::RunProcess(VIDEOSERVERD_EXECUTABLE, {"--recovery-archive-db", "--archive-directory", folder},
                                    {"KORVANE_DUMPS_PATH=", "HOME=" + dir_.Path()});
  }
  // Run with the configuration, started in the folder.
  test_support::ProcessResult RecoverConfigured(const std::string& config, const std::string& startIn) const {
    return test_support::RunProcess("/bin/sh",
                                    {"-c", "cd \"$0\" && exec \"$1\" --recovery-archive-db --config-filename \"$2\"",
                                     startIn, VIDEOSERVERD_EXECUTABLE, config},
                                    {"KORVANE_DUMPS_PATH=", "HOME=" + dir_.Path()});
  }

  test_support::TempDir dir_;
  const std::string archive_ = dir_.File("archive");
};

// A damaged index is kept aside and the table rebuilt, and the output says
// both; run again on the sound index, it says it kept the table.
TEST_F(RecoveryOutput, SaysWhatItDid) {
  std::ofstream(archive_ + "/archive.db") << "SQLite format 3 -- and nothing of a database";
  test_support::ProcessResult result = Recover(archive_);
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("damaged database kept as " + archive_ + "/archive.db.damaged-"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find(archive_ + "/archive.db: table rebuilt from the fragments; rows written: 1,"),
            std::string::npos)
      << result.out;

  result = Recover(archive_);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out.find("kept as"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find(archive_ + "/archive.db: table kept; rows written: 0,"), std::string::npos) << result.out;
}

// A failure is exit code 2 and one line on standard error that says why.
TEST_F(RecoveryOutput, SaysWhyItFailed) {
  const int held = ::open(archive_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);  // as a running recorder holds it
  std::ofstream(dir_.File("archive.daxo")) << "a fragment named in place of its folder";
  const struct {
    const char* name;
    std::string folder;
    std::string why;
  } cases[] = {
      {"missing", dir_.File("missing"), "the archive folder `" + dir_.File("missing") + "' does not exist"},
      {"a file", dir_.File("archive.daxo"), "the archive folder `" + dir_.File("archive.daxo") + "' is not a folder"},
      {"in use", archive_, "the archive folder " + archive_ + " is in use by a running recorder"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const test_support::ProcessResult result = Recover(test.folder);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("The archive database was not recovered: " + test.why + "\n"), std::string::npos)
        << result.err;
  }
  ::close(held);
  EXPECT_NE(::access((archive_ + "/archive.db").c_str(), F_OK), 0);  // nothing made while it was held
}

// With the server's configuration, a relative archive path is taken from
// the data directory "system"/"cwd" (a relative one from where it is
// started), as the server takes it: never from a folder of that name where
// it was started, whose archive is left as it was.
TEST_F(RecoveryOutput, TakesARelativeArchivePathFromTheDataDirectory) {
  const std::string start = dir_.File("start");
  ::mkdir(start.c_str(), 0755);
  MakeArchive(start + "/archive");
  const struct {
    const char* name;
    std::string cwd;
    std::string data;
  } cases[] = {{"absolute", dir_.File("data"), dir_.File("data")}, {"relative", "data", start + "/data"}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    ::mkdir(test.data.c_str(), 0755);
    MakeArchive(test.data + "/archive");
    const std::string config = dir_.File(std::string(test.name) + ".config");
    std::ofstream(config) << R"({"system": {"cloudConfig": false, "cwd": ")" << test.cwd
                          << R"("}, "archive": {"id": 0, "path": "archive"}})";
    const test_support::ProcessResult result = RecoverConfigured(config, start);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find(test.data + "/archive/archive.db: table rebuilt"), std::string::npos) << result.out;
    EXPECT_TRUE(std::filesystem::exists(test.data + "/archive/archive.db"));
    EXPECT_FALSE(std::filesystem::exists(start + "/archive/archive.db"));
  }
}

// A folder that holds no archive (an empty one, the data directory above an
// archive) is refused with why, exit status 2, and nothing written in it.
TEST_F(RecoveryOutput, RefusesAFolderThatHoldsNoArchive) {
  const std::string empty = dir_.File("empty");
  ::mkdir(empty.c_str(), 0755);
  for (const std::string& folder : {empty, dir_.Path()}) {
    SCOPED_TRACE(folder);
    const std::vector<std::string> before = Names(folder);
    const test_support::ProcessResult result = Recover(folder);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("The archive database was not recovered: the folder `" + folder + "' holds no archive"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(Names(folder), before);
  }
}

}  // namespace
