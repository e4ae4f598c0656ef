#include "platform/vscore/media/main_app.h"

#include <json/writer.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <utility>

#include "call_journal.h"
#include "platform/vscore/utils/json_storage.h"
#include "platform/vscore/utils/mbus.h"
#include "platform/vscore/utils/strings.h"
#include "platform/vscore/utils/url.h"
#include "platform/vscore/utils/utils_log.h"
#include "ptz_service.h"
#include "recording_engine.h"
#include "stream_engine.h"

namespace {

std::string Quoted(const std::string& text) { return "`" + text + "'"; }
std::string QuotedUrl(const std::string& url) { return Quoted(utils::PrepareUrlForLogging(url)); }
std::string Masked(const std::string& secret) { return secret.empty() ? std::string() : "***"; }
std::string Compact(const Json::Value& value) {
  // One writer per thread, made once: a writer keeps state while it writes.
  thread_local const std::unique_ptr<Json::StreamWriter> writer = [] {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
  }();
  std::ostringstream out;
  writer->write(value, &out);
  return out.str();
}

std::string Describe(const VideoServer::Settings& s) {
  std::ostringstream out;
  out << "appName=" << Quoted(s.appName) << " appMode=" << Quoted(s.appMode) << " buildType=" << Quoted(s.buildType)
      << " archives=[";
  for (std::size_t i = 0; i < s.archives.size(); ++i) {
    const VideoServer::ArchiveSettings& archive = s.archives[i];
    out << (i ? " " : "") << archive.id << (archive.enabled ? "" : "(off)") << "{";
    for (std::size_t c = 0; c < archive.cameras.size(); ++c) {
      out << (c ? "," : "") << archive.cameras[c].id << ":" << archive.cameras[c].quality;
    }
    out << "}";
  }
  out << "] dvrs=[";
  for (std::size_t i = 0; i < s.dvrs.size(); ++i) {
    const VideoServer::DvrSettings& dvr = s.dvrs[i];
    out << (i ? " " : "") << dvr.id << Quoted(dvr.name) << "{";
    for (std::size_t c = 0; c < dvr.channels.size(); ++c) {
      out << (c ? "," : "") << dvr.channels[c].stream << ":" << dvr.channels[c].channel;
    }
    out << "}";
  }
  out << "] channels=[";
  bool first = true;
  for (const auto& channel : s.channels) {
    out << (first ? "" : ",") << channel.first;
    first = false;
  }
  out << "] proxy=";
  if (s.useHttpProxy) {
    out << Quoted(s.httpProxyHost + ":" + std::to_string(s.httpProxyPort)) << " proxyUser=" << Quoted(s.httpProxyUser)
        << " proxyPassword=" << Masked(s.httpProxyPassword);
  } else {
    out << "off";
  }
  out << " localView=" << s.localViewEnabled;
  return out.str();
}

std::string Describe(const vs_service::OutParams& out) {
  std::ostringstream text;
  text << "out={unit=" << Quoted(out.unitId);
  if (out.dvrId.IsValid()) text << " dvr=" << out.dvrId;
  text << " channels={";
  bool first = true;
  for (const auto& channel : out.channels) {
    text << (first ? "" : ",") << channel.first << ":" << Quoted(channel.second.channel);
    first = false;
  }
  text << "}}";
  return text.str();
}

std::string Describe(const vs_msg::Id& id) { return std::to_string(id.number) + "#" + id.text; }

std::string Describe(const std::vector<vs_msg::Id>& ids) {
  std::string text;
  for (const vs_msg::Id& id : ids) text += (text.empty() ? "" : ",") + Describe(id);
  return "[" + text + "]";
}

// The properties by name; values of a type no caller sets show as "?".
std::string Describe(const utils::PropertyMap& properties) {
  std::ostringstream out;
  for (const std::string& name : properties.Names()) {
    const boost::any& value = *properties.Find(name);
    out << " " << name << "=";
    if (const auto* text = boost::any_cast<std::string>(&value)) {
      out << (name.find("Url") != std::string::npos ? QuotedUrl(*text) : Quoted(*text));
    } else if (const auto* flag = boost::any_cast<bool>(&value)) {
      out << (*flag ? "true" : "false");
    } else if (const auto* deviceClass = boost::any_cast<vs_cdi::DeviceClass>(&value)) {
      out << static_cast<int>(*deviceClass);
    } else if (const auto* ids = boost::any_cast<std::vector<vs_msg::Id>>(&value)) {
      out << Describe(*ids);
    } else if (const auto* channels = boost::any_cast<vs_cdi::ChannelMap>(&value)) {
      out << "{";
      bool first = true;
      for (const auto& channel : *channels) {
        out << (first ? "" : ",") << Describe(channel.first) << ":" << Describe(channel.second.unitIds)
            << QuotedUrl(channel.second.url);
        first = false;
      }
      out << "}";
    } else {
      out << "?";
    }
  }
  return out.str();
}

std::string Describe(const CMainApp::HwAccelLimits& limits) {
  std::ostringstream out;
  out << "{";
  bool first = true;
  for (const auto& codec : limits) {
    for (const auto& accel : codec.second) {
      out << (first ? "" : ",") << codec.first << ":" << accel.first << "=" << accel.second;
      first = false;
    }
  }
  out << "}";
  return out.str();
}

template <class Channels>
std::string ChannelNames(const Channels& channels) {
  std::string names;
  for (const auto& channel : channels) names += (names.empty() ? "" : ",") + Quoted(channel.first);
  return "[" + names + "]";
}

}  // namespace

