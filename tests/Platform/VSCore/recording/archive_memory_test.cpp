// What the server remembers of its archives: the identity of the archive in
// each configured folder and the "uuid" the configuration gave it. Forgetting
// follows the user's removal of an archive; a memory that cannot be read as
// such is kept aside without letting an empty folder be written; one that
// cannot be written leaves recording going on, said once.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "env_guard.h"
#include "log_capture.h"
#include "mounted_disk.h"
#include "platform/local_arc/archive.h"
#include "platform/vscore/utils/file.h"
#include "recording_engine.h"
#include "test_paths.h"

namespace {

Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::istringstream in(text);
  std::string errors;
  if (!Json::parseFromStream(builder, in, &value, &errors)) return Json::Value("unparsable: " + text);
  return value;
}

class ArchiveMemoryTest : public ::testing::Test {
 protected:
  std::string File() const { return dir_.File("data/archive-identities.json"); }
  // Without a link on the way, as the memory names folders.
  std::string Folder(const std::string& name) const { return utils::CanonicalFolder(dir_.File(name)); }
  std::vector<std::string> Keys() const { return Memory().getMemberNames(); }
  Json::Value Memory() const { return ParseJson(test_support::ReadFile(File())); }
  void WriteMemory(const std::string& text) const {
    utils::MakeDirectories(dir_.File("data"));
    std::ofstream(File()) << text;
  }
  // An archive made in the folder, with its identity.
  std::string MakeArchive(const std::string& name) const {
    return local_arc::Archive(Folder(name), local_arc::ArchiveLimits()).Identity();
  }
  // Opens the folder's archive through the memory (with `only`, that
  // archive only); the refusal's case, or none when it opened (its identity
  // then in `identity`).
  static std::optional<local_arc::NotTheArchive_t> Open(vs_core::ArchiveMemory& memory, const std::string& folder,
                                                        const std::string& uuid, std::string* identity = nullptr,
                                                        const std::string& only = std::string()) {
    std::string unprotected;
    try {
      const auto archive = memory.Open(folder, uuid, local_arc::ArchiveLimits(), &unprotected, only);
      EXPECT_EQ(unprotected, "");
      if (identity != nullptr) *identity = archive->Identity();
      return std::nullopt;
    } catch (const local_arc::NotTheArchiveError& e) {
      return e.Why();
    }
  }

  test_support::TempDir dir_;
};

