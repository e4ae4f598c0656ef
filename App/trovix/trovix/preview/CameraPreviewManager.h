// Carries a running preview from the media core to its outputs. The dialogs
// start and stop a preview through it; it turns each picture or sound chunk
// the core delivers into an entry of a bounded queue (at most 10; a full
// queue drops the newest) that a worker task on the global thread pool
// drains into the video output, feeds the sound meter straight from the
// core's thread, shows "Video not available" when a start fails or no stream
// information comes in time, and reports the lifecycle by signal:
//   StartPreview -> Starting, Started(0 or -1); StopPreview -> Stopping,
//   Stopped. Every stop the controller completes emits Stopped, also the
//   ones a failed start or the time-out queue.
//
// Threads: the core's threads run the callback and, through direct
// connections, the picture and sound slots (callback lock before queue
// lock); the worker holds the queue lock only to take an entry and the
// output lock while it delivers; everything else runs on the GUI thread.
// Widget-free: the outputs are interfaces (PreviewOutputs.h).
#pragma once

#include <QObject>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "config/ApplicationSettings.h"
#include "platform/viddb/motion_detector.h"
#include "platform/vscore/utils/entity_id.h"
#include "preview/PreviewCamera.h"

namespace trovix {

class PreviewSoundOutput;
class PreviewStreamCallback;
class PreviewVideoOutput;

class CameraPreviewManager final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(CameraPreviewManager)

 public:
  // How long a start waits for the stream information.
  static constexpr std::chrono::milliseconds kStreamInfoTimeout{20000};
  // The most pictures and sound chunks waiting for the worker.
  static constexpr std::size_t kQueueCapacity = 10;

  // Either output may be null; with a meter the sound goes to the meter, not
  // to the video output. Neither is owned; both must outlive the manager or
  // be replaced first.
  CameraPreviewManager(PreviewVideoOutput* video, PreviewSoundOutput* audio, QObject* parent = nullptr);
  // Stops the worker and the preview; the media core has gone when it returns.
  ~CameraPreviewManager() override;

  // Previews one camera's stream (mask 1 high, 2 medium, 4 low; preview: the
  // preview substream).
  void StartPreview(const ApplicationSettings::IpCamera& camera, int mask, bool preview);
  // An unset stream previews the first camera's id.
  void StartPreviewSession(const utils::StreamId& stream, const PreviewCameraList& cameras);
  void StopPreview();
  void UpdateExcludeZones(const std::vector<vid_db::motion_detector::Rectangle>& zones);
  // Null: pictures wait in the queue (or are dropped when it is full).
  void SetVideoOutput(PreviewVideoOutput* video);
  // Clears the picture and, when given, shows the text.
  void ShowMessage(const std::optional<QString>& text);

  // The wait for the stream information (tests shorten it).
  void SetStreamInfoTimeout(std::chrono::milliseconds timeout);
  PreviewStreamCallback* Callback() const;
  // Entries waiting for the worker.
  std::size_t QueuedEntries() const;

 signals:
  void Starting();
  void Started(int result);
  void Stopping();
  void Stopped();

 public slots:
  void UpdateSensitivity(int sensitivity);
  void UpdateAudioSensitivity(int sensitivity);

 private slots:
  void OnCompleteAsyncOperation(int op, int result);
  void OnStreamInfo();
  void OnNewVideoFrame();
  void OnNewAudioFrame();
  void OnGetVideoFrameInfoTimeout();
  void OnNewAudioDetectionInfo();

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

}  // namespace trovix