CMainApp::CMainApp(const Params& params)
    : params_(params),
      msgBus_(params.msgBus ? params.msgBus : std::make_shared<utils::mbus::MsgBus>("core")),
      journal_(std::make_shared<vs_core::CallJournal>()),
      streams_(std::make_unique<vs_core::StreamEngine>()),
      ptz_(std::make_unique<vs_core::PtzServices>(msgBus_)),
      recorder_(params.recording ? std::make_unique<vs_core::RecordingEngine>(vs_core::RecordingEngine::Options())
                                 : nullptr),
      sharedStorage_(params.storage ? params.storage : std::make_shared<utils::JsonPersistentStorage>()) {
  // No acceleration unless a test scripts it.
  journal_->SetStandingResult("HwAccelIsSupported", 0);
}

CMainApp::~CMainApp() {
  // Every fragment is closed before the rest goes.
  if (recorder_) recorder_->Stop();
}

bool CMainApp::OnlyStreams() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return onlyStreams_;
}

bool CMainApp::RecordsByDefault() {
  const char* value = std::getenv("TROVIX_CORE_RECORDING");
  if (!value) return true;
  const std::string text = utils::ToLower(value);
  return text != "0" && text != "off";
}

int CMainApp::Record(const std::string& operation, const std::string& arguments, std::any record, bool number) {
  return journal_->Record(operation, arguments, std::move(record),
                          number ? vs_core::CallJournal::kAnswerNumber : vs_core::CallJournal::kAnswerBool);
}

bool CMainApp::Configure(const VideoServer::Settings& settings,
                         const std::shared_ptr<utils::JsonPersistentStorage>& storage) {
  if (storage) {
    std::lock_guard<std::mutex> lock(mutex_);
    sharedStorage_ = storage;
  }
  if (!Record("Configure", Describe(settings), ConfigureCall{settings, storage})) return false;
  if (recorder_) recorder_->Configure(settings);
  return true;
}

bool CMainApp::Create() { return Record("Create", std::string()) != 0; }

bool CMainApp::StartVideoServer(long uin, const char* password) {
  const std::string text = password ? password : "";
  if (!Record("StartVideoServer", "uin=" + std::to_string(uin) + " password=" + Masked(text),
              StartVideoServerCall{uin, text})) {
    return false;
  }
  if (recorder_) recorder_->Start(msgBus_);
  return true;
}

bool CMainApp::StopVideoServer() {
  if (!Record("StopVideoServer", std::string())) return false;
  if (recorder_) recorder_->Stop();
  return true;
}

bool CMainApp::Destroy() { return Record("Destroy", std::string()) != 0; }

