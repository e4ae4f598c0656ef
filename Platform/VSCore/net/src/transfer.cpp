/*
 * Repeats a client's single-step Send or Receive until the whole block has moved or a step fails.
 * SendAll and RecvAll differ only in the step they hand to MoveAll, which keeps the offset and the
 * time budget.
 */
#include "platform/vscore/net/transfer.h"

#include <cstdint>

#include "platform/vscore/utils/clock.h"

namespace utils {
namespace {

// One loop for both directions: `step` moves bytes at an offset.
template <class Step>
int MoveAll(AbstractCancellableClient* client, std::size_t length, std::size_t* count, int timeoutMs, Step step) {
  std::size_t moved = 0;
  int result = kClientOk;
  if (client == nullptr) {
    // A null client counts as closed, even for a length of 0.
    result = kClientClosed;
  } else {
    const std::int64_t deadline = timeoutMs > 0 ? GetMonotonicTimeInMs() + timeoutMs : 0;
    while (moved < length) {
      int limit = timeoutMs;
      if (timeoutMs > 0) {
        const std::int64_t left = deadline - GetMonotonicTimeInMs();
        // Each step gets only what is left of the whole limit: with 1000 ms and 300 used, the next
        // gets 700. Limits of 0 and below pass on unchanged.
        limit = left > 0 ? static_cast<int>(left) : 0;
      }
      std::size_t done = 0;
      result = step(moved, length - moved, &done, limit);
      // Added before the result is checked, so the count includes bytes moved by a step that
      // failed.
      moved += done;
      if (result != kClientOk) break;
    }
    if (moved == length) result = kClientOk;
  }
  if (count != nullptr) *count = moved;
  return result;
}

}  // namespace

int SendAll(AbstractCancellableClient* client, const void* data, std::size_t length, std::size_t* count,
            int timeoutMs) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  return MoveAll(client, length, count, timeoutMs, [&](std::size_t at, std::size_t n, std::size_t* done, int limit) {
    return client->Send(bytes + at, n, done, limit);
  });
}

int RecvAll(AbstractCancellableClient* client, void* buffer, std::size_t length, std::size_t* count, int timeoutMs) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  return MoveAll(client, length, count, timeoutMs, [&](std::size_t at, std::size_t n, std::size_t* done, int limit) {
    return client->Receive(bytes + at, n, done, limit);
  });
}

}  // namespace utils
