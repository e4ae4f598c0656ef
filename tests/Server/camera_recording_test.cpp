// A running camera's recording mode, sound detector and stream information.
#include <gtest/gtest.h>

#include "adapter_test_util.h"

namespace {

using adapter_test::AdapterTest;
using adapter_test::Id;
using adapter_test::MakeCamera;
using video_server_lite::Settings;

// Runs the application against a journal that records log lines, core calls and bus messages in
// one sequence, so a test can check their order across all three.
class CameraRecording : public AdapterTest {
 protected:
  // The journal from the sound detector on, without the getters.
  std::vector<std::string> Events() const {
    std::vector<std::string> events;
    for (const std::string& line : Journal().Lines()) {
      // rfind with position 0 matches only at the start of the line, so a line that merely
      // contains this text further on is kept.
      if (line.rfind("core GetMsgBus", 0) != 0) events.push_back(line);
    }
    return events;
  }
};

TEST_F(CameraRecording, RecordTypesTable) {
  struct Case {
    std::string recordType;
    int recording;
    std::vector<std::string> events;
  };
  // Every row ends with this message, whatever the type and even with recording off: the stream
  // information is posted after the state has been set.
  const std::string topic = "bus ulx.stream.info.s#12.q#h";
  const Case cases[] = {
      {"motion",
       1,
       {"log INFO Enable motion detection: name=`Cam'", "core SetRecordStateDetection(stream=12) -> true", topic}},
      {"continuous",
       1,
       {"log INFO Enable continuous recording: name=`Cam'", "core SetRecordStateContinuous(stream=12) -> true", topic}},
      {"disable",
       1,
       {"log INFO Recording is disabled: name=`Cam'", "core SetRecordStateDisable(stream=12) -> true", topic}},
      {"schedule",
       1,
       {"log INFO Enable recording by schedule: name=`Cam'",
        "core SchedulerAddTask(stream=12 day=1 begin=0 end=60 action=2) -> true", topic}},
      // Off, so that its state says why.
      {"timelapse",
       1,
       {"log ERROR Unknown recording type: name=`Cam', recordType=`timelapse'",
        "core SetRecordStateDisable(stream=12) -> true", topic}},
      {"motion", 0, {topic}},
  };
  for (const Case& c : cases) {
    Settings settings;
    // The interval is there for every row, yet only the "schedule" row hands it over: action 2,
    // day 1, 0 to 60 turns into "day=1 begin=0 end=60 action=2".
    settings.schedules[Id(12)].insert(utils::DayInterval(2, 1, 0, 60));
    // Each row compares the whole list of events, so it needs a new application and a journal
    // without the lines of the row before.
    Recreate(settings);
    Settings::Camera camera = MakeCamera(12);
    camera.recordType = c.recordType;
    app_->SetupCameraRecording(camera, c.recording);
    EXPECT_EQ(Events(), c.events) << c.recordType << " " << c.recording;
  }
}

// A week without a recording time adds no task: the camera is off, with a
// state that says so.
TEST_F(CameraRecording, ScheduleWithoutEntryAddsNoTaskAndIsOff) {
  // The settings hold no schedule for camera 12 here. The log line about the schedule still comes
  // first, then the state is set to disabled in place of a scheduler task.
  Settings::Camera camera = MakeCamera(12);
  camera.recordType = "schedule";
  app_->SetupCameraRecording(camera, 1);
  EXPECT_EQ(Events(), (std::vector<std::string>{"log INFO Enable recording by schedule: name=`Cam'",
                                                "core SetRecordStateDisable(stream=12) -> true",
                                                "bus ulx.stream.info.s#12.q#h"}));
}

TEST_F(CameraRecording, SoundDetectorNeedsSoundAndDetector) {
  Settings::Camera camera = MakeCamera(12);
  camera.useSoundDetector = true;
  camera.soundDetectorThreshold = 35;
  camera.useSound = false;
  // Recording is 0 in both calls, which keeps record state lines out. This first call has the
  // detector but no sound, so it adds just the bus message.
  app_->SetupCameraRecording(camera, 0);
  camera.useSound = true;
  app_->SetupCameraRecording(camera, 0);
  // The journal runs on across both calls: the first line belongs to the call without sound, the
  // other three to the call with it.
  EXPECT_EQ(Events(), (std::vector<std::string>{"bus ulx.stream.info.s#12.q#h",
                                                "log INFO Setup sound detector: name=`Cam', threshold=`35'",
                                                "core SetupSoundDetector(stream=12 threshold=35 callback=none) -> true",
                                                "bus ulx.stream.info.s#12.q#h"}));
}

TEST_F(CameraRecording, DisabledCameraLogsOneLineAndPostsNothing) {
  Settings::Camera camera = MakeCamera(12);
  camera.useCamera = false;
  camera.useSoundDetector = true;
  camera.recordType = "motion";
  app_->SetupCameraRecording(camera, 1);
  // The unfiltered journal is compared on purpose: not even the message bus is fetched, so a
  // disabled camera is left before any core call, despite its detector and record type.
  EXPECT_EQ(Journal().Lines(), (std::vector<std::string>{"log INFO Camera is disabled: name=`Cam'"}));
}

}  // namespace