std::shared_ptr<utils::mbus::MsgBus> CMainApp::GetMsgBus() {
  Record("GetMsgBus", std::string());
  return msgBus_;
}

std::shared_ptr<utils::JsonPersistentStorage> CMainApp::GetSharedStorage() {
  Record("GetSharedStorage", std::string());
  std::lock_guard<std::mutex> lock(mutex_);
  return sharedStorage_;
}

void CMainApp::SetChannelRenewHandler(std::function<bool()> handler) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    channelRenewHandler_ = handler;
  }
  const char* text = handler ? "handler" : "none";
  Record("SetChannelRenewHandler", text, std::move(handler));
}

std::function<bool()> CMainApp::GetChannelRenewHandler() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return channelRenewHandler_;
}

int CMainApp::IsConnectedToKorvane() { return Record("IsConnectedToKorvane", std::string(), {}, true); }

bool CMainApp::AddVideoInputDevice(const vs_stream::MediaStreamSettings& stream,
                                   vs_stream::MediaSourceSettings& source) {
  std::ostringstream arguments;
  arguments << "stream=" << stream.id << " name=" << Quoted(stream.name) << " url=" << QuotedUrl(source.video.url)
            << " audio=" << source.video.audio;
  if (source.audio) arguments << " audioSource=" << QuotedUrl(source.audio->url);
  arguments << " bufferBytes=" << stream.bufferLimitBytes << " bufferSec=" << stream.bufferLimitSec
            << " rtspTransport=" << source.video.rtspTransport << " connectionPing=" << source.video.connectionPing;
  const std::pair<const char*, bool> flags[] = {
      {"cameraMotion", stream.cameraMotion},
      {"forceActive", stream.forceActive},
      {"probeMode", stream.probeMode},
      {"timestampControl", stream.timestampControl},
      {"disableTimeShift", stream.disableTimeShift},
  };
  for (const auto& flag : flags) {
    if (flag.second) arguments << " " << flag.first << "=1";
  }
  if (source.video.videoMaxFrameSize || source.video.audioMaxFrameSize) {
    arguments << " maxFrameSize=" << source.video.videoMaxFrameSize << "/" << source.video.audioMaxFrameSize;
  }
  if (!Record("AddVideoInputDevice", arguments.str(), VideoInputDeviceCall{stream, source})) return false;
  streams_->AddSource(stream, source);
  if (recorder_) recorder_->AddSource(stream, source);
  return true;
}

bool CMainApp::AddOsdModel(const utils::StreamId& stream, const vs_osd::cfg::OsdModelSettings& model) {
  std::ostringstream arguments;
  arguments << "stream=" << stream << " texts=" << model.texts.size();
  return Record("AddOsdModel", arguments.str(), OsdModelCall{stream, model}) != 0;
}

bool CMainApp::SetHwAccel(const utils::StreamId& stream, const std::string& hwdec, const std::string& hwenc) {
  std::ostringstream arguments;
  arguments << "stream=" << stream << " hwdec=" << Quoted(hwdec) << " hwenc=" << Quoted(hwenc);
  return Record("SetHwAccel", arguments.str(), HwAccelCall{stream, hwdec, hwenc}) != 0;
}

bool CMainApp::AddStreamSniffer(const utils::StreamId& stream, StreamQuality quality, const Json::Value& settings) {
  std::ostringstream arguments;
  arguments << "stream=" << stream << " quality=" << static_cast<int>(quality) << " settings=" << Compact(settings);
  if (!Record("AddStreamSniffer", arguments.str(), StreamSnifferCall{stream, quality, settings})) return false;
  streams_->AddSniffer(stream, quality, settings);
  return true;
}

bool CMainApp::AddEventSource(const vid_db::event::SourceSettings& settings, vs_eventsrc::SourceOutParams& out) {
  std::ostringstream arguments;
  arguments << "unit=" << Quoted(settings.unitId) << " type=" << Quoted(settings.type)
            << " url=" << QuotedUrl(settings.url) << " channels=" << ChannelNames(settings.channels)
            << " allEvents=" << settings.allEvents << " " << Describe(out);
  return Record("AddEventSource", arguments.str(), EventSourceCall{settings, out}) != 0;
}

