// The merge helpers' answer whether they changed a document: exactly when it
// then differs from a copy taken before (as Json::Value's operator== sees
// it), leaving equal members as they were.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "json_text.h"
#include "utils/json_merge.h"

namespace {

using test_support::ParseJson;

// The comparison goes by what would be written, so the order of members does not count, while a
// value's type, an extra null member or the letter case of a name does.
TEST(JsonMerge, SameTextIsEqualityButForTheSignOfIntegers) {
  const Json::Value base = ParseJson(R"({"a": 1, "b": [true, null, "x"], "c": {"d": 2.5, "e": ""}})");
  EXPECT_TRUE(utils::SameJsonText(ParseJson(R"({"c": {"e": "", "d": 2.5}, "b": [true, null, "x"], "a": 1})"), base));
  // Each text departs from base in a single point: a member more, a member less, another value,
  // 1.0 for 1, swapped elements, a longer array, an object named like array indices, or "A" for
  // "a".
  const char* const different[] = {
      R"({"a": 1, "b": [true, null, "x"], "c": {"d": 2.5, "e": "", "f": null}})",
      R"({"a": 1, "b": [true, null, "x"], "c": {"d": 2.5}})",
      R"({"a": 2, "b": [true, null, "x"], "c": {"d": 2.5, "e": ""}})",
      R"({"a": 1.0, "b": [true, null, "x"], "c": {"d": 2.5, "e": ""}})",
      R"({"a": 1, "b": [null, true, "x"], "c": {"d": 2.5, "e": ""}})",
      R"({"a": 1, "b": [true, null, "x", null], "c": {"d": 2.5, "e": ""}})",
      R"({"a": 1, "b": {"0": true, "1": null, "2": "x"}, "c": {"d": 2.5, "e": ""}})",
      R"({"A": 1, "b": [true, null, "x"], "c": {"d": 2.5, "e": ""}})",
  };
  for (const char* text : different) EXPECT_FALSE(utils::SameJsonText(ParseJson(text), base)) << text;
  // What the reader types unsigned is the same text as the writer's signed value.
  EXPECT_TRUE(utils::SameJsonText(Json::Value(Json::UInt64(3000000000u)), Json::Value(Json::Int64(3000000000))));
  // Two signed negatives still match; only a non-negative number may be signed on one side and
  // unsigned on the other.
  EXPECT_TRUE(utils::SameJsonText(Json::Value(Json::Int64(-5)), Json::Value(Json::Int64(-5))));
  // Json::UInt64(-1) is 18446744073709551615: the same bits as the signed -1 but other digits, so
  // comparing bits would wrongly match here.
  EXPECT_FALSE(utils::SameJsonText(Json::Value(Json::Int64(-1)), Json::Value(Json::UInt64(-1))));
  EXPECT_FALSE(utils::SameJsonText(Json::Value(1), Json::Value(true)));
}

// Each case runs one merge on a fresh copy. The flag must agree both with the table and with a
// real comparison of the document before and after.
TEST(JsonMerge, SettersNoteExactlyWhatChanges) {
  using Object = utils::JsonMergeObject;
  struct Case {
    const char* before;
    std::function<void(const Object&)> merge;
    // The expected flag, stated by hand so that the comparison with the copy is not the only
    // witness.
    bool changed;
  };
  // SetIf with a false condition changes {"a": 1}, so it does not simply skip the member.
  // Member("a") on {} counts as a change because a null member now exists. In the last case no
  // setter runs: wrapping the non-object root 7 changes the document by itself.
  const Case cases[] = {
      {R"({"a": 1})", [](const Object& o) { o.Set("a", 1); }, false},
      {R"({"a": 3000000000})", [](const Object& o) { o.Set("a", Json::Int64(3000000000)); }, false},
      {R"({"a": 1})", [](const Object& o) { o.Set("a", 2); }, true},
      {R"({"a": 1})", [](const Object& o) { o.Set("a", 1.0); }, true},
      {R"({})", [](const Object& o) { o.Set("a", Json::Value()); }, true},
      {R"({"a": null})", [](const Object& o) { o.Set("a", Json::Value()); }, false},
      {R"({"a": "x"})", [](const Object& o) { o.Set("a", "x"); }, false},
      {R"({"a": "x"})", [](const Object& o) { o.Set("a", std::string("y")); }, true},
      {R"({"a": 1})", [](const Object& o) { o.Set("a", "1"); }, true},
      {R"({"a": [1, 2]})", [](const Object& o) { o.Set("a", ParseJson("[1, 2]")); }, false},
      {R"({"a": [1, 2]})", [](const Object& o) { o.Set("a", ParseJson("[2, 1]")); }, true},
      {R"({"a": 1})", [](const Object& o) { o.Remove("b"); }, false},
      {R"({"a": 1})", [](const Object& o) { o.Remove("a"); }, true},
      {R"({"a": 1})", [](const Object& o) { o.SetIf("a", false, 1); }, true},
      {R"({"a": {"b": 1}})", [](const Object& o) { o.Object("a").Set("b", 1); }, false},
      {R"({"a": 5})", [](const Object& o) { o.Object("a"); }, true},
      {R"({})", [](const Object& o) { o.Member("a"); }, true},
      {R"({"a": null})", [](const Object& o) { o.Member("a"); }, false},
      {R"(7)", [](const Object&) {}, true},
  };
  for (const Case& c : cases) {
    const Json::Value before = ParseJson(c.before);
    Json::Value document = before;
    bool changed = false;
    // The temporary wrapper is gone at the end of this statement, so the flag and the document
    // below are in their final state.
    c.merge(Object(document, changed));
    EXPECT_EQ(changed, c.changed) << c.before;
    // Json::Value's operator== compares types too. The parsed 3000000000 is unsigned, so storing
    // the signed one over it would make the document differ while the flag stays false.
    EXPECT_EQ(changed, document != before) << c.before;
  }
}

// Comments take no part in operator==, so an equal Set may drop a member's comment and still
// report no change.
TEST(JsonMerge, AnEqualMemberKeepsItsValueButNotItsComment) {
  Json::Value document = ParseJson("{\"a\": 3000000000, // three\n \"b\": \"x\" // x\n}");
  bool changed = false;
  const utils::JsonMergeObject object(document, changed);
  object.Set("a", Json::Int64(3000000000));
  object.Set("b", "x");
  EXPECT_FALSE(changed);
  // 3000000000 is above 2147483647, so the reader typed it unsigned; that type must survive a Set
  // with a signed argument.
  EXPECT_EQ(document["a"].type(), Json::uintValue);  // as the file reads back
  EXPECT_FALSE(utils::HasJsonComment(document["a"]));
  EXPECT_FALSE(utils::HasJsonComment(document["b"]));
  // A copy of a stored object, comments and all, keeps them as assigning it would.
  Json::Value stored = ParseJson("{\"o\": // the object\n {\"x\": 1}}");
  // Copying a Json::Value copies its comments, so the value passed to Set below brings its own.
  const Json::Value copy = stored["o"];
  ASSERT_TRUE(utils::HasJsonComment(copy));
  // The flag is carried over from the setters above and was still false, so a false afterwards
  // speaks for this Set.
  utils::JsonMergeObject(stored, changed).Set("o", copy);
  EXPECT_FALSE(changed);
  EXPECT_TRUE(stored["o"].hasComment(Json::commentBefore));
}

// Elements stay where they are or move, are dropped, copied or new; the
// writer marks each element it merges into.
TEST(JsonMerge, RebuiltArraysNoteExactlyWhatChanges) {
  struct Case {
    const char* stored;
    // Entry k gives the old index of the element that ends up at place k, or kNew; the length is
    // the new array's size.
    std::vector<std::size_t> sources;
    std::vector<bool> touch;  // whether the writer changes element k
  };
  constexpr std::size_t kNew = utils::kNewJsonElement;
  // No expected flag is listed, as the comparison with the copy decides it. For example, order {1,
  // 0} changes [0, 1] but not two equal elements, and a new {} in place of an old {} changes
  // nothing.
  const Case cases[] = {
      {R"([{"i": 0}, {"i": 1}])", {0, 1}, {false, false}},
      {R"([{"i": 0}, {"i": 1}])", {0, 1}, {false, true}},
      {R"([{"i": 0}, {"i": 1}])", {1, 0}, {false, false}},
      {R"([{"i": 0}, {"i": 0}])", {1, 0}, {false, false}},  // equal elements swapped
      {R"([{"i": 0}, {"i": 1}])", {0}, {false}},
      {R"([{"i": 0}, {"i": 1}])", {0, 1, kNew}, {false, false, false}},
      {R"([{"i": 0}, {"i": 1}])", {0, 0}, {false, false}},
      {R"([{"i": 0}, {"i": 0}])", {0, 0}, {false, false}},  // a copy equal to what it replaces
      {R"([{"i": 0}, {"i": 0}])", {1, 1}, {false, true}},
      {R"([{"i": 0}, {}])", {0, kNew}, {false, false}},
      {R"(null)", {kNew}, {false}},
      {R"({"i": 0})", {kNew}, {false}},
  };
  for (const Case& c : cases) {
    const Json::Value before = ParseJson(c.stored);
    Json::Value stored = before;
    bool changed = false;
    // The writer reports its own edits through elementChanged; moves, copies, drops and new
    // elements are for RebuildJsonArray to notice.
    const auto write = [&c](std::size_t k, Json::Value& element, bool& elementChanged) {
      if (element.isNull()) element = Json::Value(Json::objectValue);  // a new element, as the writers make it
      if (c.touch[k]) {
        element["touched"] = true;
        elementChanged = true;
      }
    };
    utils::RebuildJsonArray(stored, c.sources, write, changed);
    EXPECT_EQ(changed, stored != before) << c.stored << " " << stored.toStyledString();
    // A stored null or object must also end up with one element per source.
    ASSERT_EQ(stored.size(), c.sources.size()) << c.stored;
  }
}

}  // namespace
