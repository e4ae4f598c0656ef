// The preview's widget-free core under a QCoreApplication: the preview
// manager carries a stream's pictures, motion grids and sound to recording
// outputs and answers by signal, with no widget and no screen.
#include <QtTest>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "preview/CameraPreviewManager.h"
#include "preview/PreviewOutputs.h"
#include "preview/PreviewStreamCallback.h"
#include "preview_core_watch.h"
#include "qtest_main.h"

namespace {

// Records what the manager shows; the frame worker and the core's threads
// call it too.
class RecordingVideoOutput : public trovix::PreviewVideoOutput {
 public:
  void SetPicture(const trovix::PreviewPicture& picture) override {
    std::lock_guard<std::mutex> lock(mutex_);
    pictures_.push_back(picture);
  }
  void SetMotionGrid(const trovix::MotionDetectionZones& grid) override {
    std::lock_guard<std::mutex> lock(mutex_);
    grid_ = grid;
  }
  void StopProgress() override {
    std::lock_guard<std::mutex> lock(mutex_);
    progress_ = false;
  }
  void RequestRepaint() override {}
  void WriteAudio(const char* /*data*/, std::size_t size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    soundBytes_ += size;
  }
  void ClearImage() override { ++clears_; }
  void SetText(const QString& text) override { text_ = text; }
  void StartProgress() override {
    std::lock_guard<std::mutex> lock(mutex_);
    progress_ = true;
  }
  void Repaint() override {}
  void SetStreamInfo(const vs_stream::VideoParams& video, const vs_stream::AudioParams& /*audio*/) override {
    videoCodec_ = video.codec;
  }
  void OpenAudio(int sampleRate, int /*channels*/, int /*sampleFormat*/) override { openedRate_ = sampleRate; }

  std::vector<trovix::PreviewPicture> Pictures() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pictures_;
  }
  trovix::MotionDetectionZones Grid() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return grid_;
  }
  bool IsProgressRunning() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return progress_;
  }
  std::size_t SoundBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return soundBytes_;
  }
  int clears_ = 0;
  QString text_;
  int videoCodec_ = -1;
  int openedRate_ = 0;

 private:
  mutable std::mutex mutex_;
  std::vector<trovix::PreviewPicture> pictures_;  // every picture, held
  trovix::MotionDetectionZones grid_;
  bool progress_ = false;
  std::size_t soundBytes_ = 0;
};

class RecordingSoundOutput : public trovix::PreviewSoundOutput {
 public:
  void WriteAudio(const char* /*data*/, std::size_t size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    bytes_ += size;
  }
  void OpenAudio(int sampleRate, int channels, int sampleFormat) override {
    opened_ = {sampleRate, channels, sampleFormat};
  }
  void AddLevel(int threshold, int level) override { levels_.push_back({threshold, level}); }
  void Repaint() override { ++repaints_; }

  std::size_t Bytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
  }
  std::vector<int> opened_;
  std::vector<std::vector<int>> levels_;
  int repaints_ = 0;

 private:
  mutable std::mutex mutex_;
  std::size_t bytes_ = 0;
};

// A camera whose source never opens: its preview starts and stays silent, so
// the test alone feeds the callback.
trovix::ApplicationSettings::IpCamera SilentCamera() {
  trovix::ApplicationSettings::IpCamera camera;
  camera.id = utils::EntityId::FromInt(4);
  camera.streamHigh.url = "file:///nonexistent/trovix-preview.mp4";
  return camera;
}

void SendStreamInfo(trovix::PreviewStreamCallback& callback, int width, int height) {
  callback.OnPreviewAudioFormat(AUDIO_FORMAT{8000, 1, 2});
  callback.OnPreviewStreamInfo({vs_stream::kVideoCodecRaw, width, height}, {8, width, height}, {3, 8000, 1, 2});
}

// Pictures whose every byte is the picture's number, with a grid that has
// motion in its last cell, sent on a thread of their own as the core does.
void SendPictures(trovix::PreviewStreamCallback& callback, int width, int height, int first, int count) {
  std::thread core([&] {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
    const std::uint8_t grid[2 * 2] = {0, 0, 0, 1};
    for (int i = first; i < first + count; ++i) {
      std::fill(pixels.begin(), pixels.end(), static_cast<std::uint8_t>(i));
      callback.OnPreviewVideoFrame({pixels.data(), pixels.size(), width, height, width * 3}, grid, 2, 2);
    }
  });
  core.join();
}

// Every byte of the picture's rows (the padding after them aside) is the value.
bool AllPixelsAre(const trovix::PreviewPicture& picture, std::uint8_t value) {
  for (int y = 0; y < picture.Height(); ++y) {
    const std::uint8_t* row = picture.Bits() + static_cast<std::size_t>(y) * picture.Stride();
    if (!std::all_of(row, row + picture.Width() * 3, [value](std::uint8_t byte) { return byte == value; })) {
      return false;
    }
  }
  return true;
}

}  // namespace

class PreviewCoreTest : public QObject {
  Q_OBJECT