bool CMainApp::AddPtzDevice(const vid_db::ptz::PtzServiceSettings& settings, vs_ptz_service::PtzServiceOutParams& out) {
  std::ostringstream arguments;
  arguments << "unit=" << Quoted(settings.unitId) << " type=" << Quoted(settings.type)
            << " url=" << QuotedUrl(settings.url) << " channels=[";
  bool first = true;
  for (const auto& channel : settings.channels) {
    arguments << (first ? "" : ",") << Quoted(channel.first) << (channel.second.invertPanTilt ? "(inverted)" : "");
    first = false;
  }
  arguments << "] " << Describe(out);
  if (!Record("AddPtzDevice", arguments.str(), PtzDeviceCall{settings, out})) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!onlyStreams_) return true;
  }
  if (utils::ToLower(settings.type) != "onvif-ptz") {
    utils::LogOnUtilsChannel(ulxlog::kInfo, "PTZ device of type " + Quoted(settings.type) +
                                                " is not driven in the preview: " + QuotedUrl(settings.url));
    return true;
  }
  std::vector<utils::StreamId> streams;
  for (const auto& channel : out.channels) streams.push_back(channel.first);
  ptz_->AddOnvif(settings.url, streams);
  return true;
}

void CMainApp::SetPtzStopDelay(std::chrono::milliseconds delay) {
  Record("SetPtzStopDelay", "delay=" + std::to_string(delay.count()), delay);
  ptz_->SetStopDelay(delay);
}

bool CMainApp::AddP2tDevice(const vid_db::p2t::Settings& settings, vs_p2t::OutParams& out) {
  std::ostringstream arguments;
  arguments << "unit=" << Quoted(settings.unitId) << " type=" << Quoted(settings.type)
            << " url=" << QuotedUrl(settings.url) << " " << Describe(out);
  return Record("AddP2tDevice", arguments.str(), P2tDeviceCall{settings, out}) != 0;
}

bool CMainApp::AddAnalyticsProcessor(const vs_vca::ModuleSettings& module) {
  std::ostringstream arguments;
  arguments << "stream=" << module.streamId << " name=" << Quoted(module.name)
            << " settings=" << Compact(module.settings);
  if (!Record("AddAnalyticsProcessor", arguments.str(), module)) return false;
  streams_->AddAnalytics(module);
  if (recorder_) recorder_->AddAnalytics(module);
  return true;
}

bool CMainApp::RegisterCdiService(const vs_cdi::CdiSettings& settings) {
  std::ostringstream arguments;
  arguments << "type=" << Quoted(settings.GetServiceType()) << " protocol=" << Quoted(settings.GetProtocolName())
            << Describe(settings.properties);
  return Record("RegisterCdiService", arguments.str(), settings) != 0;
}

bool CMainApp::CheckAnalyticsProcessor(const std::string& module) {
  return Record("CheckAnalyticsProcessor", "name=" + Quoted(module), module) != 0;
}

bool CMainApp::AddAnalyticsProcessorCdi(const vs_vca::ModuleSettings& module) {
  std::ostringstream arguments;
  arguments << "stream=" << module.streamId << " name=" << Quoted(module.name)
            << " settings=" << Compact(module.settings);
  return Record("AddAnalyticsProcessorCdi", arguments.str(), module) != 0;
}

void CMainApp::SetPemuService(std::shared_ptr<pemu::Service> service) {
  const char* text = service ? "service" : "none";
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pemuService_ = service;
  }
  Record("SetPemuService", text, std::move(service));
}

std::shared_ptr<pemu::Service> CMainApp::GetPemuService() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pemuService_;
}

bool CMainApp::RunHwAccelBenchmark(HwAccelLimits& results, bool all) {
  HwAccelLimits measured;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    measured = hwAccel_.limits;
  }
  const std::string arguments = std::string("all=") + (all ? "true" : "false") + " results=" + Describe(measured);
  const bool answer = Record("RunHwAccelBenchmark", arguments, HwAccelBenchmarkCall{all, measured}) != 0;
  results.swap(measured);
  return answer;
}

