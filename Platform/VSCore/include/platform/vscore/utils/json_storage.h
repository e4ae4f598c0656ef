// JSON helpers of the media-core utilities: merging, and a JSON document
// shared between threads that can be kept in a file.
#pragma once

#include <json/value.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/vscore/utils/noncopyable.h"

namespace utils {

// Copies the members of source into target, replacing members of the same
// name (nested objects are replaced, not merged). A target that is not an
// object becomes a copy of source; a null source changes nothing; a source
// that is not an object replaces the target.
void MergeJson(Json::Value& target, const Json::Value& source);

// A JSON root guarded by a lock; with a path it is loaded from and saved to a
// file (saved atomically, owner-only). Beside the root it holds shared
// documents: large values that their owner shares instead of copying and that
// nobody changes, seen as members of the root by those that read it by name
// (the shared-value functions of the Lua runtime) and when it is saved.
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
    // Shares the document under the name (null: removes it). A member of the
    // root of the same name hides it.
    void Share(const std::string& name, std::shared_ptr<const Json::Value> document);
    // The document shared under the name; null when there is none.
    std::shared_ptr<const Json::Value> Shared(const std::string& name) const;
    // The root's member of the name, else the document shared under it; null
    // when neither is there.
    Json::Value Value(const std::string& name) const;
    // Sets the root's member of the name and drops the document shared
    // under it; a null value removes both.
    void SetValue(const std::string& name, const Json::Value& value);
    // Empties the root and drops every shared document.
    void Clear();

   private:
    JsonPersistentStorage& storage_;
  };

 private:
  std::string path_;
  std::recursive_mutex mutex_;
  Json::Value root_;
  std::map<std::string, std::shared_ptr<const Json::Value>> shared_;
};

}  // namespace utils
