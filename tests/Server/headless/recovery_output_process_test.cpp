// The built videoserverd's "--recovery-archive-db" as a person runs it in a
// terminal: it says what it did, or why it did nothing, whatever the log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "process.h"
#include "test_paths.h"

namespace {

class RecoveryOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    ::mkdir(archive_.c_str(), 0755);
    std::ofstream(archive_ + "/f.daxo") << std::string(12, 'f');
  }
  test_support::ProcessResult Recover(const std::string& folder) const {
    return test_support::RunProcess(VIDEOSERVERD_EXECUTABLE, {"--recovery-archive-db", "--archive-directory", folder},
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
  const struct {
    const char* name;
    std::string folder;
    std::string why;
  } cases[] = {
      {"missing", dir_.File("missing"), "the archive folder `" + dir_.File("missing") + "' does not exist"},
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

}  // namespace
