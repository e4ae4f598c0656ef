// The built videoserverd given configurations with a slip in them: a value
// it cannot use stops the start with the key and the element named, and
// the archive it names is left as it was; a camera that no archive can take
// starts unrecorded with why, in one ERROR and in its state in the local
// view; the data directory ("cwd") is made, or the start stops naming it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mounted_disk.h"
#include "platform/local_arc/archive.h"
#include "process.h"
#include "server_process.h"
#include "spin_until.h"
#include "test_paths.h"

namespace {

constexpr std::chrono::seconds kBound{120};

// Every entry below the folder with its content (directories: "/").
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> tree;
  std::error_code error;
  for (auto entry = std::filesystem::recursive_directory_iterator(folder, error);
       entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
    const std::string path = entry->path().string();
    tree[path.substr(folder.size())] = entry->is_directory() ? "/" : test_support::ReadFile(path);
  }
  return tree;
}

class ConfigErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    // A real archive, with its identity and index, and a file of its.
    archive_ = local_arc::Archive(archiveFolder_, local_arc::ArchiveLimits()).Identity();
    ASSERT_FALSE(archive_.empty());
    std::ofstream(archiveFolder_ + "/kept.txt") << "recorded before";
    ::mkdir(dir_.File("home").c_str(), 0755);
  }

  // The process run to its end on the configuration text; one that starts
  // instead of refusing it is stopped (SIGTERM, by timeout(1)) within a
  // generous bound, so that the test fails rather than waits for good.
  test_support::ProcessResult Run(const std::string& text) {
    std::ofstream(config_, std::ios::trunc) << text;
    return test_support::RunProcess("/usr/bin/timeout", {"120", VIDEOSERVERD_EXECUTABLE, "--config-filename", config_},
                                    {"KORVANE_DUMPS_PATH=", "KORVANE_STATE_DIR=" + dir_.Path(),
                                     "HOME=" + dir_.File("home"), "STATE_DIRECTORY=", "TZ=UTC"});
  }

  test_support::TempDir dir_;
  const std::string archiveFolder_ = dir_.File("archive");
  const std::string config_ = dir_.File("server.config");
  std::string archive_;
};

