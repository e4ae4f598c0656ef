/*
 * Checks how settings are read from JSON objects and string lists: what an absent key, a null and
 * a value of the wrong type each do to the result and the target. By default a wrong type throws.
 * While a JsonReadFaults collector is alive, reads on its thread find it without being handed it,
 * and it notes the place of each wrong value. The Maybe holders let several names for one setting
 * be tried in turn, with the first one present winning.
 */
#include <gtest/gtest.h>
#include <json/json.h>

#include <thread>
#include <vector>

#include "json_text.h"
#include "platform/vscore/utils/file.h"
#include "platform/vscore/utils/strings.h"
#include "utils/json_helpers.h"

namespace {

using test_support::ParseJson;

// Shared by most tests and const, so no test can change it for another. "nothing" is a present
// null, which the helpers treat differently from a missing key, and "big" is too large for 32
// bits.
const Json::Value kDoc = ParseJson(R"({
  "flag": true, "number": -7, "count": 12, "big": 8589934592, "name": "Lobby",
  "id": 17, "nothing": null, "nested": {"a": 1}, "words": "MoTion", "path": "~/x//y"
})");

TEST(JsonHelpers, GetJsonValueAbsentNullAndPresent) {
  EXPECT_EQ(utils::GetJsonValue<std::string>(kDoc, "missing", "dflt"), "dflt");
  // A null counts as absent here and gives the default, whereas ExtractSettings turns a null into
  // the zero value.
  EXPECT_EQ(utils::GetJsonValue(kDoc, "nothing", "dflt"), "dflt");
  EXPECT_EQ(utils::GetJsonValue(kDoc, "name", "dflt"), "Lobby");
  EXPECT_EQ(utils::GetJsonValue(kDoc, "count", 5u), 12u);
  EXPECT_EQ(utils::GetJsonValue(kDoc, "nothing", 5u), 5u);
  EXPECT_EQ(utils::GetJsonValue(kDoc, "number", 1), -7);
  EXPECT_FALSE(utils::GetJsonValue(kDoc, "missing", false));
  EXPECT_TRUE(utils::GetJsonValue(kDoc, "missing", true));
  EXPECT_TRUE(utils::GetJsonValue(kDoc, "flag", false));
  // Reading never adds the key.
  Json::Value object(Json::objectValue);
  // The same object seen as const. Indexing a mutable Json::Value inserts a missing key as null,
  // which would later read as a present setting.
  const Json::Value& constObject = object;
  utils::GetJsonValue(constObject, "k", 1);
  EXPECT_FALSE(object.isMember("k"));
}

// Absent leaves the target, null gives the zero value, present converts.
TEST(JsonHelpers, ExtractSettingsTable) {
  const Json::Value doc = ParseJson(R"({"v": null})");
  // None of the targets starts at its zero value, so one left alone can be told from one that a
  // null has reset.
  bool b = true;
  int i = 5;
  unsigned u = 5;
  long long ll = 5;
  std::string s = "keep";
  utils::EntityId id = utils::EntityId::FromInt(3);

  EXPECT_FALSE(utils::ExtractSettings(doc, "missing", b));
  EXPECT_FALSE(utils::ExtractSettings(doc, "missing", i));
  EXPECT_FALSE(utils::ExtractSettings(doc, "missing", u));
  EXPECT_FALSE(utils::ExtractSettings(doc, "missing", ll));
  EXPECT_FALSE(utils::ExtractSettings(doc, "missing", s));
  EXPECT_FALSE(utils::ExtractSettings(doc, "missing", id));
  EXPECT_TRUE(b);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(u, 5u);
  EXPECT_EQ(ll, 5);
  EXPECT_EQ(s, "keep");
  EXPECT_EQ(id.AsInt(), 3);

  // The result says that the key was present, not that it held something: a null returns true and
  // clears the target.
  EXPECT_TRUE(utils::ExtractSettings(doc, "v", b));
  EXPECT_TRUE(utils::ExtractSettings(doc, "v", i));
  EXPECT_TRUE(utils::ExtractSettings(doc, "v", u));
  EXPECT_TRUE(utils::ExtractSettings(doc, "v", ll));
  EXPECT_TRUE(utils::ExtractSettings(doc, "v", s));
  EXPECT_TRUE(utils::ExtractSettings(doc, "v", id));
  EXPECT_FALSE(b);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(u, 0u);
  EXPECT_EQ(ll, 0);
  EXPECT_EQ(s, "");
  EXPECT_FALSE(id.IsValid());

  EXPECT_TRUE(utils::ExtractSettings(kDoc, "flag", b));
  EXPECT_TRUE(utils::ExtractSettings(kDoc, "number", i));
  EXPECT_TRUE(utils::ExtractSettings(kDoc, "count", u));
  // 8589934592 is 2 to the power 33; passing through a 32-bit integer would lose it.
  EXPECT_TRUE(utils::ExtractSettings(kDoc, "big", ll));
  EXPECT_TRUE(utils::ExtractSettings(kDoc, "name", s));
  EXPECT_TRUE(utils::ExtractSettings(kDoc, "id", id));
  EXPECT_TRUE(b);
  EXPECT_EQ(i, -7);
  EXPECT_EQ(u, 12u);
  EXPECT_EQ(ll, 8589934592LL);
  EXPECT_EQ(s, "Lobby");
  EXPECT_EQ(id.AsInt(), 17);
}

