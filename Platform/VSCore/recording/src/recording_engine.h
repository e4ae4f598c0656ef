// The full mode's recording: the archives of the configuration, every camera
// whose mode is not off reading its recorded streams into them, detection on
// the one stream set for it, the weekly schedules, and each camera's state;
// and the watchers of the cameras' main streams.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/local_arc/archive.h"
#include "platform/viddb/motion_detector.h"
#include "platform/vscore/media/core_recording.h"
#include "platform/vscore/media/live_stream_seam.h"
#include "platform/vscore/media/media_stream.h"
#include "platform/vscore/media/vca.h"
#include "platform/vscore/media/video_server_settings.h"
#include "platform/vscore/utils/entity_id.h"
#include "platform/vscore/utils/schedule.h"
#include "recorder.h"

namespace utils {
namespace mbus {
class MsgBus;
}  // namespace mbus
}  // namespace utils

namespace vs_core {

// The topic under which a camera's own motion events reach the recorder on
// the core's bus: this text and the camera's stream id in decimal.
extern const char kCameraMotionTopic[];

class RecordingArchive;

// Opens an archive again; throws std::runtime_error when it cannot be used.
using ArchiveReopener = std::function<std::shared_ptr<RecordingArchive>()>;

// One archive of the configuration, open while the recording runs.
class RecordingArchive {
 public:
  virtual ~RecordingArchive() = default;
  // The writer of a camera's stream into the archive.
  virtual std::unique_ptr<FragmentOutput> Output(const std::string& camera, int quality) = 0;
  // Keeps the archive's limits; called at least every 10 s.
  virtual void EnforceLimits(std::int64_t wallUs) = 0;
  // Throws std::runtime_error when the archive's folder is no longer the
  // archive held open (local_arc::NotTheArchiveError: its disk went while
  // recording); called every few seconds.
  virtual void Check() {}
  // Why the archive's identity is not remembered (the server's memory of
  // its archives cannot be written); empty when it is.
  virtual std::string Unprotected() const { return std::string(); }
  // Opens this archive again once Check threw: this archive only (its
  // identity), whatever the path leads to meanwhile or the memory holds of
  // it, so that a run never goes on in another archive, nor makes one (a
  // link on the path turned to an empty folder or to another archive).
  // Null where the opener is to be asked again.
  virtual ArchiveReopener Reopener() const { return nullptr; }
};

// Opens an archive of the configuration; throws std::runtime_error when it
// cannot be used.
using ArchiveOpener = std::function<std::shared_ptr<RecordingArchive>(const VideoServer::ArchiveSettings& settings)>;

// What the server remembers of its archives, in one file
// (archive_output.cpp): by archive folder, the identity of the archive
// recorded there and the "uuid" its configuration gave it. A folder is
// known by what its path leads to (utils::CanonicalFolder), not by how
// the path is written. Thread-safe; the server keeps one.
class ArchiveMemory {
 public:
  explicit ArchiveMemory(std::string file);
  ~ArchiveMemory();
  ArchiveMemory(const ArchiveMemory&) = delete;
  ArchiveMemory& operator=(const ArchiveMemory&) = delete;

  const std::string& File() const;
  // Opens the archive of the folder against what is remembered of it, and
  // remembers it; with an `identity`, that archive only, whatever is
  // remembered (the archive a run opened, opened again), nothing remembered
  // when it is not there. A folder remembered with another "uuid" than the one
  // configured now (when that is not empty) had its archive removed and
  // another added in the settings: what was remembered is forgotten first.
  // A memory that cannot be read as such is kept aside (an ERROR names
  // where), and every folder counts as remembered with an archive not known:
  // one found there is taken, a missing or empty folder is refused. Throws
  // what local_arc::Archive throws. `unprotected` gets why the archive could
  // not be remembered, empty when it was.
  std::shared_ptr<local_arc::Archive> Open(const std::string& folder, const std::string& uuid,
                                           const local_arc::ArchiveLimits& limits, std::string* unprotected,
                                           const std::string& identity = std::string());
  // Remembers the archive of the folder; empty, else why it could not be
  // (logged as an ERROR when the reason is new).
  std::string Remember(const std::string& folder, const std::string& identity, const std::string& uuid);
  // The folder for the owner (an archive of the configuration) to record
  // into: the first owner to ask for a folder keeps it while the memory
  // lives, whether its archive opens or not, until it asks for another.
  // Empty, else the owner that holds the folder.
  std::string Claim(const std::string& folder, const std::string& owner);

