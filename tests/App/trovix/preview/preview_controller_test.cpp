// The preview controller and its session on the journal of the media core:
// the camera record the core gets, the order of the calls of a start and a
// stop, the analytics processors, failures and updates without a preview.
#include <QtTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "log_capture.h"
#include "platform/vscore/media/main_app.h"
#include "preview/AsyncPreviewCtl.h"
#include "preview/VideoServerSessionPreview.h"
#include "preview_core_watch.h"
#include "qtest_main.h"

namespace {

// Collects the controller's answers on the test's thread.
class Completions : public QObject {
 public:
  // Passing `this` as the context object makes an answer emitted on another thread arrive through
  // the event loop of the thread this object lives in, so `answers_` needs no lock. It must be
  // created before the first call to the controller, since an answer sent earlier has no receiver
  // and is lost.
  explicit Completions(trovix::AsyncPreviewCtl& controller) {
    connect(&controller, &trovix::AsyncPreviewCtl::Completed, this, [this](int op, int result) {
      answers_.push_back({op, result});
    });
  }
  // Waits for the next answer and gives it.
  std::pair<int, int> Next() {
    // Counts from the answers already taken, not from those present: an answer that came before
    // this call satisfies the wait at once and is not skipped.
    const std::size_t wanted = taken_ + 1;
    // qWaitFor runs the event loop while it waits, which is what lets queued answers in. After 20
    // seconds the pair {-100, -100} comes back; no test expects it, so a missing answer shows up
    // as a failed comparison and not as a read past the end of the vector. `taken_` stays where it
    // was.
    if (!QTest::qWaitFor([&] { return answers_.size() >= wanted; }, 20000)) return {-100, -100};
    return answers_[taken_++];
  }

 private:
  // Pairs of operation and result in order of arrival. In the tests below operation 0 is a start,
  // 1 a stop, 2 the sensitivity, 3 the sound sensitivity and 4 the excluded zones; result 0 is
  // success and -1 a refusal.
  std::vector<std::pair<int, int>> answers_;
  // Index of the next answer to hand out. Answers are not erased, so it also counts those already
  // taken.
  std::size_t taken_ = 0;
};

// Receives nothing the tests look at; the core only needs somewhere to send.
class NullCallback : public CPreviewStreamCallback {
 public:
  void OnPreviewStreamInfo(const vs_stream::VideoParams&, const vs_stream::VideoParams&,
                           const vs_stream::AudioParams&) override {}
  void OnPreviewAudioFormat(const AUDIO_FORMAT&) override {}
  void OnPreviewVideoFrame(const vs_stream::RgbFrame&, const std::uint8_t*, unsigned, unsigned) override {}
  void OnPreviewAudioFrame(const void*, std::size_t) override {}
};

// Fills in only the id, the name and the high stream's address; the other fields keep their
// defaults, and a test sets those it is about. Camera(12, url) is named "Camera 12", which
// StreamConfigCarriesTheCamera relies on.
trovix::ApplicationSettings::IpCamera Camera(int id, const QString& url) {
  trovix::ApplicationSettings::IpCamera camera;
  camera.id = utils::EntityId::FromInt(id);
  camera.name = QStringLiteral("Camera %1").arg(id).toStdString();
  camera.streamHigh.url = url.toStdString();
  return camera;
}

// A request for a single camera with its stream settings spelled out; StreamOfTheRequest passes
// `{}` in their place to use the defaults.
trovix::PreviewCameraList One(const trovix::ApplicationSettings::IpCamera& camera) {
  return {trovix::PreviewCamera{camera, trovix::StreamSettings{1, false}}};
}

const QString kTestUrl = QStringLiteral("test://?width=64&height=48&fps=5");

// The operation names of the journal's core calls, in order.
std::vector<std::string> Operations(const test_support::CoreJournal& journal) {
  std::vector<std::string> names;
  for (const std::string& line : journal.LinesStartingWith("core ")) {
    // Cuts the name out between the five characters of "core " and the opening bracket: in "core
    // SetDetectorCachedPeriod(period=1000)" the bracket is at 28, so 23 characters are taken from
    // position 5. A line without a bracket would give its whole rest, as substr limits the length
    // to the end of the string.
    names.push_back(line.substr(5, line.find('(') - 5));
  }
  return names;
}

// True when `names` holds `expected` in this order (others may come between).
bool InOrder(const std::vector<std::string>& names, const std::vector<std::string>& expected) {
  auto at = names.begin();
  for (const std::string& name : expected) {
    // The search goes on from the last match instead of the beginning, which is what makes this a
    // check of order and not just of presence.
    at = std::find(at, names.end(), name);
    if (at == names.end()) return false;
    // Steps past the match, so a name expected twice has to occur twice: the two
    // SetupSoundDetector entries in StartsAndStopsInOrder cannot both match one call.
    ++at;
  }
  return true;
}

std::size_t Count(const std::vector<std::string>& names, const std::string& name) {
  return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
}

}  // namespace

