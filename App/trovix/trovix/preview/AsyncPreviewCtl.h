// The preview controller: owns the preview session and makes every call into
// the media core on its own worker thread, so the GUI thread never waits for
// cameras, network or decoders. The GUI thread only stores a request under a
// lock and queues a numbered operation; each answers with Completed(op,
// result) (queued to receivers on other threads).
//
// Operations: 0 start (stops a running preview first; 0 started, -1 failed),
// 1 stop (always 0), 2 sensitivity, 3 sound threshold, 4 exclusion zones
// (0 applied, -1 without a running preview: the value is kept and applied by
// the next such operation after a start).
#pragma once

#include <memory>
#include <vector>

#include "common/AbstractAsyncOperation.h"
#include "platform/viddb/motion_detector.h"
#include "platform/vscore/media/preview_stream.h"
#include "platform/vscore/utils/entity_id.h"
#include "platform/vscore/utils/mutex.h"
#include "preview/PreviewCamera.h"

namespace trovix {

class VideoServerSessionPreview;

class AsyncPreviewCtl : public AbstractAsyncOperation {
 public:
  enum Operation_t : int {
    kStartPreview = 0,
    kStopPreview = 1,
    kApplySensitivity = 2,
    kApplyAudioSensitivity = 3,
    kApplyExcludeZones = 4,
  };

  // The callback receives the preview's pictures and sound; not owned, it
  // must outlive the controller.
  explicit AsyncPreviewCtl(CPreviewStreamCallback* callback);
  // Stops the worker thread; a session still present is released here.
  ~AsyncPreviewCtl() override;

  // An unset stream previews the first camera's id.
  void Start(const utils::StreamId& stream, const PreviewCameraList& cameras);
  void Stop();
  void UpdateSensitivity(int sensitivity);
  void UpdateAudioSensitivity(int threshold);
  void UpdateExcludeZones(const std::vector<vid_db::motion_detector::Rectangle>& zones);

  // Worker thread only.
  bool HasSession() const { return session_ != nullptr; }

 protected:
  int ExecuteImpl(int op) override;

 private:
  int StartPreview();
  int StopPreview();

  std::unique_ptr<CPreviewHandle> previewHandle_;
  std::shared_ptr<VideoServerSessionPreview> session_;
  CPreviewStreamCallback* callback_;
  utils::StreamId stream_;
  utils::ThreadMutex mutex_;  // guards the request below
  PreviewCameraList cameras_;
  utils::StreamId requestedStream_;
  int sensitivity_ = -1;
  int audioThreshold_ = -1;
  std::vector<vid_db::motion_detector::Rectangle> excludeZones_;
};

}  // namespace trovix