TEST(JsonHelpers, ConversionErrorsReachTheCallerAndLeaveTheTarget) {
  std::string s = "keep";
  // An object has no string form and -7 no unsigned one, so both conversions throw. The target is
  // assigned only after a conversion has succeeded, so it keeps its old value.
  EXPECT_THROW(utils::ExtractSettings(kDoc, "nested", s), Json::Exception);
  EXPECT_EQ(s, "keep");
  unsigned u = 9;
  EXPECT_THROW(utils::ExtractSettings(kDoc, "number", u), Json::Exception);
  EXPECT_EQ(u, 9u);
  // The holder must be an object or null.
  int i = 1;
  EXPECT_THROW(utils::ExtractSettings(Json::Value(Json::arrayValue), "k", i), Json::Exception);
  EXPECT_THROW(utils::GetJsonValue(Json::Value("text"), "k", 1), Json::Exception);
  // A null holder acts as an empty object: nothing is found and nothing is thrown, unlike the
  // array and the text above.
  EXPECT_FALSE(utils::ExtractSettings(Json::Value(), "k", i));
  EXPECT_EQ(utils::GetJsonValue(Json::Value(), "k", 4), 4);
}

// While faults are collected, a reader takes what it can and names the rest
// by their place in the document.
TEST(JsonReadFaults, ValuesOfTheWrongTypeAreNamedAndReadAsAbsent) {
  const Json::Value document =
      ParseJson(R"({"b": {"flag": "yes", "count": -3, "name": "n"}, "a": [{"id": 1}, {"on": [1]}], "plain": 5})");
  bool flag = true;
  unsigned int count = 7;
  std::string name;
  bool on = true;
  utils::maybe::Maybe<int> older;
  // From here until it is destroyed, the reads on this thread report wrong types to this object
  // and go on as if the key were absent. It is tied to this document, in which it looks up the
  // places.
  utils::JsonReadFaults faults(document);
  EXPECT_FALSE(utils::ExtractSettings(document["b"], "flag", flag));
  EXPECT_FALSE(utils::ExtractSettings(document["b"], "count", count));
  EXPECT_TRUE(utils::ExtractSettings(document["b"], "name", name));
  EXPECT_TRUE(utils::GetJsonValue<bool>(document["a"][1], "on", true));
  EXPECT_FALSE(utils::ExtractSettings(document["plain"], "inner", on));  // no object: as if empty
  EXPECT_FALSE(utils::ExtractSettings(document["plain"], "other", on));  // named once
  // Reads "flag" a second time, now as an integer. A place is named once and keeps its first
  // expectation, so the list below still says "a boolean".
  EXPECT_FALSE(utils::maybe::ExtractJsonValue(older, document["b"], "flag"));
  EXPECT_FALSE(older.IsSet());
  const Json::Value copy = document["b"];
  EXPECT_EQ(utils::GetJsonValue<int>(copy, "flag", 4), 4);
  EXPECT_TRUE(flag);
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(name, "n");
  const std::vector<utils::JsonReadFault> found = faults.Faults();
  // Seven faulty reads give five entries, as "plain" and "b.flag" were each read twice. They come
  // in document order, members by name, and not in the order of reading; the one without a place
  // is last.
  ASSERT_EQ(found.size(), 5u);
  const auto text = [](const utils::JsonReadFault& f) { return f.path + ": " + f.expected + ", " + f.found; };
  EXPECT_EQ(text(found[0]), "a[1].on: a boolean, an array");
  EXPECT_EQ(text(found[1]), "b.count: a non-negative integer, a number");
  EXPECT_EQ(text(found[2]), "b.flag: a boolean, a string");
  EXPECT_EQ(text(found[3]), "plain: an object, a number");
  EXPECT_EQ(text(found[4]), ": an integer, a string");  // read from a copy: no place
}

