/*
 * Moves pictures and sound from the core's threads to the outputs through a bounded queue and one
 * worker task, while the GUI thread handles start, stop, stream information and messages. A
 * picture is copied out of the callback's data, queued if its size matches the size learnt from
 * the stream information, and handed over by Deliver. Sound takes the same queue unless there is a
 * meter, which gets it directly. Three locks divide the shared state: the callback's for its data
 * and the learnt size, the queue's for the entries and the running flag, and the output's for the
 * video output pointer.
 */
#include "preview/CameraPreviewManager.h"

#include <QCoreApplication>
#include <QFuture>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <deque>
#include <utility>
#include <variant>

#include "preview/AsyncPreviewCtl.h"
#include "preview/PreviewOutputs.h"
#include "preview/PreviewStreamCallback.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the class's plain name, as
// the desktop's forms are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(CameraPreviewManager)
};

}  // namespace

namespace {

using ThreadLock = utils::ScopedLock<utils::ThreadMutex>;

// Enough pictures for a full queue, the output's, the callback's latest and
// the one being filled.
constexpr std::size_t kPoolSize = CameraPreviewManager::kQueueCapacity + 3;

struct PreviewVideoFrame {
  PreviewPicture picture;
  std::vector<std::uint8_t> motionGrid;
  unsigned gridCols = 0;
  unsigned gridRows = 0;
};

using PcmBytes = std::vector<std::uint8_t>;
using PreviewQueueEntry = std::variant<PcmBytes, PreviewVideoFrame>;

// A detector value 0..1 as the meter's percent: truncated, at most 100, and
// 0 below 1.
int MeterPercent(double value) {
  // Truncation gives 0.375 -> 37 and 0.004 -> 0; the limits turn 1.7 into 100 and a negative value
  // into 0.
  const int percent = static_cast<int>(value * 100);
  return percent > 100 ? 100 : percent < 1 ? 0 : percent;
}

}  // namespace

class CameraPreviewManager::Private {
 public:
  // Under queueMutex_.
  std::deque<PreviewQueueEntry> queue_;
  // The worker's permission to go on. It is cleared by StopWorker and must be set again before a
  // new worker is started, or that worker returns at once.
  bool running_ = true;
  const std::size_t capacity_ = kQueueCapacity;
  mutable utils::Mutex queueMutex_;
  utils::ConditionVariable queueNotEmpty_;

  QFuture<void> worker_;
  // Read from several threads without a lock, which holds only as long as it never changes after
  // construction.
  PreviewSoundOutput* audioOutput_ = nullptr;  // set once, at construction
  PreviewStreamCallback* callback_ = nullptr;
  std::unique_ptr<AsyncPreviewCtl> controller_;
  QTimer* frameInfoTimer_ = nullptr;

  // Under the callback's mutex: the picture size the GUI thread has learnt
  // from the stream information.
  int frameWidth_ = 0;
  int frameHeight_ = 0;

  // Under videoOutputMutex_.
  utils::ThreadMutex videoOutputMutex_;
  PreviewVideoOutput* videoOutput_ = nullptr;
  // Makes the first delivered picture end the progress display; OnStreamInfo sets it again when it
  // learns a picture size.
  bool firstFramePending_ = true;

  // Appends unless the queue is full (the newest is dropped then).
  void Enqueue(PreviewQueueEntry entry) {
    utils::ScopedLock<utils::Mutex> lock(queueMutex_);
    // With 10 entries waiting the eleventh is discarded, so a slow output never makes the core's
    // threads wait for room.
    if (queue_.size() >= capacity_) return;
    queue_.push_back(std::move(entry));
    queueNotEmpty_.NotifyOne();
  }

  // Ends the worker and waits for it; a repeated call, or one before the first start, returns
  // without harm. Don't call it with the output lock held: the worker may need that lock to finish
  // its delivery, and both would wait forever.
  void StopWorker() {
    {
      // Changing the flag under the lock keeps the worker from missing the wake-up between its
      // test and its wait. The lock is released before waitForFinished, since the worker needs it
      // to see the flag.
      utils::ScopedLock<utils::Mutex> lock(queueMutex_);
      if (running_) {
        running_ = false;
        queueNotEmpty_.NotifyAll();
      }
    }
    worker_.waitForFinished();
  }

