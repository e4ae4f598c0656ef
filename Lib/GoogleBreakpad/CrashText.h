// Text building that is safe inside a signal handler: fixed storage, no
// allocation, no locale, no time-zone lookups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace korvane_debug {

// A line assembled in fixed storage; what does not fit is cut.
class FixedLine {
 public:
  FixedLine& operator<<(const char* text);
  FixedLine& operator<<(std::int64_t value);
  const char* Data() const { return data_; }
  std::size_t Size() const { return size_; }
  // Writes the line and a line feed to the standard error with raw writes.
  void WriteToStderr() const;

 private:
  static constexpr std::size_t kCapacity = 4608;
  char data_[kCapacity] = {};
  std::size_t size_ = 0;
};

// Zero-fills the text, then writes the value's decimal digits (cut to fit,
// the last byte always zero).
void WriteDecimal(char* text, std::size_t size, std::uint64_t value);
// Copies a zero-terminated text, cut to fit, zero-filling the rest.
void WriteText(char* text, std::size_t size, const char* value);

// Local time without the time-zone database: the offsets from UTC that apply
// from a moment on are worked out in advance (when allocation is allowed) for
// the years ahead, and looked up in the handler.
class LocalTimeTable {
 public:
  // Records the current offset and every change in the next five years.
  void Build(std::time_t now);
  bool IsBuilt() const { return built_; }
  // "dd.mm.yyyy hh:mm:ss.mmm" of milliseconds since the epoch; false when not
  // built or the time is negative.
  bool Format(std::int64_t milliseconds, char* text, std::size_t size) const;

 private:
  struct Change {
    std::int64_t from;  // seconds since the epoch
    long offset;        // seconds east of UTC
  };
  static constexpr int kMaxChanges = 32;
  bool built_ = false;
  long base_offset_ = 0;
  Change changes_[kMaxChanges] = {};
  int change_count_ = 0;
};

}  // namespace korvane_debug
