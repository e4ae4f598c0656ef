// A fixed byte buffer framed by guard bytes, for packing wire headers. Only the
// N data bytes ever leave it; the guards catch writes that run past the data.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace utils {

template <std::size_t N>
class CharBuffer {
 public:
  static constexpr unsigned char kStartTag = 0x5A;
  static constexpr unsigned char kStopTag = 0xA5;

  CharBuffer() {
    std::memset(raw_, 0, sizeof raw_);
    raw_[0] = kStartTag;
    raw_[N + 2] = kStopTag;
  }

  static constexpr std::size_t Size() { return N; }
  unsigned char* Data() { return raw_ + 1; }
  const unsigned char* Data() const { return raw_ + 1; }

  // Writes the bytes of a plain value at pos; false (nothing written) when it
  // would not fit inside the data.
  template <class T>
  bool WriteAt(std::size_t pos, const T& value) {
    static_assert(std::is_trivially_copyable<T>::value, "plain values only");
    return MemCopy(pos, &value, sizeof value);
  }

  // Reads a plain value from pos; false (value untouched) when out of range.
  template <class T>
  bool ReadAt(std::size_t pos, T* value) const {
    static_assert(std::is_trivially_copyable<T>::value, "plain values only");
    if (value == nullptr || !Fits(pos, sizeof(T))) return false;
    std::memcpy(value, Data() + pos, sizeof(T));
    return true;
  }

  // Copies length bytes from src into the data at pos; false (nothing copied)
  // when they would not fit.
  bool MemCopy(std::size_t pos, const void* src, std::size_t length) {
    if (!Fits(pos, length) || (src == nullptr && length != 0)) return false;
    if (length != 0) std::memcpy(Data() + pos, src, length);
    return true;
  }

  // A damaged guard means memory was overwritten: stop at once, whatever the
  // build type, rather than go on with corrupted state.
  void CheckBufferOverrunAssert() const {
    if (raw_[0] != kStartTag || raw_[N + 1] != 0 || raw_[N + 2] != kStopTag) {
      std::fprintf(stderr, "CharBuffer<%zu>: guard bytes damaged, buffer overrun\n", N);
      std::abort();
    }
  }

 private:
  static constexpr bool Fits(std::size_t pos, std::size_t length) { return pos <= N && length <= N - pos; }

  // Start tag, N data bytes, a zero byte, stop tag.
  unsigned char raw_[N + 3];
};

}  // namespace utils