// Each broken value stops the start (exit 1) with one message naming the
// key, the element and what was wrong; nothing of the archive changes.
TEST_F(ConfigErrors, EachBrokenValueIsRefusedWithItsKeyAndTheArchiveKept) {
  const std::string path = "\"" + archiveFolder_ + "\"";
  const std::string archive = R"({"id": 1, "path": )" + path;
  const std::string camera = R"({"id": 1, "name": "Porch", "archiveId": 1, "recordType": "continuous")";
  const struct {
    std::string text;
    std::string message;  // after "configuration file `<file>': "
  } cases[] = {
      {R"({"archives": [{"id": 1, "path": 123}]})", "`archives[0].path' is 123, expected a text"},
      {R"({"system": {"cwd": 5}})", "`system.cwd' is 5, expected a text"},
      {R"({"archives": [)" + archive + "}, " + archive + R"(}]})",
       "`archives[1].id' is 1, as `archives[0].id' is: two archives cannot share an id"},
      {R"({"archive": )" + archive + R"(}, "archives": [)" + archive + R"(}]})",
       "`archives[0].id' is 1, as `archive.id' is: two archives cannot share an id"},
      {R"({"archives": [{"path": )" + path + R"(}, {"path": "/srv/b"}]})",
       "`archives[1]' has no \"id\", nor has `archives[0]': two archives cannot both go without an id"},
      {R"({"archives": [)" + archive + R"(}], "cameras": [)" + camera + "}, " + camera + "}]}",
       "`cameras[1].id' is 1, as `cameras[0].id' is: two cameras cannot share an id"},
      {R"({"cameras": [{"id": -3}]})", "`cameras[0].id' is -3, expected an identifier from 0 to 65534"},
      {R"({"archives": [)" + archive + R"(, "sizeLimit": -5}]})",
       "`archives[0].sizeLimit' is -5, out of range: expected an integer from 0 to 2147483647"},
      {R"({"archives": [)" + archive + R"(, "maxFragmentDuration": -1}]})",
       "`archives[0].maxFragmentDuration' is -1, out of range: expected an integer from 0 to 2147483647"},
      {R"({"archives": [)" + archive + R"(, "timeLimitHours": -24}]})",
       "`archives[0].timeLimitHours' is -24, out of range: expected an integer from 0 to 2147483647"},
      {R"({"archive": )" + archive + R"(, "criticalAvailDiskSpace": -256}})",
       "`archive.criticalAvailDiskSpace' is -256, out of range: expected an integer from -1 to 2147483647"},
      {R"({"archives": [)" + archive + R"(, "sizeLimit": 9223372036854775807}]})",
       "`archives[0].sizeLimit' is 9223372036854775807, out of range: expected an integer from 0 to 2147483647"},
      {R"({"archives": [)" + archive + R"(, "timeLimitHours": 1e30}]})",
       "`archives[0].timeLimitHours' is 1e+30, out of range: expected an integer from 0 to 2147483647"},
      {R"({"archives": [)" + archive + R"(, "timeLimitHours": 0.5}]})",
       "`archives[0].timeLimitHours' is 0.5, expected an integer from 0 to 2147483647"},
      {R"({"localView": {"limit": 9223372036854775807}})",
       "`localView.limit' is 9223372036854775807, out of range: expected an integer"},
      {R"({"cameras": {"id": 1}})", "`cameras' is an object, expected an array"},
      {R"({"archives": {"id": 1}})", "`archives' is an object, expected an array"},
      {R"({"archives": [5]})", "`archives[0]' is 5, expected an object"},
      {"[" + archive + "}]", "the document is an array, expected an object"},
      {R"({"archives": [)" + archive + R"(, "uuid": "{u}"}, {"id": 2, "path": "/srv/b", "uuid": "{u}"}]})",
       "`archives[1].uuid' is \"{u}\", as `archives[0].uuid' is: two archives cannot share a uuid"},
      {R"({"archives": [)" + archive + R"(}], "cameras": [{"id": 1, "archiveId": "one"}]})",
       "`cameras[0].archiveId' is a string, expected an identifier from 0 to 65534"},
      {R"({"archives": [)" + archive + R"(}], "cameras": [{"id": 1, "recordQuality": "ultra"}]})",
       "`cameras[0].recordQuality' is a string, expected \"high\", \"medium\" or \"low\", or some joined by \"+\""},
      {R"({"archives": [)" + archive + R"(}], "cameras": [{"id": 1, "recordQuality": "high+ultra"}]})",
       "`cameras[0].recordQuality' is a string, expected \"high\", \"medium\" or \"low\", or some joined by \"+\""},
  };
  const std::map<std::string, std::string> before = Snapshot(archiveFolder_);
  ASSERT_EQ(before.count("/archive.id"), 1u);
  for (const auto& test : cases) {
    SCOPED_TRACE(test.text);
    const test_support::ProcessResult result = Run(test.text);
    ASSERT_TRUE(result.exited);
    ASSERT_EQ(result.exit_code, 1) << result.err;
    EXPECT_EQ(result.err,
              std::string(VIDEOSERVERD_EXECUTABLE) + ": configuration file `" + config_ + "': " + test.message + "\n");
    EXPECT_EQ(Snapshot(archiveFolder_), before);
  }
}

// A data directory that cannot be made stops the start, naming the key and
// why; the server records nowhere else.
TEST_F(ConfigErrors, ADataDirectoryThatCannotBeMadeStopsTheStart) {
  std::ofstream(dir_.File("file")) << "not a folder";
  const std::string cwd = dir_.File("file/data");
  const test_support::ProcessResult result =
      Run(R"({"system": {"cwd": ")" + cwd + R"("}, "archives": [{"id": 1, "path": "archive"}]})");
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, std::string(VIDEOSERVERD_EXECUTABLE) + ": \"system\"/\"cwd\": cannot make the folder `" + cwd +
                            "': Not a directory\n");
  EXPECT_FALSE(std::filesystem::exists(dir_.File("home/.KorvaneServer")));
}

