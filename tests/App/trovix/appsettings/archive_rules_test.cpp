// The archive rules that know a folder by the folder: every spelling of one
// folder (slashes, ".", "..", links anywhere on the way, a folder not made
// yet) is one folder when archives are compared and when a removed archive's
// folder is deleted; and the names of new archives stay unique.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QString>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "appsettings/ArchiveRules.h"
#include "env_guard.h"
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;

QString Q(const std::string& text) { return QString::fromStdString(text); }

utils::EntityId Id(int n) { return utils::EntityId::FromInt(n); }

// What the kernel makes of an existing path.
std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : std::string();
}

// A home of the data directory and a few folders, links among them:
//   home/.KorvaneServer   the data directory
//   home/disk/arc         an archive's folder
//   home/to-disk -> disk  (relative)   home/abs-arc -> <home>/disk/arc
//   home/disk/up -> ..    home/dangling -> disk/later (not made)
//   home/loop -> loop
class ArchiveRulesTest : public testing::Test {
 protected:
  ArchiveRulesTest() : homeGuard_("HOME", home_.Path()) {
    fs::create_directories(File(".KorvaneServer"));
    fs::create_directories(File("disk/arc"));
    fs::create_directory_symlink("disk", File("to-disk"));
    fs::create_directory_symlink(File("disk/arc"), File("abs-arc"));
    fs::create_directory_symlink("..", File("disk/up"));
    fs::create_directory_symlink("disk/later", File("dangling"));
    fs::create_symlink("loop", File("loop"));
  }

  std::string File(const std::string& name) const { return home_.File(name); }

  trovix::ApplicationSettings::Archive& Add(trovix::ArchiveMap& archives, int id, const std::string& path) {
    trovix::ApplicationSettings::Archive& archive = archives[Id(id)];
    archive.id = Id(id);
    archive.isLocal = true;
    archive.path = Q(path);
    archive.name = QStringLiteral("Archive %1").arg(id);
    return archive;
  }

  test_support::TempDir home_;
  test_support::EnvGuard homeGuard_;
};

TEST_F(ArchiveRulesTest, EverySpellingOfAFolderIsOneFolder) {
  const std::string arc = RealPath(File("disk/arc"));
  const std::string later = RealPath(File("disk")) + "/later/sub";
  const struct {
    const char* what;
    std::string path;
    std::string folder;
  } cases[] = {
      {"as written", File("disk/arc"), arc},
      {"a trailing slash", File("disk/arc/"), arc},
      {"doubled slashes", File("disk//arc//"), arc},
      {"dots", File("./disk/./arc/."), arc},
      {"up and down again", File("disk/../disk/arc"), arc},
      {"a relative link on the way", File("to-disk/arc"), arc},
      {"an absolute link to it", File("abs-arc/"), arc},
      {"up through a link: its target's parent", File("disk/up/disk/arc"), arc},
      {"a link, then ..", File("abs-arc/../arc"), arc},
      {"not made yet", File("disk/later/sub"), later},
      {"not made yet, spelled loosely", File("to-disk/later//x/../sub/"), later},
      {"through a link to a folder not made yet", File("dangling/sub"), later},
      {"relative, in the current folder", "disk/arc", arc},
      {"the root", "/..//.", "/"},
  };
  const test_support::CurrentDirGuard inHome(File(""));
  for (const auto& c : cases) {
    EXPECT_EQ(trovix::FolderIdentity(Q(c.path)).toStdString(), c.folder) << c.what << ": " << c.path;
  }
  EXPECT_TRUE(trovix::FolderIdentity(QString()).isEmpty());
  // A loop of links ends; the name stands for itself.
  EXPECT_EQ(trovix::FolderIdentity(Q(File("loop/sub"))).toStdString(), RealPath(File("")) + "/loop/sub");
}

