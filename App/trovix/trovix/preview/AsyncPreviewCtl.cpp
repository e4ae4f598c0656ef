/*
 * Runs preview requests one operation at a time on the worker thread. The public methods store
 * their values under the mutex and queue an operation number; ExecuteImpl later copies the values
 * out under the same mutex and calls the session after releasing it. The session, its handle and
 * the running stream id need no lock, because the worker alone uses them until the destructor has
 * stopped it.
 */
#include "preview/AsyncPreviewCtl.h"

#include "preview/VideoServerSessionPreview.h"

namespace trovix {

AsyncPreviewCtl::AsyncPreviewCtl(CPreviewStreamCallback* callback) : callback_(callback) {}

AsyncPreviewCtl::~AsyncPreviewCtl() {
  // The thread must end here, while ExecuteImpl and the members it uses still exist; in a base
  // destructor the derived part would already be gone.
  StopThread();
  // The handle ends the delivery before the session deletes the core.
  previewHandle_.reset();
  session_.reset();
}

void AsyncPreviewCtl::Start(const utils::StreamId& stream, const PreviewCameraList& cameras) {
  {
    // The operation number carries no values, so the latest request wins: if Start(A) and Start(B)
    // both come before the worker runs, both operations start B.
    utils::ScopedLock<utils::ThreadMutex> lock(mutex_);
    cameras_ = cameras;
    requestedStream_ = stream;
  }
  Execute(kStartPreview);
}

void AsyncPreviewCtl::Stop() { Execute(kStopPreview); }

void AsyncPreviewCtl::UpdateSensitivity(int sensitivity) {
  {
    utils::ScopedLock<utils::ThreadMutex> lock(mutex_);
    sensitivity_ = sensitivity;
  }
  Execute(kApplySensitivity);
}

void AsyncPreviewCtl::UpdateAudioSensitivity(int threshold) {
  {
    utils::ScopedLock<utils::ThreadMutex> lock(mutex_);
    // -1 only renews the detector's callback: it must not replace a threshold
    // the user set that has not reached the stream yet.
    if (threshold >= 0) audioThreshold_ = threshold;
  }
  Execute(kApplyAudioSensitivity);
}

void AsyncPreviewCtl::UpdateExcludeZones(const std::vector<vid_db::motion_detector::Rectangle>& zones) {
  {
    utils::ScopedLock<utils::ThreadMutex> lock(mutex_);
    excludeZones_ = zones;
  }
  Execute(kApplyExcludeZones);
}

int AsyncPreviewCtl::ExecuteImpl(int op) {
  switch (op) {
    case kStartPreview: return StartPreview();
    case kStopPreview: return StopPreview();
    case kApplySensitivity: {
      if (!HasSession()) return -1;
      int sensitivity = 0;
      {
        utils::ScopedLock<utils::ThreadMutex> lock(mutex_);
        sensitivity = sensitivity_;
      }
      session_->UpdateMotionDetectorSensitivity(stream_, sensitivity);
      return 0;
    }
    case kApplyAudioSensitivity: {
      if (!HasSession()) return -1;
      int threshold = 0;
      {
        utils::ScopedLock<utils::ThreadMutex> lock(mutex_);
        threshold = audioThreshold_;
        audioThreshold_ = -1;  // the stream keeps it from now on
      }
      session_->UpdateSoundDetector(stream_, threshold, callback_);
      return 0;
    }
    case kApplyExcludeZones: {
      // Without a session the stored zones stay untouched, so a later operation can still apply
      // them.
      if (!HasSession()) return -1;
      std::vector<vid_db::motion_detector::Rectangle> zones;
      {
        utils::ScopedLock<utils::ThreadMutex> lock(mutex_);
        zones = excludeZones_;
      }
      session_->UpdateExcludeZones(stream_, zones);
      return 0;
    }
    default: return -1;
  }
}

int AsyncPreviewCtl::StartPreview() {
  // Ends the old preview before the new request is read, so a failed start leaves no preview
  // running.
  StopPreview();
  PreviewCameraList cameras;
  utils::StreamId stream;
  {
    utils::ScopedLock<utils::ThreadMutex> lock(mutex_);
    cameras = cameras_;
    stream = requestedStream_;
  }
  if (cameras.isEmpty()) return -1;
  // A camera not yet saved has no id: it previews as camera 0.
  if (!cameras.front().camera.id.IsValid()) cameras.front().camera.id = utils::EntityId::FromInt(0);
  // With an unset stream and an unsaved camera, the id set to 0 above also becomes the stream's
  // id. The change is made to the local copy, not to the stored request.
  if (!stream.IsValid()) stream = utils::StreamId(cameras.front().camera.id);

  std::shared_ptr<VideoServerSessionPreview> session = VideoServerSessionPreview::Create();
  if (!session) return -1;
  std::unique_ptr<CPreviewHandle> handle = session->Start(stream, cameras, callback_);
  if (!handle) return -1;  // the session's end stops the streams and deletes the core
  // The members are set after every step has succeeded, so HasSession never reports a half-started
  // preview.
  session_ = session;
  previewHandle_ = std::move(handle);
  stream_ = stream;
  return 0;
}

int AsyncPreviewCtl::StopPreview() {
  // Stopping twice, or before a start, is harmless and still reports 0.
  if (!session_) return 0;
  if (previewHandle_) {
    previewHandle_->Stop();
    previewHandle_.reset();
  }
  stream_ = utils::StreamId();
  session_.reset();
  return 0;
}

}  // namespace trovix