void CMainApp::ScriptHwAccelBenchmark(HwAccelLimits results) {
  std::lock_guard<std::mutex> lock(mutex_);
  hwAccel_.limits = std::move(results);
}

void CMainApp::ScriptHwAccelBenchmark(HwAccelScript script) {
  journal_->SetStandingResult("HwAccelIsSupported", script.supported ? 1 : 0);
  std::lock_guard<std::mutex> lock(mutex_);
  hwAccel_ = std::move(script);
}

bool CMainApp::HwAccelIsSupported(bool all) {
  return Record("HwAccelIsSupported", std::string("all=") + (all ? "true" : "false")) != 0;
}

struct CMainApp::HwAccelBenchmark::State {
  std::shared_ptr<vs_core::CallJournal> journal;
  mutable std::mutex mutex;
  bool finished = false;
  bool cancelled = false;
  bool succeeds = true;
  HwAccelLimits limits;
};

CMainApp::HwAccelBenchmark::HwAccelBenchmark(std::shared_ptr<State> state) : state_(std::move(state)) {}

CMainApp::HwAccelBenchmark::~HwAccelBenchmark() = default;

void CMainApp::HwAccelBenchmark::Cancel() {
  state_->journal->Record("CancelHwAccelBenchmark", std::string(), {}, vs_core::CallJournal::kAnswerBool);
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->cancelled = true;
}

bool CMainApp::HwAccelBenchmark::IsFinished() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->finished;
}

bool CMainApp::HwAccelBenchmark::GetResult(HwAccelLimits& limits) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (!state_->finished || state_->cancelled) {
    limits.clear();
    return false;
  }
  limits = state_->limits;
  return state_->succeeds;
}

std::shared_ptr<CMainApp::HwAccelBenchmark> CMainApp::RunHwAccelBenchmarkAsync(bool all) {
  auto state = std::make_shared<HwAccelBenchmark::State>();
  state->journal = journal_;
  bool gated = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    state->limits = hwAccel_.limits;
    state->succeeds = hwAccel_.succeeds;
    gated = hwAccel_.gated;
    if (gated) gatedBenchmarks_.push_back(state);
  }
  state->finished = !gated;
  const std::string arguments =
      std::string("all=") + (all ? "true" : "false") + " results=" + Describe(state->limits) + (gated ? " gated" : "");
  Record("RunHwAccelBenchmarkAsync", arguments, HwAccelBenchmarkCall{all, state->limits});
  return std::shared_ptr<HwAccelBenchmark>(new HwAccelBenchmark(state));
}

void CMainApp::OpenHwAccelBenchmarkGate() {
  std::vector<std::weak_ptr<HwAccelBenchmark::State>> gated;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    gated.swap(gatedBenchmarks_);
  }
  for (const auto& weak : gated) {
    if (const auto state = weak.lock()) {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->finished = true;
    }
  }
}

void CMainApp::RemoveOrphanedFacesArtifacts(const Json::Value& analytics, const std::vector<utils::StreamId>& streams) {
  const std::shared_ptr<CMainApp> core = VideoServer::MainApp();
  if (!core) return;
  std::ostringstream arguments;
  arguments << "streams=[";
  for (std::size_t i = 0; i < streams.size(); ++i) arguments << (i ? "," : "") << streams[i];
  arguments << "] analytics=" << Compact(analytics);
  core->Record("RemoveOrphanedFacesArtifacts", arguments.str(), OrphanedFacesCall{analytics, streams});
}

bool CMainApp::InitOnlyStreams() {
  if (!Record("InitOnlyStreams", std::string())) return false;
  streams_->Init();
  std::lock_guard<std::mutex> lock(mutex_);
  onlyStreams_ = true;
  return true;
}

bool CMainApp::StartOnlyStreams() { return Record("StartOnlyStreams", std::string()) && streams_->Start(); }

void CMainApp::StopOnlyStreams() {
  Record("StopOnlyStreams", std::string());
  ptz_->StopAll();
  streams_->Stop();
}