TEST(JsonReadFaults, OtherThreadsJoinAndNothingIsToleratedOutsideOrInNameOnlyMode) {
  const Json::Value document = ParseJson(R"({"x": {"flag": "yes"}})");
  bool flag = false;
  {
    utils::JsonReadFaults faults(document);
    // Collecting belongs to a thread. The same read throws before the Join and is tolerated after
    // it, for as long as the Join lives.
    std::thread([&] {
      EXPECT_THROW(utils::ExtractSettings(document["x"], "flag", flag), Json::Exception);  // not joined
      const utils::JsonReadFaults::Join join(&faults);
      EXPECT_FALSE(utils::ExtractSettings(document["x"], "flag", flag));
    }).join();
    // The thread has been joined, so nothing adds to the list any more. The read that threw before
    // the Join left no entry.
    ASSERT_EQ(faults.Faults().size(), 1u);
    EXPECT_EQ(faults.Faults()[0].path, "x.flag");
  }
  // The collector ended with the block above, so wrong types throw again.
  EXPECT_THROW(utils::ExtractSettings(document["x"], "flag", flag), Json::Exception);
  // In this mode the read still throws, but the collector remembers the place, so that whoever
  // catches the exception can name the setting through Last.
  utils::JsonReadFaults names(document, utils::JsonReadFaults::kNameOnly);
  EXPECT_THROW(utils::ExtractSettings(document["x"], "flag", flag), Json::Exception);
  utils::JsonReadFault last;
  ASSERT_TRUE(names.Last(&last));
  EXPECT_EQ(last.path, "x.flag");
  EXPECT_EQ(last.expected, "a boolean");
}

// The names are tried in order of preference on one holder. Once it is set, later calls return
// false and change nothing, so 30 wins over 70. A null is present too: it sets the holder to 0 and
// hides the 70.
TEST(JsonHelpers, OlderNamesFirstPresentWins) {
  struct Case {
    const char* doc;
    bool set;
    unsigned value;
  } cases[] = {
      {R"({"soundDetectorThreshold": 30, "soundDetectorTreshold": 70})", true, 30},
      {R"({"soundDetectorTreshold": 70})", true, 70},
      {R"({"soundDetectorThreshold": null, "soundDetectorTreshold": 70})", true, 0},
      {R"({})", false, 0},
  };
  for (const auto& c : cases) {
    const Json::Value doc = ParseJson(c.doc);
    utils::maybe::Maybe<unsigned> holder;
    const bool first = utils::maybe::ExtractJsonValue(holder, doc, "soundDetectorThreshold");
    const bool second = utils::maybe::ExtractJsonValue(holder, doc, "soundDetectorTreshold");
    EXPECT_EQ(holder.IsSet(), c.set) << c.doc;
    EXPECT_EQ(first || second, c.set) << c.doc;
    EXPECT_FALSE(first && second) << c.doc;
    unsigned field = 50;
    // The default of 50 survives only when neither name was there.
    if (holder.IsSet()) field = holder.Value();
    EXPECT_EQ(field, c.set ? c.value : 50u) << c.doc;
  }
  utils::maybe::Maybe<std::string> text;
  std::string target = "default";
  // An unset holder has nothing to give: Extract returns false and the target keeps its default.
  EXPECT_FALSE(text.Extract(target));
  EXPECT_TRUE(utils::maybe::ExtractJsonValue(text, kDoc, "name"));
  EXPECT_FALSE(utils::maybe::ExtractJsonValue(text, kDoc, "words"));
  EXPECT_TRUE(text.Extract(target));
  EXPECT_EQ(target, "Lobby");
}

enum class Transport_t : int { kAuto = 0, kTcp = 1, kUdp = 2 };
// Text it does not know becomes kAuto, so a conversion through this function cannot fail.
Transport_t ParseTransport(const std::string& text) {
  if (text == "tcp") return Transport_t::kTcp;
  if (text == "udp") return Transport_t::kUdp;
  return Transport_t::kAuto;
}

