#include "utils/json_file.h"

#include <cerrno>

#include "platform/vscore/utils/file.h"
#include "utils/json_text.h"

namespace utils {

bool ReadJsonFile(const std::string& path, Json::Value& json, JsonFileError_t* error, std::string* messages,
                  const QuickParseOptions& options) {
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
  bool valid = false;
  try {
    valid = ParseJsonText(text, json, messages, options);
  } catch (const Json::Exception& e) {
    // The parser throws instead of answering when nesting is too deep.
    if (messages) *messages = e.what();
    return fail(JsonFileError_t::kSyntax);
  }
  if (!valid) return fail(JsonFileError_t::kSyntax);
  if (error) *error = JsonFileError_t::kNone;
  return true;
}

std::string JsonFileText(const Json::Value& json) {
  // The stream writer's text, not Json::StyledWriter's: that one cuts member
  // names at a NUL character, so two members could come back as one. Text
  // goes out as it is rather than escaped, which would turn bytes that are
  // not UTF-8 into replacement characters.
  return StyledJsonText(json) + "\n";
}

bool WriteJsonFile(const std::string& path, const Json::Value& json) {
  try {
    WriteFileAtomic(path, JsonFileText(json), 0600);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace utils
