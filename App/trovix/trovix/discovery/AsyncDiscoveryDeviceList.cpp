#include "discovery/AsyncDiscoveryDeviceList.h"

#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent>

#include <memory>

#include "platform/vscore/media/main_app.h"

namespace trovix {

namespace {

using Devices = std::vector<discovery::BasicDevice>;

// The one watcher of the process, made on first use on the GUI thread.
QFutureWatcher<Devices>& Watcher() {
  static QFutureWatcher<Devices> watcher;
  return watcher;
}

}  // namespace

AsyncDiscoveryDeviceList::AsyncDiscoveryDeviceList(QObject* parent) : QObject(parent) {
  Watcher().setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [] { return Devices(); }));
  connect(&Watcher(), &QFutureWatcher<Devices>::finished, this, &AsyncDiscoveryDeviceList::Updated);
}

AsyncDiscoveryDeviceList::~AsyncDiscoveryDeviceList() = default;

AsyncDiscoveryDeviceList::UpdateRun AsyncDiscoveryDeviceList::Update() {
  if (Watcher().isRunning()) return kRefused;
  // Held by the task itself: the search needs no media core and outlives
  // whoever let the manager go meanwhile.
  std::shared_ptr<discovery::DiscoveryManager> manager = CMainApp::GetDiscoveryManager();
  Watcher().setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [manager] { return manager->Discover(); }));
  return kStarted;
}

std::vector<discovery::BasicDevice> AsyncDiscoveryDeviceList::GetDevices() const { return Watcher().result(); }

void AsyncDiscoveryDeviceList::WaitForFinished() { Watcher().waitForFinished(); }

bool AsyncDiscoveryDeviceList::IsRunning() const { return Watcher().isRunning(); }

}  // namespace trovix
