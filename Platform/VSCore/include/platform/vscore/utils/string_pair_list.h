// An ordered list of (name, value) texts: query items, header lines, form
// fields and connection parameters.
#pragma once

#include <cstddef>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace utils {

class StringPairList {
 public:
  using Pair = std::pair<std::string, std::string>;
  using const_iterator = std::vector<Pair>::const_iterator;

  StringPairList() = default;
  StringPairList(std::initializer_list<Pair> pairs) : pairs_(pairs) {}

  // Appends a pair. Always true.
  bool AddValue(const std::string& name, const std::string& value);
  bool AddValue(const std::string& name, const char* value) { return AddValue(name, std::string(value ? value : "")); }
  // Appends the value as an output string stream formats it (a bool as "1" or
  // "0"). False, and nothing appended, when the stream fails.
  template <class T, class = std::enable_if_t<!std::is_convertible<T, std::string>::value>>
  bool AddValue(const std::string& name, const T& value) {
    std::ostringstream out;
    out << value;
    if (out.fail()) return false;
    return AddValue(name, out.str());
  }

  // Looks the first pair of the name up. ignoreCase compares names without
  // regard to ASCII case. When found, the value and the position are stored
  // where pointers are given.
  bool Value(const std::string& name, std::string* value = nullptr, bool ignoreCase = false,
             unsigned long* index = nullptr) const;
  // The pair at a position; false when the position is past the end.
  bool Value(std::size_t position, std::string* name, std::string* value) const;

  bool Has(const std::string& name) const { return Value(name); }
  // Replaces the value of the first pair of the name, or appends the pair.
  void SetValue(const std::string& name, const std::string& value);
  // Removes every pair of the name; answers how many were removed.
  std::size_t RemoveAll(const std::string& name);
  void Clear() { pairs_.clear(); }

  std::size_t Size() const { return pairs_.size(); }
  bool Empty() const { return pairs_.empty(); }
  const Pair& operator[](std::size_t position) const { return pairs_[position]; }
  const std::vector<Pair>& Pairs() const { return pairs_; }
  const_iterator begin() const { return pairs_.begin(); }
  const_iterator end() const { return pairs_.end(); }

  friend bool operator==(const StringPairList& a, const StringPairList& b) { return a.pairs_ == b.pairs_; }
  friend bool operator!=(const StringPairList& a, const StringPairList& b) { return !(a == b); }

 private:
  std::vector<Pair> pairs_;
};

}  // namespace utils
