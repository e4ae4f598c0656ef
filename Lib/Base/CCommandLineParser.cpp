/*
 * Splits an argument array into keys and the values that follow them, and answers lookups from
 * that stored result. ParseCommandLine first empties the parser, then records the program name,
 * the tail text and the key list. The lookups build on each other: GetAllKeyData finds the entry,
 * GetFirstKeyValue takes its first value, and the copying and integer readers use that text.
 * Pointers handed out refer to the parser's own storage, so they end with the next parse or Reset.
 */
#include "CCommandLineParser.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Texts that differ only after the 64th character count as equal.
bool SameKey(const std::string& a, const char* b) {
  return ::strncasecmp(a.c_str(), b, CCommandLineParser::kMaxKeyLength) == 0;
}

}  // namespace

class CCommandLineParser::Private {
 public:
  std::vector<std::string> arguments;
  std::vector<KEY_DATA> keys;
  std::string programName;
  std::string tail;
};

CCommandLineParser::CCommandLineParser() : d_(std::make_unique<Private>()) {}

CCommandLineParser::~CCommandLineParser() { Reset(); }

void CCommandLineParser::Reset() { *d_ = Private(); }

bool CCommandLineParser::IsKeyName(const char* text) { return text != nullptr && std::strncmp(text, "--", 2) == 0; }

bool CCommandLineParser::ParseCommandLine(std::int32_t argc, const char* const* argv) {
  Reset();
  if (argc <= 0 || argv == nullptr) return false;
  for (std::int32_t i = 0; i < argc; ++i) d_->arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
  const std::vector<std::string>& arguments = d_->arguments;
  d_->programName = arguments[0];
  // A null argv entry was stored as an empty string above, so a null program name is refused here
  // too.
  if (d_->programName.empty()) {
    Reset();
    return false;
  }

  // The search starts after the program name, so a name beginning with "--" is not taken for a
  // key. For "prog a --x 1 2" the first key is "--x", "a" belongs to no key, and the tail is "--x
  // 1 2".
  const auto firstKey =
      std::find_if(arguments.begin() + 1, arguments.end(), [](const std::string& a) { return IsKeyName(a.c_str()); });
  if (firstKey == arguments.end()) return true;
  for (auto it = firstKey; it != arguments.end(); ++it) {
    if (it != firstKey) d_->tail += ' ';
    d_->tail += *it;
  }

  KEY_DATA* current = nullptr;
  for (auto it = firstKey; it != arguments.end(); ++it) {
    if (IsKeyName(it->c_str())) {
      // The limit includes the leading "--".
      if (it->size() > kMaxKeyLength) {
        Reset();
        return false;
      }
      d_->keys.push_back(KEY_DATA{*it, {}, 0});
      // Adding a key may move the whole vector, so the pointer is taken anew after each push_back.
      current = &d_->keys.back();
    } else {
      // The loop starts at a key, so current is set before the first value arrives.
      current->values.push_back(*it);
      current->valueCount = static_cast<std::int32_t>(current->values.size());
    }
  }
  return true;
}

const CCommandLineParser::KEY_DATA* CCommandLineParser::GetAllKeyData(const char* key) const {
  if (key == nullptr) return nullptr;
  // Names keep their "--", so the key must be passed with it. When a key was given twice, the
  // first entry is found.
  for (const KEY_DATA& data : d_->keys)
    if (SameKey(data.name, key)) return &data;
  return nullptr;
}

bool CCommandLineParser::IsKeyExist(const char* key) const { return GetAllKeyData(key) != nullptr; }

const char* CCommandLineParser::GetFirstKeyValue(const char* key) const {
  const KEY_DATA* data = GetAllKeyData(key);
  if (data == nullptr || data->values.empty()) return nullptr;
  return data->values.front().c_str();
}

bool CCommandLineParser::CopyFirstKeyValue(const char* key, char* target, std::size_t targetSize) const {
  const char* value = GetFirstKeyValue(key);
  if (value == nullptr || target == nullptr) return false;
  const std::size_t length = std::strlen(value);
  if (length + 1 > targetSize) return false;
  std::memcpy(target, value, length + 1);
  return true;
}

bool CCommandLineParser::IsKeyDataEqual(const char* value, const KEY_DATA* keyData) {
  if (value == nullptr || keyData == nullptr) return false;
  return std::any_of(keyData->values.begin(), keyData->values.end(),
                     [value](const std::string& v) { return SameKey(v, value); });
}

bool CCommandLineParser::GetIntegerValue(const char* key, std::int32_t& value) const {
  const char* text = GetFirstKeyValue(key);
  if (text == nullptr) return false;
  const long long number = std::strtoll(text, nullptr, 10);
  // Numbers beyond the 32-bit range stick to its ends: "3000000000" gives 2147483647.
  value = static_cast<std::int32_t>(std::clamp<long long>(number, INT_MIN, INT_MAX));
  return true;
}

const std::string& CCommandLineParser::GetProgramName() const { return d_->programName; }

const std::string& CCommandLineParser::GetTail() const { return d_->tail; }
