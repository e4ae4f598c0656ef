// The preview pipeline between the media core's callback and the widgets: the
// bounded queue and its worker, the answers of failed and silent starts, the
// sound detector's values on the meter and where the sound goes.
#include <QtTest>

#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "fake_audio_output.h"
#include "log_capture.h"
#include "loopback_rtsp_server.h"
#include "preview/CameraPreviewManager.h"
#include "preview/PreviewStreamCallback.h"
#include "preview/widgets/AudioOutputWidget.h"
#include "preview/widgets/VideoOutputWidget.h"
#include "preview_core_watch.h"
#include "qtest_main.h"
#include "refused_port.h"

namespace {

// A camera whose source never opens: its preview starts and stays silent, so
// a test alone feeds the callback.
trovix::ApplicationSettings::IpCamera Camera(
    const QString& url = QStringLiteral("file:///nonexistent/trovix-preview.mp4")) {
  trovix::ApplicationSettings::IpCamera camera;
  camera.id = utils::EntityId::FromInt(4);
  camera.name = "Gate";
  camera.streamHigh.url = url.toStdString();
  return camera;
}

// What the core sends first: the picture size and the sound format.
void SendStreamInfo(trovix::PreviewStreamCallback& callback, int width, int height) {
  callback.OnPreviewAudioFormat(AUDIO_FORMAT{8000, 1, 2});
  callback.OnPreviewStreamInfo({vs_stream::kVideoCodecRaw, width, height}, {8, width, height}, {3, 8000, 1, 2});
}

// Pictures of packed rows whose every byte is the picture's number, sent on
// a thread of their own as the core does.
void SendPictures(trovix::PreviewStreamCallback& callback, int width, int height, int count, int first = 1) {
  std::thread core([&] {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
    const std::uint8_t grid[4 * 3] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (int i = first; i < first + count; ++i) {
      std::fill(pixels.begin(), pixels.end(), static_cast<std::uint8_t>(i));
      vs_stream::RgbFrame frame{pixels.data(), pixels.size(), width, height, width * 3};
      callback.OnPreviewVideoFrame(frame, grid, 4, 3);
    }
  });
  core.join();
}

void SendSound(trovix::PreviewStreamCallback& callback, std::size_t size) {
  std::thread core([&] {
    const std::vector<char> pcm(size, 1);
    callback.OnPreviewAudioFrame(pcm.data(), pcm.size());
  });
  core.join();
}

}  // namespace

class CameraPreviewManagerTest : public QObject {
  Q_OBJECT

 private slots:
  // Without a worker the queue fills up to ten; the eleventh picture is
  // dropped, and the next worker delivers the ten in order. A 642-point wide
  // picture is shown as it is.
  void QueueHoldsTenUntilAWorkerDrainsIt() {
    test_support::PreviewCoreWatch cores;
    trovix::VideoOutputWidget video;
    trovix::CameraPreviewManager manager(&video, nullptr);
    SendStreamInfo(*manager.Callback(), 642, 2);
    SendPictures(*manager.Callback(), 642, 2, 11);
    QCOMPARE(manager.QueuedEntries(), trovix::CameraPreviewManager::kQueueCapacity);

    QSignalSpy started(&manager, &trovix::CameraPreviewManager::Started);
    manager.StartPreview(Camera(), 1, false);
    QTRY_COMPARE(started.count(), 1);
    QCOMPARE(started.at(0).at(0).toInt(), 0);
    QTRY_COMPARE(video.FramesShown(), 10u);
    QCOMPARE(manager.QueuedEntries(), 0u);
    // Shown in order, the last of them is the tenth: the eleventh was dropped.
    QCOMPARE(video.Image().pixelColor(641, 1), QColor(10, 10, 10));

    SendPictures(*manager.Callback(), 642, 2, 1, 42);
    QTRY_COMPARE(video.FramesShown(), 11u);
    const QImage shown = video.Image();
    QCOMPARE(shown.size(), QSize(642, 2));
    QCOMPARE(shown.pixelColor(641, 1), QColor(42, 42, 42));
    QVERIFY(!video.IsProgressRunning());
  }

