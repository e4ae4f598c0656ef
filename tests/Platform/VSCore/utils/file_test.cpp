/*
 * Exercises the file and path helpers against real temporary directories, checking content, modes,
 * errno and directory listings after each operation. The largest part concerns WriteFileAtomic,
 * which has to leave either the old or the new content and no temporary of its own, even when a
 * flush fails, a writer is killed or two processes save at once. Those cases use forked children,
 * a pipe and a recorder of flush and rename calls. The path cases at the end change HOME, the
 * working directory and the program directory, which belong to the whole process and so have to be
 * put back.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "env_guard.h"
#include "file_calls.h"
#include "platform/vscore/utils/error.h"
#include "platform/vscore/utils/file.h"
#include "test_paths.h"

namespace {

// Uses lstat, so a symbolic link reports its own mode and not its target's. The mask drops the
// file type and keeps the permission, setuid, setgid and sticky bits: 0100600 becomes 0600.
unsigned ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// A failed read is recorded with its path but does not stop the test, so the caller still goes on
// to compare whatever string came back.
std::string Content(const std::string& path) {
  std::string data;
  EXPECT_TRUE(utils::ReadFile(path, &data)) << path;
  return data;
}

// Callers compare the result with sorted lists, so they rely on GetDirectoryContents giving the
// names in order and without the two dot entries.
std::vector<std::string> Names(const std::string& directory) {
  std::vector<std::string> names;
  EXPECT_TRUE(utils::GetDirectoryContents(directory, &names)) << directory;
  return names;
}

TEST(File, OpenFlagsTheCallersUse) {
  test_support::TempDir dir;
  const std::string path = dir.File("f");
  utils::File file;
  EXPECT_FALSE(file.Open(path, 34));  // reader: the file must exist
  EXPECT_FALSE(file.Open(path, 2));
  ASSERT_TRUE(file.Open(path, 53));  // writer: created when missing
  EXPECT_EQ(file.Write(std::string("hello world")), 11);
  EXPECT_EQ(file.Seek(0, utils::File::kSeekBegin), 0);
  // After the seek the two bytes overwrite in place: "hello world" becomes "HEllo world" and the
  // length stays 11.
  EXPECT_EQ(file.Write(std::string("HE")), 2);
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(Content(path), "HEllo world");

  ASSERT_TRUE(file.Open(path, 5));  // write access, content kept
  file.Close();
  EXPECT_EQ(Content(path), "HEllo world");

  ASSERT_TRUE(file.Open(path, 34));
  char buffer[64] = {};
  EXPECT_EQ(file.ReadAll(buffer, sizeof(buffer)), 11);
  // The first call took all 11 bytes although the buffer holds 64. The position is now at the end,
  // which counts as 0 bytes and not as an error.
  EXPECT_EQ(file.ReadAll(buffer, sizeof(buffer)), 0);
  file.Close();

  ASSERT_TRUE(file.Open(dir.File("flag"), 21));  // creates an empty file
  file.Close();
  EXPECT_EQ(Content(dir.File("flag")), "");
  ASSERT_TRUE(file.Open(path, 21));  // and empties an existing one
  file.Close();
  EXPECT_EQ(Content(path), "");
}

TEST(File, NoFollowRefusesASymbolicLink) {
  test_support::TempDir dir;
  ASSERT_TRUE(utils::WriteFile(dir.File("victim"), "keep"));
  ASSERT_EQ(::symlink(dir.File("victim").c_str(), dir.File("link").c_str()), 0);
  utils::File file;
  EXPECT_FALSE(file.Open(dir.File("link"), 53 | utils::File::kNoFollow));
  // Has to come straight after the failed Open, since a later call could change errno. ELOOP shows
  // that the link was the reason.
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(Content(dir.File("victim")), "keep");
}

TEST(File, ReadWriteRenameRemove) {
  test_support::TempDir dir;
  std::string data = "stale";
  EXPECT_FALSE(utils::ReadFile(dir.File("missing"), &data));
  EXPECT_EQ(data, "");
  const std::string big(200000, 'x');
  ASSERT_TRUE(utils::WriteFile(dir.File("a"), big));
  EXPECT_EQ(Content(dir.File("a")), big);
  // The shorter text must replace the whole file. Without truncation, 199995 of the 200000 old
  // bytes would follow it.
  ASSERT_TRUE(utils::WriteFile(dir.File("a"), "short"));
  EXPECT_EQ(Content(dir.File("a")), "short");
  EXPECT_TRUE(utils::RenameFile(dir.File("a"), dir.File("b")));
  EXPECT_FALSE(utils::IsFileExists(dir.File("a")));
  EXPECT_TRUE(utils::Remove(dir.File("b")));
  // Removing a name that is already gone is a failure here, whereas RemoveAll reports success for
  // it.
  EXPECT_FALSE(utils::Remove(dir.File("b")));
  EXPECT_FALSE(utils::WriteFile(dir.File("no/such/dir"), "x"));
}

TEST(File, StatusAndDirectories) {
  test_support::TempDir dir;
  utils::FileStatus status;
  EXPECT_FALSE(utils::GetStatus(dir.File("missing"), &status));
  ASSERT_TRUE(utils::GetStatus(dir.Path(), &status));
  EXPECT_EQ(status.type, utils::kFileTypeDirectory);
  EXPECT_TRUE(utils::MakeDirectory(dir.File("d")));
  EXPECT_FALSE(utils::MakeDirectory(dir.File("d")));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_TRUE(utils::MakeDirectories(dir.File("x/y/z")));
  ASSERT_TRUE(utils::WriteFile(dir.File("d/f"), "1"));
  ASSERT_EQ(::symlink(dir.File("d").c_str(), dir.File("x/y/z/link").c_str()), 0);
  ASSERT_TRUE(utils::GetStatus(dir.File("d/f"), &status));
  EXPECT_EQ(status.type, utils::kFileTypeRegular);
  EXPECT_EQ(status.size, 1u);
  // With false the link itself is examined. Following it would report a directory, because it
  // points to d.
  ASSERT_TRUE(utils::GetStatus(dir.File("x/y/z/link"), &status, false));
  EXPECT_EQ(status.type, utils::kFileTypeSymlink);

  std::vector<std::string> names;
  ASSERT_TRUE(utils::GetDirectoryContents(dir.Path(), &names));
  EXPECT_EQ(names, (std::vector<std::string>{"d", "x"}));
  EXPECT_FALSE(utils::GetDirectoryContents(dir.File("missing"), &names));
  utils::DirReader reader(dir.File("d"));
  ASSERT_TRUE(reader.IsOpen());
  std::string name;
  ASSERT_TRUE(reader.Next(&name));
  EXPECT_EQ(name, "f");
  // The file f is the sole entry of d, so an end after one name also shows that the reader skips
  // "." and "..".
  EXPECT_FALSE(reader.Next(&name));

  // RemoveAll takes the link away but not what it points to.
  EXPECT_TRUE(utils::RemoveAll(dir.File("x")));
  EXPECT_FALSE(utils::IsFileExists(dir.File("x")));
  EXPECT_EQ(Content(dir.File("d/f")), "1");
  EXPECT_TRUE(utils::RemoveAll(dir.File("x")));  // nothing left: still true
}

TEST(File, RotateKeepsTheNewestFiles) {
  test_support::TempDir dir;
  for (int i = 0; i < 5; ++i) {
    const std::string path = dir.File("dump" + std::to_string(i));
    ASSERT_TRUE(utils::WriteFile(path, "x"));
    // Files written in quick succession could share a timestamp, so the times are set by hand:
    // dump0 gets 1000 seconds and dump4, the newest, 1004. The second element is the modification
    // time.
    struct timespec times[2] = {{1000 + i, 0}, {1000 + i, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  // The directory's modification time is later than that of every dump, yet it must neither be
  // removed nor use up one of the two places: dump3 and dump4 both stay beside it.
  ASSERT_TRUE(utils::MakeDirectory(dir.File("subdir")));
  EXPECT_TRUE(utils::RotateFilesByLastModifTime(dir.Path(), 2));
  std::vector<std::string> names;
  ASSERT_TRUE(utils::GetDirectoryContents(dir.Path(), &names));
  EXPECT_EQ(names, (std::vector<std::string>{"dump3", "dump4", "subdir"}));
  EXPECT_FALSE(utils::RotateFilesByLastModifTime(dir.File("missing"), 2));
}

TEST(File, DiskSpace) {
  test_support::TempDir dir;
  std::uint64_t total = 0, free = 0, available = 0;
  ASSERT_TRUE(utils::GetDiskSpaceInfo(dir.Path(), &total, &free, &available));
  EXPECT_GT(total, 0u);
  EXPECT_LE(free, total);
  // Free space may include blocks reserved for the superuser, so what is available to others can
  // be smaller but not larger.
  EXPECT_LE(available, free);
  EXPECT_FALSE(utils::GetDiskSpaceInfo(dir.File("missing"), &total, &free, &available));
}

TEST(WriteFileAtomic, ReplacesWithOwnerOnlyPermissions) {
  test_support::TempDir dir;
  const std::string path = dir.File("videoserverd.config");
  ASSERT_TRUE(utils::WriteFile(path, "old"));
  // The old file is made readable to others first, so that 0600 afterwards proves the mode is not
  // taken over from the file being replaced.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  utils::WriteFileAtomic(path, "new content");
  EXPECT_EQ(Content(path), "new content");
  EXPECT_EQ(ModeOf(path), 0600u);
  utils::WriteFileAtomic(dir.File("fresh"), "");
  EXPECT_EQ(Content(dir.File("fresh")), "");
  EXPECT_EQ(ModeOf(dir.File("fresh")), 0600u);
  std::vector<std::string> names;
  ASSERT_TRUE(utils::GetDirectoryContents(dir.Path(), &names));
  EXPECT_EQ(names, (std::vector<std::string>{"fresh", "videoserverd.config"}));  // no temporary left
}

TEST(WriteFileAtomic, ReplacesASymbolicLinkInsteadOfWritingThroughIt) {
  test_support::TempDir dir;
  ASSERT_TRUE(utils::WriteFile(dir.File("victim"), "keep"));
  ASSERT_EQ(::symlink(dir.File("victim").c_str(), dir.File("target").c_str()), 0);
  // The rename swaps the directory entry itself. The link disappears, a regular file takes its
  // name, and the file it pointed to keeps its text.
  utils::WriteFileAtomic(dir.File("target"), "secret");
  EXPECT_EQ(Content(dir.File("victim")), "keep");
  utils::FileStatus status;
  ASSERT_TRUE(utils::GetStatus(dir.File("target"), &status, false));
  EXPECT_EQ(status.type, utils::kFileTypeRegular);
  EXPECT_EQ(status.mode, 0600u);
}

TEST(WriteFileAtomic, FailureThrowsWithErrnoAndLeavesNoTemporary) {
  test_support::TempDir dir;
  try {
    utils::WriteFileAtomic(dir.File("missing/config"), "x");
    FAIL() << "no exception";
  } catch (const utils::Error& e) {
    EXPECT_EQ(e.GetErrorCode(), ENOENT);
  }
  // A directory with something in it cannot be replaced by a file. The parent is writable here,
  // unlike in the first half, so a temporary can be created before the failure, and the listing
  // below checks that none stays behind.
  ASSERT_TRUE(utils::MakeDirectory(dir.File("target-is-dir")));
  ASSERT_TRUE(utils::WriteFile(dir.File("target-is-dir/x"), "x"));
  EXPECT_THROW(utils::WriteFileAtomic(dir.File("target-is-dir"), "x"), utils::Error);
  std::vector<std::string> names;
  ASSERT_TRUE(utils::GetDirectoryContents(dir.Path(), &names));
  EXPECT_EQ(names, (std::vector<std::string>{"target-is-dir"}));
}

TEST(WriteFileAtomic, FlushesTheTemporaryBeforeTheRenameAndTheDirectoryAfter) {
  test_support::TempDir dir;
  const std::string path = dir.File("videoserverd.config");
  test_support::FileCallRecorder disk;
  utils::WriteFileAtomic(path, "new content");
  EXPECT_TRUE(disk.ReplacedAtomically(path));
  // The three calls are the flush of the temporary, the rename and the flush of the directory. The
  // first makes the content durable before the name points to it, the last makes the new name
  // durable.
  EXPECT_EQ(disk.Calls().size(), 3u);  // nothing else flushed or renamed
}

TEST(WriteFileAtomic, AFailingFlushLeavesTheFileAndNoTemporary) {
  test_support::TempDir dir;
  const std::string path = dir.File("videoserverd.config");
  ASSERT_TRUE(utils::WriteFile(path, "old"));
  test_support::FileCallRecorder disk;
  // Armed just before the save, so it hits the first flush, the temporary's. The save has to stop
  // there: renaming content that may not be on disk could lose the old file.
  disk.FailNextFsync(EIO);
  try {
    utils::WriteFileAtomic(path, "new content");
    ADD_FAILURE() << "no exception";
  } catch (const utils::Error& e) {
    EXPECT_EQ(e.GetErrorCode(), EIO);
  }
  EXPECT_EQ(disk.Calls().size(), 1u);  // no rename
  EXPECT_EQ(Content(path), "old");
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"videoserverd.config"}));
}

// A writer killed at any moment leaves the old or the new content, never a mix,
// a truncated or an empty file.
TEST(WriteFileAtomic, KilledWriterNeverLeavesAPartialFile) {
  test_support::TempDir dir;
  const std::string path = dir.File("config");
  // Large content makes each save last longer, which gives the kill a better chance to land inside
  // one.
  const std::size_t size = 4 * 1024 * 1024;
  const std::string a(size, 'a');
  const std::string b(size, 'b');
  utils::WriteFileAtomic(path, a);
  // The fixed seed repeats the same waits in each run, though the exact moment of the kill still
  // depends on scheduling.
  std::mt19937 random(12345);
  for (int round = 0; round < 20; ++round) {
    int progress[2];
    ASSERT_EQ(::pipe(progress), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(progress[0]);
      // The loop has no end of its own, so the child runs until it is killed. Saves alternate, a
      // for even i and b for odd, so that successive contents differ in every byte.
      for (unsigned i = 0;; ++i) {
        // Reports each write as it starts so that the parent can kill it mid-way.
        if (::write(progress[1], "x", 1) != 1) ::_exit(2);
        utils::WriteFileAtomic(path, (i % 2) ? b : a);
      }
    }
    ::close(progress[1]);
    // Gives 1 to 3. A byte tells that a save is about to start, not that it is still running,
    // because the child does not wait for the parent to read.
    const int writesToSee = 1 + static_cast<int>(random() % 3);
    char c;
    for (int seen = 0; seen < writesToSee; ++seen) ASSERT_EQ(::read(progress[0], &c, 1), 1);
    // Spin a random few microseconds so that the kill lands at different stages.
    const auto spin = random() % 20000;
    for (volatile unsigned long k = 0; k < spin; ++k) {
    }
    ::kill(child, SIGKILL);
    int status = 0;
    // Waiting for the child ensures that it is gone before the file is read. Its descriptors are
    // closed by then, so a lock it held no longer protects its temporary from the next save.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(progress[0]);
    const std::string content = Content(path);
    // The content must equal one whole string. On failure the message gives the size instead of 4
    // MiB of text, which is enough to tell a short file from a mixed one.
    ASSERT_TRUE(content == a || content == b) << "round " << round << ": size " << content.size();
    EXPECT_EQ(ModeOf(path), 0600u);
  }
  // The next save removes what the killed writers left.
  utils::WriteFileAtomic(path, a);
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"config"}));
}

TEST(WriteFileAtomic, RemovesOnlyStaleTemporariesOfItsOwnFile) {
  test_support::TempDir dir;
  const std::string path = dir.File("cfg.json");
  ASSERT_TRUE(utils::WriteFile(dir.File("victim"), "keep"));
  const char* stale[] = {".cfg.json.tmp-0123456789ab", ".cfg.json.tmp-ffffffffffff"};
  // A name is stale only with the leading dot, the file's own name and exactly 12 lowercase hex
  // digits. Here "backup" is not hex, "0123456789abc" has 13 digits, "0123456789AB" is in upper
  // case and one name lacks the dot. The last one has the right form and stays only because of its
  // lock.
  const char* kept[] = {
      ".cfg.json.tmp-backup",  // not a name the writer makes
      ".cfg.json.tmp-0123456789abc",  ".cfg.json.tmp-0123456789AB", "cfg.json.tmp-0123456789ab",
      ".other.json.tmp-0123456789ab",  // another file's
      ".cfg.json.tmp-aaaaaaaaaaaa",    // a writer in progress holds its lock
  };
  for (const char* name : stale) ASSERT_TRUE(utils::WriteFile(dir.File(name), "password"));
  for (const char* name : kept) ASSERT_TRUE(utils::WriteFile(dir.File(name), "x"));
  // The directory and the link below have names of the right form, but cleanup is for regular
  // files only. The link's target must survive too.
  ASSERT_TRUE(utils::MakeDirectory(dir.File(".cfg.json.tmp-bbbbbbbbbbbb")));
  ASSERT_EQ(::symlink(dir.File("victim").c_str(), dir.File(".cfg.json.tmp-cccccccccccc").c_str()), 0);
  const int writer = ::open(dir.File(".cfg.json.tmp-aaaaaaaaaaaa").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  // A flock lock belongs to the open file description, so it also conflicts with an attempt
  // through another open in this same process. It must be held until the save has returned.
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);

  utils::WriteFileAtomic(path, "new");
  ::close(writer);

  std::vector<std::string> expected(std::begin(kept), std::end(kept));
  expected.insert(expected.end(), {".cfg.json.tmp-bbbbbbbbbbbb", ".cfg.json.tmp-cccccccccccc", "cfg.json", "victim"});
  // GetDirectoryContents returns sorted names, so the 6 kept ones and the 4 added here have to be
  // sorted before the comparison.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(dir.Path()), expected);
  EXPECT_EQ(Content(dir.File("victim")), "keep");
  EXPECT_EQ(Content(path), "new");
}

// The desktop and the server both save the configuration: two processes
// write one file at once while a reader checks every read.
TEST(WriteFileAtomic, TwoWritersAndAReader) {
  test_support::TempDir dir;
  const std::string path = dir.File("config");
  const std::size_t size = 256 * 1024;
  const std::string contents[] = {std::string(size, 'a'), std::string(size, 'b'), std::string(size, 'c'),
                                  std::string(size, 'd')};
  utils::WriteFileAtomic(path, contents[0]);
  pid_t writers[2];
  for (int w = 0; w < 2; ++w) {
    writers[w] = ::fork();
    ASSERT_GE(writers[w], 0);
    if (writers[w] == 0) {
      try {
        // Writer 0 alternates between contents 0 and 1, writer 1 between 2 and 3. Each string
        // repeats one letter, so a file mixed from two saves equals none of the four.
        for (int i = 0; i < 300; ++i) utils::WriteFileAtomic(path, contents[2 * w + i % 2]);
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
  }
  int reads = 0;
  int badReads = 0;
  // Each turn reads once and then polls both writers without blocking, so reads overlap the saves.
  // A writer already reaped makes waitpid return -1, so it is not counted twice and the loop ends
  // after both have exited.
  for (int running = 2; running > 0; ++reads) {
    const std::string content = Content(path);
    if (std::find(std::begin(contents), std::end(contents), content) == std::end(contents)) ++badReads;
    int status = 0;
    for (const pid_t writer : writers) {
      const pid_t done = ::waitpid(writer, &status, WNOHANG);
      if (done == writer) {
        --running;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
      }
    }
  }
  EXPECT_EQ(badReads, 0) << "of " << reads << " reads";
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"config"}));
}

TEST(Paths, JoinBasenameDirname) {
  EXPECT_EQ(utils::GetPathSeparator(), "/");
  // Exactly one separator ends up between the parts, whether both, one or neither brings it. An
  // empty part adds none, so "a" joined with nothing stays "a".
  EXPECT_EQ(utils::JoinPath("/a/", "/b"), "/a/b");
  EXPECT_EQ(utils::JoinPath("/a", "b/c"), "/a/b/c");
  EXPECT_EQ(utils::JoinPath("", "b"), "b");
  EXPECT_EQ(utils::JoinPath("a", ""), "a");
  EXPECT_EQ(utils::JoinPath("/", "b"), "/b");
  const std::pair<const char*, const char*> base[] = {
      {"/usr/bin/videoserverd", "videoserverd"}, {"dir/", "dir"}, {"name", "name"}, {"/", "/"}, {"", ""}};
  for (const auto& c : base) EXPECT_EQ(utils::Basename(c.first), c.second) << c.first;
  // Trailing and repeated slashes do not count as components: "/a/b/" is entry b in "/a", and
  // "a//b" gives "a". A bare name lies in ".", and an entry of the root keeps "/".
  const std::pair<const char*, const char*> dirs[] = {
      {"/usr/bin/x", "/usr/bin"}, {"/x", "/"}, {"x", "."}, {"a//b", "a"}, {"/a/b/", "/a"}};
  for (const auto& c : dirs) EXPECT_EQ(utils::Dirname(c.first), c.second) << c.first;
}

TEST(Paths, ProgramDirectoryTestSeam) {
  const std::string real = utils::GetProgramExeDir();
  utils::SetProgramExeDirForTesting("/opt/fake");
  // The missing slash is added, while "/opt/other/" below does not get a second one. Code that
  // appends a file name directly depends on this.
  EXPECT_EQ(utils::GetProgramExeDir(), "/opt/fake/");
  EXPECT_EQ(utils::NormalizePath(":serverctl.sh"), "/opt/fake/serverctl.sh");
  utils::SetProgramExeDirForTesting("/opt/other/");
  EXPECT_EQ(utils::GetProgramExeDir(), "/opt/other/");
  // Brings back the real directory. The override would otherwise outlast this case and upset the
  // next one, which compares the directory with the executable's path.
  utils::SetProgramExeDirForTesting("");
  EXPECT_EQ(utils::GetProgramExeDir(), real);
}

TEST(Paths, NormalizeAndExpand) {
  const std::string exeDir = utils::GetProgramExeDir();
  ASSERT_FALSE(exeDir.empty());
  EXPECT_EQ(exeDir.back(), '/');
  EXPECT_EQ(utils::Dirname(utils::GetProgramExeFullPath()) + "/", exeDir);
  EXPECT_EQ(utils::Basename(utils::GetProgramExeFullPath()), "vscore_utils_test");

  const test_support::EnvGuard home("HOME", std::string("/home/u"));
  EXPECT_EQ(utils::GetHomeDirectory(), "/home/u");
  EXPECT_EQ(utils::NormalizePath("~/data//x/./y/"), "/home/u/data/x/y");
  // Only a tilde followed by a slash stands for HOME; another user's home is left as written.
  EXPECT_EQ(utils::NormalizePath("~user/x"), "~user/x");
  EXPECT_EQ(utils::NormalizePath(":cacert.pem"), exeDir + "cacert.pem");
  EXPECT_EQ(utils::NormalizePath(":Resources/cacert.pem"), exeDir + "Resources/cacert.pem");
  // NormalizePath keeps "..", while ExpandPath resolves it: with HOME at /home/u, "~/../x/./y"
  // becomes /home/u/../x/./y and then /home/x/y. At the root ".." stays at the root.
  EXPECT_EQ(utils::NormalizePath("a/../b"), "a/../b");
  EXPECT_EQ(utils::NormalizePath("./"), ".");
  EXPECT_EQ(utils::NormalizePath(""), "");
  EXPECT_EQ(utils::ExpandPath("~/../x/./y"), "/home/x/y");
  EXPECT_EQ(utils::ExpandPath("/../../a"), "/a");
  EXPECT_EQ(utils::ExpandPath(""), "");

  test_support::TempDir dir;
  // Declared after dir and so destroyed before it, which means the process has left the directory
  // by the time dir's own destructor runs.
  const test_support::CurrentDirGuard keep;  // also when an assertion ends the test early
  const std::string before = utils::GetCurrentDir();
  ASSERT_TRUE(utils::SetCurrentDir(dir.Path()));
  EXPECT_EQ(utils::ExpandPath("hooks/active.lua"), utils::GetCurrentDir() + "/hooks/active.lua");
  ASSERT_TRUE(utils::SetCurrentDir(before));
  EXPECT_FALSE(utils::SetCurrentDir(dir.File("missing")));
}

}  // namespace