// A slot ending in `_data` supplies the rows for the slot of the same name, which runs once per
// row and reads them with QFETCH. The StreamConfig tests call only the static MakeStreamConfig and
// need no core. The others declare the core watch, the callback, the controller and the
// completions in that order; destruction runs in reverse, so the callback outlives the controller
// that was given its address.
class PreviewControllerTest : public QObject {
  Q_OBJECT

 private slots:
  void StreamConfigOfTheChosenStream_data() {
    QTest::addColumn<int>("mask");
    QTest::addColumn<bool>("preview");
    QTest::addColumn<QString>("url");
    QTest::newRow("high") << 1 << false << "rtsp://cam/high";
    QTest::newRow("medium") << 2 << false << "rtsp://cam/medium";
    QTest::newRow("low") << 4 << false << "rtsp://cam/low";
    // 3 combines the bits of high and medium. Streams are chosen by an exact value of 1, 2 or 4,
    // so a combination selects nothing and does not fall back to one of its parts.
    QTest::newRow("no such mask") << 3 << false << "";
    QTest::newRow("preview stream") << 1 << true << "rtsp://cam/preview";
    // The preview flag redirects only mask 1 to the preview stream. With mask 2 the result is
    // empty, although the camera has both a medium and a preview address.
    QTest::newRow("medium with preview") << 2 << true << "";
  }
  void StreamConfigOfTheChosenStream() {
    QFETCH(int, mask);
    QFETCH(bool, preview);
    QFETCH(QString, url);
    trovix::ApplicationSettings::IpCamera camera = Camera(7, QStringLiteral("rtsp://cam/high"));
    camera.streamMedium.url = "rtsp://cam/medium";
    camera.streamLow.url = "rtsp://cam/low";
    camera.streamPreview.url = "rtsp://cam/preview";
    // All four blocks get the same numbers, so only the address tells which one was chosen, and
    // the zeros expected below for an empty choice cannot come from a block that was simply unset.
    for (auto* block : {&camera.streamHigh, &camera.streamMedium, &camera.streamLow, &camera.streamPreview}) {
      block->bufferLimitKiB = 100;
      block->bufferLimitSec = 3;
      block->videoMaxFrameSize = 9;
      block->audioMaxFrameSize = 9;
    }
    const video_server_lite::Settings::Camera config =
        trovix::VideoServerSessionPreview::MakeStreamConfig(trovix::PreviewCamera{camera, {}}, mask, preview);
    // Whichever stream was chosen, it ends up in the high slot of the result; the other three
    // slots stay empty.
    QCOMPARE(QString::fromStdString(config.streamHigh.url), url);
    QCOMPARE(config.streamHigh.bufferLimitKiB, url.isEmpty() ? 0u : 100u);
    QCOMPARE(config.streamHigh.bufferLimitSec, url.isEmpty() ? 0u : 3u);
    // The frame size limits of 9 set above are dropped, while the buffer limits are carried over.
    QCOMPARE(config.streamHigh.videoMaxFrameSize, 0u);
    QCOMPARE(config.streamHigh.audioMaxFrameSize, 0u);
    QVERIFY(config.streamMedium.url.empty());
    QVERIFY(config.streamLow.url.empty());
    QVERIFY(config.streamPreview.url.empty());
    // Stays off even in the row that picks the preview stream, because that stream's address
    // already sits in the high slot.
    QVERIFY(!config.usePreview);
  }