  // The core writes each picture into a picture of the callback's pool,
  // which reaches the widget as it is; pictures the widget has let go are
  // lent again. None is lent for a size other than the announced one.
  void PicturesAreWrittenWhereTheWidgetShowsThem() {
    test_support::PreviewCoreWatch cores;
    trovix::VideoOutputWidget video;
    trovix::CameraPreviewManager manager(&video, nullptr);
    QSignalSpy started(&manager, &trovix::CameraPreviewManager::Started);
    manager.StartPreview(Camera(), 1, false);
    QTRY_COMPARE(started.count(), 1);
    SendStreamInfo(*manager.Callback(), 642, 2);
    QCOMPARE(manager.Callback()->PictureBuffer(640, 2).data, nullptr);

    std::set<const std::uint8_t*> lent;
    for (int i = 1; i <= 20; ++i) {
      const std::uint8_t* written = nullptr;
      std::thread core([&] {
        const vs_stream::RgbBuffer buffer = manager.Callback()->PictureBuffer(642, 2);
        if (buffer.data == nullptr || buffer.bytesPerLine < 642 * 3) return;
        for (int y = 0; y < 2; ++y) std::fill_n(buffer.data + y * buffer.bytesPerLine, 642 * 3, std::uint8_t(i));
        written = buffer.data;
        const vs_stream::RgbFrame frame{buffer.data, static_cast<std::size_t>(buffer.bytesPerLine) * 2, 642, 2,
                                        buffer.bytesPerLine};
        manager.Callback()->OnPreviewVideoFrame(frame, nullptr, 0, 0);
      });
      core.join();
      QVERIFY(written != nullptr);
      lent.insert(written);
      QTRY_COMPARE(video.FramesShown(), static_cast<unsigned>(i));
      QCOMPARE(video.Image().constBits(), written);
      QCOMPARE(video.Image().pixelColor(641, 1), QColor(i, i, i));
    }
    // The shown one, the one being lent and one the worker may still hold.
    QVERIFY2(lent.size() <= 3, qPrintable(QString::number(lent.size())));
  }

  // Pictures before the stream information reached the manager, or of a size
  // other than the one it knows, are not queued.
  void PicturesOfAnUnknownSizeAreDropped() {
    trovix::VideoOutputWidget video;
    trovix::CameraPreviewManager manager(&video, nullptr);
    SendPictures(*manager.Callback(), 64, 48, 1);
    QCOMPARE(manager.QueuedEntries(), 0u);
    SendStreamInfo(*manager.Callback(), 64, 48);
    SendPictures(*manager.Callback(), 32, 24, 1);
    QCOMPARE(manager.QueuedEntries(), 0u);
    SendPictures(*manager.Callback(), 64, 48, 1);
    QCOMPARE(manager.QueuedEntries(), 1u);

    // A zero size changes nothing, but still counts as stream information.
    QSignalSpy info(manager.Callback(), &trovix::PreviewStreamCallback::NewStreamInfo);
    manager.Callback()->OnPreviewStreamInfo({8, 0, 0}, {8, 0, 0}, {-1, 0, 0, 0});
    QCOMPARE(info.count(), 1);
    QCOMPARE(manager.Callback()->GetData().frameWidth, 64);
    SendPictures(*manager.Callback(), 64, 48, 1);
    QCOMPARE(manager.QueuedEntries(), 2u);
  }

  // The start's own time-out still comes after a failed start and stops once
  // more; whichever comes first, the answers keep this order.
  void FailedStartAnswersMinusOneThenStopped() {
    test_support::PreviewCoreWatch cores;
    cores.ScriptResults("StartOnlyStreams", {false});
    trovix::VideoOutputWidget video;
    trovix::CameraPreviewManager manager(&video, nullptr);
    manager.SetStreamInfoTimeout(std::chrono::milliseconds(50));
    QStringList answers;
    connect(&manager, &trovix::CameraPreviewManager::Started, this,
            [&](int result) { answers << QStringLiteral("started %1").arg(result); });
    connect(&manager, &trovix::CameraPreviewManager::Stopped, this, [&] { answers << QStringLiteral("stopped"); });
    manager.StartPreview(Camera(), 1, false);
    QTRY_COMPARE(answers,
                 QStringList({QStringLiteral("started -1"), QStringLiteral("stopped"), QStringLiteral("stopped")}));
    QCOMPARE(video.Text(), QStringLiteral("Video not available"));
    QVERIFY(!video.IsProgressRunning());
    QCOMPARE(cores.Alive(), 0);
  }

  void StreamWithoutInformationIsStopped() {
    test_support::PreviewCoreWatch cores;
    trovix::VideoOutputWidget video;
    trovix::CameraPreviewManager manager(&video, nullptr);
    manager.SetStreamInfoTimeout(std::chrono::milliseconds(50));
    QSignalSpy started(&manager, &trovix::CameraPreviewManager::Started);
    QSignalSpy stopped(&manager, &trovix::CameraPreviewManager::Stopped);
    manager.StartPreview(Camera(), 1, false);
    QTRY_COMPARE(stopped.count(), 1);
    QCOMPARE(started.count(), 1);
    QCOMPARE(started.at(0).at(0).toInt(), 0);
    QCOMPARE(video.Text(), QStringLiteral("Video not available"));
    QCOMPARE(cores.Alive(), 0);
    QVERIFY(cores.Journal().Text().find("core StopOnlyStreams") != std::string::npos);
  }

