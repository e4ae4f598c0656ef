// CMainApp is a face: each call goes into the journal, which answers it, and
// an accepted call is handed to the part that does the work: the streams of
// streams-only mode, the PTZ services, the recording the server gave (full
// mode) or the simulated hardware acceleration.
#include "platform/vscore/media/main_app.h"

#include <memory>
#include <utility>

#include "platform/vscore/utils/json_storage.h"
#include "platform/vscore/utils/mbus.h"
#include "ptz_service.h"
#include "simulated/call_descriptions.h"
#include "simulated/call_journal.h"
#include "simulated/hw_accel.h"
#include "simulated/tampering.h"
#include "stream_engine.h"

// Members are initialized in the order of their declaration, not of this list: msgBus_ has to be
// declared before ptz_, and journal_ before hwAccel_, since each is passed on here. recorder_
// stays null unless params.recording is set and a factory is given, so each use of it below tests
// it first.
CMainApp::CMainApp(const Params& params)
    : params_(params),
      msgBus_(params.msgBus ? params.msgBus : std::make_shared<utils::mbus::MsgBus>("core")),
      journal_(std::make_shared<vs_core::CallJournal>()),
      streams_(std::make_unique<vs_core::StreamEngine>(vs_core::MakeTamperingSimulation())),
      ptz_(std::make_unique<vs_core::PtzServices>(msgBus_)),
      recorder_(params.recording && params.recorder ? params.recorder() : nullptr),
      hwAccel_(std::make_unique<vs_core::HwAccelSimulation>(journal_)),
      sharedStorage_(params.storage ? params.storage : std::make_shared<utils::JsonPersistentStorage>()) {}

// Stops the recorder directly, with no entry in the journal. After StopVideoServer() this is a
// second Stop(), which the recorder has to bear.
CMainApp::~CMainApp() {
  // Every fragment is closed before the rest goes.
  if (recorder_) recorder_->Stop();
}

// Reads the flag under the lock and lets the lock go before the caller acts on it, so the recorder
// and the PTZ services are not called with mutex_ held.
bool CMainApp::OnlyStreams() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return onlyStreams_;
}

// The answer is an int in both cases: most callers compare it with 0, while number = true asks the
// journal for a figure to be returned as it is. The record is moved into the journal, so whatever
// a caller still needs from it has to be read before.
int CMainApp::Record(const std::string& operation, const std::string& arguments, std::any record, bool number) {
  return journal_->Record(operation, arguments, std::move(record),
                          number ? vs_core::CallJournal::kAnswerNumber : vs_core::CallJournal::kAnswerBool);
}

// ---------------------------------------------------------------- the video server

bool CMainApp::Configure(const VideoServer::Settings& settings,
                         const std::shared_ptr<utils::JsonPersistentStorage>& storage) {
  // Stored before the journal answers, so GetSharedStorage() gives the new storage even after a
  // refused Configure(). Null keeps the one in use. The block ends the lock before Record() runs.
  if (storage) {
    std::lock_guard<std::mutex> lock(mutex_);
    sharedStorage_ = storage;
  }
  // The pattern of the accepted calls below: the journal is asked first, and on a 0 the method
  // returns false before any working part hears of the call.
  if (!Record("Configure", vs_core::DescribeConfigure(settings), ConfigureCall{settings, storage})) return false;
  if (recorder_) recorder_->Configure(settings);
  return true;
}

bool CMainApp::Create() { return Record("Create", std::string()) != 0; }

bool CMainApp::StartVideoServer(long uin, const char* password) {
  // A std::string must not be built from a null pointer, so a null password is journaled as an
  // empty text.
  const std::string text = password ? password : "";
  if (!Record("StartVideoServer", vs_core::DescribeStartVideoServer(uin, text), StartVideoServerCall{uin, text})) {
    return false;
  }
  // The recorder gets the same bus that GetMsgBus() returns and that the PTZ services were built
  // with, so whoever holds that bus shares it with both.
  if (recorder_) recorder_->Start(msgBus_);
  return true;
}

bool CMainApp::StopVideoServer() {
  // A refused stop leaves the recorder running; it is then stopped by a later accepted call or by
  // the destructor.
  if (!Record("StopVideoServer", std::string())) return false;
  if (recorder_) recorder_->Stop();
  return true;
}

bool CMainApp::Destroy() { return Record("Destroy", std::string()) != 0; }