 private slots:
  // A start clears the output and runs its progress; the stream information
  // stops it; pictures (their rows on four-byte boundaries) and their motion
  // grid reach the output from the worker; a stop clears it again.
  void PicturesReachTheOutputBetweenStartAndStop() {
    test_support::PreviewCoreWatch cores;
    RecordingVideoOutput video;
    trovix::CameraPreviewManager manager(&video, nullptr);
    QSignalSpy starting(&manager, &trovix::CameraPreviewManager::Starting);
    QSignalSpy started(&manager, &trovix::CameraPreviewManager::Started);
    QSignalSpy stopped(&manager, &trovix::CameraPreviewManager::Stopped);
    video.SetText(QStringLiteral("old"));
    manager.StartPreview(SilentCamera(), 1, false);
    QCOMPARE(starting.count(), 1);
    QCOMPARE(video.clears_, 1);
    QVERIFY(video.text_.isEmpty());
    QVERIFY(video.IsProgressRunning());
    QTRY_COMPARE(started.count(), 1);
    QCOMPARE(started.at(0).at(0).toInt(), 0);

    SendStreamInfo(*manager.Callback(), 5, 3);
    QVERIFY(!video.IsProgressRunning());
    QCOMPARE(video.videoCodec_, 8);  // the source's codec, not the decoded output's
    QCOMPARE(video.openedRate_, 8000);
    SendPictures(*manager.Callback(), 5, 3, 7, 2);
    QTRY_COMPARE(video.Pictures().size(), 2u);
    const trovix::PreviewPicture last = video.Pictures().back();
    QCOMPARE(last.Width(), 5);
    QCOMPARE(last.Height(), 3);
    QCOMPARE(last.Stride(), 16);
    QVERIFY(AllPixelsAre(last, 8));
    QCOMPARE(video.Grid().Width(), 2u);
    QVERIFY(video.Grid().IsMotion(1, 1));
    QVERIFY(!video.Grid().IsMotion(0, 0));

    manager.StopPreview();
    QTRY_COMPARE(stopped.count(), 1);
    QCOMPARE(video.clears_, 2);
    QCOMPARE(cores.Alive(), 0);
  }

  // The manager fills a picture's buffer again only once nobody holds it: a
  // picture the output keeps is never overwritten by the ones after it.
  void APictureTheOutputHoldsIsNeverOverwritten() {
    test_support::PreviewCoreWatch cores;
    RecordingVideoOutput video;
    trovix::CameraPreviewManager manager(&video, nullptr);
    QSignalSpy started(&manager, &trovix::CameraPreviewManager::Started);
    manager.StartPreview(SilentCamera(), 1, false);
    QTRY_COMPARE(started.count(), 1);
    SendStreamInfo(*manager.Callback(), 8, 2);
    for (int first = 1; first <= 30; first += 5) {
      SendPictures(*manager.Callback(), 8, 2, first, 5);
      QTRY_COMPARE(video.Pictures().size(), static_cast<std::size_t>(first + 4));
    }
    const std::vector<trovix::PreviewPicture> pictures = video.Pictures();
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      QVERIFY2(AllPixelsAre(pictures[i], static_cast<std::uint8_t>(i + 1)), qPrintable(QString::number(i)));
    }
  }

  // Without a picture in time the preview stops and the output says so.
  void NoStreamInformationInTimeSaysVideoNotAvailable() {
    test_support::PreviewCoreWatch cores;
    RecordingVideoOutput video;
    trovix::CameraPreviewManager manager(&video, nullptr);
    manager.SetStreamInfoTimeout(std::chrono::milliseconds(50));
    QSignalSpy stopped(&manager, &trovix::CameraPreviewManager::Stopped);
    manager.StartPreview(SilentCamera(), 1, false);
    QTRY_COMPARE(stopped.count(), 1);
    QCOMPARE(video.text_, QStringLiteral("Video not available"));
    QVERIFY(!video.IsProgressRunning());
    QCOMPARE(cores.Alive(), 0);
  }

  // With a sound output the sound goes there straight from the core's thread,
  // it is opened for the stream's format, and the detector's values arrive as
  // percents with a repaint.
  void SoundAndLevelsGoToTheSoundOutput() {
    RecordingVideoOutput video;
    RecordingSoundOutput meter;
    trovix::CameraPreviewManager manager(&video, &meter);
    SendStreamInfo(*manager.Callback(), 4, 4);
    QCOMPARE(meter.opened_, (std::vector<int>{8000, 1, 2}));
    QCOMPARE(video.openedRate_, 0);
    std::thread core([&] {
      const std::vector<char> pcm(3000, 1);
      manager.Callback()->OnPreviewAudioFrame(pcm.data(), pcm.size());
      manager.Callback()->OnPreviewAudioDetection(0.5, 0.25);
    });
    core.join();
    QCOMPARE(meter.Bytes(), 3000u);
    QCOMPARE(video.SoundBytes(), 0u);
    QCOMPARE(manager.QueuedEntries(), 0u);
    QTRY_COMPARE(meter.levels_.size(), 1u);
    QCOMPARE(meter.levels_.front(), (std::vector<int>{25, 50}));
    QVERIFY(meter.repaints_ > 0);
  }
};

TROVIX_QTEST_GUILESS_MAIN(PreviewCoreTest)
#include "preview_core_test.moc"
