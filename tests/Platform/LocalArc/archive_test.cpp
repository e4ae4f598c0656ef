// The archive's storage: fragments written and read back, rotation, sync,
// the index and its recovery at start, retention and full disks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "daxo_file.h"
#include "log_capture.h"
#include "mounted_disk.h"
#include "platform/local_arc/archive.h"
#include "platform/local_arc/recovery.h"
#include "platform/vscore/sqlite/sqlite3xx.h"
#include "platform/vscore/utils/file.h"
#include "recorded_stream.h"
#include "store.h"
#include "test_paths.h"

namespace {

using local_arc::Archive;
using local_arc::ArchiveError;
using local_arc::ArchiveLimits;
using local_arc::FragmentInfo;
using local_arc::StreamWriter;
using test_support::RecordedPacket;

constexpr std::int64_t kStartUs = 1'700'000'000'000'000;  // wall clock of the streams' first packet
constexpr std::int64_t kLatencyUs = 50'000;               // from the source's time to arrival
constexpr std::int64_t kAll = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kSecond = 1'000'000;

// The packets from the first key frame at or after `from`: what a writer that
// starts there keeps.
std::vector<RecordedPacket> FromKeyFrame(const std::vector<RecordedPacket>& packets, std::size_t from = 0) {
  while (from < packets.size() && !(packets[from].video && packets[from].keyFrame)) ++from;
  return std::vector<RecordedPacket>(packets.begin() + static_cast<std::ptrdiff_t>(from), packets.end());
}

std::vector<std::string> Texts(const std::vector<RecordedPacket>& packets) {
  std::vector<std::string> texts;
  for (const RecordedPacket& packet : packets) texts.push_back(packet.data.substr(0, packet.data.find(';')));
  return texts;
}

std::int64_t FileSize(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_size : -1;
}

// Every file and link below the folder, by relative path.
void ListTree(const std::string& root, const std::string& relative, std::set<std::string>* out) {
  std::vector<std::string> names;
  utils::GetDirectoryContents(relative.empty() ? root : root + "/" + relative, &names);
  for (const std::string& name : names) {
    const std::string path = relative.empty() ? name : relative + "/" + name;
    utils::FileStatus status;
    utils::GetStatus(root + "/" + path, &status, false);
    if (status.type == utils::kFileTypeDirectory) {
      ListTree(root, path, out);
    } else {
      out->insert(path);
    }
  }
}

std::set<std::string> Fragments(const std::string& root) {
  std::set<std::string> all;
  ListTree(root, "", &all);
  std::set<std::string> fragments;
  for (const std::string& path : all) {
    if (path.size() > 5 && path.compare(path.size() - 5, 5, ".daxo") == 0) fragments.insert(path);
  }
  return fragments;
}

std::string IntegrityCheck(const std::string& folder) {
  sqlite3xx::Database database(folder + "/archive.db", sqlite3xx::Database::kReadOnly);
  sqlite3xx::Statement check(database, "PRAGMA integrity_check");
  return check.Step() ? check.ColumnText(0) : "no answer";
}

class ArchiveStorage : public ::testing::Test {
 protected:
  std::shared_ptr<Archive> Open(const ArchiveLimits& limits = ArchiveLimits(), const std::string& folder = "") {
    return std::make_shared<Archive>(folder.empty() ? Folder() : folder, limits);
  }
  std::string Folder() const { return dir_.File("archive"); }

  // The clock of a packet's arrival.
  static std::int64_t NowUs(const RecordedPacket& packet, std::int64_t startUs = kStartUs,
                            std::int64_t originUs = test_support::StreamShape().originUs) {
    return startUs + (packet.decodeUs - originUs) + kLatencyUs;
  }
  static void Record(StreamWriter& writer, const std::vector<RecordedPacket>& packets, std::size_t from = 0,
                     std::size_t to = std::string::npos) {
    for (std::size_t i = from; i < std::min(to, packets.size()); ++i)
      writer.Write(packets[i].View(), NowUs(packets[i]));
  }
  // The packets of every fragment of the stream, oldest first.
  static std::vector<RecordedPacket> ReadBack(const Archive& archive, const std::string& camera, int quality) {
    std::vector<RecordedPacket> packets;
    for (const FragmentInfo& info : archive.Fragments(camera, quality, 0, kAll)) {
      const std::vector<RecordedPacket> part = test_support::ReadFragmentPackets(archive.Folder() + "/" + info.path);
      packets.insert(packets.end(), part.begin(), part.end());
    }
    return packets;
  }

