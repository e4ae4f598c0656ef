// The media core's application object as the system calls it. Every call it
// receives goes into a journal first and is answered from a script (true, or 0
// for numbers, unless a test scripted other answers); a scripted refusal
// refuses, and nothing more happens. In full mode the core records
// (Params::recording, through the recording the server gives it in
// Params::recorder; see core_recording.h): from StartVideoServer to
// StopVideoServer, every camera of an enabled archive whose recording mode
// (SetRecordState*, or the weekly schedule of SchedulerAddTask in local time)
// is not off has its recorded streams read into fragments of that archive, with
// the pre- and post-record times of Configure on detection; detection decodes
// only the camera's substream (low, else preview, else medium) when it has one,
// and takes its motion outside the exclusion zones, its sound over the
// threshold of SetupSoundDetector, and, for a camera that reports motion
// itself, the messages "ulx.event.motion.s#" + stream id (decimal) posted on
// the core's bus. Without recording, the full mode only journals. Its message
// bus and shared storage are real, and so is its streams-only mode
// (InitOnlyStreams): the streams added then are opened and decoded, and
// previews, detectors and sniffers get their real pictures, sound and packets.
// Tests read the journal through Calls, the typed records through Records,
// watch it through an observer and wait for the n-th call of an operation with
// WaitForCall. The journal keeps the latest 1024 calls (older ones are dropped,
// their counts stay), so that a core running for months does not grow.
// When the environment variable TROVIX_CORE_JOURNAL names a file, each core
// made afterwards also appends every call to it, one line
// "<Operation>(<arguments>) -> <answer>" per call, so that tests of whole
// programs can read what the core was asked.
#pragma once

#include <json/value.h>

#include <any>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/viddb/motion_detector.h"
#include "platform/viddb/service_settings.h"
#include "platform/vscore/devices/discovery.h"
#include "platform/vscore/media/core_recording.h"
#include "platform/vscore/media/device_services.h"
#include "platform/vscore/media/media_stream.h"
#include "platform/vscore/media/osd.h"
#include "platform/vscore/media/preview_stream.h"
#include "platform/vscore/media/simulated/external_modules.h"
#include "platform/vscore/media/stream_sniffer.h"
#include "platform/vscore/media/vca.h"
#include "platform/vscore/media/video_server_settings.h"
#include "platform/vscore/utils/entity_id.h"
#include "platform/vscore/utils/schedule.h"

namespace pemu {
class Service;
}  // namespace pemu

namespace vs_core {
class CallJournal;
class HwAccelSimulation;
class PtzServices;
class SimulatedBenchmark;
class StreamEngine;
}  // namespace vs_core

namespace utils {
class JsonPersistentStorage;
namespace mbus {
class MsgBus;
}  // namespace mbus
}  // namespace utils

class CMainApp {
 public:
  // Whether a core records unless told otherwise: yes, unless the
  // environment variable TROVIX_CORE_RECORDING is "0" or "off" (what the
  // tests run with, since their cameras are mostly hosts that must never be
  // contacted).
  static bool RecordsByDefault();

  struct Params {
    std::shared_ptr<utils::mbus::MsgBus> msgBus;
    std::shared_ptr<utils::JsonPersistentStorage> storage;
    // Full mode records for real: the cameras of the configured archives,
    // by their recording modes and schedules (see RecordingStates), through
    // the recording made by `recorder`. Without both every call is only
    // journaled and answered.
    bool recording = RecordsByDefault();
    // The server's recording (vs_core::MakeArchiveRecording); made once,
    // with the core, when `recording` is set.
    vs_core::CoreRecordingFactory recorder;
  };

  // One call received, in the order received.
  struct Call {
    std::string name;        // the operation, e.g. "SchedulerAddTask"
    std::string arguments;   // a readable rendering; passwords masked
    int result = 1;          // the answer: 1 or 0 for yes or no, else the number
    std::string resultText;  // "true", "false" or the number
    std::any record;         // the typed arguments, see Records
  };
  using Observer = std::function<void(const Call& call)>;

