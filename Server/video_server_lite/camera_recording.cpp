// A running camera's recording mode: its sound detector, recording on
// motion, continuously, by schedule or not at all, and the announcement of
// its stream.
#include <cstdio>

#include "config_schema/camera_schedules.h"
#include "platform/vscore/media/main_app.h"
#include "platform/vscore/utils/mbus.h"
#include "ulxlog/log.h"
#include "video_server_lite/application.h"
#include "video_server_lite/application_private.h"
#include "video_server_lite/log_text.h"

namespace video_server_lite {

namespace {

std::string StreamInfoTopic(const utils::StreamId& stream) {
  char topic[64];
  std::snprintf(topic, sizeof(topic), "ulx.stream.info.s#%d.q#%s%s", stream.AsInt(), "h", "");
  return topic;
}

}  // namespace

void Application::SetupCameraRecording(const Settings::Camera& camera, int recording) {
  const std::string name = "name=" + Quoted(camera.name);
  if (!camera.useCamera) {
    ULX_INFO(vslite) << "Camera is disabled: " << name;
    return;
  }
  CMainApp& core = *d_->core;
  const utils::StreamId stream(camera.id);
  if (camera.useSound && camera.useSoundDetector) {
    ULX_INFO(vslite) << "Setup sound detector: " << name << ", "
                     << "threshold"
                     << "=" << Quoted(std::to_string(camera.soundDetectorThreshold));
    core.SetupSoundDetector(stream, static_cast<int>(camera.soundDetectorThreshold), nullptr);
  }
  if (recording != 0) {
    const std::string& type = camera.recordType;
    if (type == "motion") {
      ULX_INFO(vslite) << "Enable motion detection: " << name;
      core.SetRecordStateDetection(stream);
    } else if (type == "continuous") {
      ULX_INFO(vslite) << "Enable continuous recording: " << name;
      core.SetRecordStateContinuous(stream);
    } else if (type == "schedule") {
      ULX_INFO(vslite) << "Enable recording by schedule: " << name;
      // A week without a recording time gives no task: the camera is off,
      // and has a state that says so.
      const auto schedule = d_->settings.schedules.find(camera.id);
      if (schedule == d_->settings.schedules.end() || schedule->second.empty()) core.SetRecordStateDisable(stream);
      utils::AddCameraScheduleTaskList(stream, camera.id, d_->settings.schedules);
    } else if (type == "disable") {
      ULX_INFO(vslite) << "Recording is disabled: " << name;
      core.SetRecordStateDisable(stream);
    } else {
      ULX_ERROR(vslite) << "Unknown recording type: " << name << ", "
                        << "recordType"
                        << "=" << Quoted(type);
      // Off, with a state that says why (core_settings.h).
      core.SetRecordStateDisable(stream);
    }
  }
  if (const std::shared_ptr<utils::mbus::MsgBus> bus = core.GetMsgBus()) {
    bus->Post(StreamInfoTopic(stream), utils::mbus::MsgParams());
  }
}

}  // namespace video_server_lite
