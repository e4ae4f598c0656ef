// Checks of a JSON parser and writer against the JSON library's: whether two
// values were built alike, more strictly than operator== (the same types,
// values, member order, comments in the same places and the same offsets),
// and the text the library writes.
#pragma once

#include <json/value.h>
#include <json/writer.h>

#include <string>

namespace test_support {

// Empty when both are built alike; else where they differ first.
inline std::string JsonBuiltDifference(const Json::Value& ours, const Json::Value& theirs,
                                       const std::string& path = "root") {
  if (ours.type() != theirs.type()) return path + ": type";
  for (const auto placement : {Json::commentBefore, Json::commentAfterOnSameLine, Json::commentAfter}) {
    if (ours.hasComment(placement) != theirs.hasComment(placement) ||
        ours.getComment(placement) != theirs.getComment(placement)) {
      return path + ": comment " + std::to_string(placement);
    }
  }
  if (ours.getOffsetStart() != theirs.getOffsetStart() || ours.getOffsetLimit() != theirs.getOffsetLimit()) {
    return path + ": offsets";
  }
  if (ours.isArray()) {
    if (ours.size() != theirs.size()) return path + ": size";
    for (Json::ArrayIndex i = 0; i < ours.size(); ++i) {
      const std::string inner = JsonBuiltDifference(ours[i], theirs[i], path + "[" + std::to_string(i) + "]");
      if (!inner.empty()) return inner;
    }
    return {};
  }
  if (ours.isObject()) {
    if (ours.size() != theirs.size()) return path + ": size";
    for (auto a = ours.begin(), b = theirs.begin(); a != ours.end(); ++a, ++b) {
      if (a.name() != b.name()) return path + ": member " + a.name();
      const std::string inner = JsonBuiltDifference(*a, *b, path + "." + a.name());
      if (!inner.empty()) return inner;
    }
    return {};
  }
  return ours == theirs ? std::string() : path + ": value";
}

// The text the JSON library's stream writer writes with the indentation of
// the configuration files, bytes that are not UTF-8 kept.
inline std::string LibraryStyledText(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "   ";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

}  // namespace test_support