  void RunFrameWorker() {
    for (;;) {
      PreviewQueueEntry entry;
      {
        utils::ScopedLock<utils::Mutex> lock(queueMutex_);
        while (running_ && queue_.empty()) queueNotEmpty_.Wait(queueMutex_);
        // Tested before the queue is read, so a stop takes effect even while entries are waiting.
        if (!running_) return;
        entry = std::move(queue_.front());
        queue_.pop_front();
      }
      // Delivered after the queue lock is released, so drawing or sound output doesn't hold up the
      // threads that append.
      Deliver(entry);
    }
  }

  void Deliver(PreviewQueueEntry& entry) {
    // Held for the whole delivery, so the output cannot be replaced while it is in use. An entry
    // taken while no output is set is discarded.
    ThreadLock lock(videoOutputMutex_);
    if (videoOutput_ == nullptr) return;
    if (auto* pcm = std::get_if<PcmBytes>(&entry)) {
      videoOutput_->WriteAudio(reinterpret_cast<const char*>(pcm->data()), pcm->size());
      return;
    }
    auto& frame = std::get<PreviewVideoFrame>(entry);
    videoOutput_->SetPicture(frame.picture);
    videoOutput_->SetMotionGrid(MotionDetectionZones(std::move(frame.motionGrid), frame.gridCols, frame.gridRows));
    if (firstFramePending_) {
      firstFramePending_ = false;
      videoOutput_->StopProgress();
    }
    videoOutput_->RequestRepaint();
  }
};

CameraPreviewManager::CameraPreviewManager(PreviewVideoOutput* video, PreviewSoundOutput* audio, QObject* parent)
    : QObject(parent), d_(std::make_unique<Private>()) {
  // The pool holds 10 + 3 = 13 pictures.
  d_->callback_ = new PreviewStreamCallback(this, kPoolSize);
  d_->controller_ = std::make_unique<AsyncPreviewCtl>(d_->callback_);
  d_->videoOutput_ = video;
  d_->audioOutput_ = audio;
  d_->frameInfoTimer_ = new QTimer(this);
  d_->frameInfoTimer_->setSingleShot(true);
  d_->frameInfoTimer_->setInterval(static_cast<int>(kStreamInfoTimeout.count()));

  connect(d_->controller_.get(), &AsyncPreviewCtl::Completed, this, &CameraPreviewManager::OnCompleteAsyncOperation);
  connect(d_->callback_, &PreviewStreamCallback::NewStreamInfo, this, &CameraPreviewManager::OnStreamInfo);
  // Runs the slot on the emitting thread, which copies the picture at once; a queued call would
  // read the shared data later, when it may already hold another picture.
  connect(d_->callback_, &PreviewStreamCallback::NewVideoFrame, this, &CameraPreviewManager::OnNewVideoFrame,
          Qt::DirectConnection);
  connect(d_->callback_, &PreviewStreamCallback::NewAudioFrame, this, &CameraPreviewManager::OnNewAudioFrame,
          Qt::DirectConnection);
  connect(d_->callback_, &PreviewStreamCallback::NewAudioDetectionInfo, this,
          &CameraPreviewManager::OnNewAudioDetectionInfo);
  connect(d_->frameInfoTimer_, &QTimer::timeout, this, &CameraPreviewManager::OnGetVideoFrameInfoTimeout);
}

CameraPreviewManager::~CameraPreviewManager() {
  // The worker goes first because it works on a bare pointer to the private data.
  d_->StopWorker();
  d_->controller_->Stop();
  // Stops the controller's thread and ends the delivery; the core has gone
  // once it returns, so no callback runs into what follows.
  d_->controller_.reset();
}

void CameraPreviewManager::StartPreview(const ApplicationSettings::IpCamera& camera, int mask, bool preview) {
  // The unset stream id makes the controller derive it from the camera.
  StartPreviewSession(utils::StreamId(), PreviewCameraList{PreviewCamera{camera, StreamSettings{mask, preview}}});
}

