/*
 * Checks how a JSON file of manufacturers and models becomes camera and DVR descriptions, and how
 * parsed files are shared between users. The first group of tests loads one fixture file and
 * queries it by manufacturer and model; each test builds its own Dictionary, so they share nothing
 * but that file. The JsonListDictionaryFiles tests write small files of their own to provoke load
 * errors, lenient conversions and cache hits. The cache tests depend on the order of steps: a file
 * is acquired, rewritten at the same path and acquired again, and the names it then lists tell
 * whether it was parsed anew.
 */
#include "introspection/json_list/dictionary.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "introspection/json_list/device_factory.h"
#include "log_capture.h"
#include "platform/vscore/utils/file.h"
#include "test_paths.h"

namespace introspection {
namespace json_list {
namespace {

using Names = std::vector<std::string>;

std::string Fixture() { return test_support::DataPath("introspection/dictionary.json"); }

// Besides collecting the names, this checks for each key that the dictionary gives the same text
// as present name and list name, so every caller tests that rule too.
Names ListNames(const std::vector<DeviceKey>& keys) {
  Names names;
  for (const DeviceKey& key : keys) {
    EXPECT_EQ(key.present_name, key.list_name);
    names.push_back(key.list_name);
  }
  return names;
}

// Byte order puts "<Meta>" first because '<' is 0x3C and 'A' is 0x41; the dictionary needs no
// special rule for brackets to get this result.
TEST(JsonListDictionary, ListsManufacturersInByteOrderBySort) {
  const Dictionary dictionary(Fixture());
  // Only manufacturers with camera entries are camera manufacturers, and only
  // those with "@dvrs" entries are DVR manufacturers; scalar, null and empty
  // manufacturers yield nothing.
  EXPECT_EQ(ListNames(dictionary.GetCameraManufacturers()), (Names{"<Meta>", "Acme"}));
  EXPECT_EQ(ListNames(dictionary.GetDvrManufacturers()), (Names{"Acme", "OnlyDvrs"}));
}

// The order is that of the entries, with each entry's aliases directly behind it: Cam201 and
// Cam202 follow Cam200, and Dvr4-B follows Dvr4. The unnamed default entry counts as a model and
// is listed too.
TEST(JsonListDictionary, ModelsKeepEntryOrderWithAliasesAfterTheirEntry) {
  const Dictionary dictionary(Fixture());
  EXPECT_EQ(dictionary.GetCameraModels("Acme"),
            (Names{"", "Cam100", "Cam200", "Cam201", "Cam202", "Cam300", "Cam400", "Cam500"}));
  EXPECT_EQ(dictionary.GetDvrModels("Acme"), (Names{"Dvr0", "Dvr4", "Dvr4-B", "NullDvr", "PlainDvr"}));
  EXPECT_EQ(dictionary.GetDvrModels("OnlyDvrs"), (Names{"Box"}));
  EXPECT_TRUE(dictionary.GetCameraModels("OnlyDvrs").empty());
  // Manufacturer names are matched with their case, so "acme" is as unknown as "Nobody". An
  // unknown name gives an empty list, not an exception.
  EXPECT_TRUE(dictionary.GetCameraModels("acme").empty());
  EXPECT_TRUE(dictionary.GetDvrModels("Nobody").empty());
}

// The short form of an entry is a bare string. It fills the main URL alone and sets kAuto, whereas
// an object entry without a "transport" key stays kUnset.
TEST(JsonListDictionary, StringEntryIsTheMainStreamWithAutoTransport) {
  const Dictionary dictionary(Fixture());
  const CameraDescription d = dictionary.GetCameraDescription("Acme", "Cam100");
  EXPECT_EQ(d.name, "Cam100");
  // Placeholders come back unfilled: the dictionary hands out templates and leaves the connection
  // parameters to whoever uses them.
  EXPECT_EQ(d.urls.main, "rtsp://{|username|{:|password|}@}{|host|}{:|port|}/live");
  EXPECT_EQ(d.transport, kAuto);
  EXPECT_TRUE(d.urls.medium.empty());
  EXPECT_TRUE(d.ptz.empty());
}

// Each key of this entry has a text of its own, so a value read into the wrong field makes one of
// the comparisons fail.
TEST(JsonListDictionary, ObjectEntryReadsEveryCameraKey) {
  const Dictionary dictionary(Fixture());
  const CameraDescription d = dictionary.GetCameraDescription("Acme", "Cam200");
  EXPECT_EQ(d.name, "Cam200");
  EXPECT_EQ(d.urls.main, "rtsp://{|username|{:|password|}@}{|host|}{:|port|}/main");
  EXPECT_EQ(d.urls.medium, "rtsp://{|host|}{:|port|}/medium");
  EXPECT_EQ(d.urls.low, "rtsp://{|host|}/low");
  EXPECT_EQ(d.urls.preview, "rtsp://{|host|}/preview");
  EXPECT_EQ(d.ptz, "http://{|host|}{:|ptz_port|}/ptz");
  EXPECT_EQ(d.audio, "rtsp://{|host|}/audio");
  EXPECT_EQ(d.md, "http://{|host|}{:|http_port|}/events");
  EXPECT_EQ(d.archive, "rtsp://{|host|}/archive");
  EXPECT_EQ(d.custom_device_info, "http://{|host|}{:|http_port|}/info");
  EXPECT_EQ(d.transport, kTcp);
  // These two fields of the description are not filled from the entry.
  EXPECT_TRUE(d.video_source.empty());
  EXPECT_TRUE(d.info.manufacturer.empty());
}

// An alias repeats the whole entry, and the name is the one thing that changes. Comparing with the
// entry itself, not with literals, keeps this test valid when the fixture's URLs change.
TEST(JsonListDictionary, AliasesShareTheEntryValuesUnderTheirOwnName) {
  const Dictionary dictionary(Fixture());
  const CameraDescription entry = dictionary.GetCameraDescription("Acme", "Cam200");
  for (const char* alias : {"Cam201", "Cam202"}) {
    const CameraDescription d = dictionary.GetCameraDescription("Acme", alias);
    EXPECT_EQ(d.name, alias);
    EXPECT_EQ(d.urls.main, entry.urls.main);
    EXPECT_EQ(d.md, entry.md);
    EXPECT_EQ(d.transport, entry.transport);
  }
  const DvrDescription dvr = dictionary.GetDvrDescription("Acme", "Dvr4-B");
  EXPECT_EQ(dvr.name, "Dvr4-B");
  EXPECT_EQ(dvr.first_channel, 1);
  EXPECT_EQ(dvr.channels, (std::vector<std::uint32_t>{4, 8, 16}));
}

// The match on the transport text is exact. A value that is not recognised is not an error; it
// reads as kUnset, just like a missing key.
TEST(JsonListDictionary, TransportOfObjectEntriesIsUnsetUnlessExact) {
  const Dictionary dictionary(Fixture());
  struct Case {
    const char* model;
    RtspTransport transport;
  };
  const Case cases[] = {
      {"Cam300", kUnset},  // "TCP" in upper case
      {"Cam400", kUdp},
      {"Cam500", kUnset},  // no "transport" key
      {"", kUdp},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dictionary.GetCameraDescription("Acme", c.model).transport, c.transport) << c.model;
  }
  EXPECT_EQ(dictionary.GetDvrDescription("Acme", "NullDvr").transport, kUnset);
  EXPECT_EQ(dictionary.GetDvrDescription("Acme", "PlainDvr").transport, kAuto);
}

// A null counts as a missing value and does not reject the file. Text becomes empty, the first
// channel 0 and the channel list empty, while the model keeps its name.
TEST(JsonListDictionary, NullValuesReadAsEmpty) {
  const Dictionary dictionary(Fixture());
  const CameraDescription camera = dictionary.GetCameraDescription("Acme", "Cam400");
  EXPECT_EQ(camera.name, "Cam400");
  EXPECT_EQ(camera.urls.main, "");
  EXPECT_EQ(camera.ptz, "");

  const DvrDescription nullDvr = dictionary.GetDvrDescription("Acme", "NullDvr");
  EXPECT_EQ(nullDvr.name, "NullDvr");
  EXPECT_EQ(nullDvr.first_channel, 0);
  EXPECT_TRUE(nullDvr.channels.empty());
  EXPECT_EQ(nullDvr.archive, "");
}

// DVR entries go through the same kind of lookup but add first_channel and channels. Their URLs
// may hold a channel placeholder, which is still in place at this point.
TEST(JsonListDictionary, DvrEntriesReadTheirKeysAndIgnoreCameraOnlyOnes) {
  const Dictionary dictionary(Fixture());
  const DvrDescription d = dictionary.GetDvrDescription("Acme", "Dvr4");
  EXPECT_EQ(d.urls.main, "rtsp://{|username|{:|password|}@}{|host|}{:|port|}/ch{|channel|}");
  EXPECT_EQ(d.urls.low, "rtsp://{|host|}{:|port|}/ch{|channel|}/low");
  EXPECT_EQ(d.urls.medium, "");
  EXPECT_EQ(d.md, "http://{|host|}/events?channel={|channel|}");
  EXPECT_EQ(d.archive, "archive://{|host|}{:|port|}/records");
  EXPECT_EQ(d.custom_device_info, "http://{|host|}{:|http_port|}/info");
  EXPECT_EQ(d.first_channel, 1);
  EXPECT_EQ(d.channels, (std::vector<std::uint32_t>{4, 8, 16}));
  EXPECT_EQ(d.transport, kTcp);

  const DvrDescription zero = dictionary.GetDvrDescription("Acme", "Dvr0");
  // Zero is a valid first channel, and also what a null entry reads as, so the value alone does
  // not tell whether the file gave one.
  EXPECT_EQ(zero.first_channel, 0);
  EXPECT_EQ(zero.channels, (std::vector<std::uint32_t>{4}));
  EXPECT_EQ(zero.transport, kAuto);

  const DvrDescription plain = dictionary.GetDvrDescription("Acme", "PlainDvr");
  EXPECT_EQ(plain.name, "PlainDvr");
  EXPECT_EQ(plain.urls.main, "");
}

// Lookup never fails: an unknown model gets the manufacturer's unnamed entry, and without one an
// empty description. Callers can recognise the fallback by its name, which is not the one they
// asked for.
TEST(JsonListDictionary, UnknownModelsFallBackToTheUnnamedDefault) {
  const Dictionary dictionary(Fixture());
  const CameraDescription fallback = dictionary.GetCameraDescription("Acme", "Unknown");
  EXPECT_EQ(fallback.name, "");
  EXPECT_EQ(fallback.urls.main, "rtsp://{|host|}/default");
  EXPECT_EQ(fallback.transport, kUdp);

  EXPECT_EQ(dictionary.GetCameraDescription("<Meta>", "x").urls.main, "rtsp://{|host|}/meta");

  // No default entry: an empty description with "auto" transport.
  const DvrDescription noDvr = dictionary.GetDvrDescription("Acme", "Unknown");
  EXPECT_EQ(noDvr.name, "");
  EXPECT_EQ(noDvr.urls.main, "");
  EXPECT_EQ(noDvr.transport, kAuto);
  const CameraDescription noMaker = dictionary.GetCameraDescription("Nobody", "Cam100");
  EXPECT_EQ(noMaker.name, "");
  EXPECT_EQ(noMaker.urls.main, "");
  EXPECT_EQ(noMaker.transport, kAuto);
}

// Gives each test a temporary directory, so files with the same name in two tests do not meet.
class JsonListDictionaryFiles : public ::testing::Test {
 protected:
  // Writing to a name used before replaces that file at the same path, which the cache tests rely
  // on. The check is EXPECT_TRUE because GoogleTest's ASSERT macros cannot be used in a function
  // that returns a value.
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir_.File(name);
    EXPECT_TRUE(utils::WriteFile(path, text));
    return path;
  }
  test_support::TempDir dir_;
};

// A rejected file is reported in two places: the exception names just the path, and the reason
// goes to the log. Each row therefore checks both.
TEST_F(JsonListDictionaryFiles, RejectedFilesLogTheReasonAndThrowThePath) {
  // Two prefixes separate the stages. This one belongs to text that cannot be read as JSON with an
  // object at the root, the next to valid JSON holding a value of the wrong type.
  const std::string runtimeText = "Failed to parse json file: ";
  const std::string typeText = "Failed to load camera/manufacturer description list from file: ";
  // A row with an empty logLine expects the "cannot open" message, which contains the path and so
  // can be built only once the file has been written.
  struct Case {
    const char* name;
    std::string json;
    std::string logLine;  // without the path-dependent parts
  };
  const Case cases[] = {
      {"syntax", R"({"A": {"M": "rtsp://x"})", ""},
      {"trailing", R"({"A": {}} {"B": {}})", ""},
      {"root_array", R"([{"A": {}}])", ""},
      {"channels_text", R"({"A": {"@dvrs": {"D": {"channels": [4, "8"]}}}})",
       typeText + "Value is not convertible to UInt."},
      {"channels_negative", R"({"A": {"@dvrs": {"D": {"channels": [-4]}}}})",
       typeText + "LargestInt out of UInt range"},
      {"channels_number", R"({"A": {"@dvrs": {"D": {"channels": 4}}}})",
       typeText + "Value is not an array of unsigned integers."},
      {"first_channel_text", R"({"A": {"@dvrs": {"D": {"first_channel": "1"}}}})",
       typeText + "Value is not convertible to Int."},
      {"video_object", R"({"A": {"M": {"video": {"url": "rtsp://x"}}}})",
       typeText + "Type is not convertible to string"},
      {"entry_array", R"({"A": {"M": ["rtsp://x"]}})", typeText + "Type is not convertible to string"},
      {"transport_array", R"({"A": {"M": {"transport": ["tcp"]}}})", typeText + "Type is not convertible to string"},
      {"model_object", R"({"A": {"M": {"models": [{}]}}})", typeText + "Type is not convertible to string"},
      {"too_deep", std::string(1200, '[') + std::string(1200, ']'),
       runtimeText + "Exceeded stackLimit in readValue()."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(std::string(c.name) + ".json", c.json);
    // The capture starts anew for each row and before the load, so the count of exactly one record
    // below covers this file alone.
    test_support::LogCapture capture;
    try {
      Dictionary dictionary(path);
      // Reached only if the constructor did not throw. An exception of a type other than
      // std::runtime_error is not caught here and fails the test as well.
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "failed on parse file: " + path);
    }
    const std::string expected =
        c.logLine.empty() ? runtimeText + "cannot open configuration file: `" + path + "`" : c.logLine;
    const auto records = capture.Records();
    // Has to be an ASSERT, since records[0] must not be read from an empty list.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].channel, "introspection_jsonlist");
    EXPECT_EQ(records[0].severity, ulxlog::kError);
    EXPECT_EQ(records[0].message, expected);
  }
}

TEST_F(JsonListDictionaryFiles, MissingFileIsRejected) {
  const std::string path = dir_.File("absent.json");
  test_support::LogCapture capture;
  // The braces matter: with parentheses the statement would declare a variable called path instead
  // of constructing a temporary from it.
  EXPECT_THROW(Dictionary{path}, std::runtime_error);
  EXPECT_EQ(capture.Messages(), (Names{"Failed to parse json file: cannot open configuration file: `" + path + "`"}));
}

// Scalars are converted to text where a string is expected: 554 reads as "554" and true as "true".
// A wrongly typed "channels" does no harm in a camera entry, while in a DVR entry it rejects the
// whole file.
TEST_F(JsonListDictionaryFiles, CommentsNumbersAndArraysAreReadAsTheLibraryConverts) {
  const std::string path = Write("lenient.json", R"(
    /* block comment */
    {
      "Maker": {
        "Numbered": 554,                       // a number where a string is expected
        "Flag": {"video": true, "channels": "ignored in a camera entry"}
      },
      "Listed": ["array manufacturers contribute nothing"]
    })");
  const Dictionary dictionary(path);
  EXPECT_EQ(ListNames(dictionary.GetCameraManufacturers()), (Names{"Maker"}));
  EXPECT_EQ(dictionary.GetCameraDescription("Maker", "Numbered").urls.main, "554");
  EXPECT_EQ(dictionary.GetCameraDescription("Maker", "Flag").urls.main, "true");
  EXPECT_TRUE(dictionary.GetDvrManufacturers().empty());
}

// The cache is observed through the file: a dictionary acquired again while a
// user holds it does not see the file change, and one acquired after the last
// user let go does.
TEST_F(JsonListDictionaryFiles, CacheParsesAFileOncePerLifetimeOfItsUsers) {
  const std::string path = Write("cached.json", R"({"First": {"M": "rtsp://a"}})");
  DictionaryCache cache;
  // This pointer keeps the dictionary alive. While it or a copy exists, acquiring the path again
  // gives the same object whatever the file now holds.
  auto first = cache.Acquire(path);
  Write("cached.json", R"({"Second": {"M": "rtsp://b"}})");
  auto second = cache.Acquire(path);
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(ListNames(second->GetCameraManufacturers()), (Names{"First"}));

  // Even a file that became unreadable is not read again while it is held.
  Write("cached.json", "not json");
  EXPECT_EQ(ListNames(cache.Acquire(path)->GetCameraManufacturers()), (Names{"First"}));

  // Both users have to let go before the file is read again. The next acquire then meets the text
  // "not json" and throws, which proves that it was a real read.
  first.reset();
  second.reset();
  EXPECT_THROW(cache.Acquire(path), std::runtime_error);
  Write("cached.json", R"({"Second": {"M": "rtsp://b"}})");
  // The failed attempt leaves nothing behind in the cache: once the file is valid again, the same
  // path loads normally.
  EXPECT_EQ(ListNames(cache.Acquire(path)->GetCameraManufacturers()), (Names{"Second"}));
}

TEST_F(JsonListDictionaryFiles, CachedPathsAreComparedExactly) {
  const std::string path = Write("exact.json", R"({"First": {"M": "rtsp://a"}})");
  DictionaryCache cache;
  // Held to the end of the test, so the "Second" found below cannot come from a release of this
  // entry; it comes from the different spelling of the path.
  auto held = cache.Acquire(path);
  Write("exact.json", R"({"Second": {"M": "rtsp://b"}})");
  // The same file under another spelling is another dictionary.
  const std::string other = dir_.Path() + "/./exact.json";
  EXPECT_EQ(ListNames(cache.Acquire(other)->GetCameraManufacturers()), (Names{"Second"}));
}

TEST_F(JsonListDictionaryFiles, ConcurrentAcquiresShareOneDictionary) {
  const std::string path = Write("threads.json", R"({"A": {"M": "rtsp://a"}})");
  DictionaryCache cache;
  // Sized before the threads start and not resized later, so each thread writes to its own element
  // and needs no lock.
  std::vector<std::shared_ptr<const Dictionary>> results(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i) {
    // The index is captured by value because the loop changes it while the threads run; the
    // captured references stay valid until the joins below.
    threads.emplace_back([&cache, &results, &path, i] { results[i] = cache.Acquire(path); });
  }
  // All threads are joined before the results are read, which makes their writes visible to this
  // one.
  for (std::thread& t : threads) t.join();
  for (const auto& result : results) EXPECT_EQ(result.get(), results[0].get());
}

// The device factories of one process share the process-wide cache.
TEST_F(JsonListDictionaryFiles, DeviceFactoriesOfOnePathShareOneParse) {
  const std::string path = Write("shared.json", R"({"First": {"M": "rtsp://a"}})");
  {
    // Held by pointer so that it can be released in the middle of the block, before b, which has
    // to keep the dictionary alive on its own.
    auto a = std::make_unique<DeviceFactory>(path);
    Write("shared.json", R"({"Second": {"M": "rtsp://b"}})");
    DeviceFactory b(path);
    EXPECT_EQ(ListNames(b.GetCameraKeys()), (Names{"First"}));
    a.reset();
    DeviceFactory c(path);  // b still holds the dictionary
    EXPECT_EQ(ListNames(c.GetCameraKeys()), (Names{"First"}));
  }
  // The block above has ended and with it the last user of the dictionary, so this factory parses
  // the rewritten file.
  DeviceFactory d(path);
  EXPECT_EQ(ListNames(d.GetCameraKeys()), (Names{"Second"}));
}

}  // namespace
}  // namespace json_list
}  // namespace introspection
