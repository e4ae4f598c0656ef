// Named values of any type (services, properties), text key to boost::any.
#pragma once

#include <boost/any.hpp>

#include <map>
#include <string>
#include <vector>

namespace utils {

class PropertyMap {
 public:
  void Set(const std::string& name, boost::any value) { values_[name] = std::move(value); }
  bool Has(const std::string& name) const { return values_.count(name) != 0; }
  void Remove(const std::string& name) { values_.erase(name); }
  // The value, or null when the name is missing.
  const boost::any* Find(const std::string& name) const {
    const auto it = values_.find(name);
    return it == values_.end() ? nullptr : &it->second;
  }
  // The value as T; false when the name is missing or holds another type.
  template <class T>
  bool Get(const std::string& name, T* value) const {
    const boost::any* any = Find(name);
    const T* typed = any ? boost::any_cast<T>(any) : nullptr;
    if (!typed) return false;
    if (value) *value = *typed;
    return true;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : values_) names.push_back(entry.first);
    return names;
  }
  std::size_t Size() const { return values_.size(); }
  bool Empty() const { return values_.empty(); }

 private:
  std::map<std::string, boost::any> values_;
};

}  // namespace utils
