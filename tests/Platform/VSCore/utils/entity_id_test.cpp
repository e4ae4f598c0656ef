/*
 * Pins down the number behind an entity id and the text, JSON, map-key and generator behaviour
 * built on it. Ids run from 0 to 65534, and 0xffff stands for none, so 0 is a real id and must not
 * be tested as if it were empty. Input that gives no id in range yields none instead of an error,
 * so callers check IsValid. The generator continues from its last id and skips ids still held, and
 * a stream id adds quality and a preview flag that must survive the trip through an integer.
 */
#include <gtest/gtest.h>
#include <json/value.h>

#include <map>
#include <sstream>
#include <unordered_map>

#include "platform/vscore/utils/entity_id.h"

namespace {

using utils::EntityId;
using utils::StreamId;

TEST(EntityId, DefaultIsNoneAndFromIntRange) {
  EXPECT_FALSE(EntityId().IsValid());
  EXPECT_EQ(EntityId().AsInt(), 0xffff);
  EXPECT_EQ(EntityId::FromInt(0).AsInt(), 0);
  EXPECT_TRUE(EntityId::FromInt(0).IsValid());
  EXPECT_EQ(EntityId::FromInt(65534).AsInt(), 65534);
  // The range has to be checked before narrowing: cut to 16 bits, 65536 and 1LL << 40 would both
  // become the valid id 0.
  for (long long bad : {-1LL, 65535LL, 65536LL, 1LL << 40}) EXPECT_FALSE(EntityId::FromInt(bad).IsValid()) << bad;
}

// Whole doubles and all-digit strings count as numbers, so 17.0 gives 17 and "42" gives 42, while
// 17.5, "4x" and true give none.
TEST(EntityId, FromJsonTable) {
  struct Case {
    Json::Value value;
    int expected;
  } cases[] = {
      {Json::Value(), 0xffff},
      {Json::Value(17), 17},
      {Json::Value(0u), 0},
      {Json::Value(17.0), 17},
      {Json::Value(17.5), 0xffff},
      {Json::Value(-3), 0xffff},
      {Json::Value(65535), 0xffff},
      {Json::Value(70000), 0xffff},
      {Json::Value("42"), 42},
      {Json::Value("4x"), 0xffff},
      {Json::Value(""), 0xffff},
      {Json::Value(true), 0xffff},
      {Json::Value(Json::objectValue), 0xffff},
      {Json::Value(Json::arrayValue), 0xffff},
  };
  for (const auto& c : cases) EXPECT_EQ(EntityId(c.value).AsInt(), c.expected) << c.value.toStyledString();
}

TEST(EntityId, OrdersByNumberWithNoneLast) {
  std::map<EntityId, int> m{{EntityId(), 0}, {EntityId::FromInt(5), 1}, {EntityId::FromInt(2), 2}};
  std::vector<int> order;
  for (const auto& entry : m) order.push_back(entry.first.AsInt());
  EXPECT_EQ(order, (std::vector<int>{2, 5, 0xffff}));
  EXPECT_EQ(EntityId(), EntityId());
  EXPECT_NE(EntityId(), EntityId::FromInt(0));
}

TEST(EntityId, TextFormAndHash) {
  std::ostringstream out;
  out << "cache/" << EntityId::FromInt(17);
  EXPECT_EQ(out.str(), "cache/17");
  EXPECT_EQ(EntityId::FromInt(3).ToString(), "3");
  std::unordered_map<EntityId, int> h{{EntityId::FromInt(1), 1}, {EntityId::FromInt(2), 2}};
  // The lookup finds its entry only if equal ids also hash alike.
  EXPECT_EQ(h.at(EntityId::FromInt(2)), 2);
}

TEST(EntityIdGenerator, StartsAtZeroThenCountsUp) {
  EntityId::Generator g;
  EXPECT_FALSE(g.GetLastId().IsValid());
  EXPECT_EQ(g.GenerateId().AsInt(), 0);
  EXPECT_EQ(g.GenerateId().AsInt(), 1);
  EXPECT_EQ(g.GetLastId().AsInt(), 1);
}

TEST(EntityIdGenerator, NewIdsFollowTheHighestAddedAndNeverRepeatAfterErase) {
  EntityId::Generator g;
  g.AddId(EntityId());  // a missing "lastId" registers none: ignored
  g.AddId(EntityId::FromInt(7));
  g.AddId(EntityId::FromInt(3));
  EXPECT_EQ(g.GetLastId().AsInt(), 7);
  const EntityId a = g.GenerateId();
  EXPECT_EQ(a.AsInt(), 8);
  g.EraseId(a);
  EXPECT_FALSE(g.HasId(a));
  // Counting goes on from the last id given, not the highest still held: 8 is free again, yet 9
  // comes next.
  EXPECT_EQ(g.GenerateId().AsInt(), 9);
  EXPECT_TRUE(g.HasId(EntityId::FromInt(3)));
}

TEST(EntityIdGenerator, WrapsAroundSkippingHeldIdsAndNone) {
  EntityId::Generator g;
  g.AddId(EntityId::FromInt(65534));
  // Adding a lower id leaves the last id at 65534, so the next search starts at the top of the
  // range.
  g.AddId(EntityId::FromInt(0));
  EXPECT_EQ(g.GenerateId().AsInt(), 1);  // wraps, 0 is held
}

TEST(EntityIdGenerator, ExhaustedSpaceGivesNone) {
  EntityId::Generator g;
  for (int i = 0; i < 65535; ++i) ASSERT_TRUE(g.GenerateId().IsValid()) << i;
  EXPECT_FALSE(g.GenerateId().IsValid());
  g.EraseId(EntityId::FromInt(100));
  // With 100 the only free number, the search must go round the range to find it.
  EXPECT_EQ(g.GenerateId().AsInt(), 100);
}

TEST(StreamId, IntegerFormOfACameraIdIsItsNumber) {
  EXPECT_FALSE(StreamId().IsValid());
  // None is -1 here, not the 0xffff of an entity id.
  EXPECT_EQ(StreamId().AsInt(), -1);
  EXPECT_EQ(StreamId(EntityId::FromInt(12)).AsInt(), 12);
  const StreamId low(EntityId::FromInt(12), 4, true);
  EXPECT_NE(low, StreamId(EntityId::FromInt(12)));
  EXPECT_EQ(StreamId::FromInt(low.AsInt()), low);
  EXPECT_EQ(StreamId::FromInt(low.AsInt()).GetQuality(), 4u);
  EXPECT_TRUE(StreamId::FromInt(low.AsInt()).IsPreview());
  EXPECT_EQ(std::hash<StreamId>()(low), std::hash<StreamId>()(StreamId::FromInt(low.AsInt())));
}

}  // namespace
