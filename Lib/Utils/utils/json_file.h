// Reading and writing whole JSON files, the one way the desktop program and
// the server load and save their JSON files (configuration, schedules).
#pragma once

#include <json/value.h>

#include <string>

#include "utils/json_text.h"

namespace utils {

// Why a JSON file was not read.
enum class JsonFileError_t {
  kNone,
  kMissing,     // nothing at the path
  kUnreadable,  // something at the path that cannot be read (a directory, no permission, ...)
  kSyntax,      // read, but not JSON text
};

// Reads and parses the file (comments allowed). The value is replaced only on
// success. On failure `error` (when given) says why, and for a syntax error
// `messages` (when given) receives the parser's messages.
// The options say how the text is parsed (ParseJsonText).
bool ReadJsonFile(const std::string& path, Json::Value& json, JsonFileError_t* error = nullptr,
                  std::string* messages = nullptr, const QuickParseOptions& options = QuickParseOptions());

// The styled JSON text that WriteJsonFile writes: indented, comments kept,
// texts and member names written byte for byte as they were read (names
// holding a NUL character and bytes that are not UTF-8 included), so that the
// file reads back as the value.
std::string JsonFileText(const Json::Value& json);

// Writes the value as JsonFileText, replacing the file atomically with
// owner-only permissions (0600). False when it could not be written; the file
// is then unchanged.
bool WriteJsonFile(const std::string& path, const Json::Value& json);

}  // namespace utils
