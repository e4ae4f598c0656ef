#include "camerasettings/DeviceIdentification.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace trovix {

IdentifiedKind IdentificationOutcome::Kind() const {
  const bool passedAsCamera = camera == introspection::kOk;
  return DecideIdentifiedKind(passedAsCamera, takesChannel, askedAsDvr, askedAsDvr && dvr.code == introspection::kOk);
}

introspection::UpdateResult IdentificationOutcome::Failure() const {
  const IdentifiedKind kind = Kind();
  if (kind.camera || kind.dvr) return introspection::kOk;
  return askedAsDvr ? dvr.code : camera;
}

IdentificationOutcome IdentificationRequest::Run() const {
  IdentificationOutcome outcome;
  if (camera) {
    outcome.camera = GuardedUpdate("Camera probe failed", [this] { return camera->Update(params); });
    outcome.takesChannel = outcome.camera == introspection::kOk && camera->AvailableParameters().count("channel") != 0;
  }
  outcome.askedAsDvr = dvr.updater != nullptr;
  if (outcome.askedAsDvr) outcome.dvr = dvr.Run();
  return outcome;
}

DeviceIdentification::DeviceIdentification(QObject* parent) : QObject(parent) {
  connect(&watcher_, &QFutureWatcherBase::finished, this, [this] {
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
  watcher_.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [request] { return request.Run(); }));
  return true;
}

}  // namespace trovix