std::shared_ptr<utils::mbus::MsgBus> CMainApp::GetMsgBus() {
  // The answer is not looked at: a result of 0 scripted for this operation does not hold back the
  // bus.
  Record("GetMsgBus", std::string());
  return msgBus_;
}

std::shared_ptr<utils::JsonPersistentStorage> CMainApp::GetSharedStorage() {
  Record("GetSharedStorage", std::string());
  // Locked only once Record() has returned: the journal is not entered with mutex_ held, so code
  // it might run can call the core's getters without a deadlock.
  std::lock_guard<std::mutex> lock(mutex_);
  return sharedStorage_;
}

void CMainApp::SetChannelRenewHandler(std::function<bool()> handler) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied, not moved, because the handler is needed twice more: for the text and for the
    // record.
    channelRenewHandler_ = handler;
  }
  // Chosen before the move in the next statement, after which the handler's state is unspecified
  // and could no longer tell whether there was one.
  const char* text = handler ? "handler" : "none";
  Record("SetChannelRenewHandler", text, std::move(handler));
}

// Returns a copy, so the caller runs the handler without the lock, and a handler set meanwhile
// does not change the one in hand.
std::function<bool()> CMainApp::GetChannelRenewHandler() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return channelRenewHandler_;
}

// Asks for a number, so an answer of 2, say, comes back as 2 and is not reduced to true.
int CMainApp::IsConnectedToKorvane() { return Record("IsConnectedToKorvane", std::string(), {}, true); }

// ---------------------------------------------------------------- cameras and their devices

bool CMainApp::AddVideoInputDevice(const vs_stream::MediaStreamSettings& stream,
                                   vs_stream::MediaSourceSettings& source) {
  if (!Record("AddVideoInputDevice", vs_core::DescribeVideoInputDevice(stream, source),
              VideoInputDeviceCall{stream, source})) {
    return false;
  }
  // The streams get the source in both modes, whether or not InitOnlyStreams() was called; the
  // recorder gets it as well when there is one.
  streams_->AddSource(stream, source);
  if (recorder_) recorder_->AddSource(stream, source);
  return true;
}

bool CMainApp::AddOsdModel(const utils::StreamId& stream, const vs_osd::cfg::OsdModelSettings& model) {
  return Record("AddOsdModel", vs_core::DescribeOsdModel(stream, model), OsdModelCall{stream, model}) != 0;
}

bool CMainApp::SetHwAccel(const utils::StreamId& stream, const std::string& hwdec, const std::string& hwenc) {
  return Record("SetHwAccel", vs_core::DescribeHwAccel(stream, hwdec, hwenc), HwAccelCall{stream, hwdec, hwenc}) != 0;
}

bool CMainApp::AddStreamSniffer(const utils::StreamId& stream, StreamQuality quality, const Json::Value& settings) {
  if (!Record("AddStreamSniffer", vs_core::DescribeStreamSniffer(stream, quality, settings),
              StreamSnifferCall{stream, quality, settings})) {
    return false;
  }
  streams_->AddSniffer(stream, quality, settings);
  return true;
}

bool CMainApp::AddEventSource(const vid_db::event::SourceSettings& settings, vs_eventsrc::SourceOutParams& out) {
  return Record("AddEventSource", vs_core::DescribeEventSource(settings, out), EventSourceCall{settings, out}) != 0;
}

bool CMainApp::AddPtzDevice(const vid_db::ptz::PtzServiceSettings& settings, vs_ptz_service::PtzServiceOutParams& out) {
  if (!Record("AddPtzDevice", vs_core::DescribePtzDevice(settings, out), PtzDeviceCall{settings, out})) return false;
  // Only a device added after InitOnlyStreams() reaches the PTZ services. One added before is
  // journaled and answered with true, but is not handed over later, so the order of the two calls
  // matters.
  if (OnlyStreams()) ptz_->AddDevice(settings, out);
  return true;
}

void CMainApp::SetPtzStopDelay(std::chrono::milliseconds delay) {
  // The delay takes effect whatever the journal answers. The text gives bare milliseconds: 500 ms
  // becomes "delay=500".
  Record("SetPtzStopDelay", "delay=" + std::to_string(delay.count()), delay);
  ptz_->SetStopDelay(delay);
}