void CMainApp::SetDetectorCachedPeriod(unsigned periodMs) {
  Record("SetDetectorCachedPeriod", "period=" + std::to_string(periodMs), periodMs);
  streams_->SetHoldPeriod(periodMs);
}

std::unique_ptr<CPreviewHandle> CMainApp::StartPreview(const utils::StreamId& stream, StreamQuality quality,
                                                       bool keyFramesOnly, unsigned gridColumns,
                                                       const AUDIO_FORMAT* format, CPreviewStreamCallback* callback) {
  StartPreviewCall call{stream, quality, keyFramesOnly, gridColumns, format ? *format : AUDIO_FORMAT(), callback};
  std::ostringstream arguments;
  arguments << "stream=" << stream << " quality=" << static_cast<int>(quality) << " keyFramesOnly=" << keyFramesOnly
            << " grid=" << gridColumns << " format=";
  if (format) {
    arguments << format->sampleRate << "/" << format->channels << "/" << format->sampleFormat;
  } else {
    arguments << "none";
  }
  arguments << " callback=" << (callback ? "set" : "none");
  if (!Record("StartPreview", arguments.str(), call)) return nullptr;
  // The handle may outlive the core; its stop is journaled while the
  // journal lasts.
  std::weak_ptr<vs_core::CallJournal> journal = journal_;
  auto onStop = [journal, stream] {
    if (auto alive = journal.lock()) {
      alive->Record("StopPreview", "stream=" + std::to_string(stream.AsInt()), stream,
                    vs_core::CallJournal::kAnswerBool);
    }
  };
  return streams_->StartPreview(stream, quality, keyFramesOnly, gridColumns, format, callback, onStop);
}

bool CMainApp::MotionDetectorStart(const utils::StreamId& stream) {
  return Record("MotionDetectorStart", "stream=" + std::to_string(stream.AsInt()), stream) &&
         streams_->StartMotionDetector(stream);
}

bool CMainApp::StartSoundDetector(const utils::StreamId& stream) {
  return Record("StartSoundDetector", "stream=" + std::to_string(stream.AsInt()), stream) &&
         streams_->StartSoundDetector(stream);
}

bool CMainApp::UpdateMotionDetectorSensitivity(const utils::StreamId& stream, int sensitivity) {
  std::ostringstream arguments;
  arguments << "stream=" << stream << " sensitivity=" << sensitivity;
  if (!Record("UpdateMotionDetectorSensitivity", arguments.str(), SensitivityCall{stream, sensitivity})) return false;
  if (recorder_ && !OnlyStreams()) recorder_->SetSensitivity(stream.GetEntityId(), sensitivity);
  return streams_->SetSensitivity(stream, sensitivity);
}

bool CMainApp::UpdateMotionDetectorExculudeZone(const utils::StreamId& stream,
                                                const std::vector<vid_db::motion_detector::Rectangle>& zones) {
  std::ostringstream arguments;
  arguments << "stream=" << stream << " zones=" << Compact(vid_db::motion_detector::RectangleListToJson(zones));
  if (!Record("UpdateMotionDetectorExculudeZone", arguments.str(), ExcludeZoneCall{stream, zones})) return false;
  if (recorder_ && !OnlyStreams()) recorder_->SetExcludeZones(stream.GetEntityId(), zones);
  return streams_->SetExcludeZones(stream, zones);
}

bool CMainApp::UpdateSoundDetector(const utils::StreamId& stream, int threshold, CPreviewStreamCallback* callback) {
  std::ostringstream arguments;
  arguments << "stream=" << stream << " threshold=" << threshold << " callback=" << (callback ? "set" : "none");
  return Record("UpdateSoundDetector", arguments.str(), SoundDetectorCall{stream, threshold, callback}) &&
         streams_->SetSoundDetector(stream, threshold, callback);
}

void CMainApp::SetStreamSnifferSinkFactory(vs_stream::PacketSinkFactory factory) {
  Record("SetStreamSnifferSinkFactory", factory ? "factory" : "none");
  streams_->SetSinkFactory(std::move(factory));
}

