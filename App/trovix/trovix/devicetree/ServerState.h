// The server service's state as the main window follows it, and whether the
// running server reaches the cloud. The device tree follows the state: it
// lists the machine's webcams only while the service is stopped.
#pragma once

#include <QObject>

namespace trovix {

class ServerState final {
  Q_GADGET

 public:
  enum State_t {
    kStopped = 0,  // the service does not run; the tree is editable
    kStarting = 1,
    kStarted = 2,
    kStopping = 3,
    kStoppingForExit = 4,  // the program quits when the stop succeeds
  };
  Q_ENUM(State_t)

  enum OnlineStatus_t {
    kOnline = 0,
    kOffline = 1,
    kUnknown = 2,  // the shared state file cannot be read; also before the first poll
  };
  Q_ENUM(OnlineStatus_t)

  ServerState() = delete;
};

}  // namespace trovix
