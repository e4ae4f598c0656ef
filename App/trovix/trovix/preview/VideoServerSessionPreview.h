// One in-process media-core session for a live preview: it makes the
// process-wide core (through a default video_server_lite::Application),
// configures it for streams only, sets the cameras up, starts the streams
// and opens the preview stream with its frame callback and detectors.
// Destroying it stops the streams and deletes the core again. Used only on
// the preview controller's thread.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/viddb/motion_detector.h"
#include "platform/vscore/media/preview_stream.h"
#include "platform/vscore/utils/entity_id.h"
#include "preview/PreviewCamera.h"
#include "video_server_lite/settings.h"

namespace video_server_lite {
class Application;
}

namespace trovix {

class VideoServerSessionPreview {
 public:
  using ApplicationFactory = std::function<std::unique_ptr<video_server_lite::Application>()>;

  // A configured session initialised for streams only; empty when the core
  // refuses.
  static std::shared_ptr<VideoServerSessionPreview> Create();

  VideoServerSessionPreview();
  ~VideoServerSessionPreview();
  VideoServerSessionPreview(const VideoServerSessionPreview&) = delete;
  VideoServerSessionPreview& operator=(const VideoServerSessionPreview&) = delete;

  // Sets the cameras up, starts the streams, opens the preview of `stream`
  // and starts the detectors; null when the core refuses the streams or the
  // preview.
  std::unique_ptr<CPreviewHandle> Start(const utils::StreamId& stream, const PreviewCameraList& cameras,
                                        CPreviewStreamCallback* callback);

  // The camera record the core is configured with: the stream chosen by
  // mask and preview becomes its high stream, and nothing is recorded.
  static video_server_lite::Settings::Camera MakeStreamConfig(const PreviewCamera& camera, int mask, bool preview);

  void UpdateMotionDetectorSensitivity(const utils::StreamId& stream, int sensitivity);
  void UpdateExcludeZones(const utils::StreamId& stream, const std::vector<vid_db::motion_detector::Rectangle>& zones);
  void UpdateSoundDetector(const utils::StreamId& stream, int threshold, CPreviewStreamCallback* callback);

  // What makes the application of every session made later (a default
  // video_server_lite::Application; tests watch and script its core). An
  // empty factory restores the default. Returns the previous one.
  static ApplicationFactory SetApplicationFactory(ApplicationFactory factory);

 private:
  std::unique_ptr<video_server_lite::Application> application_;
};

}  // namespace trovix
