// The core's streams as the code outside the core makes them.
#include <optional>
#include <utility>

#include "live_stream.h"
#include "platform/vscore/media/live_stream_seam.h"

namespace vs_core {

// The nullopt is the separate sound source, which StreamEngine can supply and a caller here
// cannot. The hold period is passed on as a shared pointer, so both sides keep referring to the
// same atomic value.
std::shared_ptr<SourceStream> MakeSourceStream(utils::StreamId id, SourceUrl video, DetectorSettings detectors,
                                               std::shared_ptr<const std::atomic<unsigned>> holdMs, InputFactory inputs,
                                               std::shared_ptr<const ReopenClock> reopenClock) {
  return std::make_shared<LiveStream>(id, std::move(video), std::nullopt, std::move(detectors), std::move(holdMs),
                                      std::move(inputs), std::move(reopenClock));
}

}  // namespace vs_core
