// Asking a found device of unknown kind what it is: a probe as a camera, then
// a query of its channels as a DVR/NVR, and what the answers make of it.
//
// DeviceIdentification runs both in one task on the global thread pool, so
// the GUI thread goes on meanwhile. The task holds copies of all it needs:
// its owner may go before it ends, and the late outcome is then dropped.
// GUI thread only (Start, Finished).
#pragma once

#include <QFutureWatcher>
#include <QObject>

#include <functional>
#include <memory>

#include "camerasettings/DvrChannelBuilder.h"
#include "camerasettings/DvrSubdevicesUpdater.h"
#include "introspection/updater.h"
#include "platform/vscore/utils/string_pair_list.h"

namespace trovix {

struct IdentificationOutcome {
  introspection::UpdateResult camera = introspection::kNotFinished;  // the probe as a camera
  bool takesChannel = false;  // the camera probe passed and offers a channel parameter
  bool askedAsDvr = false;    // the catalogue entry has a DVR/NVR side
  DvrSubdevicesUpdater::Result dvr;

  // What the device becomes.
  IdentifiedKind Kind() const;
  // The failure to tell the user when the device became neither (kOk when it
  // became one): the DVR query's when it was asked, else the camera probe's.
  introspection::UpdateResult Failure() const;
};

// How the probes of the device run: a camera probe with the connection
// parameters, and a DVR's channel query. The page runs them behind its
// waiting dialog; each may give up early (kNotFinished).
struct ProbeRunners {
  std::function<introspection::UpdateResult(const std::shared_ptr<introspection::CameraUpdater>&,
                                            const utils::StringPairList&)>
      camera;
  std::function<DvrSubdevicesUpdater::Result(const DvrSubdevicesUpdater&)> dvr;
};

// Both on the calling thread, a failure inside a probe logged as a device
// that could not be asked.
ProbeRunners DirectProbeRunners();

// The request of one identification: the camera updater (none when the
// catalogue entry has no camera side), the connection parameters, and the DVR
// channel query (its updater null when the entry has no DVR side).
struct IdentificationRequest {
  std::shared_ptr<introspection::CameraUpdater> camera;
  utils::StringPairList params;
  DvrSubdevicesUpdater dvr;

  // Both probes, one after the other, through the runners.
  IdentificationOutcome Run(const ProbeRunners& runners) const;
  // The same on the calling thread.
  IdentificationOutcome Run() const;
};

class DeviceIdentification final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(DeviceIdentification)

 public:
  explicit DeviceIdentification(QObject* parent = nullptr);
  ~DeviceIdentification() override;

  // Starts the request on the pool; `done` gets the outcome on this object's
  // thread unless this object has gone. Refused (false) while one runs.
  bool Start(const IdentificationRequest& request, std::function<void(const IdentificationOutcome&)> done);
  bool IsRunning() const { return running_; }

 private:
  QFutureWatcher<IdentificationOutcome> watcher_;
  std::function<void(const IdentificationOutcome&)> done_;
  bool running_ = false;
};

}  // namespace trovix
