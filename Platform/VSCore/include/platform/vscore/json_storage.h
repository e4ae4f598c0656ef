// JSON helpers of the media-core utilities: merging, and a JSON document
// shared between threads that can be kept in a file.
#pragma once

#include <json/value.h>

#include <memory>
#include <mutex>
#include <string>

#include "platform/vscore/noncopyable.h"

namespace utils {

// Copies the members of source into target, replacing members of the same
// name (nested objects are replaced, not merged). A target that is not an
// object becomes a copy of source; a null source changes nothing; a source
// that is not an object replaces the target.
void MergeJson(Json::Value& target, const Json::Value& source);

// A JSON root guarded by a lock; with a path it is loaded from and saved to a
// file (saved atomically, owner-only).
class JsonPersistentStorage : private Noncopyable {
 public:
  // A storage in memory only; its root is null.
  JsonPersistentStorage();
  // Loads the file when it exists and holds JSON; otherwise the root is null
  // (an unreadable file is logged on "utils").
  explicit JsonPersistentStorage(const std::string& path);

  const std::string& Path() const { return path_; }
  // Writes the root to the file; nothing without a path. Throws utils::Error.
  // May be called while a Lock is held on this thread.
  void Save();

  // Holds the storage locked while it lives.
  class Lock : private Noncopyable {
   public:
    explicit Lock(JsonPersistentStorage& storage);
    explicit Lock(const std::shared_ptr<JsonPersistentStorage>& storage);
    ~Lock();
    Json::Value& GetRoot();

   private:
    JsonPersistentStorage& storage_;
  };

 private:
  std::string path_;
  std::recursive_mutex mutex_;
  Json::Value root_;
};

}  // namespace utils
