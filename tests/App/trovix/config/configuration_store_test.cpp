// The configuration's one write rule: the settings and the command line's
// overrides merged into the document, and the file written only when that
// changed the document or the document holds what the file does not.
#include <gtest/gtest.h>

#include <json/reader.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/ConfigurationStore.h"
#include "log_capture.h"
#include "test_paths.h"

namespace {

std::pair<std::int64_t, std::int64_t> ModifiedAt(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return {-1, -1};
  return {static_cast<std::int64_t>(status.st_mtim.tv_sec), static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

Json::Value Parse(const std::string& text) {
  Json::Value value;
  Json::Reader().parse(text, value);
  return value;
}

const char kFile[] =
    R"({"account": {"email": "user@example.org"}, "unknownSection": {"kept": 1},
        "gui": {"desktop": {"isHidden": "yes", "hideMainWindow": true}},
        "cameras": [{"id": 1, "name": "Gate", "useCamera": "no", "forceStreamAsActive": "yes"}]})";

class ConfigurationStoreTest : public testing::Test {
 protected:
  // A store over kFile as read, its settings read (the faults' defaults taken),
  // then settled by one save.
  std::unique_ptr<trovix::ConfigurationStore> Open(const trovix::ConfigurationOverrides& overrides = {}) {
    auto store = std::make_unique<trovix::ConfigurationStore>(QString::fromStdString(path_), overrides);
    store->Document() = Parse(test_support::ReadFile(path_));
    faults_ = store->ReadSettings();
    return store;
  }

  test_support::TempDir dir_;
  const std::string path_ = dir_.File("videoserverd.config");
  std::vector<utils::JsonReadFault> faults_;
};

TEST_F(ConfigurationStoreTest, ValuesOfTheWrongTypeWaitForAChangeAndUnknownKeysStay) {
  WriteText(path_, kFile);
  const auto before = ModifiedAt(path_);
  auto store = Open();
  ASSERT_EQ(faults_.size(), 2u);
  EXPECT_TRUE(store->Settings().ipCameras.at(0).useCamera);  // the default
  EXPECT_TRUE(store->Save());
  EXPECT_TRUE(store->Save());
  EXPECT_EQ(test_support::ReadFile(path_), kFile);
  EXPECT_EQ(ModifiedAt(path_), before);

  store->Settings().account.email = QStringLiteral("other@example.org");
  EXPECT_TRUE(store->Save());
  const Json::Value written = Parse(test_support::ReadFile(path_));
  EXPECT_EQ(written["account"]["email"], Json::Value("other@example.org"));
  EXPECT_EQ(written["unknownSection"]["kept"], Json::Value(1));
  EXPECT_EQ(written["cameras"][0]["forceStreamAsActive"], Json::Value("yes"));
  EXPECT_EQ(written["cameras"][0]["useCamera"], Json::Value(true));
}

TEST_F(ConfigurationStoreTest, TheOverridesHoldInEverySaveAndAFlagTheFileHoldsChangesNothing) {
  WriteText(path_, R"({"account": {"email": "user@example.org"}})");
  trovix::ConfigurationOverrides overrides;
  overrides.forceHiddenMode = true;
  overrides.hideMainWindow = true;
  overrides.logFilePath = "/tmp/videoserver.log";
  overrides.logLimit = 4;
  auto store = Open(overrides);
  ASSERT_TRUE(store->Save());
  const std::string settled = test_support::ReadFile(path_);
  const Json::Value written = Parse(settled);
  EXPECT_EQ(written["gui"]["desktop"]["isHiddenMode"], Json::Value(true));
  EXPECT_EQ(written["gui"]["desktop"]["hideMainWindow"], Json::Value(true));
  EXPECT_TRUE(written.isMember("customDevInfo"));
  // The settings keep their own value of the forced flag; the file keeps the override.
  EXPECT_FALSE(store->Settings().isHiddenMode);
  EXPECT_EQ(store->Settings().logFilePath, overrides.logFilePath);

  const auto before = ModifiedAt(path_);
  auto again = Open(overrides);
  EXPECT_TRUE(again->Save());
  EXPECT_EQ(test_support::ReadFile(path_), settled);
  EXPECT_EQ(ModifiedAt(path_), before);
}

TEST_F(ConfigurationStoreTest, WhatTheFileDoesNotHoldIsWrittenUntilAWriteSucceeds) {
  WriteText(path_, kFile);
  auto store = Open();
  store->MarkUnwritten();
  EXPECT_TRUE(store->Save());
  EXPECT_FALSE(store->IsUnwritten());
  EXPECT_NE(test_support::ReadFile(path_), kFile);

  // A directory where the file goes: the write fails, is reported, and the
  // next save tries again although nothing changed meanwhile.
  ASSERT_EQ(std::remove(path_.c_str()), 0);
  ASSERT_EQ(::mkdir(path_.c_str(), 0700), 0);
  store->Settings().account.email = QStringLiteral("other@example.org");
  EXPECT_FALSE(store->Save());
  EXPECT_TRUE(store->IsUnwritten());
  ASSERT_EQ(::rmdir(path_.c_str()), 0);
  EXPECT_TRUE(store->Save());
  EXPECT_EQ(Parse(test_support::ReadFile(path_))["account"]["email"], Json::Value("other@example.org"));

  // Always: written even when the file holds the document.
  const std::string settled = test_support::ReadFile(path_);
  ASSERT_EQ(std::remove(path_.c_str()), 0);
  EXPECT_TRUE(store->Save(true));
  EXPECT_EQ(test_support::ReadFile(path_), settled);
}

// A window made without the start-up reads the file itself: a file that
// does not load, or a document the reader cannot take, leaves the defaults;
// one that reads gives its settings and keeps what the desktop does not know.
TEST_F(ConfigurationStoreTest, ReadingTheFileKeepsTheDefaultsWhereItFails) {
  const struct {
    const char* name;
    const char* text;  // null: no file
    bool reads;
    bool logged;  // the settings could not be read from the document
  } kCases[] = {
      {"readable", kFile, true, false},
      {"missing", nullptr, false, false},
      {"cut short", R"({"account": {"email": )", false, false},
      {"not an object", "[1, 2]", false, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::remove(path_.c_str());
    if (c.text != nullptr) WriteText(path_, c.text);
    test_support::LogCapture log;
    trovix::ConfigurationStore store(QString::fromStdString(path_), {});
    store.ReadFile();
    EXPECT_EQ(store.Settings().account.email.toStdString(), c.reads ? "user@example.org" : "");
    if (c.reads) {
      EXPECT_EQ(store.Document()["unknownSection"]["kept"], Json::Value(1));
    }
    EXPECT_EQ(log.Contains("Failed to read the settings"), c.logged);
  }
}

}  // namespace
