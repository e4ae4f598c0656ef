// The one authority on whether the server service is stopped, starting,
// running or stopping, and on whether the running server reaches the cloud.
//
// The Start/Stop command and the exit flow drive the state; the service's
// start and stop run on the control object's thread and come back as
// ConfirmStart/ConfirmStop; a poll of the service's status adopts a service
// started elsewhere and drops one that has ended; a poll of the shared state
// file that the running server rewrites gives the cloud status. What the
// window must do on the way (save before a start, tell the device tree that
// the service stopped, report failures, ask before an exit, quit) goes
// through Host. The machine runs on the GUI thread; every script (start,
// stop, the clean-up stop after a failed start and the status query) runs on
// the control object's thread, so the GUI thread never waits for one.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>
#include <string>

#include "config/ServiceScripts.h"
#include "devicetree/ServerState.h"
#include "shell/ServerControl.h"
#include "shell/UnexpectedStopWatch.h"

namespace trovix {

// The periods and names the machine and the status bar run by, and how the
// service scripts run; tests shorten the periods, publish their own state
// file and run scripts of their own.
struct ServerWatchOptions {
  std::chrono::milliseconds serviceStatusPeriod{1000};
  std::chrono::milliseconds cloudStatusPeriod{3000};
  std::chrono::milliseconds stopTimeout{60000};
  std::chrono::milliseconds statusBarRefreshPeriod{3000};
  // The shared state file in /tmp that the running server writes: by default
  // the one of the service run with the desktop's configuration file.
  std::string stateFileName;
  trovix::ServiceScriptPolicy scripts;

  ServerWatchOptions();
};

// Bits of AskExitChoice's buttons, and its answer (0: Cancel).
enum ExitChoice_t {
  kExitStopServer = 1,   // "Stop the video server and exit"
  kExitKeepServer = 2,   // "Exit without stopping the video server"
  kExitKeepRunning = 4,  // "Keep video server running and exit"
};

class ServerStateMachine : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(ServerStateMachine)

 public:
  using ServerState_t = trovix::ServerState::State_t;
  using ServerOnlineStatus_t = trovix::ServerState::OnlineStatus_t;

  class Host {
   public:
    virtual ~Host() = default;
    // Writes the configuration that the service reads at its start; false
    // when it could not be written (the host has reported it): no start then.
    virtual bool SaveBeforeStart() = 0;
    // A stop has succeeded: called before the state becomes kStopped.
    virtual void OnServiceStopped() = 0;
    // After a successful stop, once the state is kStopped.
    virtual void OnStoppedStateEntered() = 0;
    virtual void ReportStartFailure(int errorCode) = 0;
    virtual void ReportStopFailure(int errorCode) = 0;
    // A modal question with the buttons (ExitChoice_t bits) and Cancel; the
    // bit of the button pressed, 0 for Cancel.
    virtual int AskExitChoice(int buttons, const QString& text, bool warning) = 0;
    // Saves and ends the program.
    virtual void Quit() = 0;
  };

  // Starts the two polls; the first runs after one period (FinishSetup of the
  // window queues an earlier one).
  ServerStateMachine(Host& host, const ServerWatchOptions& options, QObject* parent = nullptr);
  // Waits for a start or stop that runs on the control thread.
  ~ServerStateMachine() override;

  ServerState_t State() const { return state_; }
  ServerOnlineStatus_t OnlineStatus() const { return onlineStatus_; }

  // The Start/Stop command: starts in kStopped, stops in kStarted, else
  // nothing.
  void StartStop();
  // The Exit command: asks first while the service runs.
  void Exit();
  // Closing the window, and the Exit command's answers: quits in kStopped,
  // and in kStarted quits or (stopServer) stops first; nothing otherwise.
  void RequestExit(bool stopServer);

 signals:
  // Emitted on every change while State() still holds the old state.
  void StateChanging(trovix::ServerState::State_t newState);
  void OnlineStatusChanged(trovix::ServerState::OnlineStatus_t status);
  // A status query has been answered (GetServiceStatus's code) and its
  // answer applied.
  void ServiceStatusChecked(int status);
  // The service stopped without being asked to: once when seen, and once
  // more when it has been restarted or given up.
  void UnexpectedStop(trovix::UnexpectedStopNotice_t notice);

 public slots:
  // Asks the service's status off the GUI thread, in kStopped and kStarted,
  // unless a query is under way; the answer adopts a service started
  // elsewhere or drops one that has ended, when the state is still the one
  // asked in. A service being restarted after an unexpected stop counts as
  // running; one given up as stopped.
  void CheckServiceStatus();
  void UpdateCurrentServerStatus();
  void WaitStopTimeout();
  void ConfirmStart(int errorCode);
  void ConfirmStop(int errorCode);

 private:
  void ChangeServerState(ServerState_t newState);
  void StartServer();
  void StopServer(bool forExit);
  // Whether the stop succeeded.
  bool HandleStopResult(int errorCode);
  void ConfirmExitAfterStop(int errorCode);
  void ApplyServiceStatus(trovix::ServiceHealth health);

  Host& host_;
  ServerWatchOptions options_;
  ServerState_t state_ = trovix::ServerState::kStopped;
  ServerOnlineStatus_t onlineStatus_ = trovix::ServerState::kUnknown;
  bool statusQueried_ = false;  // a status query is under way
  UnexpectedStopWatch stopWatch_;
  QTimer stopTimeout_;
  QTimer cloudStatusTimer_;
  QTimer serviceStatusTimer_;
  std::shared_ptr<VideoServerLiteSession> session_;
  std::unique_ptr<AsyncVideoServerCtl> control_;
};

}  // namespace trovix
