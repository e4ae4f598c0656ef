// Records of the media core's video server configuration.
#pragma once

#include "platform/vscore/entity_id.h"

namespace VideoServer {

// One archive of the core.
struct ArchiveSettings {
  // A camera recorded into the archive, with the streams it records (bits of
  // the stream quality: 1 high, 2 medium, 4 low).
  struct CameraSettings {
    utils::EntityId id;
    int quality = 1;

    friend bool operator==(const CameraSettings& a, const CameraSettings& b) {
      return a.id == b.id && a.quality == b.quality;
    }
    friend bool operator!=(const CameraSettings& a, const CameraSettings& b) { return !(a == b); }
  };
};

}  // namespace VideoServer