// The folder remembered with the archive of one uuid: the same uuid (its
// disk not mounted) or none configured (a configuration written by hand)
// keeps it refused; another uuid (the archive removed and another added in
// the settings) forgets it, whatever the folder holds, and remembers the
// new pair. A memory of an older version (the identity alone) is read.
TEST_F(ArchiveMemoryTest, ForgettingFollowsTheRemovalOfTheArchive) {
  enum Held_t { kMissing, kEmpty, kAnother, kSame };
  const std::string identity = "0123456789abcdef0123456789abcdef";
  struct Case {
    const char* name;
    bool olderMemory;        // the identity alone, as older versions wrote it
    const char* configured;  // the uuid configured now
    Held_t held;             // what the folder holds
    std::optional<local_arc::NotTheArchive_t> refused;
  };
  const Case cases[] = {
      {"same uuid, disk unmounted", false, "{u1}", kEmpty, local_arc::kFolderEmpty},
      {"same uuid, mount point gone", false, "{u1}", kMissing, local_arc::kFolderMissing},
      {"same uuid, another disk", false, "{u1}", kAnother, local_arc::kAnotherArchive},
      {"no uuid configured", false, "", kEmpty, local_arc::kFolderEmpty},
      {"added again, folder deleted", false, "{u2}", kMissing, std::nullopt},
      {"added again, folder made again", false, "{u2}", kEmpty, std::nullopt},
      {"added again, another archive there", false, "{u2}", kAnother, std::nullopt},
      {"added again, its old archive kept", false, "{u2}", kSame, std::nullopt},
      {"older memory, no uuid configured", true, "", kEmpty, local_arc::kFolderEmpty},
      {"older memory, added again", true, "{u2}", kEmpty, std::nullopt},
      {"older memory, its archive", true, "", kSame, std::nullopt},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string folder = Folder(test.name);
    std::string another;
    switch (test.held) {
      case kMissing: break;
      case kEmpty: ASSERT_TRUE(utils::MakeDirectory(folder)); break;
      case kAnother: another = MakeArchive(test.name); break;
      case kSame:
        ASSERT_TRUE(utils::MakeDirectory(folder));
        std::ofstream(folder + "/archive.id") << identity << "\n";
        break;
    }
    Json::Value remembered(Json::objectValue);
    if (test.olderMemory) {
      remembered[folder] = identity;
    } else {
      remembered[folder]["identity"] = identity;
      remembered[folder]["uuid"] = "{u1}";
    }
    WriteMemory(remembered.toStyledString());
    vs_core::ArchiveMemory memory(File());
    std::vector<std::string> before;
    utils::GetDirectoryContents(folder, &before);
    std::string opened;
    EXPECT_EQ(Open(memory, folder, test.configured, &opened), test.refused);
    if (test.refused) {
      EXPECT_EQ(Memory(), remembered);
      std::vector<std::string> after;
      utils::GetDirectoryContents(folder, &after);
      EXPECT_EQ(after, before);
      EXPECT_EQ(utils::IsFileExists(folder), test.held != kMissing);
      continue;
    }
    EXPECT_EQ(opened, test.held == kSame ? identity : test.held == kAnother ? another : opened);
    Json::Value now(Json::objectValue);
    now["identity"] = opened;
    if (*test.configured != '\0') now["uuid"] = test.configured;
    EXPECT_EQ(Memory()[folder], now);
    // Remembered so from then on: the next start refuses an empty folder.
    ASSERT_TRUE(utils::RemoveAll(folder) && utils::MakeDirectory(folder));
    EXPECT_EQ(Open(memory, folder, test.configured), local_arc::kFolderEmpty);
  }
}

// A memory that cannot be read as such (empty, not JSON, not an object) is
// kept aside and said once in an ERROR naming where; an archive found in its
// folder is taken and remembered anew, a missing or empty folder is refused
// (remembered so, with its uuid, for the next start) until its archive is
// added again in the settings.
// An archive opened again for a run that held it (its path's link turned
// meanwhile) is that archive only: an empty folder, or another archive,
// refused with nothing written there or remembered of it, where the start's
// rules would take the folder as it is; the archive itself, by a path of
// its own, is taken and remembered there.
TEST_F(ArchiveMemoryTest, AnArchiveOpenedAgainIsThatArchiveOnly) {
  vs_core::ArchiveMemory memory(File());
  std::string held;
  ASSERT_EQ(Open(memory, Folder("a"), "{a}", &held), std::nullopt);
  const std::string other = MakeArchive("b");
  ASSERT_TRUE(utils::MakeDirectory(dir_.File("empty")));
  const std::string remembered = test_support::ReadFile(File());
  EXPECT_EQ(Open(memory, Folder("empty"), "{a}", nullptr, held), local_arc::kFolderEmpty);
  EXPECT_EQ(Open(memory, Folder("b"), "{a}", nullptr, held), local_arc::kAnotherArchive);
  EXPECT_TRUE(std::filesystem::is_empty(Folder("empty")));
  EXPECT_EQ(local_arc::FolderIdentity(Folder("b")), other);
  EXPECT_EQ(test_support::ReadFile(File()), remembered);

  ASSERT_EQ(::symlink(Folder("a").c_str(), dir_.File("link").c_str()), 0);
  std::string found;
  EXPECT_EQ(Open(memory, dir_.File("link"), "{a}", &found, held), std::nullopt);
  EXPECT_EQ(found, held);
  // The start's rules take the empty folder, known to no one, as a new archive.
  EXPECT_EQ(Open(memory, Folder("empty"), "{a}", &found), std::nullopt);
  EXPECT_NE(found, held);
}

