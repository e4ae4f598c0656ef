/*
 * Compares JSON values by the text they would be written as, and writes into a document only where
 * that text differs. The setters of JsonMergeObject go through Member, which finds or adds the
 * key, and then compare before they assign. They share the caller's `changed` flag, which is
 * raised here but never reset, so one flag can gather the result of many calls.
 */
#include "utils/json_merge.h"

namespace utils {

bool HasJsonComment(const Json::Value& value) {
  return value.hasComment(Json::commentBefore) || value.hasComment(Json::commentAfterOnSameLine) ||
         value.hasComment(Json::commentAfter);
}

bool HoldsJsonText(const Json::Value& value, const char* begin, const char* end) {
  const char* held = nullptr;
  const char* heldEnd = nullptr;
  if (!value.isString() || !value.getString(&held, &heldEnd)) return false;
  // The lengths are compared first, so memcmp stays inside both texts, and zero bytes within a
  // text count like others.
  return heldEnd - held == end - begin && std::memcmp(held, begin, static_cast<std::size_t>(end - begin)) == 0;
}

namespace {

bool IsInteger(Json::ValueType type) { return type == Json::intValue || type == Json::uintValue; }

}  // namespace

bool SameJsonText(const Json::Value& a, const Json::Value& b) {
  const Json::ValueType type = a.type();
  // A signed 5 and an unsigned 5 match here, though operator== tells them apart by type. The sign
  // test must come first, because asLargestUInt throws on a negative number.
  if (IsInteger(type) && IsInteger(b.type()) && type != b.type()) {
    // A negative number is signed in both.
    if ((type == Json::intValue ? a.asLargestInt() : b.asLargestInt()) < 0) return false;
    return a.asLargestUInt() == b.asLargestUInt();
  }
  if (type != b.type()) return false;
  if (type == Json::arrayValue) {
    if (a.size() != b.size()) return false;
    for (Json::ArrayIndex i = 0; i < a.size(); ++i) {
      if (!SameJsonText(a[i], b[i])) return false;
    }
    return true;
  }
  if (type == Json::objectValue) {
    // Equal sizes let the loop below test only `i` against its end.
    if (a.size() != b.size()) return false;
    // Members come in name order in both.
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
      const char* nameEnd = nullptr;
      const char* name = i.memberName(&nameEnd);
      const char* otherEnd = nullptr;
      const char* other = j.memberName(&otherEnd);
      if (nameEnd - name != otherEnd - other ||
          std::memcmp(name, other, static_cast<std::size_t>(nameEnd - name)) != 0 || !SameJsonText(*i, *j)) {
        return false;
      }
    }
    return true;
  }
  return a == b;
}

void DropJsonComments(Json::Value& value) {
  if (!HasJsonComment(value)) return;
  Json::Value bare;
  // swapPayload moves type and content but leaves comments behind, so `bare` takes the content
  // without a deep copy.
  bare.swapPayload(value);
  value = std::move(bare);
}

namespace {

// The comments an assignment of the value would leave on the target, which
// holds the same text already: none for a value built anew, the value's own
// for a copy of what was stored (taken whole when it is equal to the last
// type, so the document stays as it was).
bool TakeOwnComments(Json::Value& target, const Json::Value& value) {
  if (HasJsonComment(value) && target == value) return true;
  DropJsonComments(target);
  return false;
}

}  // namespace

void AssignJson(Json::Value& target, const Json::Value& value, bool& changed) {
  if (SameJsonText(target, value)) {
    if (TakeOwnComments(target, value)) target = value;
    return;
  }
  changed = true;
  target = value;
}

void AssignJson(Json::Value& target, Json::Value&& value, bool& changed) {
  if (SameJsonText(target, value)) {
    if (TakeOwnComments(target, value)) target = std::move(value);
    return;
  }
  changed = true;
  target = std::move(value);
}

// Only pointers are kept, so the object and the flag must outlive this merge object.
JsonMergeObject::JsonMergeObject(Json::Value& object, bool& changed) : object_(&object), changed_(&changed) {
  if (object.isObject()) return;
  object = Json::Value(Json::objectValue);
  changed = true;
}

Json::Value& JsonMergeObject::Member(const char* key) const {
  // demand adds a missing key as null, so a grown size shows that the key was new, without a
  // second lookup.
  const Json::ArrayIndex before = object_->size();
  Json::Value& member = *object_->demand(key, key + std::strlen(key));
  if (object_->size() != before) *changed_ = true;
  return member;
}

void JsonMergeObject::SetText(const char* key, const char* begin, const char* end) const {
  Json::Value& member = Member(key);
  // A member just added is null, not a text, so even an empty text gets assigned below.
  if (HoldsJsonText(member, begin, end)) {
    DropJsonComments(member);
    return;
  }
  *changed_ = true;
  member = Json::Value(begin, end);
}

void JsonMergeObject::Remove(const char* key) const {
  const char* end = key + std::strlen(key);
  if (static_cast<const Json::Value&>(*object_).find(key, end) == nullptr) return;
  object_->removeMember(key);
  *changed_ = true;
}

}  // namespace utils