 private:
  struct Private;
  std::unique_ptr<Private> d_;
};

// The archive folders of local_arc (archive_output.cpp). With a memory, a
// folder that is not the archive remembered for it (an unmounted disk's
// empty mount point) throws local_arc::NotTheArchiveError and is not
// written; without one, any folder is taken or made an archive. The size
// limits of an archive on its entire disk are its own disk's, measured when
// it opens (local_arc::ArchiveLimits::entireDisk). Reopener gives this
// archive only.
std::shared_ptr<RecordingArchive> OpenLocalArchive(const VideoServer::ArchiveSettings& settings);
std::shared_ptr<RecordingArchive> OpenLocalArchive(const VideoServer::ArchiveSettings& settings,
                                                   std::shared_ptr<ArchiveMemory> memory);

// The name of the server's file of archive identities in its data directory.
extern const char kArchiveIdentitiesName[];

class RecordingEngine : public CoreRecording {
 public:
  struct Options {
    std::shared_ptr<RecorderClock> clock;    // null: the system's
    ArchiveOpener archives;                  // null: OpenLocalArchive with a memory in the file below
    std::string identities;                  // the file of the archives' memory; empty: none kept
    InputFactory inputs;                     // null: the real sources
    bool ticker = true;                      // a thread ticks once a second
    std::size_t preRecordBytes = 16u << 20;  // the bound of a stream's pre-record buffer

    // What the streams' waits between attempts to open a source go by; null:
    // the steady clock.
    std::shared_ptr<const ReopenClock> reopenClock;
  };

  explicit RecordingEngine(Options options);
  // Stops the recording.
  ~RecordingEngine() override;
  RecordingEngine(const RecordingEngine&) = delete;
  RecordingEngine& operator=(const RecordingEngine&) = delete;

  void Configure(const VideoServer::Settings& settings) override;
  void AddSource(const vs_stream::MediaStreamSettings& stream, const vs_stream::MediaSourceSettings& source) override;
  // The settings of a "motion_detector" analytics module of a camera. A
  // camera whose main stream reports motion itself is watched by the core's
  // motion detector only with such a module.
  void AddAnalytics(const vs_vca::ModuleSettings& module) override;
  void SetSensitivity(utils::EntityId camera, int sensitivity) override;
  void SetExcludeZones(utils::EntityId camera, const std::vector<vid_db::motion_detector::Rectangle>& zones) override;
  // The camera detects sound over the threshold (0 to 100).
  void SetSoundThreshold(utils::EntityId camera, int threshold) override;
  void SetMode(utils::EntityId camera, RecordMode_t mode) override;
  void AddTask(utils::EntityId camera, const utils::DayInterval& task) override;

  // Opens the archives and runs every camera whose mode is not off; a bus
  // given brings the cameras' own motion events.
  void Start(std::shared_ptr<utils::mbus::MsgBus> bus) override;
  // Stops every stream, closing every fragment, and the archives. Every
  // stream is asked at once, whatever the ticker is doing meanwhile, and then
  // waited for.
  void Stop() override;
  // Follows the schedules, keeps the archives' limits every 10 s, tries the
  // archives that could not be opened again every 10 s (their cameras are
  // "archive unavailable" until then), checks every 5 s that each open
  // archive's folder still is that archive (one whose disk went is closed,
  // its fragments ended, and tried again like one that could not be opened,
  // but into the archive it was only, until the next Start takes the
  // folders as a start does) and logs each change of a camera's state; the
  // ticker calls it once a second. A wake of the ticker that comes late
  // tells that the server stood still (utils::StoodStill): the cameras'
  // silence counts from then on.
  void Tick();
  // Each recorded camera's state. A request that comes while the ticker's
  // wake is late notices the standstill itself, as the ticker would.
  std::map<utils::EntityId, RecordingState_t> States() const;
  // The same as users read them (CameraRecorder::StateText), with why an
  // unavailable archive is not the archive recorded in its folder and what
  // to do, and, while recording into an archive whose identity cannot be
  // remembered, " (unprotected: the archive's identity cannot be
  // remembered: <why>)".
  std::map<utils::EntityId, std::string> StateTexts() const override;
  // A detection of the camera (motion, sound or its own event).
  void Trigger(utils::EntityId camera);

  // Hands the camera's main stream to the sink while the returned handle
  // lives: the stream the camera records, else one read for the watchers
  // alone (nothing recorded or detected from it) that stops when the last
  // handle goes. The watchers follow the camera from stream to stream (a
  // sink told of a lost source gets a description again first). Null while
  // stopped, for a camera without a main source or without a sink. Stop ends
  // every watch. The handle may be released on any thread, the sink's own
  // calls included, and may outlive the engine; the sink must not call the
  // engine.
  std::shared_ptr<void> WatchLive(utils::EntityId camera, std::shared_ptr<vs_stream::PacketSink> sink) override;

 private:
  // Closes the archives whose folders are no longer the archives held
  // (checked outside the engine's lock), unless the run changed meanwhile.
  void CheckFolders(const std::vector<std::pair<std::size_t, std::shared_ptr<RecordingArchive>>>& open,
                    std::uint64_t run);

  struct Private;
  std::shared_ptr<Private> d_;  // the watch handles keep a weak reference
};

}  // namespace vs_core
