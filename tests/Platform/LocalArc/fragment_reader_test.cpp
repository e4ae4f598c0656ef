// Reading fragments as they are found: one still being written, one with a
// damaged size field, one with times at the ends of their range. A program
// of its own: it counts allocations.
#include <gtest/gtest.h>

#include <endian.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "allocation_tracker.h"
#include "platform/local_arc/archive.h"
#include "platform/vscore/utils/file.h"
#include "recorded_stream.h"
#include "test_paths.h"

namespace {

using local_arc::Archive;
using local_arc::ArchiveError;
using local_arc::FragmentInfo;
using local_arc::StreamWriter;
using test_support::RecordedPacket;

constexpr std::int64_t kStartUs = 1'700'000'000'000'000;
constexpr std::int64_t kAll = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

std::int64_t NowUs(const RecordedPacket& packet) { return kStartUs + packet.decodeUs + 50'000; }

std::vector<RecordedPacket> ReadRow(const std::string& folder, const FragmentInfo& row) {
  local_arc::FragmentReader reader(folder, row);
  std::vector<RecordedPacket> packets;
  local_arc::Packet packet;
  while (reader.Next(packet)) packets.push_back(RecordedPacket::From(packet));
  return packets;
}

// A reader that follows the row of a fragment being written reads what the
// row claims, whatever the writer has begun to add after it: a packet's
// header and part of its payload, as a reader finds them in the middle of a
// write.
TEST(FragmentReading, AnOpenFragmentIsReadAsFarAsItsRowClaims) {
  test_support::TempDir dir;
  const auto archive = std::make_shared<Archive>(dir.Path(), local_arc::ArchiveLimits());
  const std::vector<RecordedPacket> packets = test_support::MakeRecordedStream(3);
  StreamWriter writer(archive, "cam", 1);
  writer.Begin(test_support::MakeRecordedHead("cam", 1, kStartUs));
  std::size_t i = 0;
  for (; NowUs(packets[i]) < NowUs(packets[0]) + 2'500'000; ++i) writer.Write(packets[i].View(), NowUs(packets[i]));
  const std::vector<FragmentInfo> rows = archive->Fragments("cam", 1, 0, kAll);
  ASSERT_EQ(rows.size(), 1u);
  const std::string path = dir.File(rows[0].path);
  {
    std::ofstream torn(path, std::ios::binary | std::ios::app);
    torn << std::string("\x02\x00\x00\x00\x00\x10\x00\x00", 8) << "part of a payload";
  }
  const std::vector<RecordedPacket> read = ReadRow(dir.Path(), rows[0]);
  ASSERT_FALSE(read.empty());
  EXPECT_TRUE(std::equal(read.begin(), read.end(), packets.begin()));
  EXPECT_EQ(kStartUs + read.back().decodeUs - packets[0].decodeUs, rows[0].endUs);
  // Read as a whole file, the partial packet is damage.
  EXPECT_THROW(test_support::ReadFragmentPackets(path), ArchiveError);
  // The writer goes on over the partial packet.
  for (; i < packets.size(); ++i) writer.Write(packets[i].View(), NowUs(packets[i]));
  writer.End();
  const std::vector<FragmentInfo> closed = archive->Fragments("cam", 1, 0, kAll);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(ReadRow(dir.Path(), closed[0]), packets);
}

// A row that claims more than its file holds is damage, not an end.
TEST(FragmentReading, AFileShorterThanItsRowIsDamaged) {
  test_support::TempDir dir;
  const auto archive = std::make_shared<Archive>(dir.Path(), local_arc::ArchiveLimits());
  {
    StreamWriter writer(archive, "cam", 1);
    writer.Begin(test_support::MakeRecordedHead("cam", 1, kStartUs));
    for (const RecordedPacket& packet : test_support::MakeRecordedStream(1)) writer.Write(packet.View(), NowUs(packet));
  }
  const FragmentInfo row = archive->Fragments("cam", 1, 0, kAll).at(0);
  const std::string content = test_support::ReadFile(dir.File(row.path));
  for (const std::size_t cut : {std::size_t(3), std::size_t(300)}) {
    std::ofstream(dir.File(row.path), std::ios::binary | std::ios::trunc) << content.substr(0, content.size() - cut);
    EXPECT_THROW(ReadRow(dir.Path(), row), ArchiveError) << cut;
  }
}

// A damaged size field costs no more memory than the file holds.
TEST(FragmentReading, ADamagedSizeFieldCostsNoMoreThanTheFile) {
  test_support::TempDir dir;
  const auto archive = std::make_shared<Archive>(dir.Path(), local_arc::ArchiveLimits());
  {
    StreamWriter writer(archive, "cam", 1);
    writer.Begin(test_support::MakeRecordedHead("cam", 1, kStartUs));
    for (const RecordedPacket& packet : test_support::MakeRecordedStream(1)) writer.Write(packet.View(), NowUs(packet));
  }
  const std::string content = test_support::ReadFile(dir.File(archive->Fragments("cam", 1, 0, kAll).at(0).path));
  // The head's size field, then the first packet's: 200 MiB claimed.
  const std::uint32_t headBytes = le32toh(*reinterpret_cast<const std::uint32_t*>(content.data() + 4));
  for (const std::size_t field : {std::size_t(4), std::size_t(16 + headBytes + 4)}) {
    std::string damaged = content;
    const std::uint32_t claimed = htole32(200u << 20);
    damaged.replace(field, 4, reinterpret_cast<const char*>(&claimed), 4);
    std::ofstream(dir.File("damaged.daxo"), std::ios::binary | std::ios::trunc) << damaged;
    test_support::ResetThreadLargestAllocation();
    EXPECT_THROW(test_support::ReadFragmentPackets(dir.File("damaged.daxo")), ArchiveError) << field;
    EXPECT_LT(test_support::ThreadLargestAllocation(), (2u << 20) + content.size()) << field;
  }
}

struct ExtremeCase {
  const char* name;
  std::int64_t startUs;
  std::int64_t originUs;
  std::vector<std::int64_t> decodeUs;
  std::int64_t endUs;  // of the row
};

// Times at the ends of their range, as a damaged or hostile file may carry
// them, give rows held at the ends, when written and when the index is
// rebuilt from the file.
TEST(FragmentReading, TimesAtTheEndsOfTheirRangeAreHeldThere) {
  const ExtremeCase cases[] = {
      {"past the end", kAll - 10, 0, {0, 1'000'000, kAll}, kAll},
      {"before the start", kMin + 10, kAll, {kAll, 0, kMin}, kMin + 10},
      {"far apart", 0, kMin, {kMin, kAll}, kAll},
  };
  for (const ExtremeCase& test : cases) {
    SCOPED_TRACE(test.name);
    test_support::TempDir dir;
    {
      local_arc::ArchiveLimits limits;
      limits.maxFragmentDurationUs = 0;
      const auto archive = std::make_shared<Archive>(dir.Path(), limits);
      StreamWriter writer(archive, "cam", 1);
      local_arc::FragmentHead head = test_support::MakeRecordedHead("cam", 1, test.startUs);
      head.codecs.videoCodec.clear();  // sound only: any packet may start
      head.originUs = test.originUs;
      writer.Begin(head);
      for (const std::int64_t decodeUs : test.decodeUs) {
        RecordedPacket packet;
        packet.video = false;
        packet.keyFrame = true;
        packet.decodeUs = packet.presentUs = decodeUs;
        packet.data = "sound";
        writer.Write(packet.View(), kStartUs);
      }
    }
    ASSERT_TRUE(utils::Remove(dir.File("archive.db")));
    const Archive archive(dir.Path(), local_arc::ArchiveLimits());
    const std::vector<FragmentInfo> rows = archive.Fragments("cam", 1, kMin, kAll);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].startUs, test.startUs);
    EXPECT_EQ(rows[0].endUs, test.endUs);
    EXPECT_EQ(test_support::ReadFragmentPackets(dir.File(rows[0].path)).size(), test.decodeUs.size());
  }
}

}  // namespace
