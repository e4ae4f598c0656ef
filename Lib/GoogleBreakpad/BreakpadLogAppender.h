// Log appender writing every record into a fixed ring in memory, which the
// crash-dump manager includes in every dump. Writing neither allocates nor
// takes a lock of its own (the base serialises the calls).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/ulxlog/core.h"

namespace ulxlog {

class BreakpadLogAppender : public AppenderBase {
 public:
  // The ring is `capacity` bytes of `buffer` (which holds one byte more that
  // stays zero); `write_offset` is where the next byte goes, shared with the
  // owner. Neither is cleared here. The appender shares ownership of the
  // buffer, so it stays valid for as long as the logging core can call it.
  BreakpadLogAppender(std::size_t capacity, std::uint64_t* write_offset, std::shared_ptr<char[]> buffer);
  ~BreakpadLogAppender() override;

  // Copies bytes into the ring at the write offset, wrapping at the end.
  void Write(const char* data, std::size_t size);

 protected:
  // The record's header, its message and a line feed.
  void Append(const LogRecord& record) override;

 private:
  struct Ring;
  std::unique_ptr<Ring> ring_;
};

}  // namespace ulxlog
