#include "utils/json_file.h"

#include <json/reader.h>
#include <json/writer.h>

#include <cerrno>

#include "platform/vscore/file.h"

namespace utils {

bool ReadJsonFile(const std::string& path, Json::Value& json, JsonFileError_t* error,
                  std::string* messages) {
  const auto fail = [error](JsonFileError_t why) {
    if (error) *error = why;
    return false;
  };
  std::string text;
  if (!ReadFile(path, &text)) {
    // Only a path with nothing at all counts as missing: a dangling link or an
    // unreadable file is something a writer must not replace.
    FileStatus status;
    const bool missing = !GetStatus(path, &status, false) && errno == ENOENT;
    return fail(missing ? JsonFileError_t::kMissing : JsonFileError_t::kUnreadable);
  }
  Json::Reader reader;
  Json::Value parsed;
  bool valid = false;
  try {
    valid = reader.parse(text, parsed, true);
  } catch (const Json::Exception& e) {
    // The parser throws instead of answering when nesting is too deep.
    if (messages) *messages = e.what();
    return fail(JsonFileError_t::kSyntax);
  }
  if (!valid) {
    if (messages) *messages = reader.getFormattedErrorMessages();
    return fail(JsonFileError_t::kSyntax);
  }
  json.swap(parsed);
  if (error) *error = JsonFileError_t::kNone;
  return true;
}

bool WriteJsonFile(const std::string& path, const Json::Value& json) {
  Json::StyledWriter writer;
  try {
    WriteFileAtomic(path, writer.write(json), 0600);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace utils