  test_support::TempDir dir_;
};

TEST_F(ArchiveStorage, AStreamIsReadBackAsItWasGivenFromItsFirstKeyFrame) {
  const test_support::StreamShape shape;
  const std::vector<RecordedPacket> packets = test_support::MakeRecordedStream(3.5, shape);
  const local_arc::FragmentHead given = test_support::MakeRecordedHead("cam-1", 2, kStartUs, shape);
  const auto archive = Open();
  {
    StreamWriter writer(archive, "cam-1", 2);
    writer.Begin(given);
    Record(writer, packets, 10);  // joins inside a group
    EXPECT_TRUE(writer.IsOpen());
  }
  const std::vector<RecordedPacket> expected = FromKeyFrame(packets, 10);
  EXPECT_EQ(Texts(ReadBack(*archive, "cam-1", 2)), Texts(expected));
  EXPECT_TRUE(ReadBack(*archive, "cam-1", 2) == expected) << "times or flags differ";

  const std::vector<FragmentInfo> rows = archive->Fragments("cam-1", 2, 0, kAll);
  ASSERT_EQ(rows.size(), 1u);
  const std::int64_t startUs = kStartUs + (expected.front().decodeUs - shape.originUs);
  std::int64_t endUs = 0;
  for (const RecordedPacket& packet : expected) endUs = std::max(endUs, kStartUs + packet.decodeUs - shape.originUs);
  EXPECT_EQ(rows[0].startUs, startUs);
  EXPECT_EQ(rows[0].endUs, endUs);
  EXPECT_EQ(rows[0].camera, "cam-1");
  EXPECT_EQ(rows[0].quality, 2);
  EXPECT_EQ(rows[0].size, FileSize(Folder() + "/" + rows[0].path));
  EXPECT_EQ(rows[0].path.substr(0, 8), "cam-1/2/");
  EXPECT_EQ(rows[0].path.substr(rows[0].path.size() - 22), "/" + std::to_string(startUs) + ".daxo");
  EXPECT_EQ(archive->Bytes(), rows[0].size);
  // Per packet: a 16-byte header, and 8 bytes more where B-frames move the
  // presentation time.
  std::int64_t media = 0;
  for (const RecordedPacket& packet : expected) media += static_cast<std::int64_t>(packet.data.size());
  EXPECT_LE(rows[0].size, media + static_cast<std::int64_t>(expected.size()) * 24 + 1024);

  local_arc::FragmentReader reader(Folder() + "/" + rows[0].path);
  const local_arc::FragmentHead& head = reader.Head();
  EXPECT_EQ(head.camera, "cam-1");
  EXPECT_EQ(head.quality, 2);
  EXPECT_EQ(head.startUs, startUs);
  EXPECT_EQ(head.originUs, expected.front().decodeUs);
  EXPECT_EQ(head.codecs.videoCodec, "h264");
  EXPECT_EQ(head.codecs.audioCodec, "aac");
  EXPECT_EQ(head.codecs.sampleRate, 16000u);
  EXPECT_EQ(head.width, 1920);
  EXPECT_EQ(head.height, 1080);
  EXPECT_EQ(head.videoConfig, given.videoConfig);
  EXPECT_EQ(head.audioConfig, given.audioConfig);

  // The desktop's reading of the archive's size.
  sqlite3xx::Database database(Folder() + "/archive.db", sqlite3xx::Database::kReadOnly);
  sqlite3xx::Statement sum(database, "SELECT SUM(fragmentSize) FROM archive");
  ASSERT_TRUE(sum.Step());
  EXPECT_EQ(sum.ColumnDouble(0), static_cast<double>(rows[0].size));
  // A reader of the plain framing sees a stream description, then media packets.
  const test_support::DaxoFile file = test_support::ReadDaxoFile(Folder() + "/" + rows[0].path);
  ASSERT_FALSE(file.packets.empty());
  EXPECT_TRUE(file.endsWhole);
  utils::daxo::StreamDesc desc;
  EXPECT_TRUE(utils::daxo::GetStreamDescription(file.packets[0], &desc));
  EXPECT_EQ(desc.videoCodec, "h264");
}

struct RotationCase {
  const char* name;
  std::int64_t maxDurationUs;
  std::int64_t maxBytes;
  int gop;
  std::size_t fragments;  // 0: more than one, however many
};

TEST_F(ArchiveStorage, RotationKeepsEveryPacketExactlyOnce) {
  const RotationCase cases[] = {
      {"duration at a key frame", 2 * kSecond, 0, 25, 5},
      {"duration between key frames", 1'500'000, 0, 25, 5},
      {"size", 0, 60'000, 10, 0},
      {"size before duration", 100 * kSecond, 60'000, 10, 0},
  };
  for (const RotationCase& test : cases) {
    SCOPED_TRACE(test.name);
    test_support::TempDir dir;
    test_support::StreamShape shape;
    shape.gop = test.gop;
    const std::vector<RecordedPacket> packets = test_support::MakeRecordedStream(9.5, shape);
    ArchiveLimits limits;
    limits.maxFragmentDurationUs = test.maxDurationUs;
    limits.maxFragmentBytes = test.maxBytes;
    const auto archive = Open(limits, dir.Path());
    {
      StreamWriter writer(archive, "cam", 1);
      writer.Begin(test_support::MakeRecordedHead("cam", 1, kStartUs, shape));
      Record(writer, packets);
    }
    EXPECT_TRUE(ReadBack(*archive, "cam", 1) == packets);
    const std::vector<FragmentInfo> rows = archive->Fragments("cam", 1, 0, kAll);
    if (test.fragments > 0) {
      EXPECT_EQ(rows.size(), test.fragments);
    }
    EXPECT_GT(rows.size(), 1u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::vector<RecordedPacket> part = test_support::ReadFragmentPackets(dir.File(rows[i].path));
      ASSERT_FALSE(part.empty());
      EXPECT_TRUE(part.front().video && part.front().keyFrame) << rows[i].path;
      EXPECT_EQ(rows[i].startUs, kStartUs + part.front().decodeUs - shape.originUs);
      if (i > 0) {
        EXPECT_LT(rows[i - 1].endUs, rows[i].startUs);
      }
      // A fragment ends at the first key frame past its limit.
      const std::int64_t groupUs = test.gop * 40'000;
      if (test.maxDurationUs > 0 && i + 1 < rows.size()) {
        EXPECT_LE(rows[i].endUs - rows[i].startUs, test.maxDurationUs + groupUs);
      }
      if (test.maxBytes > 0) {
        EXPECT_LE(rows[i].size, test.maxBytes + 60'000);
      }
    }
  }
}

// A new description (a reconnection, other codecs) starts a new fragment,
// even where the source's clock starts again.
TEST_F(ArchiveStorage, ANewDescriptionStartsANewFragment) {
  const auto archive = Open();
  const std::vector<RecordedPacket> first = test_support::MakeRecordedStream(2);
  const std::vector<RecordedPacket> second = test_support::MakeRecordedStream(2);
  StreamWriter writer(archive, "cam", 1);
  writer.Begin(test_support::MakeRecordedHead("cam", 1, kStartUs));
  Record(writer, first);
  local_arc::FragmentHead again = test_support::MakeRecordedHead("cam", 1, kStartUs + 10 * kSecond);
  again.width = 640;
  writer.Begin(again);
  EXPECT_FALSE(writer.IsOpen());
  for (const RecordedPacket& packet : second) writer.Write(packet.View(), NowUs(packet, kStartUs + 10 * kSecond));
  writer.End();
  std::vector<RecordedPacket> both = first;
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_TRUE(ReadBack(*archive, "cam", 1) == both);
  const std::vector<FragmentInfo> rows = archive->Fragments("cam", 1, 0, kAll);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].startUs, kStartUs + 10 * kSecond);
  EXPECT_EQ(local_arc::FragmentReader(Folder() + "/" + rows[1].path).Head().width, 640);
  // What playback asks for: the fragments that overlap a stretch of time.
  EXPECT_EQ(archive->Fragments("cam", 1, kStartUs + 3 * kSecond, kStartUs + 9 * kSecond).size(), 0u);
  EXPECT_EQ(archive->Fragments("cam", 1, kStartUs + kSecond, kStartUs + 11 * kSecond).size(), 2u);
  EXPECT_EQ(archive->Fragments("cam", 2, 0, kAll).size(), 0u);
  EXPECT_EQ(archive->Fragments("other", 1, 0, kAll).size(), 0u);
}

// What a killed process leaves in the open fragment is at most the last
// second of the clock, so the file is written out (and synced) once a second,
// also when the clock is set back; the open fragment's row follows, so that
// readers see the stream as far as the disk holds it.
TEST_F(ArchiveStorage, TheOpenFragmentOnDiskLagsTheStreamByAtMostASecond) {
  const std::vector<RecordedPacket> packets = test_support::MakeRecordedStream(6);
  for (const std::int64_t setBackUs : {std::int64_t(0), 3600 * kSecond}) {
    SCOPED_TRACE(setBackUs);
    test_support::TempDir dir;
    const auto archive = Open(ArchiveLimits(), dir.Path());
    StreamWriter writer(archive, "cam", 1);
    writer.Begin(test_support::MakeRecordedHead("cam", 1, kStartUs));
    for (std::size_t i = 0; i < packets.size(); ++i) {
      const bool setBack = NowUs(packets[i]) >= NowUs(packets.front()) + 2 * kSecond;
      writer.Write(packets[i].View(), NowUs(packets[i]) - (setBack ? setBackUs : 0));
      if (i % 37 != 0) continue;
      const std::set<std::string> files = Fragments(dir.Path());
      ASSERT_EQ(files.size(), 1u);
      const test_support::DaxoFile file = test_support::ReadDaxoFile(dir.File(*files.begin()));
      EXPECT_TRUE(file.endsWhole);
      const std::int64_t onDisk = file.packets.empty() ? 0 : static_cast<std::int64_t>(file.packets.size()) - 1;
      std::int64_t due = 0;
      for (std::size_t j = 0; j <= i; ++j) due += NowUs(packets[j]) <= NowUs(packets[i]) - kSecond ? 1 : 0;
      EXPECT_GE(onDisk, due) << "after packet " << i;
      const std::vector<FragmentInfo> rows = archive->Fragments("cam", 1, 0, kAll);
      if (due == 0) continue;
      ASSERT_EQ(rows.size(), 1u) << "after packet " << i;
      // Its end is the newest packet of a sync, which comes each second.
      const std::int64_t wallUs = kStartUs + packets[i].decodeUs - packets.front().decodeUs;
      EXPECT_GE(rows[0].endUs, wallUs - kSecond - 40'000) << "after packet " << i;
      EXPECT_LE(rows[0].endUs, wallUs);
      EXPECT_LE(rows[0].size, FileSize(dir.File(rows[0].path)));
    }
    EXPECT_EQ(archive->Fragments("cam", 1, 0, kAll).size(), 1u) << "the open fragment is listed";
  }
}

// The process is killed while a fragment is open, after some were closed;
// the next start indexes the open one at its last whole packet (here torn in
// the middle of a packet) and loses no closed one.
TEST_F(ArchiveStorage, AFragmentLeftOpenByAKillIsIndexedAtItsLastWholePacket) {
  const std::vector<RecordedPacket> packets = test_support::MakeRecordedStream(8);
  std::size_t killedAt = 0;
  while (NowUs(packets[killedAt]) < NowUs(packets.front()) + 7'700'000) ++killedAt;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    ArchiveLimits limits;
    limits.maxFragmentDurationUs = 2 * kSecond;
    const auto archive = Open(limits);
    StreamWriter writer(archive, "cam", 1);
    writer.Begin(test_support::MakeRecordedHead("cam", 1, kStartUs));
    Record(writer, packets, 0, killedAt);
    const char done = 1;
    if (::write(ready[1], &done, 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char done = 0;
  ASSERT_EQ(::read(ready[0], &done, 1), 1);
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);

  std::set<std::string> files = Fragments(Folder());
  ASSERT_EQ(files.size(), 4u);
  const std::string open = Folder() + "/" + *files.rbegin();
  const std::int64_t whole = FileSize(open);
  {
    std::ofstream torn(open, std::ios::binary | std::ios::app);
    torn << std::string("\x02\x00\x00\x00\xff\x00\x00\x00", 8) << "half a packet";
  }
  const auto archive = Open();
  EXPECT_EQ(IntegrityCheck(Folder()), "ok");
  EXPECT_EQ(FileSize(open), whole);
  const std::vector<FragmentInfo> rows = archive->Fragments("cam", 1, 0, kAll);
  ASSERT_EQ(rows.size(), 4u);
  const std::vector<RecordedPacket> back = ReadBack(*archive, "cam", 1);
  ASSERT_LE(back.size(), killedAt);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), packets.begin()));
  EXPECT_GE(NowUs(back.back()), NowUs(packets[killedAt - 1]) - kSecond);
  EXPECT_EQ(rows.back().endUs, kStartUs + back.back().decodeUs - packets.front().decodeUs);
}

// At start: rows whose file is gone go, fragments without a row get one, and
// a table of the older layout gets every column from the fragments.
// What it found is logged; a new archive, which had nothing to recover, logs
// no recovery.
TEST_F(ArchiveStorage, TheIndexIsMadeToAgreeWithTheFragmentsAtStart) {
  const std::vector<RecordedPacket> packets = test_support::MakeRecordedStream(6.5);
  std::vector<FragmentInfo> before;
  {
    ArchiveLimits limits;
    limits.maxFragmentDurationUs = 2 * kSecond;
    test_support::LogCapture log;
    const auto archive = Open(limits);
    EXPECT_FALSE(log.Contains("index recovered")) << ::testing::PrintToString(log.Messages());
    StreamWriter writer(archive, "cam", 4);
    writer.Begin(test_support::MakeRecordedHead("cam", 4, kStartUs));
    Record(writer, packets);
    writer.End();
    before = archive->Fragments("cam", 4, 0, kAll);
  }
  ASSERT_EQ(before.size(), 4u);
  for (const bool oldLayout : {false, true}) {
    SCOPED_TRACE(oldLayout ? "older table" : "current table");
    {
      sqlite3xx::Database database(Folder() + "/archive.db");
      if (oldLayout) {
        database.Execute(
            "DROP TABLE archive; CREATE TABLE archive (id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE,"
            " fragmentSize INTEGER NOT NULL, modifTime INTEGER NOT NULL)");
      } else {
        database.Execute("DELETE FROM archive WHERE path = '" + before[1].path + "'");
        database.Execute(
            "INSERT INTO archive (path, fragmentSize, modifTime, camera, quality, startUs, endUs)"
            " VALUES ('cam/4/gone.daxo', 5, 5, 'cam', 4, 1, 2)");
      }
    }
    test_support::LogCapture log;
    const auto archive = Open();
    EXPECT_TRUE(log.Contains("index recovered")) << ::testing::PrintToString(log.Messages());
    const std::vector<FragmentInfo> after = archive->Fragments("cam", 4, 0, kAll);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].path, before[i].path);
      EXPECT_EQ(after[i].size, before[i].size);
      EXPECT_EQ(after[i].startUs, before[i].startUs);
      EXPECT_EQ(after[i].endUs, before[i].endUs);
      EXPECT_EQ(after[i].camera, "cam");
      EXPECT_EQ(after[i].quality, 4);
    }
    EXPECT_TRUE(ReadBack(*archive, "cam", 4) == packets);
  }
}

TEST_F(ArchiveStorage, OneWriterOfAFolderAtATime) {
  const auto archive = Open();
  try {
    Open();
    ADD_FAILURE() << "two archives write one folder";
  } catch (const ArchiveError& e) {
    EXPECT_EQ(e.Error(), EBUSY) << e.what();
  }
  EXPECT_THROW(local_arc::RecoveryArchiveDb(Folder()), std::runtime_error);
  ArchiveLimits readOnly;
  readOnly.readOnly = true;
  EXPECT_NO_THROW(Open(readOnly));
}

// An archive knows itself: a folder first made an archive gets an identity,
// which opens it again; an archive of an older version is given an identity
// and keeps what it holds; readers need none and write none.
TEST_F(ArchiveStorage, AnArchiveKeepsItsIdentity) {
  const std::vector<RecordedPacket> packets = test_support::MakeRecordedStream(2);
  std::string identity;
  {
    const auto archive = Open();
    identity = archive->Identity();
    StreamWriter writer(archive, "cam", 1);
    writer.Begin(test_support::MakeRecordedHead("cam", 1, kStartUs));
    Record(writer, packets);
  }
  ASSERT_EQ(identity.size(), 32u);
  EXPECT_EQ(test_support::ReadFile(Folder() + "/archive.id"), identity + "\n");
  {
    const auto again = std::make_shared<Archive>(Folder(), ArchiveLimits(), identity);
    EXPECT_EQ(again->Identity(), identity);
    EXPECT_EQ(again->Fragments("cam", 1, 0, kAll).size(), 1u);
  }

  // Made by an older version: an index, fragments, no identity.
  ASSERT_TRUE(utils::Remove(Folder() + "/archive.id"));
  std::string adopted;
  {
    const auto archive = Open();
    adopted = archive->Identity();
    EXPECT_EQ(archive->Fragments("cam", 1, 0, kAll).size(), 1u);
  }
  EXPECT_EQ(adopted.size(), 32u);
  EXPECT_NE(adopted, identity);
  EXPECT_EQ(test_support::ReadFile(Folder() + "/archive.id"), adopted + "\n");
  EXPECT_EQ(ReadBack(*std::make_shared<Archive>(Folder(), ArchiveLimits(), adopted), "cam", 1), FromKeyFrame(packets));
  // Readers need none and write none.
  const std::string empty = dir_.File("empty");
  ASSERT_TRUE(utils::MakeDirectory(empty));
  ArchiveLimits readOnly;
  readOnly.readOnly = true;
  EXPECT_EQ(Open(readOnly)->Identity(), adopted);
  EXPECT_EQ(Open(readOnly, empty)->Identity(), "");
  EXPECT_FALSE(utils::IsFileExists(empty + "/archive.id"));
}

