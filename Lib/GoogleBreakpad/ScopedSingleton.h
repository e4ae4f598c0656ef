// The process-wide instance of one type: created once, reachable from
// anywhere, destroyed at process exit.
#pragma once

#include <atomic>
#include <cstdlib>
#include <utility>

#include "KorvaneAssert.h"

namespace korvane_debug {

template <class T>
class ScopedSingleton {
 public:
  enum State_t : int { kNone = 0, kBusy = 1, kInited = 2 };

  // Constructs the instance unless one exists or is being made or destroyed;
  // then this call does nothing. A constructor that throws leaves no instance.
  template <class... Args>
  static void Create(Args&&... args) {
    int expected = kNone;
    if (!state_.compare_exchange_strong(expected, kBusy)) return;
    T* made = nullptr;
    try {
      made = new T(std::forward<Args>(args)...);
    } catch (...) {
      state_.store(kNone);
      throw;
    }
    T* none = nullptr;
    const bool result = instance_.compare_exchange_strong(none, made);
    KORVANE_ASSERT(result);
    Init();
  }

  static T& Instance() {
    KORVANE_ASSERT_TEXT(instance_.load() != nullptr, "instance_.Load()");
    KORVANE_ASSERT_TEXT(state_.load() == kInited, "state_.Load() == Inited");
    return *instance_.load();
  }

  // Registered to run at exit; does nothing unless an instance is ready.
  static void Destroy() {
    int expected = kInited;
    if (!state_.compare_exchange_strong(expected, kBusy)) return;
    delete instance_.exchange(nullptr);
    state_.store(kNone);
  }

  static State_t State() { return static_cast<State_t>(state_.load()); }

 private:
  static void Init() {
    std::atexit(&ScopedSingleton::Destroy);
    KORVANE_ASSERT_TEXT(instance_.load() != nullptr, "instance_.Load()");
    state_.store(kInited);
  }

  static std::atomic<T*> instance_;
  static std::atomic<int> state_;
};

template <class T>
std::atomic<T*> ScopedSingleton<T>::instance_{nullptr};
template <class T>
std::atomic<int> ScopedSingleton<T>::state_{ScopedSingleton<T>::kNone};

}  // namespace korvane_debug