bool CMainApp::AddP2tDevice(const vid_db::p2t::Settings& settings, vs_p2t::OutParams& out) {
  return Record("AddP2tDevice", vs_core::DescribeP2tDevice(settings, out), P2tDeviceCall{settings, out}) != 0;
}

bool CMainApp::AddAnalyticsProcessor(const vs_vca::ModuleSettings& module) {
  if (!Record("AddAnalyticsProcessor", vs_core::DescribeAnalyticsModule(module), module)) return false;
  streams_->AddAnalytics(module);
  if (recorder_) recorder_->AddAnalytics(module);
  return true;
}

// ---------------------------------------------------------------- device services

bool CMainApp::RegisterCdiService(const vs_cdi::CdiSettings& settings) {
  return Record("RegisterCdiService", vs_core::DescribeCdiService(settings), settings) != 0;
}

bool CMainApp::CheckAnalyticsProcessor(const std::string& module) {
  return Record("CheckAnalyticsProcessor", "name=" + vs_core::Quoted(module), module) != 0;
}

bool CMainApp::AddAnalyticsProcessorCdi(const vs_vca::ModuleSettings& module) {
  return Record("AddAnalyticsProcessorCdi", vs_core::DescribeAnalyticsModule(module), module) != 0;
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

// ---------------------------------------------------------------- hardware acceleration

bool CMainApp::RunHwAccelBenchmark(HwAccelLimits& results, bool all) {
  // Read before the call is journaled, because both the description and the record carry the
  // limits.
  HwAccelLimits measured = hwAccel_->Limits();
  const bool answer = Record("RunHwAccelBenchmark", vs_core::DescribeHwAccelBenchmark(all, measured),
                             HwAccelBenchmarkCall{all, measured}) != 0;
  // Comes after the record has been made from measured. The caller gets the limits even when the
  // answer is false, and what results held before is dropped with the local variable.
  results.swap(measured);
  return answer;
}

void CMainApp::ScriptHwAccelBenchmark(HwAccelLimits results) { hwAccel_->SetLimits(std::move(results)); }

void CMainApp::ScriptHwAccelBenchmark(HwAccelScript script) { hwAccel_->SetScript(std::move(script)); }

// The journal alone answers this; the simulated benchmark and its limits are not consulted.
bool CMainApp::HwAccelIsSupported(bool all) {
  return Record("HwAccelIsSupported", std::string("all=") + (all ? "true" : "false")) != 0;
}

CMainApp::HwAccelBenchmark::HwAccelBenchmark(std::shared_ptr<vs_core::SimulatedBenchmark> run) : run_(std::move(run)) {}

// Letting go of the handle does not call Cancel(); it only gives up this share of the run.
CMainApp::HwAccelBenchmark::~HwAccelBenchmark() = default;

void CMainApp::HwAccelBenchmark::Cancel() { run_->Cancel(); }

bool CMainApp::HwAccelBenchmark::IsFinished() const { return run_->IsFinished(); }

bool CMainApp::HwAccelBenchmark::GetResult(HwAccelLimits& limits) const { return run_->GetResult(limits); }

std::shared_ptr<CMainApp::HwAccelBenchmark> CMainApp::RunHwAccelBenchmarkAsync(bool all) {
  // The run starts before the call is journaled, since the entry tells its limits and whether it
  // is gated. The answer therefore cannot prevent it, and the caller gets a handle in any case.
  std::shared_ptr<vs_core::SimulatedBenchmark> run = hwAccel_->StartBenchmark();
  Record("RunHwAccelBenchmarkAsync", vs_core::DescribeHwAccelBenchmark(all, run->Limits(), run->Gated()),
         HwAccelBenchmarkCall{all, run->Limits()});
  return std::shared_ptr<HwAccelBenchmark>(new HwAccelBenchmark(std::move(run)));
}

void CMainApp::OpenHwAccelBenchmarkGate() { hwAccel_->OpenGate(); }

void CMainApp::RemoveOrphanedFacesArtifacts(const Json::Value& analytics, const std::vector<utils::StreamId>& streams) {
  // A static call has no object to journal with, so it looks up the current core; without one
  // nothing is recorded. The shared pointer keeps that core alive until the entry is made.
  const std::shared_ptr<CMainApp> core = VideoServer::MainApp();
  if (!core) return;
  core->Record("RemoveOrphanedFacesArtifacts", vs_core::DescribeOrphanedFaces(analytics, streams),
               OrphanedFacesCall{analytics, streams});
}

// ---------------------------------------------------------------- streams-only mode

bool CMainApp::InitOnlyStreams() {
  if (!Record("InitOnlyStreams", std::string())) return false;
  // Done before the flag is set, so a thread that sees OnlyStreams() return true finds the streams
  // already initialized. A refused call leaves the flag as it was.
  streams_->Init();
  std::lock_guard<std::mutex> lock(mutex_);
  onlyStreams_ = true;
  return true;
}

// The && keeps the order: on an answer of 0 the streams are not started, and after an accepted
// call their own result is the answer.
bool CMainApp::StartOnlyStreams() { return Record("StartOnlyStreams", std::string()) && streams_->Start(); }

// Stops the PTZ devices and the streams whatever the journal answers. onlyStreams_ stays set, so
// calls that depend on the mode still act as in streams-only mode afterwards.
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
  // The record holds a format by value, as the caller's pointer need not last: a null one is
  // recorded as a default AUDIO_FORMAT. The streams below still get the pointer itself and can
  // tell null apart.
  if (!Record(
          "StartPreview", vs_core::DescribePreview(stream, quality, keyFramesOnly, gridColumns, format, callback),
          StartPreviewCall{stream, quality, keyFramesOnly, gridColumns, format ? *format : AUDIO_FORMAT(), callback})) {
    return nullptr;
  }
  // The handle may outlive the core; its stop is journaled while the
  // journal lasts.
  std::weak_ptr<vs_core::CallJournal> journal = journal_;
  // Captures copies only. The stream parameter is a reference that may be gone when the preview
  // stops, and without a captured this the stop has to go to the journal directly instead of
  // through Record().
  auto onStop = [journal, stream] {
    if (auto alive = journal.lock()) {
      alive->Record("StopPreview", vs_core::DescribeStream(stream), stream, vs_core::CallJournal::kAnswerBool);
    }
  };
  return streams_->StartPreview(stream, quality, keyFramesOnly, gridColumns, format, callback, onStop);
}