// What the owner remembers of a folder against what the folder holds: an
// identity (that archive only), kAnyIdentity (its memory lost: any archive),
// or nothing (an archive added anew: the folder is made one, or taken as it
// is, a damaged identity replaced). A refused folder is left exactly as it
// was, not even made.
TEST_F(ArchiveStorage, WhatIsRememberedDecidesWhichFoldersAreTaken) {
  std::string remembered;
  { remembered = Open()->Identity(); }
  std::string another;
  { another = Open(ArchiveLimits(), dir_.File("another"))->Identity(); }
  ASSERT_TRUE(utils::MakeDirectory(dir_.File("empty")));
  const auto damage = [this](const std::string& name) {
    { const Archive made(dir_.File(name), ArchiveLimits()); }
    std::ofstream(dir_.File(name + "/archive.id")) << "not an identity\n";
  };
  enum { kTaken = -1 };
  struct Case {
    const char* folder;
    std::string expected;  // what the owner gives
    int outcome;           // kTaken, or the NotTheArchive_t of the refusal
  };
  const std::string anyIdentity = local_arc::kAnyIdentity;
  const Case cases[] = {
      {"archive", remembered, kTaken},
      {"missing", remembered, local_arc::kFolderMissing},
      {"empty", remembered, local_arc::kFolderEmpty},
      {"another", remembered, local_arc::kAnotherArchive},
      {"damaged 1", remembered, local_arc::kIdentityDamaged},
      {"archive", anyIdentity, kTaken},
      {"another", anyIdentity, kTaken},
      {"missing", anyIdentity, local_arc::kFolderMissing},
      {"empty", anyIdentity, local_arc::kFolderEmpty},
      {"damaged 2", anyIdentity, local_arc::kIdentityDamaged},
      {"damaged 3", "", kTaken},
  };
  for (const char* name : {"damaged 1", "damaged 2", "damaged 3"}) damage(name);
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.folder) + " against " + test.expected);
    const std::string folder = dir_.File(test.folder);
    std::set<std::string> before;
    ListTree(folder, "", &before);
    const std::string idBefore = test_support::ReadFile(folder + "/archive.id");
    test_support::LogCapture log;
    try {
      const Archive opened(folder, ArchiveLimits(), test.expected);
      EXPECT_EQ(test.outcome, kTaken);
      EXPECT_EQ(opened.Identity().size(), 32u);
      if (test.expected == remembered) {
        EXPECT_EQ(opened.Identity(), remembered);
      }
      if (std::string(test.folder) == "another") {
        EXPECT_EQ(opened.Identity(), another);
      }
      if (std::string(test.folder) == "damaged 3") {
        EXPECT_EQ(test_support::ReadFile(folder + "/archive.id"), opened.Identity() + "\n");
        EXPECT_TRUE(
            log.Contains("the identity of the archive " + folder + " is damaged; the archive is given a new one"))
            << ::testing::PrintToString(log.Messages());
      }
    } catch (const local_arc::NotTheArchiveError& e) {
      ASSERT_NE(test.outcome, kTaken) << e.what();
      EXPECT_EQ(e.Why(), test.outcome);
      EXPECT_EQ(e.Error(), ENODEV);
      EXPECT_EQ(std::string(e.what()), "archive " + folder + ": " + e.Detail());
      std::set<std::string> after;
      ListTree(folder, "", &after);
      EXPECT_EQ(after, before);
      EXPECT_EQ(test_support::ReadFile(folder + "/archive.id"), idBefore);
      EXPECT_EQ(utils::IsFileExists(folder), std::string(test.folder) != "missing");
    }
  }
}