bool CMainApp::SetupSoundDetector(const utils::StreamId& stream, int threshold, CPreviewStreamCallback* callback) {
  std::ostringstream arguments;
  arguments << "stream=" << stream << " threshold=" << threshold << " callback=" << (callback ? "set" : "none");
  if (!Record("SetupSoundDetector", arguments.str(), SoundDetectorCall{stream, threshold, callback})) return false;
  if (recorder_ && !OnlyStreams()) recorder_->SetSoundThreshold(stream.GetEntityId(), threshold);
  return streams_->SetSoundDetector(stream, threshold, callback);
}

bool CMainApp::SetRecordStateContinuous(const utils::StreamId& stream) {
  if (!Record("SetRecordStateContinuous", "stream=" + std::to_string(stream.AsInt()), stream)) return false;
  if (recorder_) recorder_->SetMode(stream.GetEntityId(), vs_core::kRecordContinuous);
  return true;
}

bool CMainApp::SetRecordStateDetection(const utils::StreamId& stream) {
  if (!Record("SetRecordStateDetection", "stream=" + std::to_string(stream.AsInt()), stream)) return false;
  if (recorder_) recorder_->SetMode(stream.GetEntityId(), vs_core::kRecordOnDetection);
  return true;
}

bool CMainApp::SetRecordStateDisable(const utils::StreamId& stream) {
  if (!Record("SetRecordStateDisable", "stream=" + std::to_string(stream.AsInt()), stream)) return false;
  if (recorder_) recorder_->SetMode(stream.GetEntityId(), vs_core::kRecordOff);
  return true;
}

bool CMainApp::SchedulerAddTask(const utils::StreamId& stream, utils::DayInterval* task) {
  std::ostringstream arguments;
  arguments << "stream=" << stream;
  if (!task) {
    Record("SchedulerAddTask", arguments.str());
    return false;
  }
  arguments << " day=" << task->dayOfWeek << " begin=" << task->begin << " end=" << task->end
            << " action=" << task->action;
  if (!Record("SchedulerAddTask", arguments.str(), SchedulerTask{stream, *task, true})) return false;
  if (recorder_ && task->IsValid()) recorder_->AddTask(stream.GetEntityId(), *task);
  return true;
}

std::map<utils::EntityId, std::string> CMainApp::RecordingStates() const {
  if (!recorder_) return {};
  return recorder_->StateTexts();
}

std::shared_ptr<void> CMainApp::WatchLive(utils::EntityId camera, std::shared_ptr<vs_stream::PacketSink> sink) {
  const std::string arguments = "camera=" + camera.ToString() + " sink=" + (sink ? "set" : "none");
  if (!Record("WatchLive", arguments, camera)) return nullptr;
  if (!recorder_ || OnlyStreams()) return nullptr;
  return recorder_->WatchLive(camera, std::move(sink));
}

void CMainApp::Discovery(std::vector<discovery::BasicDevice>& devices) {
  devices.clear();
  if (!Record("Discovery", std::string())) return;
  devices = GetDiscoveryManager()->Discover();
}

std::shared_ptr<discovery::DiscoveryManager> CMainApp::GetDiscoveryManager() {
  static std::mutex mutex;
  static std::weak_ptr<discovery::DiscoveryManager> current;
  std::lock_guard<std::mutex> lock(mutex);
  auto manager = current.lock();
  if (!manager) {
    manager = std::make_shared<discovery::DiscoveryManager>();
    current = manager;
  }
  return manager;
}

namespace {

bool ReadPositiveInt(const Json::Value& object, const char* key, int& target) {
  if (!object.isMember(key)) return true;
  const Json::Value& value = object[key];
  if (!value.isInt() || value.asInt() <= 0) return false;
  target = value.asInt();
  return true;
}

}  // namespace

