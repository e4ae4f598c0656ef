// Whole JSON files: why one was not read, and the owner-only atomic save.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "test_paths.h"
#include "utils/json_file.h"

namespace {

using utils::JsonFileError_t;

// Tells apart a path with nothing there, something there that cannot be read as a file, and text
// that does not parse. A folder and a dangling link both exist as entries, so they count as
// unreadable and not as missing.
TEST(JsonFile, ReadingSaysWhyAFileWasNotRead) {
  test_support::TempDir dir;
  std::ofstream(dir.File("good.json")) << "// settings\n{\"a\": 1}\n";
  std::ofstream(dir.File("broken.json")) << "{\"a\": ";
  // Nesting deeper than the parser allows is a syntax error, not a throw.
  std::ofstream(dir.File("deep.json")) << std::string(100000, '[');
  ASSERT_EQ(::mkdir(dir.File("folder").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(dir.File("nowhere").c_str(), dir.File("dangling").c_str()), 0);

  const struct {
    const char* name;
    bool read;
    JsonFileError_t error;
  } cases[] = {
      {"good.json", true, JsonFileError_t::kNone},      {"missing.json", false, JsonFileError_t::kMissing},
      {"folder", false, JsonFileError_t::kUnreadable},  {"dangling", false, JsonFileError_t::kUnreadable},
      {"broken.json", false, JsonFileError_t::kSyntax}, {"deep.json", false, JsonFileError_t::kSyntax},
  };
  for (const auto& c : cases) {
    // A number that no file here holds, so a failed read that cleared or replaced the value would
    // show.
    Json::Value json(7);
    JsonFileError_t error = JsonFileError_t::kMissing;
    std::string messages;
    EXPECT_EQ(utils::ReadJsonFile(dir.File(c.name), json, &error, &messages), c.read) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    if (!c.read) {
      EXPECT_EQ(json, 7) << c.name;  // unchanged
    }
    // Parser messages come with syntax errors only; for the other outcomes the string stays empty.
    EXPECT_EQ(messages.empty(), c.error != JsonFileError_t::kSyntax) << c.name;
  }
  Json::Value json;
  // The error and message arguments may be left out. The comment line at the top of the file is
  // accepted too.
  ASSERT_TRUE(utils::ReadJsonFile(dir.File("good.json"), json));
  EXPECT_EQ(json["a"], 1);
}

TEST(JsonFile, WritingReplacesTheFileOwnerOnly) {
  test_support::TempDir dir;
  const std::string path = dir.File("settings.json");
  std::ofstream(path) << "old";
  // Starts readable by everyone, so the 0600 below shows that the old file's mode is not carried
  // over.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  Json::Value json(Json::objectValue);
  json["a"] = 2;
  ASSERT_TRUE(utils::WriteJsonFile(path, json));
  Json::Value back;
  ASSERT_TRUE(utils::ReadJsonFile(path, back));
  EXPECT_EQ(back, json);
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  // Folders on the way are not created: the write fails and says so by its result.
  EXPECT_FALSE(utils::WriteJsonFile(dir.File("no/such/folder/settings.json"), json));
}

TEST(JsonFile, WhatWasReadIsWrittenBackByteForByte) {
  test_support::TempDir dir;
  const std::string path = dir.File("settings.json");
  // Member names with a NUL character, and texts that are not UTF-8.
  std::ofstream(path) << "{\"a\": 1, \"a\\u0000b\": 2, \"name\": \"Caf\xe9\", \"\xff\": \"\xc3\xa9\"}";
  Json::Value json;
  ASSERT_TRUE(utils::ReadJsonFile(path, json));
  // If names were cut at the NUL, "a\0b" would fall together with "a" and leave three members.
  ASSERT_EQ(json.size(), 4u);
  ASSERT_TRUE(utils::WriteJsonFile(path, json));
  Json::Value back;
  ASSERT_TRUE(utils::ReadJsonFile(path, back));
  EXPECT_EQ(back, json);
  // The length is given because a string built from the bare literal would end at the NUL and look
  // up "a".
  EXPECT_EQ(back[std::string("a\0b", 3)], 2);
  EXPECT_EQ(back["name"], "Caf\xe9");
}

}  // namespace