TEST_F(ArchiveMemoryTest, ADamagedMemoryIsKeptAsideWithoutWritingAnEmptyFolder) {
  const struct {
    const char* name;
    const char* text;
  } cases[] = {{"empty", ""}, {"not JSON", "{\"/a\": "}, {"not an object", "[\"/a\"]"}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string found = Folder(std::string(test.name) + " found");
    const std::string empty = Folder(std::string(test.name) + " empty");
    const std::string missing = Folder(std::string(test.name) + " missing");
    const std::string identity = MakeArchive(std::string(test.name) + " found");
    ASSERT_TRUE(utils::MakeDirectory(empty));
    WriteMemory(test.text);
    test_support::LogCapture log;
    {
      vs_core::ArchiveMemory memory(File());
      std::string opened;
      EXPECT_EQ(Open(memory, found, "{f}", &opened), std::nullopt);
      EXPECT_EQ(opened, identity);
      for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(Open(memory, empty, "{e}"), local_arc::kFolderEmpty);
        EXPECT_EQ(Open(memory, missing, "{m}"), local_arc::kFolderMissing);
      }
      EXPECT_FALSE(utils::IsFileExists(missing));
      EXPECT_EQ(test_support::ReadFile(File() + ".damaged"), test.text);
      std::size_t said = 0;
      for (const test_support::CapturedRecord& record : log.Records()) {
        said += record.severity == ulxlog::kError &&
                record.message.find("The memory of the archives in " + File() + " is damaged, kept as " + File() +
                                    ".damaged") != std::string::npos;
      }
      EXPECT_EQ(said, 1u) << ::testing::PrintToString(log.Messages());
    }
    // The next start: the same, from the memory written meanwhile.
    vs_core::ArchiveMemory memory(File());
    EXPECT_EQ(Open(memory, found, "{f}"), std::nullopt);
    EXPECT_EQ(Open(memory, empty, "{e}"), local_arc::kFolderEmpty);
    EXPECT_EQ(Open(memory, missing, "{m}"), local_arc::kFolderMissing);
    // Added again in the settings: made an archive.
    EXPECT_EQ(Open(memory, empty, "{e2}"), std::nullopt);
    EXPECT_EQ(Open(memory, missing, "{m2}"), std::nullopt);
    EXPECT_TRUE(utils::IsFileExists(missing + "/archive.id"));
    EXPECT_EQ(Memory()[found]["identity"], identity);
  }
}