bool CMainApp::ParseOsdModelSettings(const Json::Value& json, vs_osd::cfg::OsdModelSettings& osd) {
  if (!json.isObject()) return false;
  vs_osd::cfg::OsdModelSettings read;
  if (json.isMember("texts")) {
    const Json::Value& texts = json["texts"];
    if (!texts.isObject()) return false;
    for (const std::string& name : texts.getMemberNames()) {
      if (!texts[name].isString()) return false;
      read.texts[name] = texts[name].asString();
    }
  }
  if (!ReadPositiveInt(json, "fontSize", read.fontSize) ||
      !ReadPositiveInt(json, "refreshIntervalMs", read.refreshIntervalMs) ||
      !ReadPositiveInt(json, "frameRate", read.frameRate)) {
    return false;
  }
  osd = std::move(read);
  return true;
}

void CMainApp::FillHwAccelLimits(const HwAccelLimits& limits, Json::Value& json) {
  Json::Value result(Json::objectValue);
  for (const auto& kind : limits) {
    Json::Value codecs(Json::objectValue);
    for (const auto& codec : kind.second) codecs[codec.first] = codec.second;
    result[std::to_string(kind.first)] = std::move(codecs);
  }
  json.swap(result);
}

bool CMainApp::ExtractHwAccelLimits(const Json::Value& json, HwAccelLimits& limits) {
  if (!json.isObject()) return false;
  HwAccelLimits read;
  for (const std::string& kindText : json.getMemberNames()) {
    int kind = 0;
    const Json::Value& codecs = json[kindText];
    if (!utils::StringToInt(kindText, &kind) || !codecs.isObject()) return false;
    auto& target = read[kind];
    for (const std::string& codec : codecs.getMemberNames()) {
      if (!codecs[codec].isInt()) return false;
      target[codec] = codecs[codec].asInt();
    }
  }
  limits.swap(read);
  return true;
}

std::shared_ptr<ext_modules::ExternalModulesManager> CMainApp::GetExternalModulesManager() {
  static const auto manager = std::make_shared<ext_modules::ExternalModulesManager>();
  return manager;
}

void CMainApp::ScriptResults(const std::string& operation, std::vector<bool> results) {
  ScriptValues(operation, std::vector<int>(results.begin(), results.end()));
}

void CMainApp::ScriptValues(const std::string& operation, std::vector<int> values) {
  journal_->ScriptValues(operation, std::move(values));
}

void CMainApp::SetStandingResult(const std::string& operation, int value) {
  journal_->SetStandingResult(operation, value);
}

void CMainApp::SetObserver(Observer observer) { journal_->SetObserver(std::move(observer)); }

bool CMainApp::WaitForCall(const std::string& operation, std::size_t count, std::chrono::milliseconds timeout) const {
  return journal_->WaitForCall(operation, count, timeout);
}

std::vector<CMainApp::Call> CMainApp::Calls() const { return journal_->Calls(); }

std::vector<CMainApp::SchedulerTask> CMainApp::SchedulerTasks() const {
  std::vector<SchedulerTask> tasks;
  for (const Call& call : Calls()) {
    const auto* task = std::any_cast<SchedulerTask>(&call.record);
    if (call.name != "SchedulerAddTask" || !task) continue;
    tasks.push_back(*task);
    tasks.back().accepted = call.result != 0;
  }
  return tasks;
}

void CMainApp::ClearCalls() { journal_->Clear(); }

namespace VideoServer {

namespace {
std::mutex& CoreMutex() {
  static std::mutex mutex;
  return mutex;
}
std::shared_ptr<CMainApp>& Core() {
  static std::shared_ptr<CMainApp> core;
  return core;
}
}  // namespace

void SetMainApp(std::shared_ptr<CMainApp> core) {
  std::shared_ptr<CMainApp> previous;
  {
    std::lock_guard<std::mutex> lock(CoreMutex());
    previous = std::move(Core());
    Core() = std::move(core);
  }
  // The previous core is released outside the lock.
}

std::shared_ptr<CMainApp> MainApp() {
  std::lock_guard<std::mutex> lock(CoreMutex());
  return Core();
}

void ReleaseMainApp(const CMainApp* core) {
  std::shared_ptr<CMainApp> released;
  {
    std::lock_guard<std::mutex> lock(CoreMutex());
    if (Core().get() == core) released = std::move(Core());
  }
}

}  // namespace VideoServer