  // The typed records of the calls whose arguments are more than one value.
  struct ConfigureCall {
    VideoServer::Settings settings;
    std::shared_ptr<utils::JsonPersistentStorage> storage;
  };
  struct StartVideoServerCall {
    long uin = 0;
    std::string password;
  };
  struct VideoInputDeviceCall {
    vs_stream::MediaStreamSettings stream;
    vs_stream::MediaSourceSettings source;
  };
  struct OsdModelCall {
    utils::StreamId stream;
    vs_osd::cfg::OsdModelSettings model;
  };
  struct HwAccelCall {
    utils::StreamId stream;
    std::string hwdec;
    std::string hwenc;
  };
  struct StreamSnifferCall {
    utils::StreamId stream;
    StreamQuality quality = kStreamQualityHigh;
    Json::Value settings;
  };
  template <class ServiceSettings>
  struct ServiceCall {
    ServiceSettings settings;
    vs_service::OutParams out;
  };
  using EventSourceCall = ServiceCall<vid_db::event::SourceSettings>;
  using PtzDeviceCall = ServiceCall<vid_db::ptz::PtzServiceSettings>;
  using P2tDeviceCall = ServiceCall<vid_db::p2t::Settings>;
  struct SoundDetectorCall {
    utils::StreamId stream;
    int threshold = 0;
    CPreviewStreamCallback* callback = nullptr;
  };
  struct StartPreviewCall {
    utils::StreamId stream;
    StreamQuality quality = kStreamQualityHigh;
    bool keyFramesOnly = false;
    unsigned gridColumns = 0;
    AUDIO_FORMAT format;  // zeros when none was given
    CPreviewStreamCallback* callback = nullptr;
  };
  struct SensitivityCall {
    utils::StreamId stream;
    int sensitivity = 0;
  };
  struct ExcludeZoneCall {
    utils::StreamId stream;
    std::vector<vid_db::motion_detector::Rectangle> zones;
  };
  struct OrphanedFacesCall {
    Json::Value analytics;
    std::vector<utils::StreamId> streams;
  };

  // One scheduler task handed over with SchedulerAddTask, refused ones included.
  struct SchedulerTask {
    utils::StreamId stream;
    utils::DayInterval interval;
    bool accepted = true;
  };

  // Hardware-acceleration limits: per codec id, the most streams each
  // acceleration (by name) takes.
  using HwAccelLimits = std::map<int, std::map<std::string, int>>;
  struct HwAccelBenchmarkCall {
    bool all = false;
    HwAccelLimits results;
  };
  // What the simulated core's hardware acceleration does (see
  // ScriptHwAccelBenchmark).
  struct HwAccelScript {
    bool supported = false;  // HwAccelIsSupported's answer
    HwAccelLimits limits;    // what a benchmark measures
    bool succeeds = true;    // whether an asynchronous benchmark reports success
    // An asynchronous benchmark ends only when OpenHwAccelBenchmarkGate is
    // called after it started; otherwise at once.
    bool gated = false;
  };
  // A benchmark running inside the core (RunHwAccelBenchmarkAsync). Its
  // operations return at once; any thread may use them.
  class HwAccelBenchmark {
   public:
    HwAccelBenchmark(const HwAccelBenchmark&) = delete;
    HwAccelBenchmark& operator=(const HwAccelBenchmark&) = delete;
    ~HwAccelBenchmark();
    // Asks the benchmark to stop; it still ends, without limits and as failed.
    void Cancel();
    // True once the benchmark has ended.
    bool IsFinished() const;
    // After the end: the limits measured (replacing the map) and whether the
    // benchmark succeeded; a benchmark still running gives false and no limits.
    bool GetResult(HwAccelLimits& limits) const;

   private:
    friend class CMainApp;
    explicit HwAccelBenchmark(std::shared_ptr<vs_core::SimulatedBenchmark> run);
    std::shared_ptr<vs_core::SimulatedBenchmark> run_;
  };

  explicit CMainApp(const Params& params);
  ~CMainApp();
  CMainApp(const CMainApp&) = delete;
  CMainApp& operator=(const CMainApp&) = delete;

  const Params& GetParams() const { return params_; }