void CameraPreviewManager::StartPreviewSession(const utils::StreamId& stream, const PreviewCameraList& cameras) {
  emit Starting();
  // The old worker must have ended before the flag is set again; otherwise it could miss the stop
  // and go on beside the new one.
  d_->StopWorker();
  {
    utils::ScopedLock<utils::Mutex> lock(d_->queueMutex_);
    d_->running_ = true;
  }
  Private* d = d_.get();
  // The task occupies one thread of the global pool until StopWorker ends it.
  d_->worker_ = QtConcurrent::run(QThreadPool::globalInstance(), [d] { d->RunFrameWorker(); });
  // Begins the wait for the stream information, which OnStreamInfo ends; starting a running timer
  // begins the wait anew.
  d_->frameInfoTimer_->start();
  {
    ThreadLock lock(d_->videoOutputMutex_);
    if (d_->videoOutput_ != nullptr) {
      d_->videoOutput_->SetText(QString());
      d_->videoOutput_->ClearImage();
      d_->videoOutput_->StartProgress();
      d_->videoOutput_->Repaint();
    }
  }
  // Comes last, so the worker is ready and the output cleared before the new preview can deliver.
  // The call only queues the start; Started follows from its completion.
  d_->controller_->Start(stream, cameras);
}

void CameraPreviewManager::StopPreview() {
  emit Stopping();
  // No delivery runs after this line. The core stops later on the controller's thread, and Stopped
  // is emitted when that completes.
  d_->StopWorker();
  d_->controller_->Stop();
}

void CameraPreviewManager::UpdateSensitivity(int sensitivity) { d_->controller_->UpdateSensitivity(sensitivity); }

void CameraPreviewManager::UpdateAudioSensitivity(int sensitivity) {
  d_->controller_->UpdateAudioSensitivity(sensitivity);
}

void CameraPreviewManager::UpdateExcludeZones(const std::vector<vid_db::motion_detector::Rectangle>& zones) {
  d_->controller_->UpdateExcludeZones(zones);
}

void CameraPreviewManager::SetVideoOutput(PreviewVideoOutput* video) {
  // Waits for a delivery in progress; once this returns, the worker no longer touches the former
  // output.
  ThreadLock lock(d_->videoOutputMutex_);
  d_->videoOutput_ = video;
}

void CameraPreviewManager::ShowMessage(const std::optional<QString>& text) {
  ThreadLock lock(d_->videoOutputMutex_);
  if (d_->videoOutput_ == nullptr) return;
  d_->videoOutput_->StopProgress();
  d_->videoOutput_->ClearImage();
  // Without a text no SetText call is made, which differs from passing an empty string.
  if (text) d_->videoOutput_->SetText(*text);
  d_->videoOutput_->Repaint();
}

void CameraPreviewManager::SetStreamInfoTimeout(std::chrono::milliseconds timeout) {
  // QTimer applies a new interval to a running wait too, by starting it over.
  d_->frameInfoTimer_->setInterval(static_cast<int>(timeout.count()));
}

PreviewStreamCallback* CameraPreviewManager::Callback() const { return d_->callback_; }

std::size_t CameraPreviewManager::QueuedEntries() const {
  utils::ScopedLock<utils::Mutex> lock(d_->queueMutex_);
  return d_->queue_.size();
}

void CameraPreviewManager::OnCompleteAsyncOperation(int op, int result) {
  if (op == AsyncPreviewCtl::kStartPreview) {
    // A failed start takes the same path as the time-out: it queues a stop and shows the message.
    // When that stop completes, ShowMessage gets no text and so doesn't replace the message.
    if (result != 0) OnGetVideoFrameInfoTimeout();
    emit Started(result);
  } else if (op == AsyncPreviewCtl::kStopPreview) {
    ShowMessage(std::nullopt);
    emit Stopped();
  }
}

