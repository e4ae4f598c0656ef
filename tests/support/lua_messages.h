// Lua's error messages name a script by its path, or, when the path is longer
// than Lua keeps, by "..." and the path's end. Tests that compare such
// messages accept either, so that they pass wherever the checkout or the
// temporary directory lies. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace test_support {

// Whether `message` is `before`, the script `path` as Lua shows it, and
// `after`. A shortened path must still show the script's file name.
inline ::testing::AssertionResult IsLuaMessage(const std::string& message, const std::string& before,
                                               const std::string& path, const std::string& after) {
  const auto failure = [&] {
    return ::testing::AssertionFailure() << "\"" << message << "\" is not \"" << before << path << after
                                         << "\" (the path may be shortened to \"...\" and its end)";
  };
  if (message.size() < before.size() + after.size() || message.compare(0, before.size(), before) != 0 ||
      message.compare(message.size() - after.size(), after.size(), after) != 0) {
    return failure();
  }
  const std::string shown = message.substr(before.size(), message.size() - before.size() - after.size());
  if (shown == path) return ::testing::AssertionSuccess();
  const std::string tail = shown.compare(0, 3, "...") == 0 ? shown.substr(3) : std::string();
  const std::string fileName = path.substr(path.rfind('/') + 1);
  const bool endOfPath = tail.size() >= fileName.size() && tail.size() < path.size() &&
                         path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
  return endOfPath ? ::testing::AssertionSuccess() : failure();
}

}  // namespace test_support