  // --- the video server ---
  // The configuration and the storage the core keeps its state in (an
  // empty storage keeps the shared storage the core has).
  bool Configure(const VideoServer::Settings& settings, const std::shared_ptr<utils::JsonPersistentStorage>& storage);
  bool Create();
  bool StartVideoServer(long uin, const char* password);
  bool StopVideoServer();
  bool Destroy();
  // The bus of the parameters, else one of the core's own.
  std::shared_ptr<utils::mbus::MsgBus> GetMsgBus();
  // The storage last given to Configure, else the one of the parameters,
  // else one of the core's own.
  std::shared_ptr<utils::JsonPersistentStorage> GetSharedStorage();
  // Asked whether a lost stream of a camera may be renewed.
  void SetChannelRenewHandler(std::function<bool()> handler);
  // 1 when connected to the cloud.
  int IsConnectedToKorvane();

  // --- cameras and their devices ---
  bool AddVideoInputDevice(const vs_stream::MediaStreamSettings& stream, vs_stream::MediaSourceSettings& source);
  bool AddOsdModel(const utils::StreamId& stream, const vs_osd::cfg::OsdModelSettings& model);
  bool SetHwAccel(const utils::StreamId& stream, const std::string& hwdec, const std::string& hwenc);
  bool AddStreamSniffer(const utils::StreamId& stream, StreamQuality quality, const Json::Value& settings);
  bool AddEventSource(const vid_db::event::SourceSettings& settings, vs_eventsrc::SourceOutParams& out);
  // In streams-only mode a device of type "onvif-ptz" (its URL the device's
  // "http(s)://user:password@host:port") gets a PTZ service: the
  // vid_db::ptz::PtzCommand messages posted on the core's bus under
  // "ulx.ctrl.ptz_service.command.s#<stream>" for the streams of `out` move
  // the camera over ONVIF (see SetPtzStopDelay). Other types are only logged
  // there, and full mode only journals the call.
  bool AddPtzDevice(const vid_db::ptz::PtzServiceSettings& settings, vs_ptz_service::PtzServiceOutParams& out);
  // How long a PTZ move goes on once no further command came (500 ms), for
  // the PTZ devices added afterwards.
  void SetPtzStopDelay(std::chrono::milliseconds delay);
  bool AddP2tDevice(const vid_db::p2t::Settings& settings, vs_p2t::OutParams& out);
  bool AddAnalyticsProcessor(const vs_vca::ModuleSettings& module);

  // --- device services ---
  // A device service run by one of the core's protocol modules.
  bool RegisterCdiService(const vs_cdi::CdiSettings& settings);
  // Whether the analytics module of the name is loaded.
  bool CheckAnalyticsProcessor(const std::string& module);
  // An analytics processor that runs as a device-service module.
  bool AddAnalyticsProcessorCdi(const vs_vca::ModuleSettings& module);
  // The cloud device-interaction service the device services talk through.
  void SetPemuService(std::shared_ptr<pemu::Service> service);
  std::shared_ptr<pemu::Service> GetPemuService() const;

  // --- hardware acceleration ---
  // Measures what each hardware acceleration of the machine takes (all:
  // every codec, not only the common ones) into results, which is replaced.
  // The simulated core finds no acceleration (empty results) unless a test
  // scripted them with ScriptHwAccelBenchmark.
  bool RunHwAccelBenchmark(HwAccelLimits& results, bool all);
  // The limits the benchmarks measure; the rest of the script stays.
  void ScriptHwAccelBenchmark(HwAccelLimits results);
  void ScriptHwAccelBenchmark(HwAccelScript script);
  // Whether the machine has hardware acceleration the core can use (all:
  // for every codec). The simulated core says no unless a test scripted
  // support.
  bool HwAccelIsSupported(bool all);
  // Starts the benchmark in the background and returns its handle; its
  // cancel is journaled as "CancelHwAccelBenchmark".
  std::shared_ptr<HwAccelBenchmark> RunHwAccelBenchmarkAsync(bool all);
  // Ends every gated benchmark started so far.
  void OpenHwAccelBenchmarkGate();
  // Removes the stored face data of streams that no longer exist. Recorded
  // in the journal of the process-wide core.
  static void RemoveOrphanedFacesArtifacts(const Json::Value& analytics, const std::vector<utils::StreamId>& streams);

