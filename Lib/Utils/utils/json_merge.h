// Merging values into an object of a JSON document that was read, noting
// whether the document changed, so that a writer learns whether a file must
// be rewritten without keeping a copy of the document to compare with.
//
// "Changed" is meant as Json::Value's operator== sees it: types, numbers,
// texts and members, not comments or offsets. A setter leaves a member that
// already holds its value alone (also an integer the reader typed unsigned
// where the writer has a signed one: the file reads back so anyway), except
// for its comments, which it drops as an assignment would: the document ends
// as plain assignments and a reload would leave it, and the note says
// whether that differs from what it was.
#pragma once

#include <json/value.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "utils/parallel_ranges.h"

namespace utils {

// True when the value carries a comment in any place.
bool HasJsonComment(const Json::Value& value);

// Drops the value's own comments, as an assignment of it would.
void DropJsonComments(Json::Value& value);

// True when the value is a text of exactly these bytes (comments aside).
bool HoldsJsonText(const Json::Value& value, const char* begin, const char* end);

// True when both values are written as the same text: equal as
// Json::Value's operator== sees them, except that an integer read from a
// file may be typed unsigned where a writer made it signed (the reader types
// what does not fit an int as unsigned).
bool SameJsonText(const Json::Value& a, const Json::Value& b);

// Replaces the value with another unless it is the same (SameJsonText): then
// the value held stays, with the comments of its own that the assignment
// would leave (none, or those of a copy of it). `changed` becomes true when
// the value differed. The first form copies only a value that differs.
void AssignJson(Json::Value& target, const Json::Value& value, bool& changed);
void AssignJson(Json::Value& target, Json::Value&& value, bool& changed);

class JsonMergeObject {
 public:
  // The value becomes an empty object when it is not an object (a change).
  JsonMergeObject(Json::Value& object, bool& changed);

  Json::Value& Value() const { return *object_; }
  bool& Changed() const { return *changed_; }

  // The member, added as null when missing (a change).
  Json::Value& Member(const char* key) const;
  // The member as an object to merge into (see the constructor).
  JsonMergeObject Object(const char* key) const { return JsonMergeObject(Member(key), *changed_); }

  void Set(const char* key, const Json::Value& value) const { AssignJson(Member(key), value, *changed_); }
  void Set(const char* key, Json::Value&& value) const { AssignJson(Member(key), std::move(value), *changed_); }
  void Set(const char* key, const std::string& text) const { SetText(key, text.data(), text.data() + text.size()); }
  void Set(const char* key, const char* text) const { SetText(key, text, text + std::strlen(text)); }
  void SetText(const char* key, const char* begin, const char* end) const;

  // Sets the member when `write` holds, removes it otherwise.
  template <class T>
  void SetIf(const char* key, bool write, const T& value) const {
    if (write) {
      Set(key, value);
    } else {
      Remove(key);
    }
  }

  // Removes the member when present.
  void Remove(const char* key) const;

 private:
  Json::Value* object_;
  bool* changed_;
};

// The place of an element of a rebuilt array that no stored element becomes.
constexpr std::size_t kNewJsonElement = static_cast<std::size_t>(-1);

// Rebuilds the stored array (a value that is not an array counts as an empty
// one) as the array whose k-th element is the stored element sources[k], or
// null for kNewJsonElement, merged into by write(k, element, changed). A
// stored element may be the source of several elements: all but the first
// start from a copy of it as stored. Elements no source names are dropped.
// `changed` becomes true when the array differs from what it was. An array
// whose elements all stay in their places is merged in place; otherwise the
// elements are moved, and the few that moved are compared with a copy of
// the element that was in their place. In place, `serialBelow` elements or
// more are merged on several threads (ForEachRange): write must then be
// safe to call at once for different elements.
template <class Write>
void RebuildJsonArray(Json::Value& stored, const std::vector<std::size_t>& sources, Write write, bool& changed,
                      std::size_t serialBelow = static_cast<std::size_t>(-1)) {
  const Json::ArrayIndex size = stored.isArray() ? stored.size() : 0;
  bool inPlace = stored.isArray() && sources.size() == size;
  for (std::size_t k = 0; inPlace && k < sources.size(); ++k) inPlace = sources[k] == k;
  if (inPlace) {
    std::vector<Json::Value*> elements(size);
    for (Json::ArrayIndex k = 0; k < size; ++k) elements[k] = &stored[k];
    std::vector<char> elementChanged(size, 0);
    ForEachRange(size, serialBelow, [&](std::size_t begin, std::size_t end) {
      for (std::size_t k = begin; k < end; ++k) {
        bool merged = false;
        write(k, *elements[k], merged);
        elementChanged[k] = merged;
      }
    });
    for (const char merged : elementChanged) changed = changed || merged;
    DropJsonComments(stored);  // a rebuilt array has no comments of its own
    return;
  }
  const bool sameSize = stored.isArray() && sources.size() == size;
  if (!sameSize) changed = true;
  // Which element takes a stored element itself, and the copies that the
  // others start from and that moved elements are compared with, all taken
  // before anything is merged.
  std::vector<bool> taken(size, false);
  std::vector<bool> first(sources.size(), false);
  std::vector<Json::Value> copies(sources.size());
  std::vector<Json::Value> before(sameSize ? size : 0);
  for (std::size_t k = 0; k < sources.size(); ++k) {
    const std::size_t source = sources[k];
    if (source == kNewJsonElement || source >= size) continue;
    first[k] = !taken[source];
    taken[source] = true;
    if (!first[k]) copies[k] = stored[Json::ArrayIndex(source)];
  }
  for (std::size_t k = 0; k < before.size(); ++k) {
    if (sources[k] != k || !first[k]) before[k] = stored[Json::ArrayIndex(k)];
  }
  Json::Value rebuilt(Json::arrayValue);
  for (std::size_t k = 0; k < sources.size(); ++k) {
    const std::size_t source = sources[k];
    Json::Value element;
    if (first[k]) {
      element.swap(stored[Json::ArrayIndex(source)]);
    } else {
      element.swap(copies[k]);
    }
    bool elementChanged = false;
    write(k, element, elementChanged);
    if (sameSize) {
      changed = changed || (sources[k] == k && first[k] ? elementChanged : !(element == before[k]));
    }
    rebuilt.append(std::move(element));
  }
  stored = std::move(rebuilt);
}

}  // namespace utils