  void StreamConfigBufferFromTheBitrate() {
    trovix::ApplicationSettings::IpCamera camera = Camera(1, kTestUrl);
    camera.streamHigh.videoBufferLenSec = 10;
    camera.streamHigh.videoBitrateKbps = 2048;
    video_server_lite::Settings::Camera config =
        trovix::VideoServerSessionPreview::MakeStreamConfig(trovix::PreviewCamera{camera, {}}, 1, false);
    QCOMPARE(config.streamHigh.bufferLimitSec, 10u);
    // Without explicit limits the size follows from length and bitrate: 10 s * 2048 kbit/s / 8 =
    // 2560 KiB.
    QCOMPARE(config.streamHigh.bufferLimitKiB, 2560u);

    camera.streamHigh.bufferLimitSec = 4;  // a set limit wins over the buffer length
    config = trovix::VideoServerSessionPreview::MakeStreamConfig(trovix::PreviewCamera{camera, {}}, 1, false);
    QCOMPARE(config.streamHigh.bufferLimitSec, 4u);
    // The size follows the limit that won: 4 s * 2048 / 8 = 1024 KiB, not the 2560 of the
    // ten-second buffer.
    QCOMPARE(config.streamHigh.bufferLimitKiB, 1024u);

    camera.streamHigh.bufferLimitSec = 16;  // a product beyond 32 bits does not wrap
    camera.streamHigh.videoBitrateKbps = 4294967295u;
    config = trovix::VideoServerSessionPreview::MakeStreamConfig(trovix::PreviewCamera{camera, {}}, 1, false);
    // 16 * 4294967295 / 8 = 8589934590 does not fit 32 bits, and the largest value is expected in
    // its place. A product wrapped to 32 bits would give 536870910, and cutting only the quotient
    // down to 32 bits would give 4294967294, so the comparison tells both mistakes from the limit.
    QCOMPARE(config.streamHigh.bufferLimitKiB, 4294967295u);
  }

  void StreamConfigTransport_data() {
    QTest::addColumn<QString>("transport");
    QTest::addColumn<int>("code");
    // The name is matched without regard to case: TCP gives 2 and UDP gives 1. Anything else,
    // including an empty or unknown name, gives 0 just as "auto" does and is not an error.
    QTest::newRow("TCP") << "TCP" << 2;
    QTest::newRow("tcp") << "tcp" << 2;
    QTest::newRow("Udp") << "Udp" << 1;
    QTest::newRow("auto") << "auto" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("other") << "http" << 0;
  }
  void StreamConfigTransport() {
    QFETCH(QString, transport);
    QFETCH(int, code);
    trovix::ApplicationSettings::IpCamera camera = Camera(1, kTestUrl);
    camera.rtspTransport = transport.toStdString();
    QCOMPARE(
        trovix::VideoServerSessionPreview::MakeStreamConfig(trovix::PreviewCamera{camera, {}}, 1, false).rtspTransport,
        code);
  }

  void StreamConfigSound_data() {
    QTest::addColumn<bool>("external");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("audioUrl");
    // With the external source off, the device name and index are ignored even though both are
    // set.
    QTest::newRow("camera's sound") << false << "Mic" << 1 << "rtsp://cam/audio";
    // The name is percent-encoded, so its space becomes %20, and it comes before the index.
    QTest::newRow("name and index") << true << "Mic 1" << 2 << "audio-input://?name=Mic%201&index=2";
    // Index 0 is a real device, while -1 in the rows below means that no index is set. A test for
    // "greater than zero" would lose the first device.
    QTest::newRow("index only") << true << "" << 0 << "audio-input://?index=0";
    QTest::newRow("name only") << true << "USB" << -1 << "audio-input://?name=USB";
    // An external source without a device gives no sound at all: the camera's own audio address,
    // which the test sets in every row, is not used as a substitute.
    QTest::newRow("no device") << true << "" << -1 << "";
  }
  void StreamConfigSound() {
    QFETCH(bool, external);
    QFETCH(QString, name);
    QFETCH(int, index);
    QFETCH(QString, audioUrl);
    trovix::ApplicationSettings::IpCamera camera = Camera(1, kTestUrl);
    camera.audioUrl = "rtsp://cam/audio";
    camera.useExternalAudioSource = external;
    camera.audioInputDeviceName = name.toStdString();
    camera.audioInputDeviceIndex = index;
    QCOMPARE(
        QString::fromStdString(
            trovix::VideoServerSessionPreview::MakeStreamConfig(trovix::PreviewCamera{camera, {}}, 1, false).audioUrl),
        audioUrl);
  }

