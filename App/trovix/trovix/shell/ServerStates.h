// The server state and the cloud status as the main window and its parts
// name them.
#pragma once

#include <QObject>

struct ServerStates {
  Q_GADGET

 public:
  enum ServerState_t {
    kStopped = 0,
    kStarting = 1,
    kStarted = 2,
    kStopping = 3,
    kStoppingForExit = 4,
  };
  Q_ENUM(ServerState_t)

  enum ServerOnlineStatus_t {
    kOnline = 0,
    kOffline = 1,
    kUnknown = 2,
  };
  Q_ENUM(ServerOnlineStatus_t)
};

// Registers both enumerations under every name that signals carry them by,
// for queued connections and signal spies.
inline void RegisterServerStateTypes() {
  qRegisterMetaType<ServerStates::ServerState_t>();
  qRegisterMetaType<ServerStates::ServerOnlineStatus_t>();
  qRegisterMetaType<ServerStates::ServerState_t>("RosterWindow::ServerState_t");
  qRegisterMetaType<ServerStates::ServerOnlineStatus_t>("RosterWindow::ServerOnlineStatus_t");
}
