// Parser of command lines made of a program name followed by keys that start
// with "--", each followed by its values. Key lookups ignore case and compare
// only the first 64 characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CCommandLineParser {
 public:
  static constexpr std::size_t kMaxKeyLength = 64;

  struct KEY_DATA {
    std::string name;  // with its leading "--"
    std::vector<std::string> values;
    std::int32_t valueCount = 0;
  };

  CCommandLineParser();
  ~CCommandLineParser();
  CCommandLineParser(const CCommandLineParser&) = delete;
  CCommandLineParser& operator=(const CCommandLineParser&) = delete;

  // False for no arguments, an empty program name or a key longer than 64
  // characters (the parser is then empty). Starts from an empty parser.
  bool ParseCommandLine(std::int32_t argc, const char* const* argv);
  void Reset();

  static bool IsKeyName(const char* text);
  bool IsKeyExist(const char* key) const;
  // Null when the key is absent.
  const KEY_DATA* GetAllKeyData(const char* key) const;
  // Null when the key is absent or has no values.
  const char* GetFirstKeyValue(const char* key) const;
  // False when there is no first value or it does not fit with its zero.
  bool CopyFirstKeyValue(const char* key, char* target, std::size_t targetSize) const;
  // Whether one of the key's values equals the value.
  static bool IsKeyDataEqual(const char* value, const KEY_DATA* keyData);
  // The first value as a decimal number (no digits give 0); false when there
  // is no first value.
  bool GetIntegerValue(const char* key, std::int32_t& value) const;
  void PrintCommandLineData() const {}

  // The program name, empty before a successful parse.
  const std::string& GetProgramName() const;
  // Every argument from the first key on, joined by single blanks.
  const std::string& GetTail() const;

 private:
  class Private;
  std::unique_ptr<Private> d_;
};