  void StreamConfigCarriesTheCamera() {
    trovix::ApplicationSettings::IpCamera camera = Camera(12, kTestUrl);
    camera.useCamera = false;  // a preview shows even a camera not in use
    camera.useSound = false;
    camera.mdType = "onvif://events";
    camera.mdSensitivity = 77;
    camera.mdExcludedZoneList = {{1, 2, 3, 4}};
    camera.onvif["events"] = 1;
    camera.ptzUrl = "onvif-ptz://cam";
    camera.eventUrl = "onvif://cam/events";
    camera.useSoundDetector = true;
    camera.soundDetectorThreshold = 35;
    camera.user = "admin";
    camera.password = "s3cret";
    camera.analytics["faces"] = Json::objectValue;
    // Set to show that it is not carried over: the configuration below still has the record type
    // "disable".
    camera.recordMode = trovix::kRecordContinuous;
    video_server_lite::Settings::Camera config =
        trovix::VideoServerSessionPreview::MakeStreamConfig(trovix::PreviewCamera{camera, {}}, 1, false);
    QCOMPARE(config.id, camera.id);
    QVERIFY(config.useCamera);
    QCOMPARE(config.name, std::string("Camera 12"));
    QVERIFY(!config.useSound);
    // The software detector is off here and `mdType` names a source, so motion comes from the
    // camera and both flags are on.
    QVERIFY(config.useMotionDetector);
    QVERIFY(config.useCameraMotionDetector);
    QVERIFY(!config.useHttpMotionDetector);
    QCOMPARE(config.mdType, std::string("onvif://events"));
    QCOMPARE(config.mdSensitivity, 77u);
    QCOMPARE(config.mdExcludedZoneList, camera.mdExcludedZoneList);
    QCOMPARE(config.onvif, camera.onvif);
    QCOMPARE(config.ptzUrl, std::string("onvif-ptz://cam"));
    QVERIFY(config.usePtz);
    QCOMPARE(config.eventUrl, std::string("onvif://cam/events"));
    QCOMPARE(config.recordType, std::string("disable"));
    QCOMPARE(config.recordState, std::string("on"));
    QVERIFY(config.useSoundDetector);
    QCOMPARE(config.soundDetectorThreshold, 35u);
    QCOMPARE(config.user, std::string("admin"));
    QCOMPARE(config.password, std::string("s3cret"));
    QCOMPARE(config.analytics, camera.analytics);

    // The software detector takes precedence over the motion source: `mdType` is still set, yet
    // both camera motion flags go off.
    camera.useSoftwareMotionDetector = true;
    camera.ptzUrl.clear();
    config = trovix::VideoServerSessionPreview::MakeStreamConfig(trovix::PreviewCamera{camera, {}}, 1, false);
    QVERIFY(!config.useMotionDetector);
    QVERIFY(!config.useCameraMotionDetector);
    // There is no separate switch for this flag on the camera side of the test; it follows from
    // whether `ptzUrl` is empty.
    QVERIFY(!config.usePtz);
  }

