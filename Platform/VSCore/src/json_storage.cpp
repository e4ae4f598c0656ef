#include "platform/vscore/json_storage.h"

#include <json/reader.h>
#include <json/writer.h>

#include "platform/vscore/error.h"
#include "platform/vscore/file.h"
#include "platform/vscore/utils_log.h"

namespace utils {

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
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!ReadFile(path, &text) ||
      !reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
    LogOnUtilsChannel(ulxlog::kWarn, "<JsonPersistentStorage> cannot read the storage, file=`" + path + "'");
    return;
  }
  root_ = root;
}

void JsonPersistentStorage::Save() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (path_.empty()) return;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "  ";
  WriteFileAtomic(path_, Json::writeString(builder, root_) + "\n");
}

JsonPersistentStorage::Lock::Lock(JsonPersistentStorage& storage) : storage_(storage) {
  storage_.mutex_.lock();
}

JsonPersistentStorage::Lock::Lock(const std::shared_ptr<JsonPersistentStorage>& storage)
    : Lock(*storage) {}

JsonPersistentStorage::Lock::~Lock() { storage_.mutex_.unlock(); }

Json::Value& JsonPersistentStorage::Lock::GetRoot() { return storage_.root_; }

}  // namespace utils
