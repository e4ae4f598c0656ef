// An optional value that still carries a value when absent.
#pragma once

#include <utility>

namespace utils {
namespace maybe {

// A value of T and a flag telling whether it is present. A new holder has a
// default-constructed value and is not set.
template <class T>
class Maybe {
 public:
  Maybe() = default;
  // A present value.
  Maybe(T value) : value_(std::move(value)), set_(true) {}  // NOLINT: implicit by design
  // An absent result that carries a default value.
  static Maybe Absent(T fallback) {
    Maybe m;
    m.value_ = std::move(fallback);
    return m;
  }

  bool IsSet() const { return set_; }
  explicit operator bool() const { return set_; }
  const T& Value() const { return value_; }
  T& Value() { return value_; }
  const T& operator*() const { return value_; }
  T& operator*() { return value_; }
  const T* operator->() const { return &value_; }
  T* operator->() { return &value_; }

  void Set(T value) {
    value_ = std::move(value);
    set_ = true;
  }
  void Reset() {
    value_ = T();
    set_ = false;
  }
  // Copies the value into target when set; answers whether it was set.
  bool Extract(T& target) const {
    if (set_) target = value_;
    return set_;
  }

 private:
  T value_{};
  bool set_ = false;
};

}  // namespace maybe
}  // namespace utils