  void StartsAndStopsInOrder() {
    test_support::PreviewCoreWatch cores;
    NullCallback callback;
    trovix::AsyncPreviewCtl controller(&callback);
    Completions completions(controller);
    trovix::ApplicationSettings::IpCamera camera = Camera(5, kTestUrl);
    // Needed for the last two calls of the expected order: without a motion source, as the
    // "nothing" row of DetectorsStartWhenTheCameraDetects shows, neither detector is started.
    camera.useSoftwareMotionDetector = true;
    camera.useSoundDetector = true;
    camera.soundDetectorThreshold = 40;

    // The stream id is left unset, so the stream=5 looked for in the journal must come from the
    // camera's id.
    controller.Start(utils::StreamId(), One(camera));
    QCOMPARE(completions.Next(), std::make_pair(0, 0));
    const std::vector<std::string> started = Operations(cores.Journal());
    QVERIFY2(InOrder(started, {"Configure", "InitOnlyStreams", "SetDetectorCachedPeriod", "AddVideoInputDevice",
                               "StartOnlyStreams", "StartPreview", "SetupSoundDetector", "SetupSoundDetector",
                               "MotionDetectorStart", "StartSoundDetector"}),
             cores.Journal().Text().c_str());
    QVERIFY(cores.Journal().Text().find("core SetDetectorCachedPeriod(period=1000)") != std::string::npos);
    QVERIFY(cores.Journal().Text().find("stream=5 quality=1 keyFramesOnly=0 grid=16 format=8000/1/2 callback=set") !=
            std::string::npos);

    // The sound detector without callback from the camera's set-up, then the
    // preview's own with the camera's threshold, both on the preview stream.
    const auto detectors = VideoServer::MainApp()->Records<CMainApp::SoundDetectorCall>("SetupSoundDetector");
    QCOMPARE(detectors.size(), 2u);
    QVERIFY(detectors[0].callback == nullptr);
    QVERIFY(detectors[1].callback == &callback);
    QCOMPARE(detectors[1].threshold, 40);
    QCOMPARE(detectors[1].stream, utils::StreamId(camera.id));

    // Empties the journal so that it holds only the calls of the stop, which allows an exact
    // comparison below where the start could only be checked with InOrder.
    cores.Journal().Clear();
    controller.Stop();
    QCOMPARE(completions.Next(), std::make_pair(1, 0));
    // The preview ends before the streams that feed it, and no other core call is made, not even
    // for the detectors started above.
    QCOMPARE(Operations(cores.Journal()), (std::vector<std::string>{"StopPreview", "StopOnlyStreams"}));
    // The core is already gone when the answer to the stop arrives, so a caller may take that
    // answer as the end of the session.
    QCOMPARE(cores.Alive(), 0);
    QVERIFY(VideoServer::MainApp() == nullptr);

    controller.Stop();  // stopping an idle controller
    // With nothing to stop, the answer is still a success, unlike the updates, which are refused
    // when no preview runs.
    QCOMPARE(completions.Next(), std::make_pair(1, 0));
  }

  void StreamOfTheRequest() {
    test_support::PreviewCoreWatch cores;
    NullCallback callback;
    trovix::AsyncPreviewCtl controller(&callback);
    Completions completions(controller);

    // Unset stream: the first camera's; a first camera without id is camera 0.
    const trovix::PreviewCameraList cameras = {trovix::PreviewCamera{Camera(9, kTestUrl), {}},
                                               trovix::PreviewCamera{Camera(3, kTestUrl), {}}};
    controller.Start(utils::StreamId(), cameras);
    QCOMPARE(completions.Next(), std::make_pair(0, 0));
    QCOMPARE(VideoServer::MainApp()->Records<CMainApp::StartPreviewCall>("StartPreview").at(0).stream,
             utils::StreamId(utils::EntityId::FromInt(9)));

    // Camera(0, ...) would already have the id 0, so the id is reset to an unset one; otherwise
    // the fallback to camera 0 would not be tested.
    trovix::ApplicationSettings::IpCamera unsaved = Camera(0, kTestUrl);
    unsaved.id = utils::EntityId();
    controller.Start(utils::StreamId(), One(unsaved));
    QCOMPARE(completions.Next(), std::make_pair(0, 0));
    // Each start makes a new core, and MainApp() gives the current one, so index 0 is the call of
    // this start and not of the one before.
    QCOMPARE(VideoServer::MainApp()->Records<CMainApp::StartPreviewCall>("StartPreview").at(0).stream,
             utils::StreamId(utils::EntityId::FromInt(0)));

    const utils::StreamId named(utils::EntityId::FromInt(3));  // the second camera's
    // The same list as in the first start, whose first camera is 9: a stream named in the request
    // is used as given.
    controller.Start(named, cameras);
    QCOMPARE(completions.Next(), std::make_pair(0, 0));
    QCOMPARE(VideoServer::MainApp()->Records<CMainApp::StartPreviewCall>("StartPreview").at(0).stream, named);
  }

