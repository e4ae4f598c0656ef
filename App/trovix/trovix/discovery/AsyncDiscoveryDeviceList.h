// Network discovery as a task on the global thread pool, with one result that
// every instance shares: the process-wide watcher holds the last search, and
// every instance hears when a search finishes, whoever started it. GUI thread
// only.
#pragma once

#include <QObject>

#include <vector>

#include "platform/vscore/devices/discovery.h"

namespace trovix {

class AsyncDiscoveryDeviceList final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(AsyncDiscoveryDeviceList)

 public:
  enum UpdateRun {
    kRefused = 0,  // a search is still running
    kStarted = 1,
  };

  // Replaces the shared result by an empty one at once (a search still
  // running goes on, but its result is no longer watched), so a new instance
  // never sees an earlier search.
  explicit AsyncDiscoveryDeviceList(QObject* parent = nullptr);
  ~AsyncDiscoveryDeviceList() override;

  // Starts a search unless one is running. The task holds its own reference
  // to the process-wide discovery manager and searches with its settings.
  UpdateRun Update();
  // The shared result; blocks until it is there.
  std::vector<discovery::BasicDevice> GetDevices() const;
  // Blocks until the running task has finished.
  void WaitForFinished();
  // A task (a search, or the empty one a new instance sets) is running. An
  // Updated() heard meanwhile came from a task that was replaced.
  bool IsRunning() const;

 signals:
  // A task on the shared watcher finished.
  void Updated();
};

}  // namespace trovix
