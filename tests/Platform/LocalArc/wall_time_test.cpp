// A packet's wall clock from its fragment's head and back: the one rule that
// the writer, the index's recovery, playback, export and the recorder share.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "platform/local_arc/archive.h"

namespace {

using local_arc::DecodeUsFromWall;
using local_arc::WallUsFromDecode;

constexpr std::int64_t kStartUs = 1'700'000'000'000'000;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

local_arc::FragmentHead Head(std::int64_t startUs, std::int64_t originUs) {
  local_arc::FragmentHead head;
  head.startUs = startUs;
  head.originUs = originUs;
  return head;
}

struct Pair {
  const char* name;
  std::int64_t startUs;
  std::int64_t originUs;
  std::int64_t decodeUs;
  std::int64_t wallUs;
};

// Wherever the wall clock fits, each of the pair undoes the other.
TEST(WallTime, EachOfThePairUndoesTheOther) {
  const Pair cases[] = {
      {"the first packet", kStartUs, 90'000, 90'000, kStartUs},
      {"a later packet", kStartUs, 90'000, 130'000, kStartUs + 40'000},
      {"sound before the first picture", kStartUs, 5'000'000, 4'990'000, kStartUs - 10'000},
      {"a source clock below zero", kStartUs, -3'000'000, -1'000'000, kStartUs + 2'000'000},
      {"a source clock ahead of the wall", 1'000, kStartUs, kStartUs + 500, 1'500},
      // The source's span alone leaves the range; the wall clock is back in it.
      {"clocks far below zero", kMin / 2, kMin / 2, kMax / 2 + 10, kMax / 2 + 10},
      {"a wall clock far below zero", kMin + 100, kMax - 100, kMax, kMin + 200},
  };
  for (const Pair& test : cases) {
    SCOPED_TRACE(test.name);
    const local_arc::FragmentHead head = Head(test.startUs, test.originUs);
    EXPECT_EQ(WallUsFromDecode(head, test.decodeUs), test.wallUs);
    EXPECT_EQ(DecodeUsFromWall(head, test.wallUs), test.decodeUs);
  }
}

struct Held {
  const char* name;
  std::int64_t (*convert)(const local_arc::FragmentHead&, std::int64_t);
  std::int64_t startUs;
  std::int64_t originUs;
  std::int64_t givenUs;
  std::int64_t expectedUs;
};

// A file may carry any times: what lies past an end of the range is held
// there, never wrapped round to the other end.
TEST(WallTime, TimesPastTheEndsOfTheRangeAreHeldThere) {
  const Held cases[] = {
      {"a wall clock past the end", WallUsFromDecode, kMax - 10, 0, 1'000'000, kMax},
      {"a wall clock before the start", WallUsFromDecode, kMin + 10, 0, -1'000'000, kMin},
      {"a source clock over the whole range", WallUsFromDecode, 0, kMin, kMax, kMax},
      {"a source clock over the whole range, backwards", WallUsFromDecode, 0, kMax, kMin, kMin},
      {"a decode time past the end", DecodeUsFromWall, 0, kMax - 10, 1'000'000, kMax},
      {"a decode time before the start", DecodeUsFromWall, 0, kMin + 10, -1'000'000, kMin},
      {"a wall clock over the whole range", DecodeUsFromWall, kMin, 0, kMax, kMax},
      {"a wall clock over the whole range, backwards", DecodeUsFromWall, kMax, 0, kMin, kMin},
  };
  for (const Held& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(test.convert(Head(test.startUs, test.originUs), test.givenUs), test.expectedUs);
  }
}

}  // namespace