  // A new start ends the running session completely (preview, streams, core)
  // before the next core is made: one core at a time.
  void SecondStartStopsTheFirst() {
    test_support::PreviewCoreWatch cores;
    NullCallback callback;
    trovix::AsyncPreviewCtl controller(&callback);
    Completions completions(controller);
    controller.Start(utils::StreamId(), One(Camera(1, kTestUrl)));
    QCOMPARE(completions.Next(), std::make_pair(0, 0));
    // From here the journal collects the end of the first session and the beginning of the second,
    // so one list can show their order across two cores.
    cores.Journal().Clear();
    controller.Start(utils::StreamId(), One(Camera(2, kTestUrl)));
    QCOMPARE(completions.Next(), std::make_pair(0, 0));
    QVERIFY(InOrder(Operations(cores.Journal()), {"StopPreview", "StopOnlyStreams", "Configure", "InitOnlyStreams",
                                                  "StartOnlyStreams", "StartPreview"}));
    QCOMPARE(cores.Made(), 2);
    // The number of cores alive at the moment each one was made. If the second were made before
    // the first was released, this would read {0, 1}.
    QCOMPARE(cores.AliveAtMaking(), (std::vector<int>{0, 0}));
    QCOMPARE(cores.Alive(), 1);
  }

  void RefusalsLeaveNoCore_data() {
    QTest::addColumn<QString>("refused");
    QTest::addColumn<bool>("streamsStopped");
    // The flag says whether the start got as far as StartOnlyStreams. A refused InitOnlyStreams
    // ends it earlier, so that row leaves the count of that call unchecked.
    QTest::newRow("init") << "InitOnlyStreams" << false;
    QTest::newRow("streams") << "StartOnlyStreams" << true;
    QTest::newRow("preview") << "StartPreview" << true;
  }
  void RefusalsLeaveNoCore() {
    QFETCH(QString, refused);
    QFETCH(bool, streamsStopped);
    test_support::PreviewCoreWatch cores;
    // Has to be set before the start: the answers are given on the calls of the core that the
    // start makes.
    cores.ScriptResults(refused.toStdString(), {false});
    NullCallback callback;
    trovix::AsyncPreviewCtl controller(&callback);
    Completions completions(controller);
    controller.Start(utils::StreamId(), One(Camera(1, kTestUrl)));
    QCOMPARE(completions.Next(), std::make_pair(0, -1));
    QCOMPARE(cores.Made(), 1);
    // The core was made and then released again before the failure was reported, so a failed start
    // leaves nothing for the caller to stop.
    QCOMPARE(cores.Alive(), 0);
    const std::vector<std::string> names = Operations(cores.Journal());
    QCOMPARE(Count(names, "StopOnlyStreams"), 1u);  // the session's end, whatever failed
    QCOMPARE(Count(names, "MotionDetectorStart"), 0u);
    if (streamsStopped) QCOMPARE(Count(names, "StartOnlyStreams"), 1u);

    // Nothing runs, so updates are refused and make no core.
    controller.UpdateSensitivity(10);
    QCOMPARE(completions.Next(), std::make_pair(2, -1));
    QCOMPARE(cores.Made(), 1);
  }

  void EmptyRequestMakesNoCore() {
    test_support::PreviewCoreWatch cores;
    NullCallback callback;
    trovix::AsyncPreviewCtl controller(&callback);
    Completions completions(controller);
    controller.Start(utils::StreamId(), trovix::PreviewCameraList());
    // The empty list is refused before a core is made, in contrast to RefusalsLeaveNoCore, where
    // one is made and then dropped.
    QCOMPARE(completions.Next(), std::make_pair(0, -1));
    QCOMPARE(cores.Made(), 0);
  }

