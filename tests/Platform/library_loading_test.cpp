// The C libraries of the platform layer come into a process with their first
// use, not with the program: one that opens no database, lists no audio
// input, runs no script and makes no digest maps none of them.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "mapped_libraries.h"
#include "platform/lua/runtime.h"
#include "platform/viddb/audio_input.h"
#include "platform/vscore/sqlite/sqlite3xx.h"
#include "platform/vscore/utils/md5.h"
#include "test_paths.h"

namespace {

TEST(LibraryLoading, EachLibraryComesWithItsFirstUse) {
  const test_support::TempDir dir;
  const struct {
    const char* library;
    std::function<void()> firstUse;
  } cases[] = {
      {"libsqlite3", [&dir] { sqlite3xx::Database(dir.File("first.db")).Execute("CREATE TABLE t (x)"); }},
      {"libasound", [] { vid_db::audio_input::GetDeviceInfoList(); }},
      {"liblua5.4",
       [&dir] {
         const std::string path = dir.File("first.lua");
         std::ofstream(path) << "return 1\n";
         std::string error;
         EXPECT_TRUE(lua::LuaModuleContext::Create(path, false)->Load(error)) << error;
       }},
      {"libcrypto", [] { EXPECT_EQ(utils::Md5Hash("", true), "d41d8cd98f00b204e9800998ecf8427e"); }},
  };
  for (const auto& c : cases) EXPECT_FALSE(test_support::IsLibraryMapped(c.library)) << c.library;
  EXPECT_FALSE(test_support::IsLibraryMapped("libssl"));
  for (const auto& c : cases) {
    c.firstUse();
    EXPECT_TRUE(test_support::IsLibraryMapped(c.library)) << c.library;
  }
  EXPECT_TRUE(test_support::IsLibraryMapped("libssl"));  // OpenSSL is set up as one
}

}  // namespace
