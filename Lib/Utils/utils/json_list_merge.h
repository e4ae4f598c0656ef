// Merging a list of values back into the JSON array it was read from, entry
// by entry, so that saving a list keeps what its reader did not understand:
// - an entry that does not read as a value (the reader answers false or
//   raises Json::Exception) stays as it is;
// - an entry that reads as a value of the list stays where it is, with the
//   value's keys written over it, so other keys in it survive; each value of
//   the list claims one entry;
// - an entry whose value the list no longer holds is removed;
// - the values that claimed no entry are appended, in list order.
// A stored value that is not an array (and not null) stays as it is unless a
// value has to be appended to it.
#pragma once

#include <json/value.h>

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "utils/json_merge.h"

namespace utils {

template <class T>
class JsonListMerge {
 public:
  // Reads one entry; false when the entry is not a value of the list.
  using Reader = std::function<bool(const Json::Value& entry, T& value)>;
  // Sets the value's keys in an object (an entry, or a new empty object).
  using Writer = std::function<void(const T& value, JsonMergeObject& object)>;

  JsonListMerge(std::vector<T> values, Reader read, Writer write)
      : values_(std::move(values)), claimed_(values_.size(), false), read_(std::move(read)), write_(std::move(write)) {}

  // The stored array with its entries kept, rewritten or removed; values it
  // holds are claimed. Null gives an empty array. Several stored arrays can
  // share one merge; each value is claimed once over all of them.
  Json::Value Keep(const Json::Value& stored) {
    if (stored.isNull()) return Json::Value(Json::arrayValue);
    if (!stored.isArray()) return stored;
    Json::Value kept(Json::arrayValue);
    for (const auto& entry : stored) {
      T value{};
      if (!Read(entry, value)) {
        kept.append(entry);
        continue;
      }
      const std::size_t index = Claim(value);
      if (index == values_.size()) continue;  // no longer in the list
      Json::Value rewritten = entry;
      Write(values_[index], rewritten);
      kept.append(std::move(rewritten));
    }
    return kept;
  }

  // Keep and AppendUnclaimed on the stored value itself: its entries are
  // rewritten where they are, and the array is only made anew (without the
  // comments of the array itself, as Keep makes it) when an entry goes. True
  // when the stored value changed (as Json::Value's operator== sees it).
  bool MergeInto(Json::Value& stored) {
    bool changed = false;
    if (stored.isNull()) {
      stored = Json::Value(Json::arrayValue);
      changed = true;
    }
    if (stored.isArray()) {
      std::vector<bool> removed(stored.size(), false);
      bool anyRemoved = false;
      for (Json::ArrayIndex i = 0; i < stored.size(); ++i) {
        Json::Value& entry = stored[i];
        T value{};
        if (!Read(entry, value)) continue;
        const std::size_t index = Claim(value);
        if (index == values_.size()) {  // no longer in the list
          removed[i] = anyRemoved = true;
          continue;
        }
        changed = Write(values_[index], entry) || changed;
      }
      if (anyRemoved || HasJsonComment(stored)) {
        changed = changed || anyRemoved;
        Json::Value kept(Json::arrayValue);
        for (Json::ArrayIndex i = 0; i < stored.size(); ++i) {
          if (!removed[i]) kept.append(std::move(stored[i]));
        }
        stored.swap(kept);
      }
    }
    return AppendUnclaimed(stored) || changed;
  }

  // Appends the values that no entry has claimed to the merged value; true
  // when there was one.
  bool AppendUnclaimed(Json::Value& merged) {
    bool appended = false;
    for (std::size_t i = 0; i < values_.size(); ++i) {
      if (claimed_[i]) continue;
      if (!merged.isArray()) merged = Json::Value(Json::arrayValue);
      Json::Value object(Json::objectValue);
      Write(values_[i], object);
      merged.append(std::move(object));
      claimed_[i] = true;
      appended = true;
    }
    return appended;
  }

 private:
  // False when the entry is not a value of the list.
  bool Read(const Json::Value& entry, T& value) const {
    try {
      return read_(entry, value);
    } catch (const Json::Exception&) {
      return false;
    }
  }

  // Sets the value's keys in the object; true when that changed it.
  bool Write(const T& value, Json::Value& object) const {
    bool changed = false;
    JsonMergeObject target(object, changed);
    write_(value, target);
    return changed;
  }

  // The index of the first unclaimed equal value, now claimed; the size of
  // the list when there is none.
  std::size_t Claim(const T& value) {
    for (std::size_t i = 0; i < values_.size(); ++i) {
      if (!claimed_[i] && values_[i] == value) {
        claimed_[i] = true;
        return i;
      }
    }
    return values_.size();
  }

  std::vector<T> values_;
  std::vector<bool> claimed_;
  Reader read_;
  Writer write_;
};

// The list merged into one stored array in place (see above); true when
// that changed the array.
template <class T>
bool MergeJsonListInto(Json::Value& stored, std::vector<T> values, typename JsonListMerge<T>::Reader read,
                       typename JsonListMerge<T>::Writer write) {
  return JsonListMerge<T>(std::move(values), std::move(read), std::move(write)).MergeInto(stored);
}

// The list merged into one stored array (see above).
template <class T>
Json::Value MergeJsonList(const Json::Value& stored, std::vector<T> values, typename JsonListMerge<T>::Reader read,
                          typename JsonListMerge<T>::Writer write) {
  JsonListMerge<T> merge(std::move(values), std::move(read), std::move(write));
  Json::Value merged = merge.Keep(stored);
  merge.AppendUnclaimed(merged);
  return merged;
}

}  // namespace utils
