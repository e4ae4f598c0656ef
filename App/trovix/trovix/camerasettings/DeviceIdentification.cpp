/*
 * Finds out whether a device answers as a camera, as a DVR or as neither. Start copies the request
 * into a pool task, whose Run asks the camera side and then the DVR side; the watcher brings the
 * outcome back to the object's thread and hands it to the stored callback.
 */
#include "camerasettings/DeviceIdentification.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace trovix {

IdentifiedKind IdentificationOutcome::Kind() const {
  const bool passedAsCamera = camera == introspection::kOk;
  // The DVR code counts only if the query was made, as otherwise it is just the initial value.
  return DecideIdentifiedKind(passedAsCamera, takesChannel, askedAsDvr, askedAsDvr && dvr.code == introspection::kOk);
}

introspection::UpdateResult IdentificationOutcome::Failure() const {
  const IdentifiedKind kind = Kind();
  if (kind.camera || kind.dvr) return introspection::kOk;
  return askedAsDvr ? dvr.code : camera;
}

ProbeRunners DirectProbeRunners() {
  ProbeRunners runners;
  runners.camera = [](const std::shared_ptr<introspection::CameraUpdater>& updater,
                      const utils::StringPairList& params) {
    return GuardedUpdate("Camera probe failed", [&] { return updater->Update(params); });
  };
  runners.dvr = [](const DvrSubdevicesUpdater& request) { return request.Run(); };
  return runners;
}

IdentificationOutcome IdentificationRequest::Run(const ProbeRunners& runners) const {
  IdentificationOutcome outcome;
  if (camera) {
    outcome.camera = runners.camera(camera, params);
    // The parameters are read only after a passed probe. Without a camera updater the result stays
    // kNotFinished.
    outcome.takesChannel = outcome.camera == introspection::kOk && camera->AvailableParameters().count("channel") != 0;
  }
  outcome.askedAsDvr = dvr.updater != nullptr;
  // The DVR side is asked even after a camera probe that passed, because Kind weighs both answers.
  if (outcome.askedAsDvr) outcome.dvr = runners.dvr(dvr);
  return outcome;
}

IdentificationOutcome IdentificationRequest::Run() const { return Run(DirectProbeRunners()); }

DeviceIdentification::DeviceIdentification(QObject* parent) : QObject(parent) {
  connect(&watcher_, &QFutureWatcherBase::finished, this, [this] {
    // The flag is cleared and the callback moved to a local before the call, so the callback may
    // itself call Start without its new callback being overwritten.
    running_ = false;
    const auto done = std::move(done_);
    done_ = nullptr;
    if (done) done(watcher_.result());
  });
}

// The watcher goes with this object; a task still running finishes on its
// own and its outcome is dropped.
DeviceIdentification::~DeviceIdentification() = default;

bool DeviceIdentification::Start(const IdentificationRequest& request,
                                 std::function<void(const IdentificationOutcome&)> done) {
  if (running_) return false;
  running_ = true;
  done_ = std::move(done);
  // The task captures a copy of the request and not this object, so it can outlive it.
  watcher_.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [request] { return request.Run(); }));
  return true;
}

}  // namespace trovix
