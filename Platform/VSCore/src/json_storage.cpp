/*
 * Keeps one JSON document in memory, filled from a file on construction and written back
 * atomically by Save. Beside the root it holds named shared documents, referenced rather than
 * copied, and a root member of the same name hides such a document both in lookups and on saving.
 * Code outside the class reaches this state through a Lock, which holds the storage's mutex for as
 * long as it lives.
 */
#include "platform/vscore/utils/json_storage.h"

#include <json/reader.h>
#include <json/writer.h>

#include "platform/vscore/utils/error.h"
#include "platform/vscore/utils/file.h"
#include "platform/vscore/utils/utils_log.h"

namespace utils {

// The merge is one level deep: {"a":{"x":1},"b":2} merged with {"a":{"y":3}} gives
// {"a":{"y":3},"b":2}. If either side is not an object, a non-null source replaces the target
// whole.
void MergeJson(Json::Value& target, const Json::Value& source) {
  if (source.isNull()) return;
  if (!source.isObject() || !target.isObject()) {
    target = source;
    return;
  }
  for (const auto& name : source.getMemberNames()) target[name] = source[name];
}

JsonPersistentStorage::JsonPersistentStorage() = default;

JsonPersistentStorage::JsonPersistentStorage(const std::string& path) : path_(path) {
  std::string text;
  if (!IsFileExists(path)) return;
  // Parsing fills a local value, so a failed read leaves root_ null.
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!ReadFile(path, &text) || !reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
    LogOnUtilsChannel(ulxlog::kWarn, "<JsonPersistentStorage> cannot read the storage, file=`" + path + "'");
    return;
  }
  root_ = root;
}

void JsonPersistentStorage::Save() {
  // The mutex is recursive, so a thread may save while it holds a Lock.
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (path_.empty()) return;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "  ";
  if (shared_.empty()) {
    WriteFileAtomic(path_, Json::writeString(builder, root_) + "\n");
    return;
  }
  // Shared documents are added to a copy, so saving never turns them into root members.
  Json::Value whole = root_.isObject() ? root_ : Json::Value(Json::objectValue);
  for (const auto& [name, document] : shared_) {
    if (!whole.isMember(name)) whole[name] = *document;
  }
  WriteFileAtomic(path_, Json::writeString(builder, whole) + "\n");
}

JsonPersistentStorage::Lock::Lock(JsonPersistentStorage& storage) : storage_(storage) { storage_.mutex_.lock(); }

// Only a reference is passed on, so the caller's pointer must be non-null and keep the storage
// alive beyond the Lock.
JsonPersistentStorage::Lock::Lock(const std::shared_ptr<JsonPersistentStorage>& storage) : Lock(*storage) {}

JsonPersistentStorage::Lock::~Lock() { storage_.mutex_.unlock(); }

Json::Value& JsonPersistentStorage::Lock::GetRoot() { return storage_.root_; }

void JsonPersistentStorage::Lock::Share(const std::string& name, std::shared_ptr<const Json::Value> document) {
  if (document) {
    storage_.shared_[name] = std::move(document);
  } else {
    storage_.shared_.erase(name);
  }
}

std::shared_ptr<const Json::Value> JsonPersistentStorage::Lock::Shared(const std::string& name) const {
  const auto found = storage_.shared_.find(name);
  return found == storage_.shared_.end() ? nullptr : found->second;
}

Json::Value JsonPersistentStorage::Lock::Value(const std::string& name) const {
  const Json::Value& root = storage_.root_;
  if (root.isObject() && root.isMember(name)) return root[name];
  const auto found = storage_.shared_.find(name);
  return found == storage_.shared_.end() ? Json::Value() : *found->second;
}

void JsonPersistentStorage::Lock::SetValue(const std::string& name, const Json::Value& value) {
  // Dropping the shared document first keeps it from showing through once a null value removes the
  // root member.
  storage_.shared_.erase(name);
  Json::Value& root = storage_.root_;
  if (value.isNull()) {
    if (root.isObject()) root.removeMember(name);
    return;
  }
  if (!root.isObject()) root = Json::Value(Json::objectValue);
  root[name] = value;
}

void JsonPersistentStorage::Lock::Clear() {
  storage_.root_ = Json::Value();
  storage_.shared_.clear();
}

}  // namespace utils