// videoserverd running on the configuration, its cameras' states read in
// its local view.
class ConfigErrorsRun : public ConfigErrors {
 protected:
  bool Start(const std::string& text, const std::string& startIn) {
    std::ofstream(config_, std::ios::trunc) << text;
    server_.emplace(
        VIDEOSERVERD_EXECUTABLE, config_, log_, view_, startIn,
        std::vector<std::string>{"TROVIX_CORE_RECORDING=on", "KORVANE_DUMPS_PATH=", "KORVANE_STATE_DIR=" + dir_.Path(),
                                 "HOME=" + dir_.File("home"), "STATE_DIRECTORY=", "TZ=UTC"});
    if (server_->Up()) return true;
    ADD_FAILURE() << "the server did not come up:\n" << server_->LogText();
    return false;
  }
  // The configuration with its "logging" and "localView"; `rest` its other members.
  std::string Configuration(const std::string& rest) const {
    return R"({"system": {"cloudConfig": false, "timezone": "UTC"}, "logging": {"path": ")" + log_ +
           R"("}, "localView": )" + view_.Json() + ", " + rest + "}";
  }
  std::size_t LinesWith(const std::string& text) const {
    const std::string log = server_->LogText();
    std::size_t count = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
    return count;
  }

  const std::string log_ = dir_.File("server.log");
  const test_support::ServerProcess::LocalView view_;
  std::optional<test_support::ServerProcess> server_;
};