// Two servers share one memory (one user's servers without "cwd"): each
// keeps the memory as its own object, as two processes do, and each opens
// its archives while the other does. No folder either remembered is lost.
TEST_F(ArchiveMemoryTest, MemoriesOfOneFileWrittenTogetherLoseNoFolder) {
  constexpr int kWriters = 4;
  constexpr int kFolders = 25;
  std::vector<std::string> folders;
  for (int writer = 0; writer < kWriters; ++writer) {
    for (int i = 0; i < kFolders; ++i)
      folders.push_back(Folder("w" + std::to_string(writer) + "-" + std::to_string(i)));
  }
  std::atomic<int> ready{0};
  std::vector<std::string> failures(kWriters);
  std::vector<std::thread> writers;
  for (int writer = 0; writer < kWriters; ++writer) {
    writers.emplace_back([&, writer] {
      vs_core::ArchiveMemory memory(File());
      // All start at once, so that their writes meet.
      ++ready;
      while (ready.load() < kWriters) std::this_thread::yield();
      for (int i = 0; i < kFolders; ++i) {
        const std::string why = memory.Remember(folders[writer * kFolders + i], "0123456789abcdef", "{u}");
        if (!why.empty() && failures[writer].empty()) failures[writer] = why;
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
  const Json::Value memory = Memory();
  std::vector<std::string> lost;
  for (const std::string& folder : folders) {
    if (!memory.isMember(folder)) lost.push_back(folder);
  }
  EXPECT_EQ(lost, std::vector<std::string>()) << lost.size() << " of " << folders.size() << " folders lost";
  EXPECT_FALSE(utils::IsFileExists(File() + ".damaged"));
}

// A memory on a disk that cannot be written (a read-only tmpfs; root only):
// the archive opens and records, why it is not remembered is given back and
// said in one ERROR however often it is tried, and it is remembered once
// the disk can be written again.
TEST_F(ArchiveMemoryTest, AMemoryThatCannotBeWrittenLeavesTheArchiveUnprotected) {
  const std::string data = dir_.File("data");
  ASSERT_TRUE(utils::MakeDirectory(data));
  test_support::ReadOnlyDisk readOnly(data);
  if (!readOnly.Usable()) GTEST_SKIP() << readOnly.Why();
  test_support::LogCapture log;
  vs_core::ArchiveMemory memory(File());
  const std::string why = "cannot write " + File() + ": " + std::strerror(EROFS);
  std::string identity;
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string unprotected;
    const auto archive = memory.Open(Folder("archive"), "{u}", local_arc::ArchiveLimits(), &unprotected);
    EXPECT_EQ(unprotected, why);
    identity = archive->Identity();
    EXPECT_EQ(memory.Remember(Folder("archive"), identity, "{u}"), why);
  }
  std::size_t said = 0;
  for (const test_support::CapturedRecord& record : log.Records()) {
    said += record.severity == ulxlog::kError && record.message.find(why) != std::string::npos;
  }
  EXPECT_EQ(said, 1u) << ::testing::PrintToString(log.Messages());

  ASSERT_TRUE(readOnly.MakeWritable());
  EXPECT_EQ(memory.Remember(Folder("archive"), identity, "{u}"), "");
  EXPECT_TRUE(log.Contains("The archives' identities are remembered in " + File() + " again"));
  EXPECT_EQ(Memory()[Folder("archive")]["identity"], identity);
  struct stat status {};
  ASSERT_EQ(::stat(File().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// An archive of a relative "path" is remembered by the folder the path
// leads to, not by its text: servers started from two folders each keep
// their own archive, neither refused as "another archive".
TEST_F(ArchiveMemoryTest, ARelativePathIsRememberedByTheFolderItLeadsTo) {
  const auto memory = std::make_shared<vs_core::ArchiveMemory>(File());
  VideoServer::ArchiveSettings settings;
  settings.id = utils::EntityId::FromInt(1);
  settings.path = "archive";
  settings.uuid = "{u}";
  std::map<std::string, std::string> identities;
  for (int round = 0; round < 2; ++round) {
    for (const char* start : {"a", "b"}) {
      SCOPED_TRACE(start);
      ASSERT_TRUE(utils::MakeDirectories(dir_.File(start)));
      const test_support::CurrentDirGuard cwd(dir_.File(start));
      EXPECT_NO_THROW(vs_core::OpenLocalArchive(settings, memory));
      const std::string folder = dir_.File(std::string(start) + "/archive");
      const std::string identity = Memory()[folder]["identity"].asString();
      EXPECT_EQ(identity, test_support::ReadFile(folder + "/archive.id").substr(0, 32));
      if (round == 1) {
        EXPECT_EQ(identity, identities[start]);
      }
      identities[start] = identity;
    }
  }
  EXPECT_FALSE(Memory().isMember("archive"));
  EXPECT_NE(identities["a"], identities["b"]);
}

// The folder of a recorded archive, emptied as an unmounted disk's mount
// point is, or gone with it: however its path is written (a trailing slash,
// "//", ".", "..", a link to it or to a folder on the way, a part that is
// not there), the memory knows it, nothing is made in it, and the memory
// keeps one member for it.
TEST_F(ArchiveMemoryTest, EverySpellingOfAFolderIsOneFolder) {
  const std::string base = Folder("");
  ASSERT_TRUE(utils::MakeDirectories(base + "/x/sub"));
  ASSERT_EQ(::symlink((base + "/x/arc").c_str(), (base + "/link").c_str()), 0);
  ASSERT_EQ(::symlink("x", (base + "/on-the-way").c_str()), 0);
  const std::string folder = base + "/x/arc";
  vs_core::ArchiveMemory memory(File());
  ASSERT_EQ(Open(memory, folder, "{u}"), std::nullopt);
  const Json::Value remembered = Memory();
  ASSERT_EQ(Keys(), std::vector<std::string>{folder});
  const struct {
    const char* name;
    std::string path;
    bool leads = true;  // the system finds a folder there (no part on the way is missing)
  } spellings[] = {
      {"as remembered", folder},
      {"trailing slash", folder + "/"},
      {"double slash", base + "/x//arc"},
      {"dot", base + "/x/./arc"},
      {"dot dot", base + "/x/sub/../arc"},
      {"a part that is not there, then dot dot", base + "/x/gone/../arc", false},
      {"a link to it", base + "/link"},
      {"a link on the way", base + "/on-the-way/arc"},
      {"relative", "x/arc"},
  };
  const test_support::CurrentDirGuard cwd(base);
  for (const bool missing : {false, true}) {
    ASSERT_TRUE(utils::RemoveAll(folder));
    if (!missing) {
      ASSERT_TRUE(utils::MakeDirectory(folder));
    }
    for (const auto& spelling : spellings) {
      SCOPED_TRACE(std::string(spelling.name) + (missing ? ", folder missing" : ", folder empty"));
      EXPECT_EQ(Open(memory, spelling.path, "{u}"),
                missing || !spelling.leads ? local_arc::kFolderMissing : local_arc::kFolderEmpty);
      EXPECT_EQ(utils::IsFileExists(folder), !missing);
      std::vector<std::string> held;
      utils::GetDirectoryContents(base + "/x", &held);
      EXPECT_EQ(held, (missing ? std::vector<std::string>{"sub"} : std::vector<std::string>{"arc", "sub"}));
      EXPECT_EQ(Memory(), remembered);
    }
  }
}

// Members that older versions wrote under other spellings of a folder keep
// protecting it: an empty folder is refused, the archive remembered is
// taken and then remembered under the folder alone. Where the spellings
// remember two archives (a bare mount point written under a second
// spelling), either is taken and neither forgotten.
TEST_F(ArchiveMemoryTest, MembersOfOtherSpellingsKeepProtectingTheFolder) {
  const std::string a = "0123456789abcdef0123456789abcdef";
  const std::string b = "fedcba9876543210fedcba9876543210";
  enum Held_t { kEmpty, kArchiveA, kArchiveB };
  const struct {
    const char* name;
    std::map<std::string, std::string> members;  // by the spelling's end after the test's folder
    Held_t held;
    std::optional<local_arc::NotTheArchive_t> refused;
    std::vector<std::string> kept;  // the members afterwards, by their ends
  } cases[] = {
      {"trailing slash and double slash, empty",
       {{"/arc/", a}, {"//arc", a}},
       kEmpty,
       local_arc::kFolderEmpty,
       {"//arc", "/arc/"}},
      {"trailing slash and double slash, its archive", {{"/arc/", a}, {"//arc", a}}, kArchiveA, std::nullopt, {"/arc"}},
      {"another archive", {{"/arc/", a}}, kArchiveB, local_arc::kAnotherArchive, {"/arc/"}},
      {"two archives, empty", {{"/arc", a}, {"/arc/", b}}, kEmpty, local_arc::kFolderEmpty, {"/arc", "/arc/"}},
      {"two archives, the first", {{"/arc", a}, {"/arc/", b}}, kArchiveA, std::nullopt, {"/arc", "/arc/"}},
      {"two archives, the second", {{"/arc", a}, {"/arc/", b}}, kArchiveB, std::nullopt, {"/arc", "/arc/"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string base = Folder(test.name);
    const std::string folder = base + "/arc";
    ASSERT_TRUE(utils::MakeDirectories(folder));
    if (test.held != kEmpty) std::ofstream(folder + "/archive.id") << (test.held == kArchiveA ? a : b) << "\n";
    Json::Value members(Json::objectValue);
    for (const auto& [end, identity] : test.members) {
      members[base + end]["identity"] = identity;
      members[base + end]["uuid"] = "{u}";
    }
    WriteMemory(members.toStyledString());
    vs_core::ArchiveMemory memory(File());
    std::string opened;
    EXPECT_EQ(Open(memory, folder, "{u}", &opened), test.refused);
    if (!test.refused) {
      EXPECT_EQ(opened, test.held == kArchiveA ? a : b);
    }
    if (test.held == kEmpty) {
      EXPECT_FALSE(utils::IsFileExists(folder + "/archive.id"));
    }
    std::vector<std::string> kept;
    for (const std::string& end : test.kept) kept.push_back(base + end);
    EXPECT_EQ(Keys(), kept);
    // Each member remembers what it did.
    for (const std::string& key : Keys()) {
      const std::string end = key.substr(base.size());
      const std::string identity = test.members.count(end) ? test.members.at(end) : opened;
      EXPECT_EQ(Memory()[key]["identity"], identity) << key;
    }
    ASSERT_TRUE(utils::RemoveAll(File()));
  }
}

// Two archives of the configuration name one folder (written two ways):
// the first to try it holds it, whether it opens or not; the other is
// refused naming it, and never has the memory forget the first (their uuids
// differ) nor makes an archive in its empty folder.
TEST_F(ArchiveMemoryTest, TwoArchivesNamingOneFolderAreRefusedTheSecond) {
  for (const bool firstRefused : {false, true}) {
    SCOPED_TRACE(firstRefused ? "the first refused (its floor)" : "the first open");
    const std::string folder = Folder(firstRefused ? "refused" : "open");
    ASSERT_TRUE(utils::MakeDirectory(folder));
    const auto memory = std::make_shared<vs_core::ArchiveMemory>(File());
    VideoServer::ArchiveSettings first;
    first.id = utils::EntityId::FromInt(1);
    first.path = folder;
    first.uuid = "{first}";
    VideoServer::ArchiveSettings second = first;
    second.id = utils::EntityId::FromInt(2);
    second.path = folder + "/";
    second.uuid = "{second}";
    std::shared_ptr<vs_core::RecordingArchive> held;
    if (firstRefused) {
      // Remembered, and its disk not mounted; the floor fails first.
      Json::Value members(Json::objectValue);
      members[folder]["identity"] = "0123456789abcdef0123456789abcdef";
      members[folder]["uuid"] = "{first}";
      WriteMemory(members.toStyledString());
      first.criticalAvailDiskSpace = std::numeric_limits<std::int32_t>::max();
      EXPECT_THROW(vs_core::OpenLocalArchive(first, memory), std::runtime_error);
    } else {
      ASSERT_NO_THROW(held = vs_core::OpenLocalArchive(first, memory));
    }
    const Json::Value before = Memory();
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        vs_core::OpenLocalArchive(second, memory);
        ADD_FAILURE() << "the second archive opened";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "the folder " + folder +
                                             " is archive 1's: two archives cannot record into one folder; give this "
                                             "one another folder");
      }
    }
    EXPECT_EQ(Memory(), before);
    EXPECT_EQ(Memory()[folder]["uuid"], "{first}");
    EXPECT_EQ(utils::IsFileExists(folder + "/archive.id"), !firstRefused);
  }
}

}  // namespace
