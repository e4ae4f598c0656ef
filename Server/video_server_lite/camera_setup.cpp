// One configured camera into the media core: its streams, hardware
// acceleration and OSD model, and the devices attached to it.
#include <sstream>

#include "introspection/url_schemes.h"
#include "platform/vscore/media/main_app.h"
#include "platform/vscore/utils/strings.h"
#include "platform/vscore/utils/url.h"
#include "ulxlog/log.h"
#include "video_server_lite/analytics.h"
#include "video_server_lite/application.h"
#include "video_server_lite/application_private.h"
#include "video_server_lite/device_units.h"
#include "video_server_lite/log_text.h"

namespace video_server_lite {

namespace {

// Marks the URL of a separate audio source; AddStream puts it in front of an audio URL that lacks
// it.
const char kAudioPrefix[] = "audio-";

// URLs can carry a user and password, so log text takes them through here and not directly.
std::string QuotedUrl(const std::string& url) { return Quoted(utils::PrepareUrlForLogging(url)); }

std::string Designation(const Settings::Camera& camera) {
  std::ostringstream text;
  text << "name"
       << "=" << Quoted(camera.name) << ", " << camera.id;
  return text.str();
}

// Optional URLs appear only when they are set or their feature is on, which keeps the line short
// for a plain camera.
std::string Description(const Settings::Camera& camera) {
  std::string text = Designation(camera);
  text += ", useSound=" + std::string(camera.useSound ? "1" : "0");
  text += ", streamHigh.url=" + QuotedUrl(camera.streamHigh.url);
  if (!camera.streamMedium.url.empty()) text += ", streamMedium.url=" + QuotedUrl(camera.streamMedium.url);
  if (!camera.streamLow.url.empty()) text += ", streamLow.url=" + QuotedUrl(camera.streamLow.url);
  if (!camera.streamPreview.url.empty()) {
    text += ", streamPreview.url=" + QuotedUrl(camera.streamPreview.url);
  }
  if (camera.useSound && !camera.audioUrl.empty()) text += ", audioUrl=" + QuotedUrl(camera.audioUrl);
  if (camera.usePtz) text += ", ptzUrl=" + QuotedUrl(camera.ptzUrl);
  if (!camera.p2tUrl.empty()) text += ", p2tUrl=" + QuotedUrl(camera.p2tUrl);
  text += ", mdType=" + Quoted(camera.mdType);
  return text;
}

}  // namespace

// Preview wins over quality when the stream is chosen, though quality still goes into the stream
// id. A quality that matches no branch leaves the empty default stream, which ends in false like a
// stream that is not configured. The stream is added to the process-wide core, as a camera's
// settings hold no core of their own.
bool Settings::Camera::AddStream(int quality, bool preview) const {
  std::string audio = audioUrl;
  const Stream* stream = nullptr;
  const char* qualityText = "";
  if (preview) {
    stream = &streamPreview;
    qualityText = "preview";
  } else if (quality == kStreamQualityMedium) {
    stream = &streamMedium;
    qualityText = "medium quality";
  } else if (quality == kStreamQualityLow) {
    stream = &streamLow;
    qualityText = "low quality";
  } else if (quality == kStreamQualityHigh) {
    stream = &streamHigh;
    qualityText = "high quality";
    // Only the high stream falls back to its own URL for sound; the medium and low streams use
    // audioUrl or the sound inside their video source.
    if (audio.empty() && introspection::UrlCarriesSound(streamHigh.url)) audio = streamHigh.url;
  }
  const Stream none;
  const Stream& chosen = stream ? *stream : none;

  std::ostringstream deviceName;
  deviceName << "name"
             << "=" << Quoted(name) << ", " << id << ", "
             << "type"
             << "=" << Quoted(qualityText);
  // A camera without this stream (no medium or low stream, no preview
  // stream) is the common case, not a fault.
  if (chosen.url.empty()) return false;
  if (GetUrlScheme(chosen.url).empty()) {
    ULX_ERROR(vslite) << "Failed to parse stream device name: " << deviceName.str();
    return false;
  }

  // Quality and the preview flag are both part of the id, so the preview, added with high quality,
  // stays apart from the high stream.
  const utils::StreamId streamId(id, static_cast<unsigned>(quality), preview);
  vs_stream::MediaStreamSettings settings;
  settings.id = streamId;
  settings.name = name;
  // Widened before the multiplication: 4194304 KiB is 4294967296 bytes, which would wrap to 0 in
  // 32 bits.
  settings.bufferLimitBytes = static_cast<std::uint64_t>(chosen.bufferLimitKiB) * 1024u;
  settings.bufferLimitSec = chosen.bufferLimitSec;
  settings.disableTimeShift = disableTimeShift;
  settings.forceActive = forceStreamAsActive;
  settings.probeMode = useProbeMode;
  settings.timestampControl = enableTimestampCtl;
  // Limited to the high stream, so one camera does not carry the flag on several streams.
  settings.cameraMotion = quality == kStreamQualityHigh && !preview && useCameraMotionDetector;

  vs_stream::MediaSourceSettings source;
  source.video.url = chosen.url;
  source.video.videoMaxFrameSize = chosen.videoMaxFrameSize;
  source.video.audioMaxFrameSize = chosen.audioMaxFrameSize;
  source.video.rtspTransport = rtspTransport;
  source.video.connectionPing = connectionPing;

  // May be null; that is tested at each use below and ends in the failure branch.
  const std::shared_ptr<CMainApp> core = VideoServer::MainApp();
  if (preview) {
    source.video.audio = false;
  } else {
    // Without an audio URL, sound comes with the video source if useSound is set. Otherwise a
    // separate audio source is described and the video source's own sound is turned off.
    if (audio.empty()) {
      source.video.audio = useSound;
    } else {
      // The text appended is the camera's audio URL even where the high
      // stream's own URL served as the reference.
      source.audio.emplace();
      // A URL that already starts with "audio-", such as an "audio-input" one, is kept; any other
      // gets the prefix, so "x" becomes "audio-x".
      source.audio->url = utils::StartsWith(audio, kAudioPrefix) ? audioUrl : kAudioPrefix + audioUrl;
      source.video.audio = false;
    }
    const auto sniffer = sniffers.find(quality);
    // Sniffers are keyed by quality but registered under the camera's plain stream id, with the
    // quality passed beside it. This happens before the device is added.
    if (core && sniffer != sniffers.end() && !sniffer->second.isNull()) {
      core->AddStreamSniffer(utils::StreamId(id), static_cast<StreamQuality>(quality), sniffer->second);
    }
  }
  if (!core || !core->AddVideoInputDevice(settings, source)) {
    ULX_ERROR(vslite) << "Failed to add video input device for stream: " << deviceName.str();
    return false;
  }
  return true;
}

bool Application::AddCamera(const Settings::Camera& camera) {
  const std::string designation = Designation(camera);
  const std::string description = Description(camera);
  // A camera without a high stream URL counts as disabled, whatever its other streams hold.
  if (!camera.useCamera || camera.streamHigh.url.empty()) {
    ULX_INFO(vslite) << "Camera is disabled: " << designation;
    return false;
  }
  const utils::StreamId stream(camera.id);
  std::string hwdec = camera.hwdec;
  CMainApp& core = *d_->core;
  if (!camera.osd.texts.empty()) {
    ULX_INFO(vslite) << "enable OSD on " << camera.id;
    // Hardware decoding and OSD texts exclude each other here. Only the local copy is cleared, so
    // the settings keep their value, and hardware encoding is still passed on.
    if (!hwdec.empty()) {
      ULX_WARN(vslite) << " disable in osd mode hw acceleration for decode on " << camera.id;
      hwdec.clear();
    }
    if (!core.AddOsdModel(stream, camera.osd)) {
      ULX_ERROR(vslite) << " failed add OSD model on " << camera.id;
    }
  }
  // A refused OSD model or acceleration is logged and the camera is added all the same. Both are
  // set before the streams.
  if (!core.SetHwAccel(stream, hwdec, camera.hwenc)) {
    ULX_ERROR(vslite) << " failed set hw acceleration on " << camera.id;
  }
  ULX_INFO(vslite) << "Add camera: " << description;
  // The high stream alone decides the result; when it fails, no other stream is tried.
  if (!camera.AddStream(kStreamQualityHigh, false)) return false;
  // The results of the remaining streams are ignored, since false is also the answer for a stream
  // the camera does not have.
  camera.AddStream(kStreamQualityMedium, false);
  camera.AddStream(kStreamQualityLow, false);
  if (camera.usePreview) camera.AddStream(kStreamQualityHigh, true);
  return true;
}

bool Application::SetupCamera(const Settings::Camera& camera) {
  // The devices attach to a camera the core has taken, so none is set up for a disabled or refused
  // one.
  if (!AddCamera(camera)) return false;
  // The empty table means that no DVR channels are offered to the three builders below.
  const DvrChannelTable noDvrs;
  EventSourceUnits eventSources;
  BuildEventSourceSettings(eventSources, camera, noDvrs);
  d_->AddEventSources(eventSources);
  // The outcome is not looked at: once the camera is in the core, SetupCamera returns true however
  // its devices fare.
  AddSoftwareMotionDetector(camera);
  if (camera.usePtz) {
    ULX_INFO(vslite) << "Add PTZ device: "
                     << "ptzUrl"
                     << "=" << QuotedUrl(camera.ptzUrl);
    PtzUnits ptzUnits;
    BuildPtzServiceSettings(ptzUnits, camera, noDvrs);
    d_->AddPtzDevices(ptzUnits);
  }
  // Built for every camera, without a switch like usePtz; what the units hold is left to
  // BuildP2tSettings.
  P2tUnits p2tUnits;
  BuildP2tSettings(p2tUnits, camera, noDvrs);
  d_->AddP2tDevices(p2tUnits);
  return true;
}

}  // namespace video_server_lite