bool CMainApp::MotionDetectorStart(const utils::StreamId& stream) {
  return Record("MotionDetectorStart", vs_core::DescribeStream(stream), stream) &&
         streams_->StartMotionDetector(stream);
}

bool CMainApp::StartSoundDetector(const utils::StreamId& stream) {
  return Record("StartSoundDetector", vs_core::DescribeStream(stream), stream) && streams_->StartSoundDetector(stream);
}

bool CMainApp::UpdateMotionDetectorSensitivity(const utils::StreamId& stream, int sensitivity) {
  if (!Record("UpdateMotionDetectorSensitivity", vs_core::DescribeSensitivity(stream, sensitivity),
              SensitivityCall{stream, sensitivity})) {
    return false;
  }
  // In full mode the recorder is told too, by the entity id instead of the stream id. Its call
  // does not affect the result: the answer is that of the streams in both modes.
  if (recorder_ && !OnlyStreams()) recorder_->SetSensitivity(stream.GetEntityId(), sensitivity);
  return streams_->SetSensitivity(stream, sensitivity);
}

bool CMainApp::UpdateMotionDetectorExculudeZone(const utils::StreamId& stream,
                                                const std::vector<vid_db::motion_detector::Rectangle>& zones) {
  if (!Record("UpdateMotionDetectorExculudeZone", vs_core::DescribeExcludeZones(stream, zones),
              ExcludeZoneCall{stream, zones})) {
    return false;
  }
  if (recorder_ && !OnlyStreams()) recorder_->SetExcludeZones(stream.GetEntityId(), zones);
  return streams_->SetExcludeZones(stream, zones);
}

// Reaches the streams only. SetupSoundDetector() takes the same arguments and also passes the
// threshold to the recorder in full mode.
bool CMainApp::UpdateSoundDetector(const utils::StreamId& stream, int threshold, CPreviewStreamCallback* callback) {
  return Record("UpdateSoundDetector", vs_core::DescribeSoundDetector(stream, threshold, callback),
                SoundDetectorCall{stream, threshold, callback}) &&
         streams_->SetSoundDetector(stream, threshold, callback);
}

void CMainApp::SetStreamSnifferSinkFactory(vs_stream::PacketSinkFactory factory) {
  // The text is settled before the factory is moved away below. The factory itself is not put into
  // the record, and it is installed whatever the answer.
  Record("SetStreamSnifferSinkFactory", factory ? "factory" : "none");
  streams_->SetSinkFactory(std::move(factory));
}