  // The stream information stops the time-out and the animation; a new
  // start clears the text.
  void StreamInformationKeepsThePreview() {
    test_support::PreviewCoreWatch cores;
    trovix::VideoOutputWidget video;
    trovix::CameraPreviewManager manager(&video, nullptr);
    QSignalSpy started(&manager, &trovix::CameraPreviewManager::Started);
    QSignalSpy stopped(&manager, &trovix::CameraPreviewManager::Stopped);
    video.SetText(QStringLiteral("Video not available"));
    manager.StartPreview(Camera(), 1, false);
    QVERIFY(video.Text().isEmpty());
    QVERIFY(video.IsProgressRunning());
    QTRY_COMPARE(started.count(), 1);
    SendStreamInfo(*manager.Callback(), 64, 48);
    QVERIFY(!video.IsProgressRunning());
    QVERIFY(video.Badge()->toolTip().contains(QStringLiteral("h264")));

    manager.StopPreview();
    QTRY_COMPARE(stopped.count(), 1);
    QCOMPARE(cores.Alive(), 0);
    QVERIFY(video.Text().isEmpty());
  }

  void DetectorValuesOnTheMeter_data() {
    QTest::addColumn<double>("level");
    QTest::addColumn<double>("threshold");
    QTest::addColumn<int>("shownLevel");
    QTest::addColumn<int>("shownThreshold");
    QTest::newRow("beyond both ends") << 1.5 << -0.2 << 100 << 0;
    QTest::newRow("truncated") << 0.999 << 0.5 << 99 << 50;
    QTest::newRow("below one percent") << 0.009 << 0.011 << 0 << 1;
  }
  void DetectorValuesOnTheMeter() {
    QFETCH(double, level);
    QFETCH(double, threshold);
    QFETCH(int, shownLevel);
    QFETCH(int, shownThreshold);
    trovix::AudioOutputWidget meter(nullptr, 20);
    trovix::CameraPreviewManager manager(nullptr, &meter);
    std::thread core([&] { manager.Callback()->OnPreviewAudioDetection(level, threshold); });
    core.join();
    QCoreApplication::processEvents();  // the values' notice was posted before the join
    QCOMPARE(meter.Levels().back(), static_cast<unsigned>(shownLevel));
    QCOMPARE(meter.Threshold(), shownThreshold);
  }

  // With a meter the sound goes to the meter's output straight from the
  // core's thread and never to the video widget.
  void SoundGoesToTheMeter() {
    test_support::FakeAudioOutput sound;
    trovix::VideoOutputWidget video;
    trovix::AudioOutputWidget meter(nullptr, 20);
    trovix::CameraPreviewManager manager(&video, &meter);
    SendStreamInfo(*manager.Callback(), 64, 48);
    // The meter's output, opened for the sound format and again for the stream.
    QCOMPARE(sound.Opened().size(), 2u);
    QCOMPARE(sound.Opened().back().sampleRate, 8000);
    SendSound(*manager.Callback(), 5000);
    QCOMPARE(sound.Writes(), (std::vector<qint64>{2048, 2048, 904}));
    QCOMPARE(manager.QueuedEntries(), 0u);
  }

  // Without a meter the sound is queued with the pictures and played by the
  // video widget; an empty chunk is no chunk.
  void SoundThroughTheVideoWidget() {
    test_support::PreviewCoreWatch cores;
    test_support::FakeAudioOutput sound;
    trovix::VideoOutputWidget video;
    trovix::CameraPreviewManager manager(&video, nullptr);
    SendStreamInfo(*manager.Callback(), 64, 48);
    QSignalSpy chunks(manager.Callback(), &trovix::PreviewStreamCallback::NewAudioFrame);
    manager.Callback()->OnPreviewAudioFrame("", 0);
    QCOMPARE(chunks.count(), 0);
    SendSound(*manager.Callback(), 3000);
    QCOMPARE(manager.QueuedEntries(), 1u);
    QVERIFY(sound.Writes().empty());

    manager.StartPreview(Camera(), 1, false);
    QTRY_COMPARE(sound.Writes(), (std::vector<qint64>{2048, 952}));
  }

