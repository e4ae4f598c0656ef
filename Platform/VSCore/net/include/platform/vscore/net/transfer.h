// Moving a whole block over a cancellable client.
#pragma once

#include <cstddef>

#include "platform/vscore/net/cancellable_client.h"

namespace utils {

// Sends (receives) all `length` bytes unless the time limit runs out (see
// AbstractCancellableClient for its meaning; it bounds the whole call), the
// connection fails or the client is cancelled. Stores the count reached in
// `*count` when given. Returns kClientOk (0) when the whole length moved,
// otherwise the ClientStatus_t that stopped it.
int SendAll(AbstractCancellableClient* client, const void* data, std::size_t length, std::size_t* count, int timeoutMs);
int RecvAll(AbstractCancellableClient* client, void* buffer, std::size_t length, std::size_t* count, int timeoutMs);

}  // namespace utils