// Each refusal says its case and what to do, in a text of its own.
TEST(NotTheArchive, EachCaseHasItsTextWithTheFix) {
  const struct {
    local_arc::NotTheArchive_t why;
    const char* text;
  } cases[] = {
      {local_arc::kFolderMissing, "the folder is missing"},
      {local_arc::kFolderEmpty, "the folder holds no archive"},
      {local_arc::kAnotherArchive, "the folder holds another archive"},
      {local_arc::kIdentityDamaged, "the archive's identity (archive.id) is damaged"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(local_arc::NotTheArchiveText(test.why),
              std::string(test.text) + "; mount its disk, or remove the archive in the settings and add it again");
    const local_arc::NotTheArchiveError error("/media/disk/archive", test.why);
    EXPECT_EQ(error.Why(), test.why);
    EXPECT_EQ(std::string(error.what()), "archive /media/disk/archive: " + local_arc::NotTheArchiveText(test.why));
  }
  // No disk to mount there: the archive is in the folder without its identity.
  EXPECT_EQ(local_arc::NotTheArchiveText(local_arc::kIdentityMissing),
            "the archive's identity (archive.id) is missing, though the folder holds its index; put its archive.id "
            "back, or remove the archive in the settings and add it again");
}

// An archive on a disk of its own (a tmpfs shown at the archive's folder):
// root only.
class ArchiveOnADisk : public ArchiveStorage {
 protected:
  void SetUp() override {
    disk_.emplace(dir_.File("disk"), dir_.File("archive"));
    if (!disk_->Usable()) GTEST_SKIP() << disk_->Why();
  }
  void TearDown() override {
    other_.reset();
    disk_.reset();
  }
  // Another disk, holding an archive of its own, shown at the folder in
  // place of the archive's disk.
  std::string ShowAnotherArchive() {
    if (!disk_->Unmount()) return std::string();
    other_.emplace(dir_.File("other disk"), Folder());
    if (!other_->Usable()) return std::string();
    return Archive(Folder(), ArchiveLimits()).Identity();
  }
  void HideAnotherArchive() {
    if (other_) other_->Unmount();
    other_.reset();
  }
  // Writes a fragment of two seconds into the archive.
  void RecordInto(const std::shared_ptr<Archive>& archive) {
    StreamWriter writer(archive, "cam", 1);
    writer.Begin(test_support::MakeRecordedHead("cam", 1, kStartUs));
    Record(writer, test_support::MakeRecordedStream(2));
  }

  std::optional<test_support::MountedDisk> disk_;
  std::optional<test_support::MountedDisk> other_;
};

// Its folder remembered as an archive, the disk gone or another there, or
// its identity damaged: refused with the case, nothing written into the
// folder, and taken again once the right disk is back.
TEST_F(ArchiveOnADisk, AFolderThatIsNotTheRememberedArchiveIsNeverWrittenUntilItsDiskIsBack) {
  std::string identity;
  {
    const auto archive = Open();
    identity = archive->Identity();
    RecordInto(archive);
  }
  const std::string goodId = test_support::ReadFile(disk_->Disk() + "/archive.id");
  struct Case {
    const char* name;
    local_arc::NotTheArchive_t why;
    std::function<bool()> breakIt;
    std::function<bool()> repair;
  };
  const std::string folder = Folder();
  const Case cases[] = {
      {"disk unmounted, mount point removed", local_arc::kFolderMissing,
       [&] { return disk_->Unmount() && ::rmdir(folder.c_str()) == 0; },
       [&] { return ::mkdir(folder.c_str(), 0755) == 0 && disk_->Mount(); }},
      {"disk unmounted", local_arc::kFolderEmpty, [&] { return disk_->Unmount(); }, [&] { return disk_->Mount(); }},
      {"another disk mounted", local_arc::kAnotherArchive, [&] { return !ShowAnotherArchive().empty(); },
       [&] {
         HideAnotherArchive();
         return disk_->Mount();
       }},
      {"identity damaged", local_arc::kIdentityDamaged,
       [&] { return static_cast<bool>(std::ofstream(disk_->Disk() + "/archive.id") << "0123\n"); },
       [&] { return static_cast<bool>(std::ofstream(disk_->Disk() + "/archive.id") << goodId); }},
      {"identity removed", local_arc::kIdentityMissing,
       [&] { return ::unlink((disk_->Disk() + "/archive.id").c_str()) == 0; },
       [&] { return static_cast<bool>(std::ofstream(disk_->Disk() + "/archive.id") << goodId); }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ASSERT_TRUE(test.breakIt()) << std::strerror(errno);
    std::set<std::string> before;
    ListTree(folder, "", &before);
    try {
      const Archive opened(folder, ArchiveLimits(), identity);
      ADD_FAILURE() << "opened";
    } catch (const local_arc::NotTheArchiveError& e) {
      EXPECT_EQ(e.Why(), test.why) << e.what();
      EXPECT_EQ(std::string(e.what()), "archive " + folder + ": " + local_arc::NotTheArchiveText(test.why));
    }
    std::set<std::string> after;
    ListTree(folder, "", &after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(utils::IsFileExists(folder), test.why != local_arc::kFolderMissing);

    ASSERT_TRUE(test.repair()) << std::strerror(errno);
    const auto back = std::make_shared<Archive>(folder, ArchiveLimits(), identity);
    EXPECT_EQ(back->Fragments("cam", 1, 0, kAll).size(), 1u);
  }
}

// An open archive checks that its folder is still the archive it holds: a
// disk lazily unmounted, another disk, a damaged identity or a removed
// folder is told with its case; a copy of the archive put in its place is
// told too (the archive must be opened again). The check never misfires on
// a folder reached through a link, nor on the same disk mounted again.
TEST_F(ArchiveOnADisk, AnOpenArchiveNoticesThatItsFolderIsNoLongerIt) {
  const std::string folder = Folder();
  const std::string link = dir_.File("link");
  ASSERT_EQ(::symlink(folder.c_str(), link.c_str()), 0);
  for (const std::string& path : {folder, link}) {
    const auto archive = Open(ArchiveLimits(), path);
    RecordInto(archive);
    EXPECT_NO_THROW(archive->CheckFolder());
  }
  const std::string goodId = test_support::ReadFile(disk_->Disk() + "/archive.id");
  enum { kPasses = -1, kStale = -2 };
  struct Case {
    const char* name;
    std::function<bool()> breakIt;
    std::function<bool()> repair;
    int outcome;  // kPasses, kStale or the NotTheArchive_t told
  };
  const Case cases[] = {
      {"the same disk mounted again", [&] { return disk_->UnmountLazily() && disk_->Mount(); }, [] { return true; },
       kPasses},
      {"lazily unmounted", [&] { return disk_->UnmountLazily(); }, [&] { return disk_->Mount(); },
       local_arc::kFolderEmpty},
      {"unmounted and its folder removed", [&] { return disk_->UnmountLazily() && ::rmdir(folder.c_str()) == 0; },
       [&] { return ::mkdir(folder.c_str(), 0755) == 0 && disk_->Mount(); }, local_arc::kFolderMissing},
      {"another disk mounted", [&] { return disk_->UnmountLazily() && !ShowAnotherArchive().empty(); },
       [&] {
         HideAnotherArchive();
         return disk_->Mount();
       },
       local_arc::kAnotherArchive},
      {"its identity damaged", [&] { return static_cast<bool>(std::ofstream(disk_->Disk() + "/archive.id") << "x\n"); },
       [&] { return static_cast<bool>(std::ofstream(disk_->Disk() + "/archive.id") << goodId); },
       local_arc::kIdentityDamaged},
      // Its index is there: not the bare folder of an unmounted disk.
      {"its identity removed", [&] { return ::unlink((disk_->Disk() + "/archive.id").c_str()) == 0; },
       [&] { return static_cast<bool>(std::ofstream(disk_->Disk() + "/archive.id") << goodId); },
       local_arc::kIdentityMissing},
      {"a copy of the archive in its place",
       [&] {
         if (!disk_->UnmountLazily()) return false;
         other_.emplace(dir_.File("other disk"), folder);
         return other_->Usable() && static_cast<bool>(std::ofstream(folder + "/archive.id") << goodId);
       },
       [&] {
         HideAnotherArchive();
         return disk_->Mount();
       },
       kStale},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& test = cases[i];
    SCOPED_TRACE(test.name);
    const auto archive = Open();
    const std::size_t fragments = archive->Fragments("cam", 1, 0, kAll).size();
    const std::int64_t startUs = kStartUs + 3600 * kSecond * static_cast<std::int64_t>(i + 1);
    StreamWriter writer(archive, "cam", 1);
    writer.Begin(test_support::MakeRecordedHead("cam", 1, startUs));
    for (const RecordedPacket& packet : test_support::MakeRecordedStream(2)) {
      writer.Write(packet.View(), NowUs(packet, startUs));
    }
    ASSERT_TRUE(test.breakIt()) << std::strerror(errno);
    try {
      archive->CheckFolder();
      EXPECT_EQ(test.outcome, kPasses) << "not noticed";
    } catch (const local_arc::NotTheArchiveError& e) {
      EXPECT_EQ(e.Why(), test.outcome) << e.what();
    } catch (const ArchiveError& e) {
      EXPECT_EQ(test.outcome, kStale) << e.what();
      EXPECT_EQ(e.Error(), ESTALE) << e.what();
    }
    // What it holds is still written where it was: the held fragment ends
    // on the archive's own disk.
    writer.End();
    ASSERT_TRUE(test.repair()) << std::strerror(errno);
    ArchiveLimits readOnly;
    readOnly.readOnly = true;
    EXPECT_EQ(Archive(disk_->Disk(), readOnly).Fragments("cam", 1, 0, kAll).size(), fragments + 1);
  }
}

// A link on the archive's path turned to another folder while it is open:
// said as that, with where the path leads now, never as a disk to mount;
// led back, the archive is its folder again.
TEST_F(ArchiveOnADisk, ALinkTurnedElsewhereIsSaidAsThat) {
  const std::string link = dir_.File("link");
  const std::string empty = dir_.File("empty");
  const std::string another = dir_.File("another");
  ASSERT_TRUE(utils::MakeDirectory(empty));
  ASSERT_FALSE(Archive(another, ArchiveLimits()).Identity().empty());
  ASSERT_EQ(::symlink(Folder().c_str(), link.c_str()), 0);
  const auto archive = Open(ArchiveLimits(), link);
  RecordInto(archive);
  const struct {
    std::string target;
    local_arc::NotTheArchive_t why;
  } cases[] = {{empty, local_arc::kFolderEmpty},
               {another, local_arc::kAnotherArchive},
               {dir_.File("missing"), local_arc::kFolderMissing}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.target);
    ASSERT_EQ(::unlink(link.c_str()), 0);
    ASSERT_EQ(::symlink(test.target.c_str(), link.c_str()), 0);
    try {
      archive->CheckFolder();
      ADD_FAILURE() << "not noticed";
    } catch (const local_arc::NotTheArchiveError& e) {
      EXPECT_EQ(e.Why(), test.why);
      EXPECT_EQ(e.Detail(), local_arc::NotTheArchiveElsewhereText(test.why, utils::CanonicalFolder(test.target)));
      EXPECT_EQ(std::string(e.what()), "archive " + link + ": " + e.Detail());
    }
    ASSERT_EQ(::unlink(link.c_str()), 0);
    ASSERT_EQ(::symlink(Folder().c_str(), link.c_str()), 0);
    EXPECT_NO_THROW(archive->CheckFolder());
  }
  EXPECT_EQ(local_arc::NotTheArchiveElsewhereText(local_arc::kFolderEmpty, "/mnt/x"),
            "the path leads to another folder now, `/mnt/x', which holds no archive; while it runs, the server "
            "records only into the archive it opened there: lead the path back to it, or restart the server to take "
            "that folder as a start does");
}

// The size limit of an archive on its entire disk, from the disk's size.
TEST(EntireDisk, TheSizeLimitFollowsTheDisksSize) {
  constexpr std::uint64_t kMiB = 1 << 20;
  const struct {
    std::uint64_t disk;
    bool taken;
    std::int64_t limitMiB, cleanUpMiB;
  } cases[] = {
      {500 * kMiB, true, 450, 112},
      {100 * kMiB, true, 90, 22},
      {1024 * kMiB, true, 924, 512},
      {2048 * kMiB, true, 1948, 512},
      {100 * kMiB - 1, false, 0, 0},
      // A file system that reports exabytes gets the largest limit.
      {1ull << 60, true, INT32_MAX, 512},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.disk);
    std::int64_t limit = 0;
    std::int64_t cleanUp = 0;
    EXPECT_EQ(local_arc::EntireDiskLimits(test.disk, &limit, &cleanUp), test.taken);
    EXPECT_EQ(limit, test.limitMiB << 20);
    EXPECT_EQ(cleanUp, test.cleanUpMiB << 20);
  }
}

// An archive on its entire disk measures the disk it is on, through the
// folder it holds open: when it opens, and again each time the limits are
// kept (the disk grown), never the disk the path shows once its own went.
// A disk too small, or a folder missing (below a mount point whose disk is
// not mounted yet), is refused with nothing written or made.
TEST_F(ArchiveOnADisk, AnArchiveOnItsEntireDiskMeasuresItsOwnDisk) {
  const auto resize = [&](const char* size) {
    return ::mount(nullptr, disk_->Disk().c_str(), nullptr, MS_REMOUNT, size) == 0;
  };
  ArchiveLimits limits;
  limits.entireDisk = true;
  limits.sizeLimitBytes = 1;  // not taken
  ASSERT_TRUE(resize("size=50m"));
  try {
    Open(limits);
    ADD_FAILURE() << "opened on 50 MiB";
  } catch (const ArchiveError& e) {
    EXPECT_EQ(std::string(e.what()), "\"useEntireDisk\": true, but the disk of `" + Folder() +
                                         "' holds 50 MiB, less than the 100 MiB it needs");
  }
  EXPECT_TRUE(std::filesystem::is_empty(disk_->Disk()));
  const std::string missing = Folder() + "/not yet/archive";
  try {
    Open(limits, missing);
    ADD_FAILURE() << "opened a missing folder";
  } catch (const ArchiveError& e) {
    EXPECT_EQ(std::string(e.what()), "\"useEntireDisk\": true, but the size of the disk of `" + missing +
                                         "' cannot be read (No such file or directory)");
  }
  EXPECT_TRUE(std::filesystem::is_empty(disk_->Disk()));

  ASSERT_TRUE(resize("size=1g"));
  const auto archive = Open(limits);
  EXPECT_EQ(archive->Limits().sizeLimitBytes, std::int64_t{924} << 20);
  EXPECT_EQ(archive->Limits().sizeToCleanupBytes, std::int64_t{512} << 20);
  RecordInto(archive);
  ASSERT_TRUE(resize("size=2g"));
  archive->EnforceLimits(kStartUs + 10 * kSecond);
  EXPECT_EQ(archive->Limits().sizeLimitBytes, std::int64_t{1948} << 20);
  // The path leads to the bare mount point, on the test's own disk now.
  ASSERT_TRUE(disk_->UnmountLazily());
  archive->EnforceLimits(kStartUs + 20 * kSecond);
  EXPECT_EQ(archive->Limits().sizeLimitBytes, std::int64_t{1948} << 20);
  EXPECT_EQ(archive->Fragments("cam", 1, 0, kAll).size(), 1u);
}

// Readers of the index never wait for its writers: while a writer holds the
// store's lock and an open transaction of the index (a long commit or
// clean-up in progress), a reader's rows come at once.
TEST_F(ArchiveStorage, AReaderDoesNotWaitForTheWritersLockOrTransaction) {
  const std::vector<RecordedPacket> packets = test_support::MakeRecordedStream(2);
  {
    StreamWriter writer(Open(), "cam", 1);
    writer.Begin(test_support::MakeRecordedHead("cam", 1, kStartUs));
    Record(writer, packets);
  }
  local_arc::Store store(Folder(), ArchiveLimits(), std::string());
  std::unique_lock<std::mutex> writers = store.HoldWriters();
  sqlite3xx::Database writer(Folder() + "/archive.db");
  writer.Execute("BEGIN IMMEDIATE; DELETE FROM archive");

  auto read = std::async(std::launch::async, [&store] { return store.Fragments("cam", 1, 0, kAll).size(); });
  const bool done = read.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  EXPECT_TRUE(done) << "the reader waited for the writers";
  writer.Execute("ROLLBACK");
  writers.unlock();
  EXPECT_EQ(read.get(), 1u);
}

TEST_F(ArchiveStorage, ABadCameraIdNamesNoFolder) {
  const auto archive = Open();
  const std::vector<RecordedPacket> packets = test_support::MakeRecordedStream(0.5);
  for (const std::string camera : {"..", "a/b", ""}) {
    StreamWriter writer(archive, camera, 1);
    writer.Begin(test_support::MakeRecordedHead(camera.empty() ? "x" : camera, 1, kStartUs));
    EXPECT_THROW(writer.Write(packets[0].View(), kStartUs), ArchiveError) << camera;
  }
  EXPECT_TRUE(Fragments(dir_.Path()).empty());
}

TEST_F(ArchiveStorage, AReadOnlyArchiveIsNeverWritten) {
  const std::vector<RecordedPacket> packets = test_support::MakeRecordedStream(2);
  {
    const auto archive = Open();
    StreamWriter writer(archive, "cam", 1);
    writer.Begin(test_support::MakeRecordedHead("cam", 1, kStartUs));
    Record(writer, packets);
  }
  // A fragment without a row, torn: a writable archive would cut and index it.
  const std::string stray = Folder() + "/cam/1/stray.daxo";
  const std::string content = test_support::ReadFile(Folder() + "/" + *Fragments(Folder()).begin()) + "torn";
  std::ofstream(stray, std::ios::binary) << content;
  std::set<std::string> tree;
  ListTree(Folder(), "", &tree);
  const std::string database = test_support::ReadFile(Folder() + "/archive.db");

  ArchiveLimits limits;
  limits.readOnly = true;
  limits.sizeLimitBytes = 1;
  const auto archive = Open(limits);
  EXPECT_EQ(archive->Fragments("cam", 1, 0, kAll).size(), 1u);
  EXPECT_GT(archive->Bytes(), 0);
  archive->EnforceLimits(kStartUs + 1000 * kSecond);
  EXPECT_FALSE(archive->FreeSpace());
  StreamWriter writer(archive, "cam", 2);
  writer.Begin(test_support::MakeRecordedHead("cam", 2, kStartUs));
  try {
    writer.Write(packets[0].View(), kStartUs);
    ADD_FAILURE() << "written";
  } catch (const ArchiveError& e) {
    EXPECT_EQ(e.Error(), EROFS);
  }
  std::set<std::string> after;
  ListTree(Folder(), "", &after);
  EXPECT_EQ(after, tree);
  EXPECT_EQ(test_support::ReadFile(stray), content);
  EXPECT_TRUE(test_support::ReadFile(Folder() + "/archive.db") == database);

  limits.readOnly = true;
  EXPECT_THROW(Open(limits, dir_.File("missing")), ArchiveError);
  EXPECT_FALSE(utils::IsFileExists(dir_.File("missing")));
}

struct RetentionCase {
  const char* name;
  std::int64_t cleanupBytes;
};

// Three cameras record into one archive of a size limit: the archive never
// holds more than the limit in closed fragments, the oldest fragments go
// first whichever camera recorded them, and an open fragment never goes.
TEST_F(ArchiveStorage, RetentionAtTheSizeLimitAcrossThreeCameras) {
  const RetentionCase cases[] = {{"no clean-up beyond the limit", 0}, {"a clean-up of 100 kB", 100'000}};
  const std::vector<RecordedPacket> packets = test_support::MakeRecordedStream(20);
  for (const RetentionCase& test : cases) {
    SCOPED_TRACE(test.name);
    test_support::TempDir dir;
    ArchiveLimits limits;
    limits.maxFragmentDurationUs = kSecond;
    limits.sizeLimitBytes = 400'000;  // some six fragments
    limits.sizeToCleanupBytes = test.cleanupBytes;
    const auto archive = Open(limits, dir.Path());
    const std::vector<std::string> cameras = {"a", "b", "c"};
    std::vector<std::unique_ptr<StreamWriter>> writers;
    for (std::size_t c = 0; c < cameras.size(); ++c) {
      writers.emplace_back(new StreamWriter(archive, cameras[c], 1));
      // The cameras' groups do not line up.
      writers.back()->Begin(
          test_support::MakeRecordedHead(cameras[c], 1, kStartUs + static_cast<std::int64_t>(c) * 300'000));
    }
    std::map<std::string, std::int64_t> seen;  // every indexed fragment and its start
    std::int64_t lastBytes = 0;
    for (const RecordedPacket& packet : packets) {
      for (std::size_t c = 0; c < cameras.size(); ++c) {
        writers[c]->Write(packet.View(), NowUs(packet) + static_cast<std::int64_t>(c) * 300'000);
        const std::int64_t bytes = archive->Bytes();
        ASSERT_LE(bytes, limits.sizeLimitBytes);
        if (bytes < lastBytes && test.cleanupBytes > 0) {
          EXPECT_LE(bytes, limits.sizeLimitBytes - test.cleanupBytes);
        }
        lastBytes = bytes;
      }
      // On disk: the closed fragments and one open fragment per camera,
      // the newest file of its folder, whose row (once synced) is listed
      // and neither counted nor removed.
      const std::set<std::string> files = Fragments(dir.Path());
      std::set<std::string> open;
      for (const std::string& camera : cameras) {
        for (auto file = files.rbegin(); file != files.rend(); ++file) {
          if (file->compare(0, camera.size() + 1, camera + "/") == 0) {
            open.insert(*file);
            break;
          }
        }
      }
      ASSERT_EQ(open.size(), cameras.size());
      std::int64_t closed = 0;
      for (const std::string& camera : cameras) {
        for (const FragmentInfo& info : archive->Fragments(camera, 1, 0, kAll)) {
          ASSERT_TRUE(utils::IsFileExists(dir.File(info.path)));
          if (open.count(info.path) > 0) continue;
          seen.emplace(info.path, info.startUs);
          closed += info.size;
        }
      }
      EXPECT_EQ(closed, archive->Bytes());
      ASSERT_EQ(files.size(), static_cast<std::size_t>(std::count_if(
                                  seen.begin(), seen.end(), [&](const auto& f) { return files.count(f.first) > 0; })) +
                                  cameras.size());
    }
    writers.clear();
    const std::set<std::string> files = Fragments(dir.Path());
    std::int64_t newestRemoved = 0;
    std::int64_t oldestKept = kAll;
    for (const auto& fragment : seen) {
      if (files.count(fragment.first) > 0) {
        oldestKept = std::min(oldestKept, fragment.second);
      } else {
        newestRemoved = std::max(newestRemoved, fragment.second);
      }
    }
    EXPECT_GT(newestRemoved, 0) << "nothing was removed";
    EXPECT_LE(newestRemoved, oldestKept);
    for (const std::string& camera : cameras) EXPECT_FALSE(archive->Fragments(camera, 1, 0, kAll).empty()) << camera;
  }
}

// A clean-up at the size limit frees the clean-up amount beyond it, and one
// line says what it removed.
TEST_F(ArchiveStorage, TheSizeLimitCleansUpDownToTheLimitLessTheCleanUpAmount) {
  const std::vector<RecordedPacket> packets = test_support::MakeRecordedStream(20);
  test_support::LogCapture log;
  ArchiveLimits limits;
  limits.maxFragmentDurationUs = kSecond;
  limits.sizeLimitBytes = 600'000;
  limits.sizeToCleanupBytes = 300'000;
  const auto archive = Open(limits);
  StreamWriter writer(archive, "cam", 1);
  writer.Begin(test_support::MakeRecordedHead("cam", 1, kStartUs));
  std::int64_t last = 0;
  std::size_t cleanUps = 0;
  for (const RecordedPacket& packet : packets) {
    writer.Write(packet.View(), NowUs(packet));
    const std::int64_t bytes = archive->Bytes();
    ASSERT_LE(bytes, limits.sizeLimitBytes);
    if (bytes < last) {
      ++cleanUps;
      EXPECT_LE(bytes, limits.sizeLimitBytes - limits.sizeToCleanupBytes);
    }
    last = bytes;
  }
  EXPECT_GE(cleanUps, 2u);
  std::size_t lines = 0;
  for (const std::string& message : log.Messages()) {
    const std::string::size_type at = message.find("the size limit of 600000 bytes (down to 300000 bytes) removed ");
    if (at == std::string::npos) continue;
    ++lines;
    long long fragments = 0;
    long long bytes = 0;
    ASSERT_EQ(std::sscanf(message.c_str() + at,
                          "the size limit of 600000 bytes (down to 300000 bytes) removed %lld fragment%*[s], %lld byte",
                          &fragments, &bytes),
              2)
        << message;
    EXPECT_GE(fragments, 1);
    EXPECT_GE(bytes, 300'000);
  }
  EXPECT_EQ(lines, cleanUps);
}

// Each camera's thread writes into the one archive; what stays of each
// stream is its newest part, whole and in order.
TEST_F(ArchiveStorage, CamerasWriteFromTheirOwnThreads) {
  const std::vector<RecordedPacket> packets = test_support::MakeRecordedStream(12);
  ArchiveLimits limits;
  limits.maxFragmentDurationUs = kSecond;
  limits.sizeLimitBytes = 600'000;
  const auto archive = Open(limits);
  std::vector<std::thread> threads;
  for (int c = 0; c < 4; ++c) {
    threads.emplace_back([&archive, &packets, c] {
      StreamWriter writer(archive, "cam" + std::to_string(c), 1);
      writer.Begin(test_support::MakeRecordedHead("cam" + std::to_string(c), 1, kStartUs));
      Record(writer, packets);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_LE(archive->Bytes(), limits.sizeLimitBytes);
  for (int c = 0; c < 4; ++c) {
    const std::vector<RecordedPacket> back = ReadBack(*archive, "cam" + std::to_string(c), 1);
    ASSERT_FALSE(back.empty()) << c;
    EXPECT_TRUE(std::equal(back.begin(), back.end(), packets.end() - static_cast<std::ptrdiff_t>(back.size()))) << c;
  }
  EXPECT_EQ(IntegrityCheck(Folder()), "ok");
}

// A reader tells damage from the end of a fragment.
TEST_F(ArchiveStorage, ADamagedFragmentIsReportedNotMisread) {
  const std::vector<RecordedPacket> packets = test_support::MakeRecordedStream(1);
  const auto archive = Open();
  {
    StreamWriter writer(archive, "cam", 1);
    writer.Begin(test_support::MakeRecordedHead("cam", 1, kStartUs));
    Record(writer, packets);
  }
  const std::string path = Folder() + "/" + archive->Fragments("cam", 1, 0, kAll).at(0).path;
  const std::string content = test_support::ReadFile(path);
  const std::string cases[] = {content.substr(0, content.size() - 3), content + std::string(20, '\xff')};
  for (const std::string& damaged : cases) {
    std::ofstream(dir_.File("damaged.daxo"), std::ios::binary) << damaged;
    local_arc::FragmentReader reader(dir_.File("damaged.daxo"));
    local_arc::Packet packet;
    std::size_t read = 0;
    EXPECT_THROW(
        {
          while (reader.Next(packet)) ++read;
        },
        ArchiveError);
    EXPECT_EQ(read, packets.size() - (damaged.size() < content.size() ? 1 : 0));
  }
  std::ofstream(dir_.File("foreign.daxo"), std::ios::binary) << "not a fragment at all";
  EXPECT_THROW(local_arc::FragmentReader(dir_.File("foreign.daxo")), ArchiveError);
  EXPECT_THROW(local_arc::FragmentReader(dir_.File("missing.daxo")), ArchiveError);
}

TEST_F(ArchiveStorage, FragmentsPastTheTimeLimitGo) {
  const std::vector<RecordedPacket> packets = test_support::MakeRecordedStream(10);
  ArchiveLimits limits;
  limits.maxFragmentDurationUs = 2 * kSecond;
  limits.timeLimitUs = 3600 * kSecond;
  const auto archive = Open(limits);
  {
    StreamWriter writer(archive, "cam", 1);
    writer.Begin(test_support::MakeRecordedHead("cam", 1, kStartUs));
    Record(writer, packets);
  }
  const std::vector<FragmentInfo> rows = archive->Fragments("cam", 1, 0, kAll);
  ASSERT_EQ(rows.size(), 5u);
  archive->EnforceLimits(rows[1].endUs + limits.timeLimitUs + 1);
  const std::vector<FragmentInfo> kept = archive->Fragments("cam", 1, 0, kAll);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].path, rows[2].path);
  EXPECT_FALSE(utils::IsFileExists(Folder() + "/" + rows[0].path));
  EXPECT_TRUE(utils::IsFileExists(Folder() + "/" + rows[2].path));
}

// Retention removes only the fragments that the index lists, inside the
// folder: links (to files or folders) and files of others stay, and so does
// what they point to, even when a row names them.
TEST_F(ArchiveStorage, LinksAndForeignFilesAreLeftAlone) {
  const std::vector<RecordedPacket> packets = test_support::MakeRecordedStream(8);
  const std::string outside = dir_.File("outside");
  ASSERT_TRUE(utils::MakeDirectories(outside + "/cam/1"));
  ArchiveLimits limits;
  limits.maxFragmentDurationUs = kSecond;
  {
    // A real fragment outside, as a tempting target.
    const auto other = Open(limits, outside + "/src");
    StreamWriter writer(other, "cam", 1);
    writer.Begin(test_support::MakeRecordedHead("cam", 1, kStartUs - 100 * kSecond));
    Record(writer, packets, 0, 60);
  }
  const std::string victim = outside + "/src/" + *Fragments(outside + "/src").begin();
  const std::string victimContent = test_support::ReadFile(victim);
  ASSERT_TRUE(utils::MakeDirectories(Folder() + "/cam"));
  ASSERT_EQ(::symlink(victim.c_str(), (Folder() + "/cam/linked.daxo").c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (Folder() + "/elsewhere").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/cam").c_str(), (Folder() + "/cam/2").c_str()), 0);
  std::ofstream(Folder() + "/notes.txt") << "mine";
  std::ofstream(Folder() + "/cam/foreign.daxo") << "not a fragment";

  limits.sizeLimitBytes = 150'000;
  const auto archive = Open(limits);
  // Rows that name the links, as if the files had been swapped after they
  // were indexed; the oldest, so they are the first to go.
  {
    sqlite3xx::Database database(Folder() + "/archive.db");
    database.Execute(
        "INSERT INTO archive (path, fragmentSize, modifTime, camera, quality, startUs, endUs) VALUES"
        " ('cam/linked.daxo', 1000, 0, 'cam', 1, 1, 2),"
        " ('elsewhere/src/" +
        victim.substr(outside.size() + 5) +
        "', 1000, 0, 'cam', 1, 3, 4),"
        " ('cam/2/x.daxo', 1000, 0, 'cam', 1, 5, 6),"
        " ('../outside/src/" +
        victim.substr(outside.size() + 5) + "', 1000, 0, 'cam', 1, 7, 8)");
  }
  {
    StreamWriter writer(archive, "cam", 1);
    writer.Begin(test_support::MakeRecordedHead("cam", 1, kStartUs));
    Record(writer, packets);
  }
  EXPECT_LE(archive->Bytes(), limits.sizeLimitBytes);
  EXPECT_LT(archive->Fragments("cam", 1, 0, kAll).size(), 7u) << "nothing was removed";
  EXPECT_TRUE(test_support::ReadFile(victim) == victimContent);
  struct stat status {};
  EXPECT_EQ(::lstat((Folder() + "/cam/linked.daxo").c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  EXPECT_EQ(::lstat((Folder() + "/elsewhere").c_str(), &status), 0);
  EXPECT_EQ(::lstat((Folder() + "/cam/2").c_str(), &status), 0);
  EXPECT_EQ(test_support::ReadFile(Folder() + "/notes.txt"), "mine");
  EXPECT_EQ(test_support::ReadFile(Folder() + "/cam/foreign.daxo"), "not a fragment");
  // The foreign fragment-named file keeps a row (the desktop counts it) but
  // the archive neither counts nor plays it.
  sqlite3xx::Database database(Folder() + "/archive.db", sqlite3xx::Database::kReadOnly);
  sqlite3xx::Statement foreign(database, "SELECT fragmentSize, camera FROM archive WHERE path = 'cam/foreign.daxo'");
  ASSERT_TRUE(foreign.Step());
  EXPECT_EQ(foreign.ColumnInt64(0), 14);
  EXPECT_EQ(foreign.ColumnText(1), "");
}

// Reading by an index row's path stays inside the folder: never through a
// link, whether it leads out or back in, never a file that is no fragment
// file (a planted named pipe would hold the reader).
TEST_F(ArchiveStorage, ReadingByTheIndexPathStaysInsideTheFolder) {
  const std::vector<RecordedPacket> packets = test_support::MakeRecordedStream(1);
  const auto archive = Open();
  {
    StreamWriter writer(archive, "cam", 1);
    writer.Begin(test_support::MakeRecordedHead("cam", 1, kStartUs));
    Record(writer, packets);
  }
  const std::string recorded = archive->Fragments("cam", 1, 0, kAll).at(0).path;
  const std::string outside = dir_.File("outside");
  ASSERT_TRUE(utils::MakeDirectories(outside));
  const std::string victim = outside + "/victim.daxo";
  std::ofstream(victim, std::ios::binary) << test_support::ReadFile(Folder() + "/" + recorded);
  ASSERT_EQ(::symlink(victim.c_str(), (Folder() + "/cam/out.daxo").c_str()), 0);
  ASSERT_EQ(::symlink((Folder() + "/" + recorded).c_str(), (Folder() + "/cam/in.daxo").c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (Folder() + "/elsewhere").c_str()), 0);
  ASSERT_EQ(::mkfifo((Folder() + "/cam/pipe.daxo").c_str(), 0600), 0);

  const struct {
    std::string relative;
    int error;  // 0: read
  } cases[] = {
      {recorded, 0},
      {"cam/out.daxo", ELOOP},
      {"cam/in.daxo", ELOOP},
      {"elsewhere/victim.daxo", ELOOP},
      {"../outside/victim.daxo", ELOOP},
      {"cam/../../outside/victim.daxo", ELOOP},
      {victim, ELOOP},
      {"cam//out.daxo", ELOOP},
      {"", ELOOP},
      {"cam/pipe.daxo", EINVAL},
      {"cam", EINVAL},
      {recorded + "/more.daxo", EINVAL},
      {"cam/missing.daxo", ENOENT},
  };
  for (const auto& c : cases) {
    try {
      local_arc::FragmentReader reader(Folder(), c.relative);
      EXPECT_EQ(c.error, 0) << c.relative;
      EXPECT_EQ(reader.Head().camera, "cam");
      local_arc::Packet packet;
      std::size_t read = 0;
      while (reader.Next(packet)) ++read;
      EXPECT_EQ(read, packets.size());
    } catch (const ArchiveError& e) {
      EXPECT_EQ(e.Error(), c.error) << c.relative << ": " << e.what();
    }
  }
}

// A small file system of its own, mounted for the test (root only).
class ArchiveOnASmallDisk : public ArchiveStorage {
 protected:
  void SetUp() override {
    mount_ = dir_.File("disk");
    ASSERT_TRUE(utils::MakeDirectory(mount_));
    if (::mount("tmpfs", mount_.c_str(), "tmpfs", 0, "size=2m") != 0) {
      GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2(mount_.c_str(), MNT_DETACH);
  }
  std::int64_t Available() const {
    struct statvfs info {};
    ::statvfs(mount_.c_str(), &info);
    return static_cast<std::int64_t>(info.f_bavail * info.f_frsize);
  }

  std::string mount_;
  bool mounted_ = false;
};

struct FullDiskCase {
  const char* name;
  std::int64_t criticalFreeBytes;
  std::size_t fullLogs;  // how often the full disk is logged
};

// A disk that fills up: the oldest fragments make room and recording goes
// on, with one log line for the episode; with a critical free space set, the
// disk is never filled.
TEST_F(ArchiveOnASmallDisk, AFullDiskMakesRoomFromTheOldestFragments) {
  const FullDiskCase cases[] = {{"no limit", -1, 1}, {"critical free space", 600'000, 0}};
  const std::vector<RecordedPacket> packets = test_support::MakeRecordedStream(60);
  for (const FullDiskCase& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string folder = mount_ + "/" + std::to_string(test.criticalFreeBytes);
    test_support::LogCapture log;
    ArchiveLimits limits;
    limits.maxFragmentDurationUs = kSecond;
    limits.criticalFreeBytes = test.criticalFreeBytes;
    const auto archive = Open(limits, folder);
    {
      StreamWriter writer(archive, "cam", 1);
      writer.Begin(test_support::MakeRecordedHead("cam", 1, kStartUs));
      for (const RecordedPacket& packet : packets) {
        ASSERT_NO_THROW(writer.Write(packet.View(), NowUs(packet)));
        if (test.criticalFreeBytes > 0) {
          EXPECT_GT(Available(), 200'000);
        }
      }
    }
    std::size_t fullLogs = 0;
    for (const std::string& message : log.Messages()) fullLogs += message.find("disk is full") != std::string::npos;
    EXPECT_EQ(fullLogs, test.fullLogs);
    // What stays is whole, indexed and the newest part of the stream.
    const std::vector<RecordedPacket> back = ReadBack(*archive, "cam", 1);
    ASSERT_FALSE(back.empty());
    EXPECT_TRUE(std::equal(back.begin(), back.end(), packets.end() - static_cast<std::ptrdiff_t>(back.size())));
    std::int64_t indexed = 0;
    for (const FragmentInfo& info : archive->Fragments("cam", 1, 0, kAll)) indexed += info.size;
    EXPECT_EQ(indexed, archive->Bytes());
    EXPECT_EQ(Fragments(folder).size(), archive->Fragments("cam", 1, 0, kAll).size());
    utils::RemoveAll(folder);
  }
}

// When only the open fragment is left, the write fails with ENOSPC; what the
// fragment holds stays whole and indexed.
TEST_F(ArchiveOnASmallDisk, AFullDiskWithNothingToRemoveFailsTheWrite) {
  const std::vector<RecordedPacket> packets = test_support::MakeRecordedStream(60);
  ArchiveLimits limits;
  limits.maxFragmentDurationUs = 3600 * kSecond;
  const auto archive = Open(limits, mount_ + "/archive");
  test_support::LogCapture log;
  std::size_t failedAt = packets.size();
  {
    StreamWriter writer(archive, "cam", 1);
    writer.Begin(test_support::MakeRecordedHead("cam", 1, kStartUs));
    for (std::size_t i = 0; i < packets.size() && failedAt == packets.size(); ++i) {
      try {
        writer.Write(packets[i].View(), NowUs(packets[i]));
      } catch (const ArchiveError& e) {
        EXPECT_EQ(e.Error(), ENOSPC) << e.what();
        failedAt = i;
      }
    }
    EXPECT_FALSE(writer.IsOpen());
  }
  ASSERT_LT(failedAt, packets.size());
  std::size_t exhausted = 0;
  for (const std::string& message : log.Messages())
    exhausted += message.find("no closed fragment") != std::string::npos;
  EXPECT_EQ(exhausted, 1u);
  const std::vector<FragmentInfo> rows = archive->Fragments("cam", 1, 0, kAll);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(test_support::ReadDaxoFile(mount_ + "/archive/" + rows[0].path).endsWhole);
  const std::vector<RecordedPacket> back = ReadBack(*archive, "cam", 1);
  ASSERT_FALSE(back.empty());
  EXPECT_TRUE(std::equal(back.begin(), back.end(), packets.begin()));
  EXPECT_EQ(IntegrityCheck(mount_ + "/archive"), "ok");
}

// Fills the disk with a file of ours until `available` bytes are left.
void FillUntil(const std::string& path, std::int64_t available, std::int64_t now) {
  std::ofstream(path, std::ios::binary | std::ios::app) << std::string(static_cast<std::size_t>(now - available), 'f');
}

std::size_t CountContaining(const std::vector<std::string>& messages, const std::string& text) {
  return static_cast<std::size_t>(std::count_if(messages.begin(), messages.end(), [&text](const std::string& message) {
    return message.find(text) != std::string::npos;
  }));
}

// Below the free-space floor the oldest closed fragments go, never a
// stream's newest, but only where removing them reaches the floor: where
// other files fill the disk beyond what the fragments could free, nothing
// is removed, the stream stops with the disk's figures and that reason,
// said once, and goes on when space returns. A disk below the floor from
// the start records nothing rather than deleting each fragment as it
// closes.
TEST_F(ArchiveOnASmallDisk, TheFreeSpaceFloorIsKeptFromOlderFragmentsOnlyWhereTheyReachIt) {
  ASSERT_EQ(::mount(nullptr, mount_.c_str(), nullptr, MS_REMOUNT, "size=6m"), 0);
  const std::string filler = mount_ + "/filler";
  const std::string folder = mount_ + "/archive";
  const std::vector<RecordedPacket> packets = test_support::MakeRecordedStream(30);
  test_support::LogCapture log;
  ArchiveLimits limits;
  limits.maxFragmentDurationUs = kSecond;
  limits.criticalFreeBytes = 2 << 20;
  const auto archive = Open(limits, folder);
  StreamWriter writer(archive, "cam", 1);
  writer.Begin(test_support::MakeRecordedHead("cam", 1, kStartUs));
  const auto expectFull = [&](const local_arc::DiskFullError& e) {
    EXPECT_EQ(e.Error(), ENOSPC);
    EXPECT_LT(e.AvailableBytes(), limits.criticalFreeBytes);
    EXPECT_EQ(e.KeptFreeBytes(), limits.criticalFreeBytes);
    EXPECT_NE(std::string(e.what()).find("disk full: 1 MiB free, 2 MiB kept free"), std::string::npos) << e.what();
  };

  FillUntil(filler, (3 << 20) / 2, Available());
  try {
    writer.Write(packets[0].View(), NowUs(packets[0]));
    ADD_FAILURE() << "recorded below the floor";
  } catch (const local_arc::DiskFullError& e) {
    expectFull(e);
  }
  EXPECT_TRUE(Fragments(folder).empty());
  ASSERT_EQ(::unlink(filler.c_str()), 0);

  // Six seconds within the floor, then the disk fills from outside beyond
  // what the fragments hold.
  std::size_t i = 0;
  for (; NowUs(packets[i]) < NowUs(packets[0]) + 6 * kSecond; ++i) {
    ASSERT_NO_THROW(writer.Write(packets[i].View(), NowUs(packets[i])));
  }
  EXPECT_GE(archive->Fragments("cam", 1, 0, kAll).size(), 5u);
  ASSERT_LT(archive->Bytes(), 1 << 19) << "the fragments alone could reach the floor";
  FillUntil(filler, (3 << 20) / 2, Available());
  std::size_t stoppedAt = 0;
  for (; stoppedAt == 0; ++i) {
    ASSERT_LT(NowUs(packets[i]), NowUs(packets[0]) + 8 * kSecond) << "never stopped";
    try {
      writer.Write(packets[i].View(), NowUs(packets[i]));
    } catch (const local_arc::DiskFullError& e) {
      expectFull(e);
      stoppedAt = i;
    }
  }
  EXPECT_FALSE(writer.IsOpen());
  // Nothing went: everything written is there, closed and indexed.
  std::vector<RecordedPacket> back = ReadBack(*archive, "cam", 1);
  ASSERT_FALSE(back.empty());
  EXPECT_TRUE(std::equal(back.begin(), back.end(), packets.begin()));
  EXPECT_EQ(back.size(), stoppedAt);
  EXPECT_EQ(Fragments(folder).size(), archive->Fragments("cam", 1, 0, kAll).size());
  // Stopped until space returns: every packet is refused, none written.
  for (; NowUs(packets[i]) < NowUs(packets[0]) + 10 * kSecond; ++i) {
    EXPECT_THROW(writer.Write(packets[i].View(), NowUs(packets[i])), local_arc::DiskFullError);
    EXPECT_FALSE(writer.IsOpen());
  }
  // Space returns: the next key frame starts a fragment.
  ASSERT_EQ(::unlink(filler.c_str()), 0);
  for (++i; !(packets[i].video && packets[i].keyFrame); ++i) {
    EXPECT_NO_THROW(writer.Write(packets[i].View(), NowUs(packets[i])));
    EXPECT_FALSE(writer.IsOpen());
  }
  for (; NowUs(packets[i]) < NowUs(packets[0]) + 20 * kSecond; ++i) {
    ASSERT_NO_THROW(writer.Write(packets[i].View(), NowUs(packets[i])));
  }
  EXPECT_TRUE(writer.IsOpen());

  // The disk fills again, now by less than the older fragments hold: they
  // go for the floor, oldest first, and the stream goes on.
  const std::vector<FragmentInfo> rows = archive->Fragments("cam", 1, 0, kAll);
  ASSERT_GE(rows.size(), 3u);
  std::int64_t older = 0;
  for (std::size_t row = 0; row + 1 < rows.size(); ++row) older += rows[row].size;
  FillUntil(filler, limits.criticalFreeBytes - older / 2, Available());
  for (; i < packets.size(); ++i) ASSERT_NO_THROW(writer.Write(packets[i].View(), NowUs(packets[i])));
  EXPECT_TRUE(writer.IsOpen());
  EXPECT_GE(Available(), limits.criticalFreeBytes - (1 << 20));
  EXPECT_NE(archive->Fragments("cam", 1, 0, kAll).front().path, rows.front().path);

  const std::vector<std::string> messages = log.Messages();
  EXPECT_EQ(CountContaining(messages,
                            "disk full: 1 MiB free, 2 MiB kept free: other files fill the disk, recording "
                            "stops"),
            2u);
  EXPECT_EQ(CountContaining(messages, "too little to reach the floor: other files fill the disk (other files "), 2u);
  EXPECT_EQ(CountContaining(messages, "recording resumes"), 2u);
  EXPECT_GE(CountContaining(messages, "the free-space floor of 2 MiB removed "), 1u);
  EXPECT_EQ(IntegrityCheck(folder), "ok");
}

TEST_F(ArchiveOnASmallDisk, AnUnwritableFolderIsRefusedClearly) {
  ASSERT_TRUE(utils::MakeDirectory(mount_ + "/archive"));
  ASSERT_EQ(::mount(nullptr, mount_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  try {
    Open(ArchiveLimits(), mount_ + "/archive");
    ADD_FAILURE() << "opened for writing";
  } catch (const ArchiveError& e) {
    EXPECT_EQ(e.Error(), EROFS);
    EXPECT_NE(std::string(e.what()).find(mount_ + "/archive"), std::string::npos) << e.what();
  }
  ArchiveLimits readOnly;
  readOnly.readOnly = true;
  EXPECT_TRUE(Open(readOnly, mount_ + "/archive")->Fragments("cam", 1, 0, kAll).empty());
}

// Records the stream into the folder in fragments of a second, with no
// floor; the fragments' paths.
std::set<std::string> RecordWithoutAFloor(const std::string& folder, const std::vector<RecordedPacket>& packets) {
  ArchiveLimits limits;
  limits.maxFragmentDurationUs = kSecond;
  const auto archive = std::make_shared<Archive>(folder, limits);
  StreamWriter writer(archive, "cam", 1);
  writer.Begin(test_support::MakeRecordedHead("cam", 1, kStartUs));
  for (const RecordedPacket& packet : packets) writer.Write(packet.View(), kStartUs + packet.decodeUs);
  writer.End();
  return Fragments(folder);
}

// A clean-up for the free-space floor that takes half the archive or more
// at once is a warning naming the key, the floor and what went; one that
// takes less is the routine it is, told as before.
TEST_F(ArchiveOnASmallDisk, AFloorThatTakesMostOfTheArchiveAtOnceIsAWarning) {
  ASSERT_EQ(::mount(nullptr, mount_.c_str(), nullptr, MS_REMOUNT, "size=6m"), 0);
  const std::vector<RecordedPacket> packets = test_support::MakeRecordedStream(12);
  const struct {
    const char* name;
    double share;  // of the closed fragments the floor needs removed
    ulxlog::Severity said;
  } cases[] = {{"most of the archive", 0.75, ulxlog::kWarn}, {"a little of it", 0.1, ulxlog::kInfo}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string folder = mount_ + "/archive";
    const std::set<std::string> recorded = RecordWithoutAFloor(folder, packets);
    ASSERT_GE(recorded.size(), 10u);
    std::int64_t held = 0;
    for (const std::string& fragment : recorded) held += FileSize(folder + "/" + fragment);
    ArchiveLimits limits;
    limits.criticalFreeBytes = Available() + static_cast<std::int64_t>(test.share * static_cast<double>(held));
    test_support::LogCapture log;
    const auto archive = Open(limits, folder);
    archive->EnforceLimits(kStartUs + 20 * kSecond);
    std::vector<test_support::CapturedRecord> said;
    for (const test_support::CapturedRecord& record : log.Records()) {
      if (record.message.find("the free-space floor of ") != std::string::npos) said.push_back(record);
    }
    ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(log.Messages());
    EXPECT_EQ(said[0].severity, static_cast<unsigned>(test.said)) << said[0].message;
    const std::size_t removed = recorded.size() - Fragments(folder).size();
    const std::string text = "the free-space floor of " + std::to_string(limits.criticalFreeBytes >> 20) +
                             " MiB removed " + std::to_string(removed) + " fragments, ";
    EXPECT_NE(said[0].message.find(text), std::string::npos) << said[0].message;
    EXPECT_EQ(said[0].message.find("\"criticalAvailDiskSpace\": ") != std::string::npos, test.said == ulxlog::kWarn)
        << said[0].message;
    EXPECT_EQ(said[0].message.find(" at once, ") != std::string::npos, test.said == ulxlog::kWarn) << said[0].message;
    utils::RemoveAll(folder);
  }
}

// A floor under the size of the disk but over what its file system ever
// has free (ext4 keeps blocks for itself; the archive alone on the disk):
// the floor is named as too large, never other files, and nothing goes.
TEST_F(ArchiveStorage, AFloorOverWhatTheDiskEverHasFreeIsSaidToBeTooLarge) {
  const test_support::Ext4Disk disk(dir_.File("ext4.img"), dir_.File("ext4"), 32, 10);
  if (!disk.Usable()) GTEST_SKIP() << disk.Why();
  const std::string folder = disk.Folder() + "/archive";
  const std::vector<RecordedPacket> packets = test_support::MakeRecordedStream(6);
  const std::set<std::string> recorded = RecordWithoutAFloor(folder, packets);
  ASSERT_GE(recorded.size(), 5u);
  struct statvfs info {};
  ASSERT_EQ(::statvfs(folder.c_str(), &info), 0);
  const std::int64_t total = static_cast<std::int64_t>(info.f_blocks * info.f_frsize);
  const std::int64_t everFree = total - static_cast<std::int64_t>((info.f_bfree - info.f_bavail) * info.f_frsize);
  ASSERT_LT(everFree + (2 << 20), total) << "no blocks reserved";
  test_support::LogCapture log;
  ArchiveLimits limits;
  limits.criticalFreeBytes = everFree + (1 << 20);
  const auto archive = Open(limits, folder);
  archive->EnforceLimits(kStartUs + 20 * kSecond);
  StreamWriter writer(archive, "cam", 1);
  writer.Begin(test_support::MakeRecordedHead("cam", 1, kStartUs + 20 * kSecond));
  EXPECT_THROW(writer.Write(packets[0].View(), kStartUs + 20 * kSecond), local_arc::DiskFullError);
  EXPECT_EQ(Fragments(folder), recorded);
  const std::vector<std::string> messages = log.Messages();
  EXPECT_EQ(CountContaining(messages, "the floor is too large; nothing is removed"), 1u)
      << ::testing::PrintToString(messages);
  EXPECT_EQ(CountContaining(messages, "the floor is larger than the disk can ever have free, recording stops"), 1u)
      << ::testing::PrintToString(messages);
  EXPECT_EQ(CountContaining(messages, "other files"), 0u) << ::testing::PrintToString(messages);
}

// A clean-up that takes half the archive or more at once, whatever limit
// asks it, is a warning naming the limit's key, the limit and what went;
// one that takes less is the routine it is.
TEST_F(ArchiveStorage, ACleanUpOfHalfTheArchiveOrMoreIsAWarningNamingItsKey) {
  const std::vector<RecordedPacket> packets = test_support::MakeRecordedStream(12);
  constexpr std::int64_t kHour = 3600 * kSecond;
  const struct {
    const char* name;
    double sizeLimit, cleanUp;  // shares of what the archive holds; 0: none
    std::int64_t afterUs;       // past the time limit of an hour; 0: none
    const char* said;           // what is said, and the key when it is a warning
    ulxlog::Severity severity;
  } cases[] = {
      {"most by the size limit", 0.9, 0.6, 0, "\"sizeLimit\": the size limit of ", ulxlog::kWarn},
      {"a little by the size limit", 0.9, 0.1, 0, "the size limit of ", ulxlog::kInfo},
      {"most by the time limit", 0, 0, 9 * kSecond, "\"timeLimitHours\": the time limit of 1 h removed ",
       ulxlog::kWarn},
      {"a little by the time limit", 0, 0, 2 * kSecond, "the time limit of 1 h removed ", ulxlog::kInfo},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const std::set<std::string> recorded = RecordWithoutAFloor(Folder(), packets);
    ASSERT_GE(recorded.size(), 10u);
    std::int64_t held = 0;
    for (const std::string& fragment : recorded) held += FileSize(Folder() + "/" + fragment);
    ArchiveLimits limits;
    limits.sizeLimitBytes = static_cast<std::int64_t>(test.sizeLimit * static_cast<double>(held));
    limits.sizeToCleanupBytes = static_cast<std::int64_t>(test.cleanUp * static_cast<double>(held));
    limits.timeLimitUs = test.afterUs > 0 ? kHour : 0;
    test_support::LogCapture log;
    Open(limits)->EnforceLimits(kStartUs + kHour + test.afterUs);
    std::vector<test_support::CapturedRecord> said;
    for (const test_support::CapturedRecord& record : log.Records()) {
      if (record.message.find(" removed ") != std::string::npos) said.push_back(record);
    }
    ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(log.Messages());
    EXPECT_EQ(said[0].severity, static_cast<unsigned>(test.severity)) << said[0].message;
    const std::string message = said[0].message.substr(said[0].message.find(": ") + 2);
    EXPECT_EQ(message.rfind(test.said, 0), 0u) << message;
    const std::size_t removed = recorded.size() - Fragments(Folder()).size();
    EXPECT_NE(message.find(" removed " + std::to_string(removed) + " fragments, "), std::string::npos) << message;
    EXPECT_EQ(message.find("% of what the archive held") != std::string::npos, test.severity == ulxlog::kWarn)
        << message;
    utils::RemoveAll(Folder());
  }
}

// A floor out of reach on a disk that holds only the archive: what fills the
// disk is said as it is, the fragments that are never removed, not other
// files; nothing is removed.
TEST_F(ArchiveOnASmallDisk, AFloorOutOfReachOnADiskOfTheArchiveAloneSaysWhatFillsIt) {
  const std::string folder = mount_ + "/archive";
  const std::vector<RecordedPacket> packets = test_support::MakeRecordedStream(6);
  {
    // One fragment of the whole stream: the newest, which stays.
    ArchiveLimits limits;
    limits.maxFragmentDurationUs = 0;
    const auto archive = Open(limits, folder);
    StreamWriter writer(archive, "cam", 1);
    writer.Begin(test_support::MakeRecordedHead("cam", 1, kStartUs));
    Record(writer, packets);
  }
  const std::set<std::string> recorded = Fragments(folder);
  ASSERT_EQ(recorded.size(), 1u);
  test_support::LogCapture log;
  ArchiveLimits limits;
  limits.criticalFreeBytes = Available() + (256 << 10);
  Open(limits, folder)->EnforceLimits(kStartUs + 20 * kSecond);
  EXPECT_EQ(Fragments(folder), recorded);
  const std::vector<std::string> messages = log.Messages();
  EXPECT_EQ(CountContaining(messages,
                            "too little to reach the floor: the fragments that are never removed (each stream's "
                            "newest and those being written) fill the disk (other files 0.0 MiB, fragments never "
                            "removed 0."),
            1u)
      << ::testing::PrintToString(messages);
  EXPECT_EQ(CountContaining(messages, "other files fill"), 0u) << ::testing::PrintToString(messages);
}

// The canonical folder of random paths through folders, links (relative,
// absolute, dangling, to a parent) and parts that are not there, against
// what must hold for the memory of archives to know a folder: it is the
// system's own answer where the path leads somewhere; it is its own
// canonical form; a trailing slash changes nothing; and making the folder
// where it is missing changes nothing either, as a disk mounted there does
// not. A path that loops leads nowhere and is left out. Seed 2024; the
// failing seed and the shortest path are printed.
TEST(CanonicalFolder, RandomPathsKeepWhatTheMemoryReliesOn) {
  test_support::TempDir dir;
  const std::string base = utils::CanonicalFolder(dir.Path());
  ASSERT_TRUE(utils::MakeDirectories(base + "/a/b") && utils::MakeDirectory(base + "/c"));
  const std::pair<const char*, std::string> links[] = {
      {"up", "a"}, {"far", base + "/c"}, {"back", "a/b/../.."}, {"dangling", "gone/deeper"}, {"loop", "loop"}};
  for (const auto& [name, target] : links) ASSERT_EQ(::symlink(target.c_str(), (base + "/" + name).c_str()), 0);
  const std::vector<std::string> words = {"a", "b", "c", "up", "far", "back", "dangling", "loop", "x", ".", "..", ""};
  // What fails for the parts, empty when all holds.
  const auto check = [&](const std::vector<std::string>& parts) -> std::string {
    std::string path = base;
    for (const std::string& part : parts) path += "/" + part;
    const std::string canonical = utils::CanonicalFolder(path);
    char resolved[PATH_MAX];
    const bool leads = ::realpath(path.c_str(), resolved) != nullptr;
    if (!leads && errno == ELOOP) return std::string();  // leads nowhere, so no folder to know
    if (leads && canonical != resolved) return path + " is " + canonical + ", the system says " + resolved;
    if (utils::CanonicalFolder(canonical) != canonical) return path + ": " + canonical + " is not its own form";
    if (utils::CanonicalFolder(path + "/") != canonical) return path + "/ is another folder than " + canonical;
    std::string missing = canonical;
    while (!utils::IsFileExists(utils::Dirname(missing)) && utils::Dirname(missing) != missing) {
      missing = utils::Dirname(missing);
    }
    if (utils::IsFileExists(canonical) || !utils::MakeDirectories(canonical)) return std::string();
    const std::string made = utils::CanonicalFolder(path);
    utils::RemoveAll(missing);
    return made == canonical ? std::string() : path + " is " + made + " once made, " + canonical + " before";
  };
  std::mt19937 random(2024);
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::string> parts(1 + random() % 7);
    for (std::string& part : parts) part = words[random() % words.size()];
    std::string failed = check(parts);
    if (failed.empty()) continue;
    // The shortest path that still fails.
    for (std::size_t i = 0; i < parts.size();) {
      std::vector<std::string> shorter = parts;
      shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(i));
      const std::string still = check(shorter);
      if (still.empty()) {
        ++i;
      } else {
        parts = shorter;
        failed = still;
      }
    }
    FAIL() << "seed 2024, round " << round << ": " << failed;
  }
}

}  // namespace
