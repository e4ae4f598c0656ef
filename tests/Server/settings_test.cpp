// The server settings record: defaults, copies and moves.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "loader_test.h"
#include "video_server_lite/settings.h"

namespace {

using video_server_lite::CommandLineOptions;
using video_server_lite::RecordParams;
using video_server_lite::Settings;

// Checks what a newly made settings record holds, and that copying, comparing and moving it reach
// its nested lists and maps as well as its top level. Populated() builds a record with data in
// many of its parts, and the copy test uses it as the fixed reference: it copies the record,
// alters one member at a time to see the comparison notice, then moves from the copy. Id() makes
// the entity ids that link cameras, archives, DVR streams and schedules in that record. The tests
// share no state and can run in any order.
utils::EntityId Id(int n) { return utils::EntityId::FromInt(n); }

TEST(SettingsRecord, DefaultValues) {
  const Settings s;
  const Settings::Camera camera;
  const Settings::Archive archive;
  // Every condition is worked out while the table is built, and the loop below only reports it. A
  // wrong default therefore shows up under its row's label, not the member's name, so a new member
  // belongs in the row whose label fits it.
  const struct {
    const char* what;
    bool holds;
  } cases[] = {
      {"no JSON parts", s.dumpUpload.isNull() && s.dumps.isNull() && s.sysMonitor.isNull() && s.config.isNull() &&
                            s.analytics.isNull() && s.gpu.isNull() && s.pemu.isNull()},
      {"system texts and flags empty", s.system == Settings::System() && s.system.cwd.empty() &&
                                           s.system.buildType.empty() && !s.system.cloudConfig &&
                                           !s.system.strictCertVerification && !s.system.suppressCertVerification},
      {"account empty", s.account.uin == 0 && s.account.email.empty() && s.account.iface.empty() &&
                            s.account.extra.empty() && s.restoreRequest.sections.empty()},
      {"local view on, check interval 15",
       s.localView.useLocalView && s.localView.checkInterval == 15 && s.localView.streamerPort == 0},
      {"network", !s.network.useHttpProxy && s.network.korvaneProxyPort == -1 && s.network.encryptionLevel == 2 &&
                      s.network.korvaneProxyMaxConnections == 0 &&
                      s.network.connectionMode == utils::kConnectionModeAny && s.network.useCloudTimeSync},
      {"logging 1024 KiB", s.logging.sizeKb == 1024 && s.logging.path.empty() && !s.logging.isTruncate},
      {"debug quiet", s.debug.ffmpegLogLevel == "quiet" && !s.debug.disablePostprocessing && !s.debug.disableBenchmark},
      {"remote service", !s.remoteService.enable && s.remoteService.port == -1 && s.remoteService.host == "127.0.0.1"},
      {"modules on", s.externalModules.enabled && s.customDevInfo.useModules},
      {"streams control off", !s.extendedStreamsCtrl.forceAllStreamsAsActive &&
                                  !s.extendedStreamsCtrl.runForcedStreamsOnDetection &&
                                  !s.extendedStreamsCtrl.disableStreamForceRestart},
      {"empty lists and maps", s.archives.empty() && s.cameras.empty() && s.dvrs.empty() && s.schedules.empty() &&
                                   s.sensors.empty() && s.hwAccelLimits.empty()},
      {"camera flags", camera.useCamera && !camera.useMotionDetector && !camera.useHttpMotionDetector &&
                           camera.useCameraMotionDetector && camera.connectionPing && camera.usePtz &&
                           camera.useSound && !camera.useSoundDetector && !camera.usePreview &&
                           !camera.forceStreamAsActive},
      {"camera values", camera.mdType == "default" && camera.mdSensitivity == 50 &&
                            camera.soundDetectorThreshold == 50 && camera.rtspTransport == 0 &&
                            camera.recordType == "disable" && camera.recordState == "on" && camera.recordQuality == 1 &&
                            !camera.id.IsValid() && !camera.archiveId.IsValid() && camera.sniffers.empty()},
      {"camera OSD 15/1500/30", camera.osd.texts.empty() && camera.osd.fontSize == 15 &&
                                    camera.osd.refreshIntervalMs == 1500 && camera.osd.frameRate == 30},
      {"archive", !archive.id.IsValid() && archive.useArchive && archive.criticalAvailDiskSpace == 256 &&
                      archive.consistencyCheckShift == 300000 && archive.maxFragmentDuration == 300 &&
                      archive.preRecordTime == -1 && archive.postRecordTime == -1 && archive.webcamBuffering &&
                      archive.webcamVideoFormat == 1 && archive.webcamBitRate == 2048 &&
                      archive.webcamFrameRate == 30 && archive.recordEventDuration == 525600 &&
                      archive.sizeLimit == 0 && !archive.useEntireDisk && archive.cameras.empty()},
      {"DVR off", !Settings::Dvr().useDvr && !Settings::Dvr().id.IsValid()},
  };
  // EXPECT rather than ASSERT lets the loop go on, so one run lists all the rows that fail.
  for (const auto& c : cases) EXPECT_TRUE(c.holds) << c.what;

  const CommandLineOptions options;
  EXPECT_EQ(options.mode, video_server_lite::kRun);
  EXPECT_EQ(options.dumpsNumber, 20u);
  EXPECT_FALSE(options.record.has_value());
  // Comparing whole records ties the options to the table above: their nested settings must start
  // with the same defaults, with no values of their own.
  EXPECT_EQ(options.settings, Settings());
}

// The tests below depend on what is filled in here. The change table indexes the first camera,
// zone, archive camera, DVR stream and sensor without checking, so none of those lists may become
// empty. The texts expected to be empty after a move must start non-empty, or those checks would
// prove nothing.
Settings Populated() {
  Settings s;
  // The document is only stored, not read into the members: account.uin keeps its default 0
  // although the JSON says 7. The comparison treats the two as separate data.
  s.config = test_support::ParseJson(R"({"cameras": [{"id": 3}], "account": {"uin": 7}})");
  s.system.cwd = "/var/lib/korvane";
  s.account.email = "owner@example.test";
  s.account.iface = "eth0";
  s.restoreRequest.sections = "cameras|account";
  Settings::Archive archive;
  archive.id = Id(2);
  archive.path = "/mnt/archive";
  archive.cameras.push_back({Id(3), 5});
  // The key repeats the archive's own id. As this is the sole entry, begin() in the change table
  // finds this archive.
  s.archives[archive.id] = archive;
  Settings::Camera camera;
  camera.id = Id(3);
  camera.name = "Hall";
  camera.streamHigh.url = "rtsp://127.0.0.1/main";
  camera.streamHigh.bufferLimitKiB = 500;
  camera.mdExcludedZoneList.push_back({0, 0, 100, 100});
  camera.osd.texts["clock"] = "%T";
  camera.sniffers[1] = test_support::ParseJson(R"({"type": "pcap"})");
  s.cameras.push_back(camera);
  Settings::Dvr dvr;
  dvr.id = Id(1);
  dvr.name = "Hall DVR";
  dvr.streams.push_back({Id(3), "1"});
  s.dvrs.push_back(dvr);
  s.schedules[Id(3)].insert(utils::DayInterval(1, 2, 0, 3600));
  s.sensors.push_back({"door", 4, true, {3}});
  s.hwAccelLimits[1]["h264"] = 8;
  s.pemuUrl = "https://127.0.0.1/pemu";
  return s;
}

TEST(SettingsRecord, CopyIsEqualAndMoveEmptiesTheTexts) {
  const Settings original = Populated();
  Settings copy = original;
  EXPECT_EQ(copy, original);
  // Assignment starts from a default record and is checked apart from the copy constructor,
  // because they are separate operations and one could miss a member that the other copies.
  Settings assigned;
  assigned = original;
  EXPECT_EQ(assigned, original);

  // Every member takes part in the comparison: a change anywhere tells.
  const std::vector<std::pair<const char*, std::function<void(Settings&)>>> changes{
      {"camera URL", [](Settings& s) { s.cameras[0].streamHigh.url += "x"; }},
      {"camera zone", [](Settings& s) { s.cameras[0].mdExcludedZoneList[0].right = 1; }},
      {"camera OSD", [](Settings& s) { s.cameras[0].osd.frameRate = 1; }},
      {"archive camera", [](Settings& s) { s.archives.begin()->second.cameras[0].quality = 1; }},
      {"archive uuid", [](Settings& s) { s.archives.begin()->second.uuid = "{2}"; }},
      {"DVR channel", [](Settings& s) { s.dvrs[0].streams[0].channel = "2"; }},
      {"schedule", [](Settings& s) { s.schedules.clear(); }},
      {"sensor", [](Settings& s) { s.sensors[0].isEnabled = false; }},
      {"limits", [](Settings& s) { s.hwAccelLimits[1]["h264"] = 9; }},
      {"restore request", [](Settings& s) { s.restoreRequest.password = "x"; }},
      {"document", [](Settings& s) { s.config["x"] = 1; }},
  };
  for (const auto& change : changes) {
    // Each row starts from a fresh copy. With one record reused, the first change would make all
    // later rows pass. The copy must also be deep: if the lists were shared, raising the h264
    // limit from 8 to 9 would alter the original too and the two would still compare equal.
    Settings changed = original;
    change.second(changed);
    EXPECT_NE(changed, original) << change.first;
  }

  // The copy is given up here, so this has to follow the checks that need it intact. The original
  // is left alone and serves as the reference for what the move must carry over.
  Settings moved(std::move(copy));
  EXPECT_EQ(moved, original);
  // The standard leaves a moved-from string valid but with unspecified contents, so finding these
  // empty is a property of the record that the test holds it to.
  EXPECT_TRUE(copy.system.cwd.empty());
  EXPECT_TRUE(copy.account.email.empty());
  EXPECT_TRUE(copy.account.iface.empty());
  EXPECT_TRUE(copy.restoreRequest.sections.empty());
  EXPECT_TRUE(copy.pemuUrl.empty());
  EXPECT_TRUE(copy.cameras.empty());
  EXPECT_TRUE(copy.config.isNull());

  CommandLineOptions options;
  options.configPath = "/etc/videoserverd.config";
  options.record = RecordParams{"out.daxo", "rtsp://127.0.0.1/main", Id(0), 1, true};
  // This copies the original, so it can still be compared with the moved options afterwards.
  options.settings = original;
  CommandLineOptions movedOptions(std::move(options));
  EXPECT_EQ(movedOptions.configPath, "/etc/videoserverd.config");
  // Only the target's record is checked. A moved-from std::optional still has a value, so the
  // source's would not become empty.
  EXPECT_EQ(movedOptions.record->filePath, "out.daxo");
  EXPECT_EQ(movedOptions.settings, original);
  EXPECT_TRUE(options.configPath.empty());
  EXPECT_TRUE(options.settings.account.email.empty());
}

// Assignment replaces the whole stream and does not merge it. The source never sets a URL, so the
// target must lose its old one while it takes over the limit of 7.
TEST(SettingsRecord, StreamAssignmentCopiesTheUrlToo) {
  Settings::Stream target;
  target.url = "rtsp://127.0.0.1/old";
  Settings::Stream source;
  source.bufferLimitKiB = 7;
  target = source;
  EXPECT_EQ(target.url, "");
  EXPECT_EQ(target.bufferLimitKiB, 7u);
}

}  // namespace