  // The media core's synthetic source through the whole path.
  void SyntheticStreamReachesTheWidget() {
    test_support::PreviewCoreWatch cores;
    trovix::VideoOutputWidget video;
    trovix::CameraPreviewManager manager(&video, nullptr);
    manager.StartPreview(Camera(QStringLiteral("test://?width=160&height=120&fps=25")), 1, false);
    QTRY_VERIFY_WITH_TIMEOUT(video.FramesShown() > 2, 20000);
    QCOMPARE(video.Image().size(), QSize(160, 120));
    QVERIFY(video.Text().isEmpty());
    QTRY_VERIFY(!video.IsProgressRunning());
    QVERIFY2(video.Badge()->toolTip().contains(QStringLiteral("codec: raw\n    resolution: 160 x 120")),
             qPrintable(video.Badge()->toolTip()));
  }

  // The synthetic source with its tone, when the sound output module cannot
  // be loaded: the pictures arrive and the meter moves as with sound, and the
  // log says once that there is none.
  void PreviewGoesOnWithoutTheSoundModule() {
    test_support::PreviewCoreWatch cores;
    test_support::LogCapture log;
    QTemporaryDir dir;
    const test_support::ScopedSoundModulePath missing(dir.filePath(QStringLiteral("trovix_sound_output.so")));
    trovix::VideoOutputWidget video;
    trovix::AudioOutputWidget meter(nullptr, 20);
    trovix::CameraPreviewManager manager(&video, &meter);
    trovix::ApplicationSettings::IpCamera camera = Camera(QStringLiteral("test://?width=160&height=120&fps=25"));
    camera.useSound = true;
    camera.useSoundDetector = true;
    camera.useSoftwareMotionDetector = true;  // the preview measures levels for the detectors
    manager.StartPreview(camera, 1, false);
    QTRY_VERIFY_WITH_TIMEOUT(video.FramesShown() > 2, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(meter.Levels().back() > 0, 20000);
    std::size_t unavailable = 0;
    for (const std::string& line : log.Messages("trovix")) {
      unavailable += line.rfind("Sound output unavailable: ", 0) == 0 ? 1 : 0;
    }
    QCOMPARE(unavailable, 1u);
  }

  // A camera on the loopback RTSP server: its H.264 pictures at the clip's
  // size; a wrong login or a closed port gives no picture in time.
  void RtspStreamReachesTheWidget() {
    const std::string clip = test_support::TestClipPath();
    QVERIFY2(!clip.empty(), "TROVIX_TEST_CLIP is not set");
    test_support::LoopbackRtspServer server(clip, "viewer", "s3cret");
    test_support::PreviewCoreWatch cores;
    trovix::VideoOutputWidget video;
    trovix::CameraPreviewManager manager(&video, nullptr);
    manager.StartPreview(Camera(QString::fromStdString(server.Url("viewer", "s3cret"))), 1, false);
    QTRY_VERIFY_WITH_TIMEOUT(video.FramesShown() > 2, 30000);
    QCOMPARE(video.Image().size(), QSize(1280, 720));
    QVERIFY2(video.Badge()->toolTip().startsWith(QStringLiteral("Video\n    codec: h264\n    resolution: 1280 x 720")),
             qPrintable(video.Badge()->toolTip()));

    QSignalSpy stopped(&manager, &trovix::CameraPreviewManager::Stopped);
    manager.SetStreamInfoTimeout(std::chrono::milliseconds(3000));
    manager.StartPreview(Camera(QString::fromStdString(server.Url("viewer", "wrong"))), 1, false);
    QTRY_COMPARE_WITH_TIMEOUT(video.Text(), QStringLiteral("Video not available"), 20000);
    QTRY_VERIFY(stopped.count() >= 1);

    const test_support::RefusedPort closed;
    const unsigned shown = video.FramesShown();
    manager.StartPreview(Camera(QStringLiteral("rtsp://127.0.0.1:%1/clip").arg(closed.Port())), 1, false);
    QVERIFY(video.Text().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(video.Text(), QStringLiteral("Video not available"), 20000);
    QCOMPARE(video.FramesShown(), shown);
  }

  // The manager's end stops the worker and the preview: no core is left.
  void DestructionEndsThePreview() {
    test_support::PreviewCoreWatch cores;
    trovix::VideoOutputWidget video;
    {
      trovix::CameraPreviewManager manager(&video, nullptr);
      QSignalSpy started(&manager, &trovix::CameraPreviewManager::Started);
      manager.StartPreview(Camera(), 1, false);
      QTRY_COMPARE(started.count(), 1);
      QCOMPARE(cores.Alive(), 1);
    }
    QCOMPARE(cores.Alive(), 0);
  }
};

TROVIX_QTEST_MAIN(CameraPreviewManagerTest)
#include "camera_preview_manager_test.moc"
