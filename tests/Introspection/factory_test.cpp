/*
 * Checks the factory that merges a JSON dictionary and an ONVIF source into one set of
 * manufacturers and hands out camera and DVR updaters. Its parameter list pairs a source type with
 * string options; the factory is then asked for names, models or updaters, and an updater delivers
 * its URLs after an Update. Sources are added during construction, so tests that look at the log
 * start capturing before they build the factory. Others rewrite a dictionary file while a factory
 * lives, to show that factories of one path share a parse.
 */
#include "introspection/factory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "introspection/json_list/dictionary.h"
#include "log_capture.h"
#include "platform/vscore/utils/file.h"
#include "test_paths.h"

namespace introspection {
namespace {

using Names = std::vector<std::string>;

Factory::Params DictionaryOnly(const std::string& path) { return {{Factory::kJsonList, {{"source", path}}}}; }

Factory::Params DictionaryAndOnvif(const std::string& path) {
  return {{Factory::kJsonList, {{"source", path}}}, {Factory::kOnvif, {{"fastUpdateHint", "true"}}}};
}

std::string Fixture() { return test_support::DataPath("introspection/dictionary.json"); }

// Keeps the order of the keys, so that a dictionary's list can be compared directly with the one
// the factory returns.
Names ListNames(const std::vector<DeviceKey>& keys) {
  Names names;
  for (const DeviceKey& key : keys) names.push_back(key.list_name);
  return names;
}

// The bracket rule goes before the byte rule: "<ONVIF>" sorts ahead of "0day" although '0' (0x30)
// is below '<' (0x3C). Among plain names bytes decide, so "Zeta" precedes "acme". The last row
// needs unsigned bytes, as 0xC3 has to rank above 'z' (0x7A).
TEST(IntrospectionDeviceKeyLess, BracketedNamesFirstThenByteOrder) {
  struct Case {
    const char* left;
    const char* right;
    bool less;
  };
  const Case cases[] = {
      {"", "Acme", true},           {"Acme", "", false},       {"", "<ONVIF>", true},        {"<ONVIF>", "Acme", true},
      {"Acme", "<ONVIF>", false},   {"<ONVIF>", "0day", true}, {"<A>", "<B>", true},         {"<B>", "<A>", false},
      {"<ONVIF>", "<Meta>", false}, {"Zeta", "acme", true},    {"acme", "Zeta", false},      {"Ab", "Abc", true},
      {"Abc", "Ab", false},         {"Acme", "Acme", false},   {"z", "\xC3\xA9toile", true},
  };
  const DeviceKeyLess less;
  for (const Case& c : cases) {
    // The present name plays no part.
    EXPECT_EQ(less(DeviceKey{"zzz", c.left}, DeviceKey{"", c.right}), c.less)
        << '"' << c.left << "\" < \"" << c.right << '"';
  }
}

// One pair of brackets is removed, and only if both ends have one: "<<a>>" becomes "<a>" and "<a"
// stays. A lone "<" must not count as its own closing bracket.
TEST(IntrospectionMetaName, StripsOnlyEnclosingBrackets) {
  const std::pair<const char*, const char*> cases[] = {
      {"<ONVIF>", "ONVIF"}, {"<>", ""},   {"ONVIF", "ONVIF"}, {"", ""},         {"<", "<"},
      {">", ">"},           {"<a", "<a"}, {"a>", "a>"},       {"<<a>>", "<a>"}, {"a<b>", "a<b>"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseMetaManufacturerName(c.first), c.second) << c.first;
}

// Names from both sources end up in one sorted list. "<Meta>" is missing among the DVR
// manufacturers because the dictionary has no DVR entries for it.
TEST(IntrospectionFactory, ListsBracketedManufacturersFirst) {
  const Factory factory(DictionaryAndOnvif(Fixture()));
  EXPECT_EQ(factory.CameraManufacturers(), (Names{"<Meta>", "<ONVIF>", "Acme"}));
  EXPECT_EQ(factory.DvrManufacturers(), (Names{"<ONVIF>", "Acme", "OnlyDvrs"}));
}

TEST(IntrospectionFactory, ModelsArePerManufacturerByListOrPresentName) {
  const Factory factory(DictionaryAndOnvif(Fixture()));
  EXPECT_EQ(factory.CameraModels("Acme"),
            (Names{"", "Cam100", "Cam200", "Cam201", "Cam202", "Cam300", "Cam400", "Cam500"}));
  EXPECT_EQ(factory.DvrModels("Acme"), (Names{"Dvr0", "Dvr4", "Dvr4-B", "NullDvr", "PlainDvr"}));
  EXPECT_EQ(factory.CameraModels("<ONVIF>"), (Names{""}));
  // The present name "ONVIF" finds the same source as the list name "<ONVIF>".
  EXPECT_EQ(factory.CameraModels("ONVIF"), (Names{""}));
  EXPECT_TRUE(factory.CameraModels("OnlyDvrs").empty());
  EXPECT_TRUE(factory.DvrModels("Nobody").empty());
}

// The present name drops the brackets for the ONVIF source, but "<Meta>" from the dictionary keeps
// them, since there both names are the same text. Unknown names and names in the wrong case give
// an empty string.
TEST(IntrospectionFactory, PresentNamesAndInstantUpdates) {
  const Factory factory(DictionaryAndOnvif(Fixture()));
  const std::pair<const char*, const char*> names[] = {
      {"<ONVIF>", "ONVIF"}, {"ONVIF", "ONVIF"}, {"Acme", "Acme"}, {"OnlyDvrs", "OnlyDvrs"},
      {"<Meta>", "<Meta>"}, {"Nobody", ""},     {"acme", ""},
  };
  for (const auto& c : names) EXPECT_EQ(factory.PresentName(c.first), c.second) << c.first;

  EXPECT_TRUE(factory.HasNoInstantUpdateCamera("<ONVIF>"));
  EXPECT_TRUE(factory.HasNoInstantUpdateDvr("ONVIF"));
  EXPECT_FALSE(factory.HasNoInstantUpdateCamera("Acme"));
  EXPECT_FALSE(factory.HasNoInstantUpdateDvr("Acme"));
  // A manufacturer that is known for DVRs but not for cameras answers like an unknown one: false,
  // without an error.
  EXPECT_FALSE(factory.HasNoInstantUpdateCamera("OnlyDvrs"));
  EXPECT_FALSE(factory.HasNoInstantUpdateCamera("Nobody"));
  EXPECT_FALSE(factory.HasNoInstantUpdateDvr("Nobody"));
}

TEST(IntrospectionFactory, UpdatersComeFromTheServingSource) {
  const Factory factory(DictionaryOnly(Fixture()));
  EXPECT_EQ(factory.CameraUpdater("Nobody", "x"), nullptr);
  EXPECT_EQ(factory.DvrUpdater("Nobody", "x"), nullptr);
  // Cameras and DVRs are looked up separately, so a manufacturer with DVRs alone has no camera
  // updater.
  EXPECT_EQ(factory.CameraUpdater("OnlyDvrs", "Box"), nullptr);

  const auto camera = factory.CameraUpdater("Acme", "Cam100");
  ASSERT_NE(camera, nullptr);
  ASSERT_EQ(camera->Update({{"host", "cam"}, {"port", "554"}}), kOk);
  // No login was given, so the template's whole user group disappears together with its "@". The
  // port is present and keeps its colon.
  EXPECT_EQ(camera->GetDeviceInfo()->urls.main, "rtsp://cam:554/live");

  const auto dvr = factory.DvrUpdater("OnlyDvrs", "Box");
  ASSERT_NE(dvr, nullptr);
  ASSERT_EQ(dvr->Update({{"host", "box"}}), kOk);
  // Two channels counted from a first channel of 1. The id is then put into the channel's URL, as
  // the next check shows for "2".
  EXPECT_EQ(dvr->ChannelsId(2), (Names{"1", "2"}));
  EXPECT_EQ(dvr->UpdateChannel("2")->urls.main, "rtsp://box/box/2");

  // Asked with the brackets stripped, the dictionary does not know the name.
  const auto meta = factory.CameraUpdater("<Meta>", "");
  ASSERT_NE(meta, nullptr);
  meta->Update({{"host", "cam"}});
  EXPECT_EQ(meta->GetDeviceInfo()->urls.main, "");
}

// The updater is used after the factory is destroyed, so it must own, or share, whatever it still
// needs.
TEST(IntrospectionFactory, UpdatersOutliveTheFactory) {
  std::shared_ptr<DvrUpdater> dvr;
  {
    const Factory factory(DictionaryOnly(Fixture()));
    dvr = factory.DvrUpdater("Acme", "Dvr0");
  }
  ASSERT_NE(dvr, nullptr);
  EXPECT_EQ(dvr->Update({{"host", "dvr"}}), kOk);
  // Channel "0" is a valid id for this model, whose numbering starts at 0.
  EXPECT_EQ(dvr->UpdateChannel("0")->urls.main, "rtsp://dvr/stream0");
}

TEST(IntrospectionFactory, NoSourcesGiveNoManufacturers) {
  const Factory none({});
  EXPECT_TRUE(none.CameraManufacturers().empty());
  EXPECT_TRUE(none.DvrManufacturers().empty());

  // A source type that the factory does not serve is skipped without an exception, even though its
  // options name a readable dictionary.
  const Factory unknownType({{static_cast<Factory::Type>(3), {{"source", Fixture()}}}});
  EXPECT_TRUE(unknownType.CameraManufacturers().empty());
}

TEST(IntrospectionFactory, LogsTheSourcesItAdds) {
  test_support::LogCapture capture;
  { const Factory factory(DictionaryAndOnvif(Fixture())); }
  { const Factory factory({{Factory::kOnvif, {{"fastUpdateHint", "TRUE"}}}}); }
  { const Factory factory({{Factory::kOnvif, {}}}); }
  // The first factory adds two sources and so logs twice. The hint is logged exactly as it was
  // given, "TRUE" staying in upper case, and a missing one leaves the end of the line blank.
  EXPECT_EQ(capture.Messages(),
            (Names{"Factory try to add JsonList for file: " + Fixture(), "Factory: add Onvif with hint: true",
                   "Factory: add Onvif with hint: TRUE", "Factory: add Onvif with hint: "}));
  for (const auto& record : capture.Records()) {
    EXPECT_EQ(record.channel, "introspection");
    EXPECT_EQ(record.severity, ulxlog::kInfo);
  }
}

// A source that cannot be loaded does not make the factory fail; the remaining sources still
// serve.
TEST(IntrospectionFactory, MissingDictionaryLeavesOnlyOnvif) {
  test_support::TempDir dir;
  const std::string path = dir.File("camera_list.json");
  // Captures from error level up, which leaves out the informational lines about added sources and
  // makes the count of two below exact.
  test_support::LogCapture capture(ulxlog::kError);
  const Factory factory(DictionaryAndOnvif(path));
  EXPECT_EQ(factory.CameraManufacturers(), (Names{"<ONVIF>"}));
  EXPECT_EQ(factory.DvrManufacturers(), (Names{"<ONVIF>"}));

  const auto records = capture.Records();
  ASSERT_EQ(records.size(), 2u);
  // The dictionary logs its reason first and then throws; the factory catches that and logs the
  // exception text under its own channel.
  EXPECT_EQ(records[0].channel, "introspection_jsonlist");
  EXPECT_EQ(records[0].message, "Failed to parse json file: cannot open configuration file: `" + path + "`");
  EXPECT_EQ(records[1].channel, "introspection");
  EXPECT_EQ(records[1].message, "Factory failed to add JsonList with exception: failed on parse file: " + path);
}

// The desktop program builds its factory with an empty parameter list: the
// dictionary is "Resources/camera_list.json" next to the executable (the build
// puts the shipped dictionary next to this test).
TEST(IntrospectionFactory, EmptyParametersUseTheDictionaryNextToTheExecutable) {
  const std::string expected = utils::GetProgramExeDir() + "Resources/camera_list.json";
  EXPECT_EQ(Factory::DefaultDictionaryPath(), expected);

  // Neither set of options names a usable source, so both have to lead to the default path.
  for (const utils::StringPairList& params : {utils::StringPairList(), utils::StringPairList{{"source", ""}}}) {
    test_support::LogCapture capture;
    const Factory factory({{Factory::kJsonList, params}});
    // Checked before the dictionary is loaded directly below, so the capture holds what the
    // factory logged and nothing else.
    EXPECT_EQ(capture.Messages(), (Names{"Factory try to add JsonList for file: " + expected}));
    // The expected names are read from the shipped file itself, so its contents can change without
    // breaking this test.
    const json_list::Dictionary shipped(expected);
    EXPECT_EQ(factory.CameraManufacturers(), ListNames(shipped.GetCameraManufacturers()));
    EXPECT_EQ(factory.DvrManufacturers(), ListNames(shipped.GetDvrManufacturers()));
    // Without this check two empty lists would agree, and a dictionary with no content would pass.
    EXPECT_FALSE(factory.CameraManufacturers().empty());
  }
}

// What the configuration model relies on: a DVR model's first channel number.
TEST(IntrospectionFactory, ShippedDictionaryGivesDvrFirstChannels) {
  const Factory factory({{Factory::kJsonList, {}}});
  const std::pair<const char*, int> cases[] = {
      {"RTSP DVR, channels from 0", 0},
      {"RTSP DVR, channels from 1", 1},
  };
  for (const auto& c : cases) {
    const auto dvr = factory.DvrUpdater("Generic", c.first, nullptr);
    ASSERT_NE(dvr, nullptr) << c.first;
    // No connection parameters are needed, because first_channel comes from the dictionary entry
    // and not from a template.
    ASSERT_EQ(dvr->Update({}), kOk);
    EXPECT_EQ(dvr->GetDeviceInfo()->first_channel, c.second) << c.first;
  }

  const auto camera = factory.CameraUpdater("Generic", "RTSP camera");
  ASSERT_NE(camera, nullptr);
  camera->Update({{"host", "192.0.2.10"}, {"port", "554"}, {"username", "viewer"}, {"password", "pw"}});
  EXPECT_EQ(camera->GetDeviceInfo()->urls.main, "rtsp://viewer:pw@192.0.2.10:554/");
}

// Two factories of one file share one parse: the second does not see a change
// made to the file while the first lives, a factory made after both are gone
// does.
TEST(IntrospectionFactory, FactoriesOfOneFileShareOneParse) {
  test_support::TempDir dir;
  const std::string path = dir.File("camera_list.json");
  ASSERT_TRUE(utils::WriteFile(path, R"({"First": {"M": "rtsp://a"}})"));
  {
    const Factory first(DictionaryOnly(path));
    // Overwritten while the first factory is alive. The second one must still list "First", which
    // it can only know from the shared parse.
    ASSERT_TRUE(utils::WriteFile(path, R"({"Second": {"M": "rtsp://b"}})"));
    const Factory second(DictionaryOnly(path));
    EXPECT_EQ(second.CameraManufacturers(), (Names{"First"}));
  }
  const Factory third(DictionaryOnly(path));
  EXPECT_EQ(third.CameraManufacturers(), (Names{"Second"}));
}

}  // namespace
}  // namespace introspection