  // --- streams-only mode ---
  // Streams-only mode runs the streams added with AddVideoInputDevice and
  // nothing else of a video server. A stream is read while something takes
  // it: a preview, a started detector or a sniffer; its source is opened on
  // a thread of its own and opened again after a failure, so StartOnlyStreams
  // and StartPreview never wait for a camera.
  bool InitOnlyStreams();
  // Starts the streams that have sniffers (see SetStreamSnifferSinkFactory).
  bool StartOnlyStreams();
  // Stops every stream and PTZ service and ends every delivery before
  // returning; the mode stays initialised. Also journaled when nothing runs.
  void StopOnlyStreams();
  // How long (ms) a motion cell stays marked after the detector last saw
  // motion in it; 0 marks only the cells of the current picture.
  void SetDetectorCachedPeriod(unsigned periodMs);
  // Delivers the stream (the camera of `stream`, its quality the one given
  // unless `stream` names one) to the callback: sound resampled to the format
  // (none: no sound), pictures in RGB888 with a motion grid `gridColumns`
  // cells wide (the rows follow the picture's aspect; 0 takes 16), only key
  // frames when `keyFramesOnly`. Null when refused, outside streams-only
  // mode, for a stream never added or without a callback.
  std::unique_ptr<CPreviewHandle> StartPreview(const utils::StreamId& stream, StreamQuality quality, bool keyFramesOnly,
                                               unsigned gridColumns, const AUDIO_FORMAT* format,
                                               CPreviewStreamCallback* callback);
  // The detectors of a stream (the high stream of the camera unless `stream`
  // names a quality). Motion: per cell of the grid, the share of picture
  // points outside the exclusion zones whose brightness changed, against the
  // sensitivity (0 to 100; the higher, the smaller the share that counts).
  // Sound: the RMS level of the sound (0 to 1) against the threshold (0 to
  // 100), sent ten times a second to the detector's callback. In
  // streams-only mode these refuse a stream never added.
  bool MotionDetectorStart(const utils::StreamId& stream);
  bool StartSoundDetector(const utils::StreamId& stream);
  bool UpdateMotionDetectorSensitivity(const utils::StreamId& stream, int sensitivity);
  bool UpdateMotionDetectorExculudeZone(const utils::StreamId& stream,
                                        const std::vector<vid_db::motion_detector::Rectangle>& zones);
  // A negative threshold keeps the one the detector has.
  bool UpdateSoundDetector(const utils::StreamId& stream, int threshold, CPreviewStreamCallback* callback);
  // The maker of the sinks of the sniffers added with AddStreamSniffer; the
  // running streams keep the sinks they have.
  void SetStreamSnifferSinkFactory(vs_stream::PacketSinkFactory factory);

  // --- recording ---
  // A null callback: the core keeps the detector's values to itself. In
  // streams-only mode the detector's threshold and callback are the ones
  // StartSoundDetector then runs with.
  bool SetupSoundDetector(const utils::StreamId& stream, int threshold, CPreviewStreamCallback* callback);
  bool SetRecordStateContinuous(const utils::StreamId& stream);
  bool SetRecordStateDetection(const utils::StreamId& stream);
  bool SetRecordStateDisable(const utils::StreamId& stream);
  // Adds one task of the weekly recording schedule of a stream; false when
  // the core refuses it. An invalid task is journaled and left out.
  bool SchedulerAddTask(const utils::StreamId& stream, utils::DayInterval* task);
  // Each camera given a recording mode: "recording", "waiting for
  // detection", "off" (also while the video server is stopped), "source
  // unreachable" or "archive unavailable". Empty without recording.
  std::map<utils::EntityId, std::string> RecordingStates() const;
  // Hands a camera's main stream (the high-quality one, as recorded) to a sink while the returned handle
  // lives: the camera's running stream when it records, else a stream opened for viewing alone and closed
  // when the last handle goes. A sink that joins a running stream gets the stream's description first.
  // Null outside full mode with recording, before StartVideoServer/after StopVideoServer, or for a
  // camera without a source. The watchers follow the camera when its streams restart; StopVideoServer
  // lets every sink go. The handle may be released on any thread and may outlive the core; the sink
  // must not call the core.
  std::shared_ptr<void> WatchLive(utils::EntityId camera, std::shared_ptr<vs_stream::PacketSink> sink);

  // Searches the network through the discovery manager (blocks for its
  // listening time) and fills the list. Real, not simulated; a false scripted
  // for "Discovery" gives an empty list without searching.
  void Discovery(std::vector<discovery::BasicDevice>& devices);
  // The process-wide discovery manager: the same one while anyone holds it,
  // made anew with the default probe settings once every holder let it go.
  static std::shared_ptr<discovery::DiscoveryManager> GetDiscoveryManager();
  // The process-wide external-modules manager; the same one for the life of
  // the process.
  static std::shared_ptr<ext_modules::ExternalModulesManager> GetExternalModulesManager();

