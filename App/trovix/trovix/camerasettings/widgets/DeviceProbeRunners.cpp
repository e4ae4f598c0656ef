/*
 * Runs a device query on a pool thread while a modal waiting dialog keeps the user interface
 * alive, and returns the outcome as if the call were a plain one. Both runners tie the watcher's
 * finished signal to the dialog's accept, so the end of the task ends the dialog's loop. After the
 * loop they ask the watcher whether there is a result to fetch.
 */
#include "camerasettings/widgets/DeviceProbeRunners.h"

#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <utility>

#include "camerasettings/DvrChannelBuilder.h"
#include "camerasettings/widgets/CustomAsyncUpdater.h"
#include "camerasettings/widgets/WaitingWidget.h"

namespace trovix {

namespace {

// What a camera probe waits on; the dialog goes before the watcher.
struct UpdaterRun {
  explicit UpdaterRun(QWidget* parent) : dialog(new WaitingWidget(parent)) {}
  // Runs before the members are destroyed, so the watcher that signals the dialog is still there.
  ~UpdaterRun() { delete dialog; }
  UpdaterRun(const UpdaterRun&) = delete;
  UpdaterRun& operator=(const UpdaterRun&) = delete;

  QFutureWatcher<introspection::UpdateResult> watcher;
  WaitingWidget* dialog;
};

// The task holds the updater and the parameters itself, so a dialog closed
// early (the result is then 4) leaves nothing behind that the task still
// needs.
introspection::UpdateResult RunCameraUpdater(const std::shared_ptr<introspection::CameraUpdater>& updater,
                                             const utils::StringPairList& params, QWidget* parent) {
  UpdaterRun run(parent);
  // Connected before the future is set, so that the end of a very short task is not missed.
  QObject::connect(&run.watcher, &QFutureWatcherBase::finished, run.dialog, &QDialog::accept);
  run.watcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [updater, params] {
    return GuardedUpdate("Camera probe failed", [&] { return updater->Update(params); });
  }));
  run.dialog->exec();
  return run.watcher.isFinished() ? run.watcher.result() : introspection::kNotFinished;
}

DvrSubdevicesUpdater::Result RunDvrQuery(const DvrSubdevicesUpdater& request, QWidget* parent) {
  CustomAsyncUpdater<DvrSubdevicesUpdater> runner(new WaitingWidget(parent), &request);
  QObject::connect(&runner.Watcher(), &QFutureWatcherBase::finished, runner.Dialog(), &QDialog::accept,
                   Qt::QueuedConnection);
  // Only queues the start; the loop that exec runs below carries it out. The order of these two
  // lines therefore matters.
  runner.StartLater();
  runner.Dialog()->exec();
  if (!runner.Watcher().isFinished()) return DvrSubdevicesUpdater::Result();
  return runner.Watcher().result();
}

}  // namespace

ProbeRunners WaitingDialogProbeRunners(std::function<QWidget*()> parent) {
  ProbeRunners runners;
  // Takes a copy of parent, because the DVR runner below moves the original into itself.
  runners.camera = [parent](const std::shared_ptr<introspection::CameraUpdater>& updater,
                            const utils::StringPairList& params) {
    return RunCameraUpdater(updater, params, parent());
  };
  runners.dvr = [parent = std::move(parent)](const DvrSubdevicesUpdater& request) {
    return RunDvrQuery(request, parent());
  };
  return runners;
}

}  // namespace trovix