// Random paths over the fixture's folders and links: the folder a path names
// is the one the kernel reaches once every missing folder on it is made.
// More seeds: TROVIX_FOLDER_SEEDS=<count>.
TEST_F(ArchiveRulesTest, RandomPathsNameTheFolderTheKernelMakes) {
  const std::vector<std::string> names = {"disk", "arc", "to-disk", "abs-arc", "up", "new", "other", ".", "..", ""};
  const char* more = std::getenv("TROVIX_FOLDER_SEEDS");
  const unsigned seeds = more != nullptr ? static_cast<unsigned>(std::strtoul(more, nullptr, 10)) : 1u;
  // The fixture lies five folders deep in a scratch folder of the test's own,
  // and a path climbs at most four: nothing is made outside it.
  test_support::TempDir scratch;
  const auto identityAgrees = [&](const std::vector<std::string>& components, std::string* report) {
    const std::string world = scratch.File("w");
    fs::remove_all(world);
    const std::string root = world + "/a/b/c/d/home";
    fs::create_directories(root + "/disk/arc");
    fs::create_directory_symlink("disk", root + "/to-disk");
    fs::create_directory_symlink(root + "/disk/arc", root + "/abs-arc");
    fs::create_directory_symlink("..", root + "/disk/up");
    std::string path = root;
    for (const std::string& name : components) path += "/" + name;
    const std::string before = trovix::FolderIdentity(Q(path)).toStdString();
    // What mkdir -p does, folder by folder as the kernel reads the path.
    for (std::size_t slash = root.size(); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      ::mkdir(path.substr(0, slash).c_str(), 0700);
    }
    ::mkdir(path.c_str(), 0700);
    const std::string after = RealPath(path);
    *report = path + "\n  named " + before + "\n  made  " + after;
    return before == after;
  };
  for (unsigned seed = 1; seed <= seeds; ++seed) {
    std::mt19937 random(seed);
    for (int round = 0; round < 200; ++round) {
      std::vector<std::string> components;
      int climbs = 0;
      const int length = std::uniform_int_distribution<int>(1, 7)(random);
      for (int i = 0; i < length; ++i) {
        std::string name = names[std::uniform_int_distribution<std::size_t>(0, names.size() - 1)(random)];
        if (name == ".." || name == "up") {
          if (climbs == 4) continue;
          ++climbs;
        }
        components.push_back(name);
      }
      if (std::uniform_int_distribution<int>(0, 3)(random) == 0) components.emplace_back();  // a trailing slash
      std::string report;
      if (identityAgrees(components, &report)) continue;
      // The shortest sequence that still disagrees.
      for (std::size_t i = 0; i < components.size();) {
        std::vector<std::string> shorter = components;
        shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(i));
        std::string shorterReport;
        if (!identityAgrees(shorter, &shorterReport)) {
          components = shorter;
          report = shorterReport;
        } else {
          ++i;
        }
      }
      FAIL() << "seed " << seed << ", round " << round << ": " << report;
    }
  }
}

TEST_F(ArchiveRulesTest, AFolderAnotherArchiveUsesIsFoundWhateverItsSpelling) {
  trovix::ArchiveMap archives;
  Add(archives, 1, File("disk/arc"));
  Add(archives, 2, File("disk/later"));  // its disk not mounted yet
  Add(archives, 3, File("remote")).isLocal = false;
  const struct {
    const char* what;
    std::string folder;
    int found;  // 0: none
  } cases[] = {
      {"the same text", File("disk/arc"), 1},
      {"a trailing slash", File("disk/arc/"), 1},
      {"a link", File("abs-arc"), 1},
      {"dots and slashes", File("to-disk/./..//disk/arc"), 1},
      {"a folder not made yet", File("disk//later/"), 2},
      {"a link to it", File("dangling"), 2},
      {"inside an archive is another folder", File("disk/arc/sub"), 0},
      {"a remote archive's is no folder of this machine", File("remote"), 0},
      {"empty", "", 0},
  };
  for (const auto& c : cases) {
    const auto* found = trovix::FindArchiveUsingFolder(archives, Id(9), Q(c.folder));
    EXPECT_EQ(found != nullptr ? found->id.AsInt() : 0, c.found) << c.what;
  }
  // An archive does not use its own folder against itself.
  EXPECT_EQ(trovix::FindArchiveUsingFolder(archives, Id(1), Q(File("abs-arc/"))), nullptr);
}