  // The parsers below need no core: the configuration is read before one
  // exists.

  // Reads an OSD model (see vs_osd::cfg::OsdModelSettings for the form).
  // False, and the model untouched, when the value is not an object or a
  // member has the wrong type.
  static bool ParseOsdModelSettings(const Json::Value& json, vs_osd::cfg::OsdModelSettings& osd);

  // The JSON form of the limits: an object whose member names are the
  // codec ids in decimal, each an object of acceleration name -> limit:
  //   {"1": {"vaapi": 8, "cuda": 4}, "2": {"vaapi": 2}}
  // Replaces the value by the form of the limits.
  static void FillHwAccelLimits(const HwAccelLimits& limits, Json::Value& json);
  // Reads that form into the map (which is replaced). False, and the map
  // untouched, when the value is not that form.
  static bool ExtractHwAccelLimits(const Json::Value& json, HwAccelLimits& limits);

  // --- simulation ---
  // The answers of the next calls of an operation, used in order; once they
  // are used up the operation gives its standing answer again.
  void ScriptResults(const std::string& operation, std::vector<bool> results);
  void ScriptValues(const std::string& operation, std::vector<int> values);
  // The standing answer of an operation (true, or 0 for numbers, unless set).
  void SetStandingResult(const std::string& operation, int value);
  // Called after each call has been recorded, on the calling thread; calls
  // of several threads reach it one at a time, so it must not set the
  // observer itself. An empty observer stops it; once SetObserver returns,
  // the previous observer is not called any more.
  void SetObserver(Observer observer);
  // Waits until the operation has been called count times in all (counted
  // since the last ClearCalls); false when the time ran out first.
  bool WaitForCall(const std::string& operation, std::size_t count,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // The latest calls (at most 1024), oldest first.
  std::vector<Call> Calls() const;
  // The typed records of an operation's calls, in order (see the *Call
  // records; a stream id for the record-state calls, the module for
  // AddAnalyticsProcessor, the handler for SetChannelRenewHandler).
  template <class T>
  std::vector<T> Records(const std::string& operation) const {
    std::vector<T> records;
    for (const Call& call : Calls()) {
      if (call.name != operation) continue;
      if (const T* record = std::any_cast<T>(&call.record)) records.push_back(*record);
    }
    return records;
  }
  std::vector<SchedulerTask> SchedulerTasks() const;
  // The stop of a preview handle is journaled as "StopPreview" (arguments:
  // the stream), also when the core has gone by then.
  // The handler last set, or an empty one.
  std::function<bool()> GetChannelRenewHandler() const;
  void ClearCalls();

 private:
  // Journals the call and gives its answer, as a yes or no or as a number.
  int Record(const std::string& operation, const std::string& arguments, std::any record = {}, bool number = false);
  bool OnlyStreams() const;

  const Params params_;
  const std::shared_ptr<utils::mbus::MsgBus> msgBus_;
  const std::shared_ptr<vs_core::CallJournal> journal_;
  const std::unique_ptr<vs_core::StreamEngine> streams_;
  const std::unique_ptr<vs_core::PtzServices> ptz_;
  const std::unique_ptr<vs_core::CoreRecording> recorder_;  // null: journal only
  const std::unique_ptr<vs_core::HwAccelSimulation> hwAccel_;
  mutable std::mutex mutex_;
  std::shared_ptr<utils::JsonPersistentStorage> sharedStorage_;  // guarded by mutex_
  bool onlyStreams_ = false;                                     // guarded by mutex_
  std::function<bool()> channelRenewHandler_;                    // guarded by mutex_
  std::shared_ptr<pemu::Service> pemuService_;                   // guarded by mutex_
};

namespace VideoServer {

// The process-wide core (empty until set); set to empty to release it.
void SetMainApp(std::shared_ptr<CMainApp> core);
std::shared_ptr<CMainApp> MainApp();
// Releases the process-wide core, but only while it is this one.
void ReleaseMainApp(const CMainApp* core);

}  // namespace VideoServer
