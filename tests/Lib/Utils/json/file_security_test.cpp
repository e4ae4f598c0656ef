/*
 * Checks a state record in memory, the shared file that carries it from one writer to its readers,
 * the naming of that file per configuration, and the owner-only permission helpers. The
 * StateFileTest cases share one path, cleared before and after each test; writers and readers get
 * just the bare name and find the folder themselves. A writer must open before it writes, and its
 * end removes the file it opened. Readers answer 1 for a valid record, 0 for bytes that fail a
 * check and -1 when there is nothing they will read.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "env_guard.h"
#include "log_capture.h"
#include "platform/vscore/utils/file.h"
#include "platform/vscore/utils/md5.h"
#include "test_paths.h"
#include "utils/file_security.h"

namespace {

// Reads the raw file and not through ReadSharedStateFile, so a test also sees bytes that lie
// beyond the current record.
std::vector<unsigned char> Bytes(const std::string& path) {
  std::string data;
  utils::ReadFile(path, &data);
  return std::vector<unsigned char>(data.begin(), data.end());
}

// ASSERT_TRUE needs a function returning void, and on failure it leaves just this helper: the
// calling test runs on.
void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  ASSERT_TRUE(utils::WriteFile(path, std::string(bytes.begin(), bytes.end())));
}

// A state name of its own per test, in "/tmp" like the real one; removed after.
class StateFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running side by side apart, the test name keeps the tests
    // of one program apart. The unlink below clears what an earlier run with the same id may have
    // left.
    name_ = "trovix-state-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    path_ = "/tmp/" + name_;
    ::unlink(path_.c_str());
  }
  // Runs after the writers local to the test body are destroyed, so it removes what they left in
  // place: a link, a FIFO or a replaced file. For a symbolic link, unlink takes the link and not
  // its target.
  void TearDown() override { ::unlink(path_.c_str()); }

  // Lives as long as the fixture, so a folder set in the caller's environment cannot move the
  // files away from path_. A test that wants another folder puts a second guard on top.
  test_support::EnvGuard folder_{"KORVANE_STATE_DIR", std::nullopt};
  std::string name_;
  std::string path_;
};

// Layout of a record: 16 bytes of MD5, 4 bytes of payload length with the lowest byte first, then
// the payload, here 16 + 4 + 6 = 26. The digest covers the length as well as the text, so a change
// to either one shows.
TEST(StateRecord, OnlineIsTwentySixBytesWithItsDigest) {
  std::vector<unsigned char> record;
  ASSERT_TRUE(utils::BuildStateRecord("online", 6, record));
  ASSERT_EQ(record.size(), 26u);
  // MD5 of 06 00 00 00 6F 6E 6C 69 6E 65.
  const unsigned char digest[16] = {0xda, 0x32, 0x5a, 0x87, 0x02, 0x4c, 0x87, 0x08,
                                    0x72, 0x8d, 0x01, 0x32, 0x47, 0x80, 0x8a, 0x97};
  EXPECT_EQ(std::vector<unsigned char>(record.begin(), record.begin() + 16),
            std::vector<unsigned char>(digest, digest + 16));
  const std::vector<unsigned char> tail = {6, 0, 0, 0, 'o', 'n', 'l', 'i', 'n', 'e'};
  EXPECT_EQ(std::vector<unsigned char>(record.begin() + 16, record.end()), tail);
  // Both start at a value that no successful parse gives, so the checks prove that they were
  // written. The payload begins at 16 + 4 = 20.
  int offset = -1, length = -1;
  ASSERT_TRUE(utils::ParseStateRecord(record.data(), 26, offset, length));
  EXPECT_EQ(offset, 20);
  EXPECT_EQ(length, 6);
}

TEST(StateRecord, SizesAndInvalidLengths) {
  EXPECT_EQ(utils::GetStateRecordSize(0), 20);
  EXPECT_EQ(utils::GetStateRecordSize(255), 275);
  // The 20 bytes of overhead must still fit an int: 2147483627 + 20 is exactly the largest one.
  // One byte more would overflow, so 0 stands for a length that has no size.
  EXPECT_EQ(utils::GetStateRecordSize(2147483627), 2147483647);
  EXPECT_EQ(utils::GetStateRecordSize(2147483628), 0);
  EXPECT_EQ(utils::GetStateRecordSize(-1), 0);
  // A refused build must leave the caller's three bytes alone. A null pointer is accepted only
  // together with length 0, which gives a record of 20 bytes and no payload.
  std::vector<unsigned char> record = {1, 2, 3};
  EXPECT_FALSE(utils::BuildStateRecord("x", -1, record));
  EXPECT_FALSE(utils::BuildStateRecord(nullptr, 3, record));
  EXPECT_EQ(record.size(), 3u);
  ASSERT_TRUE(utils::BuildStateRecord(nullptr, 0, record));
  EXPECT_EQ(record.size(), 20u);
  unsigned char digest[16];
  const unsigned char zero[4] = {0, 0, 0, 0};
  // With no payload, the digest is taken over the four zero bytes of the length field alone.
  utils::Md5Hash(zero, 4, digest);
  EXPECT_TRUE(std::equal(digest, digest + 16, record.begin()));
}

TEST_F(StateFileTest, WriterAndReaderRoundTrip) {
  utils::SharedStateFile writer;
  EXPECT_FALSE(writer.IsOpen());
  // Without an open file, a write is refused and reported by its result.
  EXPECT_FALSE(writer.Write("online", 6));
  ASSERT_TRUE(writer.Open(name_, utils::kServerStateMaxPayload));
  EXPECT_TRUE(writer.IsOpen());
  struct stat st;
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);  // readers may run as another user

  ASSERT_TRUE(writer.Write("offline", 7));
  ASSERT_TRUE(writer.Write("online", 6));
  // The first record took 20 + 7 = 27 bytes and the second covers 26 of them, so the last "e" of
  // "offline" stays behind. A reader must therefore take the length from the record and not from
  // the file size.
  EXPECT_EQ(Bytes(path_).size(), 27u);  // rewritten at 0, not shortened
  std::string state = "before";
  EXPECT_EQ(utils::ReadSharedStateFile(name_, 255, state), 1);
  EXPECT_EQ(state, "online");

  // Longer than the writer's maximum: refused, the file keeps its record.
  const std::string tooLong(256, 'x');
  EXPECT_FALSE(writer.Write(tooLong.data(), 256));
  EXPECT_EQ(utils::ReadSharedStateFile(name_, 255, state), 1);
  EXPECT_EQ(state, "online");

  // An empty payload is a state like any other: the reader answers 1 and clears the string, unlike
  // the 0 and -1 cases, which leave it as it was.
  ASSERT_TRUE(writer.Write("", 0));
  EXPECT_EQ(utils::ReadSharedStateFile(name_, 255, state), 1);
  EXPECT_EQ(state, "");
}

// A folder of its own, named with or without the closing slash, holds the
// file; "/tmp" stays untouched. An empty name is "/tmp".
TEST_F(StateFileTest, TheFolderCanBeSet) {
  test_support::TempDir dir;
  for (const std::string& folder : {dir.Path(), dir.Path() + "/"}) {
    SCOPED_TRACE(folder);
    const test_support::EnvGuard set("KORVANE_STATE_DIR", folder);
    {
      // The inner block ends the writer's life before the check below that its file has gone. Each
      // pass thus starts with a new file, and the size is exactly 20 + 6.
      utils::SharedStateFile writer;
      ASSERT_TRUE(writer.Open(name_, 255));
      ASSERT_TRUE(writer.Write("online", 6));
      EXPECT_EQ(Bytes(dir.File(name_)).size(), 26u);
      EXPECT_NE(::access(path_.c_str(), F_OK), 0);
      std::string state;
      EXPECT_EQ(utils::ReadSharedStateFile(name_, 255, state), 1);
      EXPECT_EQ(state, "online");
    }
    EXPECT_NE(::access(dir.File(name_).c_str(), F_OK), 0);  // removed by its writer
  }
  const test_support::EnvGuard empty("KORVANE_STATE_DIR", std::string());
  utils::SharedStateFile writer;
  ASSERT_TRUE(writer.Open(name_, 255));
  EXPECT_EQ(::access(path_.c_str(), F_OK), 0);
}

TEST_F(StateFileTest, WriterGoneMeansNoState) {
  {
    // No Close here: the destructor at the end of the block has to remove the file.
    utils::SharedStateFile writer;
    ASSERT_TRUE(writer.Open(name_, 255));
    ASSERT_TRUE(writer.Write("online", 6));
  }
  std::string state = "kept";
  EXPECT_EQ(utils::ReadSharedStateFile(name_, 255, state), -1);
  EXPECT_EQ(state, "kept");
}

TEST_F(StateFileTest, ReaderRejectsDamagedRecords) {
  std::vector<unsigned char> good;
  ASSERT_TRUE(utils::BuildStateRecord("online", 6, good));
  // Each case damages a fresh copy of one good record of 26 bytes: digest at 0 to 15, length at 16
  // to 19, "online" from 20.
  struct Case {
    const char* what;
    // Changes the copy in place. Setting byte 19 to 0x80 sets the top bit of the length, making it
    // negative; byte 22 turns the text into "onXine"; 24 bytes leave four of the six letters that
    // the length promises.
    std::function<void(std::vector<unsigned char>&)> damage;
    // The limit the reader is given. With 5, the six letters are too long and the record is
    // refused (0); a limit whose record size does not fit an int, such as 2147483628, fails the
    // call itself (-1).
    int maxPayload;
    // An empty file gives -1, like a missing one, while a single byte is already a damaged record
    // and gives 0.
    int expected;
  } cases[] = {
      {"intact", [](std::vector<unsigned char>&) {}, 255, 1},
      {"empty file", [](std::vector<unsigned char>& r) { r.clear(); }, 255, -1},
      {"one byte", [](std::vector<unsigned char>& r) { r.resize(1); }, 255, 0},
      {"nineteen bytes", [](std::vector<unsigned char>& r) { r.resize(19); }, 255, 0},
      {"digest byte", [](std::vector<unsigned char>& r) { r[3] ^= 1; }, 255, 0},
      {"payload byte", [](std::vector<unsigned char>& r) { r[22] = 'X'; }, 255, 0},
      {"torn payload", [](std::vector<unsigned char>& r) { r.resize(24); }, 255, 0},
      {"longer than the reader's maximum", [](std::vector<unsigned char>&) {}, 5, 0},
      {"negative length", [](std::vector<unsigned char>& r) { r[19] = 0x80; }, 255, 0},
      {"negative maximum", [](std::vector<unsigned char>&) {}, -1, -1},
      {"maximum beyond 2 GiB", [](std::vector<unsigned char>&) {}, 2147483628, -1},
  };
  for (const auto& c : cases) {
    std::vector<unsigned char> record = good;
    c.damage(record);
    WriteBytes(path_, record);
    std::string state = "last good";
    EXPECT_EQ(utils::ReadSharedStateFile(name_, c.maxPayload, state), c.expected) << c.what;
    // Only a result of 1 may touch the string, so a caller that polls keeps its last good state
    // through a damaged or half-written record.
    EXPECT_EQ(state, c.expected == 1 ? "online" : "last good") << c.what;
  }
  ::unlink(path_.c_str());
  std::string state;
  EXPECT_EQ(utils::ReadSharedStateFile(name_, 255, state), -1);
}

TEST_F(StateFileTest, PlantedSymbolicLinkIsNotFollowed) {
  test_support::TempDir dir;
  const std::string victim = dir.File("victim");
  ASSERT_TRUE(utils::WriteFile(victim, "precious"));
  ASSERT_EQ(::symlink(victim.c_str(), path_.c_str()), 0);
  {
    utils::SharedStateFile writer;
    EXPECT_FALSE(writer.Open(name_, 255));
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_FALSE(writer.Write("online", 6));
  }  // a failed open removes nothing
  std::string text;
  ASSERT_TRUE(utils::ReadFile(victim, &text));
  EXPECT_EQ(text, "precious");
  struct stat st;
  // lstat looks at the link itself; stat would follow it to the target and could not tell whether
  // the link is still there.
  EXPECT_EQ(::lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  // The reader does not follow it either, even to a valid record.
  std::vector<unsigned char> record;
  ASSERT_TRUE(utils::BuildStateRecord("online", 6, record));
  WriteBytes(victim, record);
  std::string state = "kept";
  EXPECT_EQ(utils::ReadSharedStateFile(name_, 255, state), -1);
  EXPECT_EQ(state, "kept");
}

TEST_F(StateFileTest, PlantedHardLinkOrForeignFileIsRefused) {
  test_support::TempDir dir;
  const std::string victim = dir.File("victim");
  ASSERT_TRUE(utils::WriteFile(victim, "precious"));
  // Making a hard link can fail, for example when the two folders are on different file systems,
  // so this half runs only where it succeeds.
  if (::link(victim.c_str(), path_.c_str()) == 0) {
    utils::SharedStateFile writer;
    EXPECT_FALSE(writer.Open(name_, 255));
    // Close after a failed open must do nothing: the file at this path was never the writer's to
    // remove.
    writer.Close();
    std::string text;
    ASSERT_TRUE(utils::ReadFile(victim, &text));
    EXPECT_EQ(text, "precious");
    EXPECT_EQ(::access(path_.c_str(), F_OK), 0);  // not removed
    ::unlink(path_.c_str());
  }
  // Only root can give a file away. The skip leaves the test here, after the hard link half has
  // already run.
  if (::geteuid() != 0) GTEST_SKIP() << "a file of another user needs root to make";
  ASSERT_TRUE(utils::WriteFile(path_, "someone else's"));
  ASSERT_EQ(::chown(path_.c_str(), 65534, 65534), 0);
  utils::SharedStateFile writer;
  EXPECT_FALSE(writer.Open(name_, 255));
  writer.Close();
  std::string text;
  ASSERT_TRUE(utils::ReadFile(path_, &text));
  EXPECT_EQ(text, "someone else's");
}

// A plain open of a FIFO for reading waits until somebody opens it for writing, so a regression
// here would hang the test and not fail it. The reader treats the FIFO as no state at all, and the
// writer refuses it.
TEST_F(StateFileTest, PlantedFifoNeitherBlocksNorIsUsed) {
  ASSERT_EQ(::mkfifo(path_.c_str(), 0666), 0);
  std::string state = "kept";
  EXPECT_EQ(utils::ReadSharedStateFile(name_, 255, state), -1);
  EXPECT_EQ(state, "kept");
  utils::SharedStateFile writer;
  EXPECT_FALSE(writer.Open(name_, 255));
}

TEST_F(StateFileTest, CloseRemovesOnlyTheFileItOpened) {
  utils::SharedStateFile writer;
  ASSERT_TRUE(writer.Open(name_, 255));
  // Someone replaced the file after it was opened: that file stays.
  ASSERT_EQ(::unlink(path_.c_str()), 0);
  // The path now leads to a different file than the one the writer holds open, so removing by name
  // alone would delete the new owner's file.
  ASSERT_TRUE(utils::WriteFile(path_, "new owner"));
  writer.Close();
  EXPECT_EQ(::access(path_.c_str(), F_OK), 0);
  EXPECT_FALSE(writer.IsOpen());
}

// Two servers given one name (one configuration file run twice): the second
// neither writes nor, when it stops, removes the file the first still writes.
TEST_F(StateFileTest, ASecondWriterOfOneNameLeavesTheFirstsFileAlone) {
  utils::SharedStateFile first;
  ASSERT_TRUE(first.Open(name_, 255));
  ASSERT_TRUE(first.Write("online", 6));
  {
    utils::SharedStateFile second;
    // Cleared first, so that the EBUSY below can only come from this Open. That value tells a name
    // already in use from other reasons to fail.
    errno = 0;
    EXPECT_FALSE(second.Open(name_, 255));
    EXPECT_EQ(errno, EBUSY);
    EXPECT_FALSE(second.Write("offline", 7));
  }
  // The second writer has been destroyed by now, so this also shows that its end left the file in
  // place.
  std::string state;
  EXPECT_EQ(utils::ReadSharedStateFile(name_, 255, state), 1);
  EXPECT_EQ(state, "online");
  ASSERT_TRUE(first.Write("offline", 7));
  EXPECT_EQ(utils::ReadSharedStateFile(name_, 255, state), 1);
  EXPECT_EQ(state, "offline");
  // The order matters: while the first writer is open the name is refused, so it must close before
  // the next one can take it.
  first.Close();
  EXPECT_EQ(::access(path_.c_str(), F_OK), -1);
  // Once the first has gone, a writer of that name takes the name again.
  utils::SharedStateFile next;
  EXPECT_TRUE(next.Open(name_, 255));
}

// Each configuration file has a name of its own, the same however the path
// to it is spelt (the desktop and the service it registered spell it
// differently); no configuration file is the one name of old.
TEST(ServerStateName, OnePerConfigurationFileHoweverItsPathIsSpelt) {
  test_support::TempDir dir;
  ASSERT_TRUE(utils::MakeDirectories(dir.File("home/.KorvaneServer")));
  ASSERT_TRUE(utils::MakeDirectories(dir.File("other")));
  const std::string config = dir.File("home/.KorvaneServer/videoserverd.config");
  ASSERT_TRUE(utils::WriteFile(config, "{}"));
  ASSERT_TRUE(utils::WriteFile(dir.File("other/videoserverd.config"), "{}"));
  // Makes "link" a second way into "home", so one configuration file is reachable by two paths
  // that differ as text.
  ASSERT_EQ(::symlink(dir.File("home").c_str(), dir.File("link").c_str()), 0);
  const std::string name = utils::ServerStateName(config);
  // Searching backwards from position 0 can match only at the start, so this asks whether the name
  // begins with the common name and a dot. The next check leaves exactly 32 characters for the
  // rest.
  EXPECT_EQ(name.rfind(std::string(utils::kServerStateName) + ".", 0), 0u) << name;
  EXPECT_EQ(name.size(), std::string(utils::kServerStateName).size() + 1 + 32) << name;
  // These differ by a step up and back, a symbolic link, and a doubled slash with a dot. Comparing
  // the texts would give different names; the path has to be resolved first.
  for (const std::string& spelt :
       {dir.File("home/.KorvaneServer/../.KorvaneServer/videoserverd.config"),
        dir.File("link/.KorvaneServer/videoserverd.config"), dir.File("home//.KorvaneServer/./videoserverd.config")}) {
    EXPECT_EQ(utils::ServerStateName(spelt), name) << spelt;
  }
  EXPECT_NE(utils::ServerStateName(dir.File("other/videoserverd.config")), name);
  // A configuration file that does not exist still gets a name without failing.
  EXPECT_NE(utils::ServerStateName(dir.File("missing.config")), name);
  EXPECT_EQ(utils::ServerStateName(""), utils::kServerStateName);
}

TEST(PermissionGuard, ChecksOnlyTheNinePermissionBits) {
  test_support::TempDir dir;
  const std::string path = dir.File("videoserverd.config");
  ASSERT_TRUE(utils::WriteFile(path, "{}"));
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  EXPECT_FALSE(utils::CheckFilePermissionSecurity(path, 0600));
  // The set-user-ID bit lies outside the nine bits compared: 04600 & 0777 is 0600, so the check
  // passes. Above, 0640 fails because of the group's read bit.
  ASSERT_EQ(::chmod(path.c_str(), 04600), 0);
  EXPECT_TRUE(utils::CheckFilePermissionSecurity(path, 0600));

  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  EXPECT_TRUE(utils::SetFilePermissionSecurity(path, 0600));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Masked with 07777 and not 0777, so a leftover special bit would fail the test too.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // Whatever the mode argument, the file ends up owner-only.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  EXPECT_TRUE(utils::SetFilePermissionSecurity(path, 0640));
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(PermissionGuard, MissingFileLogsBothErrors) {
  test_support::TempDir dir;
  const std::string path = dir.File("missing");
  test_support::LogCapture capture;
  EXPECT_FALSE(utils::SetFilePermissionSecurity(path, 0600));
  // The setter checks the mode first, so one call on a missing file logs the failed check and then
  // its own failure, in that order.
  const auto records = capture.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].channel, "utils");
  EXPECT_EQ(records[0].severity, ulxlog::kError);
  EXPECT_EQ(records[0].message,
            "<utils::File> CheckFilePermissionSecurity: failed to get permission, "
            "error=No such file or directory, file=`" +
                path + "'");
  EXPECT_EQ(records[1].message,
            "<utils::File> SetFilePermissionSecurity: failed to set permission security, "
            "error=No such file or directory, file=`" +
                path + "'");
}

}  // namespace
