/*
 * Turns small media records into strings and compares settings records by value, keeping no state
 * of its own.
 */
#include <tuple>

#include "platform/vscore/media/device_services.h"
#include "platform/vscore/media/media_stream.h"
#include "platform/vscore/media/msg_id.h"

namespace vs_msg {

std::string Id::Serialize() const {
  // An id needs both parts: number 7 with text "cam" gives "{7#cam}", while a zero number or empty
  // text gives an empty string.
  if (text.empty() || number == 0) return std::string();
  return "{" + std::to_string(number) + "#" + text + "}";
}

}  // namespace vs_msg

namespace vs_cdi {

std::string CdiSettings::GetServiceType() const { return "cdi"; }

// An empty protocol stays empty instead of becoming a bare "cdi_".
std::string CdiSettings::GetProtocolName() const { return protocol.empty() ? std::string() : "cdi_" + protocol; }

}  // namespace vs_cdi

namespace vs_stream {

// Ties references, so nothing is copied; a field missing from either list would break the
// comparison or go unnoticed.
bool operator==(const MediaStreamSettings& a, const MediaStreamSettings& b) {
  return std::tie(a.id, a.name, a.bufferLimitBytes, a.bufferLimitSec, a.disableTimeShift, a.forceActive, a.probeMode,
                  a.timestampControl, a.cameraMotion) == std::tie(b.id, b.name, b.bufferLimitBytes, b.bufferLimitSec,
                                                                  b.disableTimeShift, b.forceActive, b.probeMode,
                                                                  b.timestampControl, b.cameraMotion);
}

bool operator==(const MediaSourceSettings& a, const MediaSourceSettings& b) {
  return a.video == b.video && a.audio == b.audio;
}

}  // namespace vs_stream