TEST(JsonHelpers, ConvertingHelpers) {
  std::string word = "keep";
  EXPECT_FALSE(utils::ExtractSettingsF(kDoc, "missing", word, utils::ToLower));
  EXPECT_EQ(word, "keep");
  EXPECT_TRUE(utils::ExtractSettingsF(kDoc, "words", word, utils::ToLower));
  EXPECT_EQ(word, "motion");
  // A null reaches the converter as empty text and replaces the target, while the missing key
  // above leaves it alone.
  EXPECT_TRUE(utils::ExtractSettingsF(kDoc, "nothing", word, utils::ToLower));
  EXPECT_EQ(word, "");
  EXPECT_EQ(utils::maybe::FunctorHelper(kDoc, "missing", utils::ToLower), "");

  const Json::Value doc = ParseJson(R"({"rtspTransport": "udp"})");
  // Starts at neither the expected value nor the kAuto fallback, so the check proves that "udp"
  // was converted.
  Transport_t transport = Transport_t::kTcp;
  EXPECT_TRUE(utils::ExtractSettingsF(doc, "rtspTransport", transport, ParseTransport));
  EXPECT_EQ(transport, Transport_t::kUdp);

  utils::maybe::Maybe<std::string> path;
  EXPECT_TRUE(utils::maybe::ExtractJsonValueF(path, kDoc, "path", utils::NormalizePath));
  // "name" exists, but the holder is already set by "path", so it is passed over.
  EXPECT_FALSE(utils::maybe::ExtractJsonValueF(path, kDoc, "name", utils::NormalizePath));
  EXPECT_EQ(path.Value(), utils::NormalizePath("~/x//y"));
}

TEST(JsonHelpers, ValueOfReadsLikeAStringStream) {
  utils::StringPairList list;
  list.AddValue("host", "  cam1 extra");
  list.AddValue("empty", "");
  list.AddValue("port", " 554x");
  list.AddValue("t", "true");
  list.AddValue("one", "1");
  list.AddValue("zero", "0 trailing");
  list.AddValue("two", "2");

  std::string host = "keep";
  bool ok = false;
  // Two answers: the result says whether the key is in the list, ok whether its text could be
  // converted. Leading blanks are skipped and reading stops at the next blank, so "  cam1 extra"
  // gives "cam1".
  EXPECT_TRUE(utils::ValueOf(list, "host", &host, &ok));
  EXPECT_TRUE(ok);
  EXPECT_EQ(host, "cam1");
  // The key is there but its text holds no word, so the result is true, ok is false and the target
  // keeps "cam1".
  EXPECT_TRUE(utils::ValueOf(list, "empty", &host, &ok));
  EXPECT_FALSE(ok);
  EXPECT_EQ(host, "cam1");
  EXPECT_FALSE(utils::ValueOf(list, "missing", &host, &ok));

  int port = 0;
  EXPECT_TRUE(utils::ValueOf(list, "port", &port));
  // Digits are taken up to the first character that does not fit, so " 554x" is 554 and not an
  // error.
  EXPECT_EQ(port, 554);

  // A stream reads a bool as a number by default and accepts just 0 and 1, so "true" and "2" fail.
  // A stream stores true on reading "2", so the false expected there shows that a failed value is
  // not passed on.
  struct BoolCase {
    const char* key;
    bool ok;
    bool value;
  } bools[] = {{"t", false, false}, {"one", true, true}, {"zero", true, false}, {"two", false, false}};
  for (const auto& c : bools) {
    bool value = false;
    // Starts as the opposite of what is expected, so a call that did not set it would be noticed.
    bool success = !c.ok;
    EXPECT_TRUE(utils::ValueOf(list, c.key, &value, &success)) << c.key;
    EXPECT_EQ(success, c.ok) << c.key;
    EXPECT_EQ(value, c.value) << c.key;
  }
  EXPECT_TRUE(utils::ValueOf<bool>(list, "one"));  // found, nothing stored
}

TEST(JsonHelpers, AddValueAndTheZeroId) {
  utils::StringPairList list;
  EXPECT_TRUE(list.AddValue("doCreateDummyIfNotFound", true));
  std::string value;
  ASSERT_TRUE(list.Value("doCreateDummyIfNotFound", &value));
  // Stored as "1", the form that ValueOf can read back as a bool; the word "true" would fail
  // there.
  EXPECT_EQ(value, "1");
  EXPECT_EQ(kZeroEntityId, utils::EntityId::FromInt(0));
  EXPECT_EQ(utils::kZeroEntityId.AsInt(), 0);
}

}  // namespace