  void UpdatesWithoutPreviewAreRefusedAndKept() {
    test_support::PreviewCoreWatch cores;
    NullCallback callback;
    trovix::AsyncPreviewCtl controller(&callback);
    Completions completions(controller);
    // The answer is a refusal, but the value 30 is remembered by the controller and turns up in
    // the core's records at the end of this test.
    controller.UpdateSensitivity(30);
    QCOMPARE(completions.Next(), std::make_pair(2, -1));
    controller.UpdateAudioSensitivity(60);
    QCOMPARE(completions.Next(), std::make_pair(3, -1));
    // A renewal of the callback (new stream information) keeps the user's value.
    controller.UpdateAudioSensitivity(-1);
    QCOMPARE(completions.Next(), std::make_pair(3, -1));
    controller.UpdateExcludeZones({{0, 0, 5000, 5000}});
    QCOMPARE(completions.Next(), std::make_pair(4, -1));
    QCOMPARE(cores.Made(), 0);

    // After a start the next update applies the kept values to the preview stream.
    controller.Start(utils::StreamId(), One(Camera(4, kTestUrl)));
    QCOMPARE(completions.Next(), std::make_pair(0, 0));
    // Execute runs the operation without passing a value, so what reaches the core can only be
    // what was kept from before the start.
    controller.Execute(trovix::AsyncPreviewCtl::kApplySensitivity);
    QCOMPARE(completions.Next(), std::make_pair(2, 0));
    controller.Execute(trovix::AsyncPreviewCtl::kApplyAudioSensitivity);
    QCOMPARE(completions.Next(), std::make_pair(3, 0));
    controller.Execute(trovix::AsyncPreviewCtl::kApplyAudioSensitivity);  // applied once, then the stream keeps it
    QCOMPARE(completions.Next(), std::make_pair(3, 0));
    controller.Execute(trovix::AsyncPreviewCtl::kApplyExcludeZones);
    QCOMPARE(completions.Next(), std::make_pair(4, 0));
    // An unknown operation is answered too, with its own number and -1, so a caller waiting for an
    // answer is not left hanging.
    controller.Execute(99);
    QCOMPARE(completions.Next(), std::make_pair(99, -1));

    const std::shared_ptr<CMainApp> core = VideoServer::MainApp();
    const utils::StreamId stream(utils::EntityId::FromInt(4));
    const auto sensitivity = core->Records<CMainApp::SensitivityCall>("UpdateMotionDetectorSensitivity");
    // Exactly one call: the start does not apply the kept sensitivity through this function, only
    // the Execute after it does.
    QCOMPARE(sensitivity.size(), 1u);
    QCOMPARE(sensitivity[0].sensitivity, 30);
    QCOMPARE(sensitivity[0].stream, stream);
    const auto sound = core->Records<CMainApp::SoundDetectorCall>("UpdateSoundDetector");
    QCOMPARE(sound.size(), 2u);
    // The kept 60 survived the later update with -1 and is used up by the first Execute. The
    // second sends -1, which renews the callback and leaves the threshold alone.
    QCOMPARE(sound[0].threshold, 60);
    QCOMPARE(sound[1].threshold, -1);
    QVERIFY(sound[0].callback == &callback);
    const auto zones = core->Records<CMainApp::ExcludeZoneCall>("UpdateMotionDetectorExculudeZone");
    QCOMPARE(zones.size(), 1u);
    QCOMPARE(zones[0].zones, (std::vector<vid_db::motion_detector::Rectangle>{{0, 0, 5000, 5000}}));
  }

  void AnalyticsProcessorsOfTheCamera() {
    test_support::LogCapture log;
    test_support::PreviewCoreWatch cores;
    NullCallback callback;
    trovix::AsyncPreviewCtl controller(&callback);
    Completions completions(controller);
    trovix::ApplicationSettings::IpCamera camera = Camera(6, kTestUrl);
    // Three cases in one camera: "global" is not allowed as a processor, the legacy name is
    // converted to "faces", and "motion_detector" passes unchanged.
    camera.analytics["global"]["x"] = 1;
    camera.analytics["tevian_faces"]["y"] = 2;
    camera.analytics["motion_detector"]["sensitivity"] = 30;
    controller.Start(utils::StreamId(), One(camera));
    QCOMPARE(completions.Next(), std::make_pair(0, 0));

    // The camera's set-up adds its software motion detector first.
    const auto modules = VideoServer::MainApp()->Records<vs_vca::ModuleSettings>("AddAnalyticsProcessor");
    std::vector<std::string> names;
    for (const auto& module : modules) names.push_back(module.name);
    // The camera's entries come in the order of their original keys, not in the order of
    // assignment above: "global" is dropped, "motion_detector" follows, and the converted entry
    // comes last.
    QCOMPARE(names, (std::vector<std::string>{"motion_detector", "motion_detector", "faces"}));
    // Index 1 is the module from the camera's analytics; index 0 is the one the set-up adds by
    // itself.
    QCOMPARE(modules[1].settings, camera.analytics["motion_detector"]);
    const auto faces = std::find_if(modules.begin(), modules.end(), [](const auto& m) { return m.name == "faces"; });
    // The settings move along with the conversion: the value stored under the legacy name arrives
    // under the new one. The iterator is valid here because a failed comparison of the names above
    // would already have left the test.
    QCOMPARE(faces->settings["y"].asInt(), 2);
    QCOMPARE(faces->streamId, utils::StreamId(camera.id));

    const std::vector<std::string> lines = log.Messages("trovix");
    // Compares whole messages, not parts of them, so any change in the wording of the log breaks
    // these counts.
    const auto count = [&](const std::string& text) { return std::count(lines.begin(), lines.end(), text); };
    QCOMPARE(count("AddAnalyticsProcessor: processor named 'global' is not allowed, skipping..."), 1);
    QCOMPARE(count("AddAnalyticsProcessor: legacy processor 'tevian_faces' was converted to 'faces' for streamId: 6"),
             1);
    QCOMPARE(count("AddAnalyticsProcessor: streamId: 6, check name: global"), 1);
  }

