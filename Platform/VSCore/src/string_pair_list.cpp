/*
 * Holds name and value pairs in insertion order and searches them from the front. AddValue permits
 * duplicate names; lookup and SetValue act on the first match, while RemoveAll takes out every
 * one.
 */
#include "platform/vscore/utils/string_pair_list.h"

#include <algorithm>

#include "platform/vscore/utils/strings.h"

namespace utils {

namespace {
bool SameName(const std::string& a, const std::string& b, bool ignoreCase) {
  if (!ignoreCase) return a == b;
  // Folding keeps the length, so unequal sizes settle the answer without making two lowercase
  // copies.
  return a.size() == b.size() && ToLower(a) == ToLower(b);
}
}  // namespace

bool StringPairList::AddValue(const std::string& name, const std::string& value) {
  pairs_.emplace_back(name, value);
  return true;
}

// Outputs may be null and stay untouched when nothing matches.
bool StringPairList::Value(const std::string& name, std::string* value, bool ignoreCase, unsigned long* index) const {
  for (std::size_t i = 0; i < pairs_.size(); ++i) {
    if (!SameName(pairs_[i].first, name, ignoreCase)) continue;
    if (value) *value = pairs_[i].second;
    if (index) *index = static_cast<unsigned long>(i);
    return true;
  }
  return false;
}

bool StringPairList::Value(std::size_t position, std::string* name, std::string* value) const {
  if (position >= pairs_.size()) return false;
  if (name) *name = pairs_[position].first;
  if (value) *value = pairs_[position].second;
  return true;
}

// The match is case-sensitive, and later duplicates keep their old values.
void StringPairList::SetValue(const std::string& name, const std::string& value) {
  for (auto& pair : pairs_) {
    if (pair.first == name) {
      pair.second = value;
      return;
    }
  }
  pairs_.emplace_back(name, value);
}

std::size_t StringPairList::RemoveAll(const std::string& name) {
  const auto before = pairs_.size();
  pairs_.erase(std::remove_if(pairs_.begin(), pairs_.end(), [&](const Pair& p) { return p.first == name; }),
               pairs_.end());
  return before - pairs_.size();
}

}  // namespace utils