// A camera left without an archive by the configuration, or without the
// main stream all its streams are read with, is never silently unrecorded:
// its state says "archive unavailable" and why, and one ERROR names it; the
// archive configured beside it is left as it was. A camera of a recording
// type the server does not know is "off", saying why.
TEST_F(ConfigErrorsRun, ACameraNoArchiveTakesSaysWhyInItsStateAndOneError) {
  // A disk under the 100 MiB a whole-disk archive needs (root only).
  test_support::MountedDisk small(dir_.File("small-disk"), dir_.File("small"), "size=48m");
  const std::string unavailable = "archive unavailable: ";
  const struct {
    const char* name;
    std::string archives;
    std::string state;
    std::string error = std::string();  // the one ERROR line; empty: "Camera 1 ... is not recorded: " and why
    const char* recordType = "continuous";
    bool needsSmallDisk = false;
    const char* urls = R"("urlHigh": "rtsp://127.0.0.1:9/none")";
  } cases[] = {
      {"no archive object", R"("archives": [{"id": 1, "path": ")" + archiveFolder_ + R"("}])",
       unavailable + "it names no archive (\"archiveId\"), and there is no \"archive\" object"},
      {"the archive object without a path", R"("archive": {"useArchive": true})",
       unavailable + "the \"archive\" object has no folder (\"path\" is missing or empty)"},
      {"the archive object with an empty path", R"("archive": {"path": ""})",
       unavailable + "the \"archive\" object has no folder (\"path\" is missing or empty)"},
      {"the archive object switched off", R"("archive": {"path": ")" + archiveFolder_ + R"(", "useArchive": false})",
       unavailable + "the \"archive\" object is switched off (\"useArchive\": false)"},
      // Measured when the archive opens, and tried again every 10 s.
      {"the whole disk of a folder not made yet",
       R"("archive": {"path": ")" + dir_.File("new/archive") + R"(", "useEntireDisk": true})",
       unavailable + "\"useEntireDisk\": true, but the size of the disk of `" + dir_.File("new/archive") +
           "' cannot be read (No such file or directory)",
       " is unavailable: \"useEntireDisk\": true, but the size of the disk of `" + dir_.File("new/archive") +
           "' cannot be read (No such file or directory)"},
      {"the whole disk of 48 MiB", R"("archive": {"path": ")" + dir_.File("small") + R"(", "useEntireDisk": true})",
       unavailable + "\"useEntireDisk\": true, but the disk of `" + dir_.File("small") +
           "' holds 48 MiB, less than the 100 MiB it needs",
       " is unavailable: \"useEntireDisk\": true, but the disk of `" + dir_.File("small") +
           "' holds 48 MiB, less than the 100 MiB it needs",
       "continuous", true},
      {"no main stream", R"("archive": {"path": ")" + archiveFolder_ + R"("})",
       unavailable + "its main stream's URL \"urlHigh\" is missing or empty, and without it none of the "
                     "camera's streams is read",
       "", "continuous", false, R"("urlLow": "rtsp://127.0.0.1:9/none")"},
      {"a recording type the server does not know", R"("archive": {"path": ")" + archiveFolder_ + R"("})",
       "off: \"recordType\" is \"sometimes\", which is no recording type (\"continuous\", \"motion\", \"schedule\" "
       "or \"disable\")",
       "Unknown recording type: name=`Porch', recordType=`sometimes'", "sometimes"},
  };
  const std::map<std::string, std::string> before = Snapshot(archiveFolder_);
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    if (test.needsSmallDisk && !small.Usable()) {
      std::cout << "not tried, " << small.Why() << ": " << test.name << std::endl;
      continue;
    }
    const std::string camera = R"("cameras": [{"id": 1, "name": "Porch", "useCamera": true, "recordType": ")" +
                               std::string(test.recordType) + "\", " + test.urls + "}]";
    ASSERT_TRUE(Start(Configuration(test.archives + ", " + camera), dir_.Path()));
    std::string state;
    EXPECT_TRUE(test_support::SpinUntil(
        [&] {
          state = server_->CameraState("1");
          return state == test.state || server_->Ended();
        },
        kBound));
    EXPECT_EQ(state, test.state) << server_->LogText();
    const std::string error = test.error.empty()
                                  ? "Camera 1 (name=`Porch') is not recorded: " + test.state.substr(unavailable.size())
                                  : test.error;
    EXPECT_EQ(LinesWith("ERROR"), 1u) << server_->LogText();
    EXPECT_EQ(LinesWith(error), 1u) << server_->LogText();
    EXPECT_EQ(server_->Stop(), 0);
  }
  // The archive beside it was opened, not changed.
  EXPECT_EQ(Snapshot(archiveFolder_).at("/archive.id"), before.at("/archive.id"));
  EXPECT_EQ(Snapshot(archiveFolder_).at("/kept.txt"), "recorded before");
  EXPECT_FALSE(std::filesystem::exists(dir_.File("new")));
}

// A data directory not made yet is made, and the archive of a relative
// path is made in it, not in the folder the server was started from.
TEST_F(ConfigErrorsRun, ADataDirectoryNotYetMadeIsMadeAndRecordedIn) {
  const std::string cwd = dir_.File("new/data");
  ::mkdir(dir_.File("start").c_str(), 0755);
  ASSERT_TRUE(Start(R"({"system": {"cloudConfig": false, "timezone": "UTC", "cwd": ")" + cwd +
                        R"("}, "logging": {"path": ")" + log_ + R"("}, "localView": )" + view_.Json() +
                        R"(, "archives": [{"id": 1, "path": "relative"}],
                        "cameras": [{"id": 1, "name": "Porch", "archiveId": 1, "recordType": "continuous",
                                     "urlHigh": "rtsp://127.0.0.1:9/none"}]})",
                    dir_.File("start")));
  EXPECT_TRUE(test_support::SpinUntil(
      [&] { return std::filesystem::exists(cwd + "/relative/archive.id") || server_->Ended(); }, kBound))
      << server_->LogText();
  // Remembered by the folder the path leads to.
  EXPECT_TRUE(test_support::SpinUntil(
      [&] {
        return test_support::ReadFile(cwd + "/archive-identities.json").find("\"" + cwd + "/relative\"") !=
                   std::string::npos ||
               server_->Ended();
      },
      kBound))
      << test_support::ReadFile(cwd + "/archive-identities.json");
  EXPECT_EQ(server_->Stop(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.File("start")));
}

}  // namespace