void CameraPreviewManager::OnStreamInfo() {
  PreviewStreamData& data = d_->callback_->GetData();
  int sampleRate = 0;
  int channels = 0;
  int sampleFormat = 0;
  vs_stream::VideoParams video;
  vs_stream::AudioParams audio;
  int width = 0;
  int height = 0;
  {
    // Takes a snapshot so that the outputs are called without the callback's lock. This method
    // holds one lock at a time, which rules out a deadlock with the picture and sound slots.
    ThreadLock lock(data.mutex);
    sampleRate = data.pcmSampleRate;
    channels = data.pcmChannels;
    sampleFormat = data.pcmSampleFormat;
    video = data.videoParams;
    audio = data.audioParams;
    width = data.frameWidth;
    height = data.frameHeight;
  }
  d_->frameInfoTimer_->stop();
  {
    ThreadLock lock(d_->videoOutputMutex_);
    if (d_->videoOutput_ != nullptr) {
      d_->videoOutput_->StopProgress();
      d_->videoOutput_->SetStreamInfo(video, audio);
    }
  }
  if (d_->audioOutput_ != nullptr) {
    d_->audioOutput_->OpenAudio(sampleRate, channels, sampleFormat);
  } else {
    ThreadLock lock(d_->videoOutputMutex_);
    if (d_->videoOutput_ != nullptr) d_->videoOutput_->OpenAudio(sampleRate, channels, sampleFormat);
  }
  // A size of 0 leaves the learnt size as it was. OnNewVideoFrame compares pictures with this
  // size, so storing it is what lets pictures of a new size into the queue.
  if (width != 0 && height != 0) {
    {
      ThreadLock lock(data.mutex);
      d_->frameWidth_ = width;
      d_->frameHeight_ = height;
    }
    ThreadLock lock(d_->videoOutputMutex_);
    d_->firstFramePending_ = true;
  }
  // Also delivers a threshold that was set too early: if 40 was requested without a session, the
  // controller kept it, and this -1 leaves it in place and applies it now.
  UpdateAudioSensitivity(-1);
}

void CameraPreviewManager::OnNewVideoFrame() {
  PreviewStreamData& data = d_->callback_->GetData();
  PreviewVideoFrame frame;
  {
    ThreadLock lock(data.mutex);
    const int width = d_->frameWidth_;
    const int height = d_->frameHeight_;
    // No stream information has given a size yet, so there is nothing to compare the picture with.
    if (width == 0 || height == 0) return;
    frame.motionGrid = data.motionGrid;
    frame.gridCols = data.gridCols;
    frame.gridRows = data.gridRows;
    // Until the GUI thread has learnt a new size, pictures of another size
    // are not queued.
    if (data.picture.Width() != width || data.picture.Height() != height) return;
    frame.picture = data.picture;
    // Takes the queue lock inside the callback's lock. Code that holds the queue lock must
    // therefore never ask for the callback's.
    d_->Enqueue(std::move(frame));
  }
}

void CameraPreviewManager::OnNewAudioFrame() {
  PreviewStreamData& data = d_->callback_->GetData();
  ThreadLock lock(data.mutex);
  if (d_->audioOutput_ != nullptr) {
    // The meter reads the callback's buffer in place, so the lock has to last for the whole call.
    d_->audioOutput_->WriteAudio(reinterpret_cast<const char*>(data.audio.data()), data.audio.size());
    return;
  }
  d_->Enqueue(PcmBytes(data.audio));
}

void CameraPreviewManager::OnGetVideoFrameInfoTimeout() {
  // Queued, not awaited: the message appears at once, while the core shuts down on the
  // controller's thread.
  d_->controller_->Stop();
  ShowMessage(Texts::tr("Video not available"));
}

void CameraPreviewManager::OnNewAudioDetectionInfo() {
  if (d_->audioOutput_ == nullptr) return;
  {
    PreviewStreamData& data = d_->callback_->GetData();
    ThreadLock lock(data.mutex);
    d_->audioOutput_->AddLevel(MeterPercent(data.threshold), MeterPercent(data.level));
  }
  // Repainted after the lock is released, so drawing doesn't hold up the core's threads.
  d_->audioOutput_->Repaint();
}

}  // namespace trovix