TEST_F(ArchiveRulesTest, AFolderThatHoldsTheDataDirectoryOrAnotherArchiveIsKnownWhateverItsSpelling) {
  fs::create_directories(File("disk/arc/inner"));
  fs::create_directories(File("empty"));
  trovix::ArchiveMap archives;
  Add(archives, 1, File("to-disk/arc/inner/"));
  Add(archives, 2, File("disk/arc/inner/not-yet"));
  const struct {
    const char* what;
    std::string folder;
    std::string archive;  // the other archive's folder; empty: none besides archive 1
    bool holds;
  } cases[] = {
      {"the home holds the data directory", File(""), "", true},
      {"so does a spelling of it", File("disk/up/"), "", true},
      {"an archive's folder through a link", File("abs-arc"), "", true},
      {"another archive's folder, spelled otherwise", File("disk//arc/inner/."), "", true},
      {"a folder beside it", File("empty"), "", false},
      {"a folder nothing is in", File("missing"), "", false},
      {"another archive's folder not made yet", File("empty/"), File("to-disk/../empty/later"), true},
      {"another archive's folder behind a link to a folder not made yet", File("empty"), File("dangling/../../empty/x"),
       true},
  };
  for (const auto& c : cases) {
    trovix::ArchiveMap with = archives;
    if (!c.archive.empty()) Add(with, 3, c.archive);
    EXPECT_EQ(trovix::FolderHoldsOtherData(Q(c.folder), with), c.holds) << c.what;
  }
}

TEST_F(ArchiveRulesTest, AFolderAskedForUnderSeveralSpellingsIsDeletedOnce) {
  trovix::ArchiveMap kept;
  Add(kept, 1, File("other"));
  const trovix::RemovedArchiveFolders removed = {
      {Id(2), Q(File("disk/arc"))},
      {Id(3), Q(File("disk/arc/"))},
      {Id(4), Q(File("abs-arc"))},
      {Id(5), Q(File("disk/later"))},
      {Id(6), Q(File("dangling/"))},
      {Id(1), Q(File("kept-archive"))},
      {Id(7), QString()},
  };
  std::vector<std::string> folders;
  for (const QString& folder : trovix::FoldersToDelete(removed, kept)) folders.push_back(folder.toStdString());
  EXPECT_EQ(folders, (std::vector<std::string>{File("disk/arc"), File("disk/later")}));
}

// Names are taken without the spaces around them and compared without letter
// case: two names that differ only there look alike in every list.
TEST(ArchiveNames, ANameIsTakenWhateverItsSpacesAndLetterCase) {
  trovix::ApplicationSettings settings;
  const auto name = [&](int id, const char* text) {
    settings.archives[Id(id)].id = Id(id);
    settings.archives[Id(id)].name = QString::fromLatin1(text);
    settings.archiveIdGenerator.AddId(Id(id));
  };
  name(1, "Local archive 2");
  name(2, "Local archive 4");
  name(3, " local ARCHIVE 3\t");  // as an older program saved it
  const struct {
    int number;
    const char* proposed;
  } proposals[] = {{1, "Local archive 1"}, {2, "Local archive 5"}, {4, "Local archive 5"}, {6, "Local archive 6"}};
  for (const auto& c : proposals) {
    trovix::ApplicationSettings copy = settings;
    EXPECT_EQ(trovix::NewLocalArchive(copy, c.number).name.toStdString(), c.proposed) << c.number;
  }
  const struct {
    const char* name;
    int self;
    int found;  // 0: none
  } lookups[] = {
      {"Local archive 4", 9, 2},  {"Local archive 4", 2, 0},  {"Local archive 4 ", 9, 2},
      {" LOCAL ARCHIVE 4", 9, 2}, {"local archive 3", 9, 3},  {"Local archive 3", 3, 0},
      {"Local archive", 9, 0},    {"Local archive 44", 9, 0}, {"Local  archive 4", 9, 0},
  };
  for (const auto& c : lookups) {
    const trovix::ApplicationSettings::Archive* found =
        trovix::FindArchiveNamed(settings.archives, Id(c.self), QString::fromLatin1(c.name));
    EXPECT_EQ(found == nullptr ? 0 : found->id.AsInt(), c.found) << '"' << c.name << "\" from " << c.self;
  }
  EXPECT_EQ(trovix::ArchiveName(QStringLiteral(" \tGarage  yard \n")).toStdString(), "Garage  yard");
}

}  // namespace