// ---------------------------------------------------------------- recording

bool CMainApp::SetupSoundDetector(const utils::StreamId& stream, int threshold, CPreviewStreamCallback* callback) {
  if (!Record("SetupSoundDetector", vs_core::DescribeSoundDetector(stream, threshold, callback),
              SoundDetectorCall{stream, threshold, callback})) {
    return false;
  }
  if (recorder_ && !OnlyStreams()) recorder_->SetSoundThreshold(stream.GetEntityId(), threshold);
  return streams_->SetSoundDetector(stream, threshold, callback);
}

bool CMainApp::SetRecordStateContinuous(const utils::StreamId& stream) {
  if (!Record("SetRecordStateContinuous", vs_core::DescribeStream(stream), stream)) return false;
  // The recorder is addressed by entity id, so calls for two streams of one entity set the mode of
  // the same camera. Without a recorder the accepted call still returns true.
  if (recorder_) recorder_->SetMode(stream.GetEntityId(), vs_core::kRecordContinuous);
  return true;
}

bool CMainApp::SetRecordStateDetection(const utils::StreamId& stream) {
  if (!Record("SetRecordStateDetection", vs_core::DescribeStream(stream), stream)) return false;
  if (recorder_) recorder_->SetMode(stream.GetEntityId(), vs_core::kRecordOnDetection);
  return true;
}

bool CMainApp::SetRecordStateDisable(const utils::StreamId& stream) {
  if (!Record("SetRecordStateDisable", vs_core::DescribeStream(stream), stream)) return false;
  if (recorder_) recorder_->SetMode(stream.GetEntityId(), vs_core::kRecordOff);
  return true;
}

bool CMainApp::SchedulerAddTask(const utils::StreamId& stream, utils::DayInterval* task) {
  // A null task is journaled all the same, but the result is false even if the journal would
  // accept the call.
  if (!task) {
    Record("SchedulerAddTask", vs_core::DescribeSchedulerTask(stream, nullptr));
    return false;
  }
  // The interval is copied into the record, so the caller may change or free its task after the
  // call.
  if (!Record("SchedulerAddTask", vs_core::DescribeSchedulerTask(stream, task), SchedulerTask{stream, *task, true})) {
    return false;
  }
  // An interval that is not valid stays in the journal and is answered with true, but is not given
  // to the recorder.
  if (recorder_ && task->IsValid()) recorder_->AddTask(stream.GetEntityId(), *task);
  return true;
}

// Not journaled, so polling the states adds no entries. Without a recorder the map is empty.
std::map<utils::EntityId, std::string> CMainApp::RecordingStates() const {
  if (!recorder_) return {};
  return recorder_->StateTexts();
}

std::shared_ptr<void> CMainApp::WatchLive(utils::EntityId camera, std::shared_ptr<vs_stream::PacketSink> sink) {
  // The sink is only described as present or not, and that is read before it is moved to the
  // recorder below. Null comes back both for a refused call and when no recorder is there or
  // streams-only mode is on.
  if (!Record("WatchLive", vs_core::DescribeWatchLive(camera, sink != nullptr), camera)) return nullptr;
  if (!recorder_ || OnlyStreams()) return nullptr;
  return recorder_->WatchLive(camera, std::move(sink));
}

void CMainApp::Discovery(std::vector<discovery::BasicDevice>& devices) {
  // Cleared first, so that a refused call leaves an empty list instead of the caller's old
  // devices.
  devices.clear();
  if (!Record("Discovery", std::string())) return;
  devices = GetDiscoveryManager()->Discover();
}

// ---------------------------------------------------------------- simulation

void CMainApp::ScriptResults(const std::string& operation, std::vector<bool> results) {
  // Turns the flags into the journal's numbers: {true, false, true} is scripted as {1, 0, 1}.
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

// Returned by value: the list is a snapshot, which calls made later do not extend and ClearCalls()
// does not empty.
std::vector<CMainApp::Call> CMainApp::Calls() const { return journal_->Calls(); }

std::vector<CMainApp::SchedulerTask> CMainApp::SchedulerTasks() const { return journal_->SchedulerTasks(); }

void CMainApp::ClearCalls() { journal_->Clear(); }
