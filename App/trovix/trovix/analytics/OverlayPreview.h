// The preview in which an analytics module of a camera shows its debug
// overlay: the media core sets up the camera with its analytics object, the
// module draws into a second camera whose URL is "viewport://", and the
// preview shows that camera.
#pragma once

#include <string>

#include "config/ApplicationSettings.h"
#include "platform/vscore/utils/entity_id.h"
#include "preview/PreviewCamera.h"

namespace trovix {

struct OverlayPreview {
  utils::StreamId stream;     // the viewport camera's, the one shown
  PreviewCameraList cameras;  // the analysed camera, then the viewport camera
};

// The analysed camera is a copy of the device with id 1 whose module object
// names the viewport camera (id 0) in "core"/"outputs"/"debug_osd"; every
// other member of its analytics object stays, so the other modules run too.
// Both cameras stream their high stream, without the preview substream.
OverlayPreview MakeOverlayPreview(const ApplicationSettings::IpCamera& device, const std::string& moduleKey);

}  // namespace trovix
