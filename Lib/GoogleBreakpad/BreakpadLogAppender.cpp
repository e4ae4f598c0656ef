#include "BreakpadLogAppender.h"

#include <cstring>

namespace ulxlog {

struct BreakpadLogAppender::Ring {
  std::uint64_t capacity;
  std::uint64_t* write_offset;
  std::shared_ptr<char[]> buffer;
};

BreakpadLogAppender::BreakpadLogAppender(std::size_t capacity, std::uint64_t* write_offset,
                                         std::shared_ptr<char[]> buffer)
    : AppenderBase(true), ring_(new Ring{capacity, write_offset, std::move(buffer)}) {}

BreakpadLogAppender::~BreakpadLogAppender() = default;

void BreakpadLogAppender::Append(const LogRecord& record) {
  const HeaderText header = AppenderBase::Header(record);
  Write(header.data, header.size);
  Write(record.Storage(), record.StorageSize() - 1);
  Write("\n", 1);
}

// The offset is reset only when the next byte goes in, so after a write that
// ends at the very end it equals the capacity. A ring of capacity 0 takes
// nothing (there is nowhere to put a byte).
void BreakpadLogAppender::Write(const char* data, std::size_t size) {
  const std::uint64_t capacity = ring_->capacity;
  if (capacity == 0 || ring_->buffer == nullptr || ring_->write_offset == nullptr) return;
  char* const buffer = ring_->buffer.get();
  std::uint64_t& offset = *ring_->write_offset;
  std::size_t written = 0;
  while (written < size) {
    const std::uint64_t remaining = size - written;
    std::uint64_t chunk;
    if (offset >= capacity) {
      offset = 0;
      chunk = remaining < capacity ? remaining : capacity;
    } else {
      chunk = remaining < capacity - offset ? remaining : capacity - offset;
    }
    std::memcpy(buffer + offset, data + written, chunk);
    offset += chunk;
    written += chunk;
  }
}

}  // namespace ulxlog