  void RefusedProcessorIsLoggedAndSkipped() {
    test_support::LogCapture log;
    test_support::PreviewCoreWatch cores;
    NullCallback callback;
    trovix::AsyncPreviewCtl controller(&callback);
    Completions completions(controller);
    trovix::ApplicationSettings::IpCamera camera = Camera(8, kTestUrl);
    camera.analytics["plugin_faces"] = Json::objectValue;
    camera.analytics["tampering"] = Json::objectValue;
    // The set-up adds the camera's own motion module first.
    cores.ScriptResults("AddAnalyticsProcessor", {true, false, true});
    controller.Start(utils::StreamId(), One(camera));
    // A refused processor does not fail the start.
    QCOMPARE(completions.Next(), std::make_pair(0, 0));
    QVERIFY(log.Contains("AddAnalyticsProcessor: failed for camera 8, processorName: plugin_faces"));
    const auto modules = VideoServer::MainApp()->Records<vs_vca::ModuleSettings>("AddAnalyticsProcessor");
    // Being the last record, it shows that the loop went on after the refusal.
    QCOMPARE(modules.back().name, std::string("tampering"));
  }

  // The detectors start for the software detector, a motion source, or a
  // stream whose device reports motion itself; otherwise not at all.
  void DetectorsStartWhenTheCameraDetects_data() {
    QTest::addColumn<bool>("software");
    QTest::addColumn<QString>("mdType");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("started");
    QTest::newRow("nothing") << false << "" << kTestUrl << false;
    QTest::newRow("software") << true << "" << kTestUrl << true;
    QTest::newRow("motion source") << false << "@embedded" << kTestUrl << true;
    // Neither the software detector nor a motion source is set; the scheme of the stream's address
    // alone starts the detectors here and in the next row.
    QTest::newRow("smt") << false << ""
                         << "smt://127.0.0.1/1" << true;
    QTest::newRow("microdigital") << false << ""
                                  << "microdigital://127.0.0.1/1" << true;
  }
  void DetectorsStartWhenTheCameraDetects() {
    QFETCH(bool, software);
    QFETCH(QString, mdType);
    QFETCH(QString, url);
    QFETCH(bool, started);
    test_support::PreviewCoreWatch cores;
    NullCallback callback;
    trovix::AsyncPreviewCtl controller(&callback);
    Completions completions(controller);
    trovix::ApplicationSettings::IpCamera camera = Camera(2, url);
    camera.useSoftwareMotionDetector = software;
    camera.mdType = mdType.toStdString();
    controller.Start(utils::StreamId(), One(camera));
    // Only the operation is compared. Whether the start succeeds for a device address is left
    // open, as the rows are about the detector calls alone.
    QCOMPARE(completions.Next().first, 0);
    const std::vector<std::string> names = Operations(cores.Journal());
    QCOMPARE(Count(names, "MotionDetectorStart"), started ? 1u : 0u);
    // The sound detector starts under the same motion condition, although this test does not set
    // `useSoundDetector` on the camera.
    QCOMPARE(Count(names, "StartSoundDetector"), started ? 1u : 0u);
  }
};

// The class with Q_OBJECT is defined in a source file and not in a header, so the generated moc
// code has to be included here, after the full definition.
TROVIX_QTEST_MAIN(PreviewControllerTest)
#include "preview_controller_test.moc"
