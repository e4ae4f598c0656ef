#include "shell/ServerStateMachine.h"

#include <QCoreApplication>
#include <QFile>

#include "common/AppPaths.h"
#include "common/PlatformHooks.h"
#include "ulxlog/log.h"
#include "utils/file_security.h"

namespace trovix {

namespace {

// Texts set here are translated in the main window's context, RosterWindow.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(RosterWindow)
};

}  // namespace

// The service the desktop registers runs with the desktop's configuration
// file: its state lies under that file's name.
ServerWatchOptions::ServerWatchOptions()
    : stateFileName(utils::ServerStateName(QFile::encodeName(trovix::GetConfigPath()).toStdString())) {}

ServerStateMachine::ServerStateMachine(Host& host, const ServerWatchOptions& options, QObject* parent)
    : QObject(parent), host_(host), options_(options), control_(std::make_unique<AsyncVideoServerCtl>()) {
  // For queued connections and signal spies of the state signals.
  qRegisterMetaType<trovix::ServerState::State_t>();
  qRegisterMetaType<trovix::ServerState::OnlineStatus_t>();
  qRegisterMetaType<trovix::UnexpectedStopNotice_t>();
  stopTimeout_.setSingleShot(true);
  connect(&stopTimeout_, &QTimer::timeout, this, &ServerStateMachine::WaitStopTimeout);
  connect(&cloudStatusTimer_, &QTimer::timeout, this, &ServerStateMachine::UpdateCurrentServerStatus);
  connect(&serviceStatusTimer_, &QTimer::timeout, this, &ServerStateMachine::CheckServiceStatus);
  // The control object lives on its own thread: its results arrive queued.
  connect(control_.get(), &AsyncVideoServerCtl::Started, this, &ServerStateMachine::ConfirmStart);
  connect(control_.get(), &AsyncVideoServerCtl::Stopped, this, &ServerStateMachine::ConfirmStop);
  connect(control_.get(), &AsyncVideoServerCtl::StatusQueried, this, &ServerStateMachine::ApplyServiceStatus);
  cloudStatusTimer_.start(options_.cloudStatusPeriod);
  serviceStatusTimer_.start(options_.serviceStatusPeriod);
}

ServerStateMachine::~ServerStateMachine() = default;

void ServerStateMachine::ChangeServerState(ServerState_t newState) {
  if (newState == state_) return;
  ULX_INFO(trovix) << "ChangeServerState to: " << static_cast<int>(newState);
  if (newState > trovix::ServerState::kStoppingForExit) return;
  emit StateChanging(newState);
  state_ = newState;
}

void ServerStateMachine::StartStop() {
  ULX_INFO(trovix) << "OnStartStop, current state: " << static_cast<int>(state_);
  if (state_ == trovix::ServerState::kStopped) {
    StartServer();
  } else if (state_ == trovix::ServerState::kStarted) {
    StopServer(false);
  }
}

void ServerStateMachine::StartServer() {
  if (state_ != trovix::ServerState::kStopped) return;
  trovix::PlatformServerHook(255);
  // The service reads the file when it starts: a start after a failed save
  // would run the configuration of before.
  if (!host_.SaveBeforeStart()) return;
  stopWatch_.OnStartRequested();
  session_ = VideoServerLiteSession::Create(options_.scripts);
  ChangeServerState(trovix::ServerState::kStarting);
  control_->Start(session_);
}

void ServerStateMachine::ConfirmStart(int errorCode) {
  if (errorCode == kServiceSuccess) {
    trovix::PlatformServerHook(254);
    ChangeServerState(trovix::ServerState::kStarted);
    return;
  }
  ChangeServerState(trovix::ServerState::kStopped);
  // Undoes whatever part of the start happened, on the control thread, whose
  // answer no state waits for; the report below says why it failed.
  if (session_) control_->Stop();
  session_.reset();
  host_.ReportStartFailure(errorCode);
}

void ServerStateMachine::StopServer(bool forExit) {
  if (state_ != trovix::ServerState::kStarted) return;
  trovix::PlatformServerHook(forExit ? 0 : 255);
  stopWatch_.OnStopRequested();
  ChangeServerState(forExit ? trovix::ServerState::kStoppingForExit : trovix::ServerState::kStopping);
  stopTimeout_.start(options_.stopTimeout);
  control_->Stop();
}

void ServerStateMachine::WaitStopTimeout() { ULX_ERROR(trovix) << "Server is shutting down for too long: terminate."; }

void ServerStateMachine::ConfirmStop(int errorCode) {
  if (state_ == trovix::ServerState::kStopping) {
    HandleStopResult(errorCode);
  } else if (state_ == trovix::ServerState::kStoppingForExit) {
    ConfirmExitAfterStop(errorCode);
  }
}

bool ServerStateMachine::HandleStopResult(int errorCode) {
  stopTimeout_.stop();
  if (errorCode == kServiceSuccess) {
    host_.OnServiceStopped();
    session_.reset();
    ChangeServerState(trovix::ServerState::kStopped);
    host_.OnStoppedStateEntered();
    return true;
  }
  ChangeServerState(trovix::ServerState::kStarted);
  host_.ReportStopFailure(errorCode);
  return false;
}

void ServerStateMachine::ConfirmExitAfterStop(int errorCode) {
  if (HandleStopResult(errorCode)) {
    host_.Quit();
    return;
  }
  const QString note = Texts::tr(
      "<p align=\"center\"><b>Note:</b> The video server will continue running in the background after you exit "
      "the application.</p>");
  if (host_.AskExitChoice(kExitKeepRunning, note, true) == kExitKeepRunning) host_.Quit();
}

void ServerStateMachine::CheckServiceStatus() {
  if (statusQueried_) return;
  if (state_ != trovix::ServerState::kStopped && state_ != trovix::ServerState::kStarted) return;
  statusQueried_ = true;
  control_->QueryStatus(options_.scripts);
}

// The control thread runs one script at a time in the order asked: a start or
// stop asked after the query is answered after it, and the state it leaves
// (starting, stopping) ignores the answer.
void ServerStateMachine::ApplyServiceStatus(trovix::ServiceHealth health) {
  statusQueried_ = false;
  const bool settled = state_ == trovix::ServerState::kStopped || state_ == trovix::ServerState::kStarted;
  const bool active = health.state == kHealthRunning || health.state == kHealthRestarting;
  if (state_ == trovix::ServerState::kStopped && active) {
    // Started outside the program: adopted as it is, nothing saved.
    session_ = VideoServerLiteSession::Create(options_.scripts);
    control_->SetSession(session_);
    ChangeServerState(trovix::ServerState::kStarted);
  } else if (state_ == trovix::ServerState::kStarted &&
             (health.state == kHealthNotRunning || health.state == kHealthFailed)) {
    session_.reset();
    ChangeServerState(trovix::ServerState::kStopped);
  }
  // An answer to a query asked before the start or stop under way says
  // nothing about it.
  const UnexpectedStopNotice_t notice = settled ? stopWatch_.Observe(health) : kNoNotice;
  if (notice != kNoNotice) {
    ULX_WARN(trovix) << UnexpectedStopText(notice).toUtf8().constData();
    emit UnexpectedStop(notice);
  }
  emit ServiceStatusChecked(health.state == kHealthRunning         ? kServiceRunning
                            : health.state == kHealthScriptMissing ? kServiceScriptMissing
                                                                   : kServiceNotRunning);
}

void ServerStateMachine::UpdateCurrentServerStatus() {
  std::string payload;
  ServerOnlineStatus_t status = onlineStatus_;
  switch (utils::ReadSharedStateFile(options_.stateFileName, utils::kServerStateMaxPayload, payload)) {
    case 1: status = payload == "online" ? trovix::ServerState::kOnline : trovix::ServerState::kOffline; break;
    case 0: break;  // a damaged record: the last status stays
    default: status = trovix::ServerState::kUnknown; break;
  }
  if (status == onlineStatus_) return;
  onlineStatus_ = status;
  emit OnlineStatusChanged(status);
}

void ServerStateMachine::Exit() {
  if (state_ != trovix::ServerState::kStarted) {
    RequestExit(false);
    return;
  }
  const int choice = host_.AskExitChoice(
      kExitStopServer | kExitKeepServer,
      Texts::tr("The video server is currently running. Do you want to stop it before you exit?"), false);
  if (choice == kExitStopServer) {
    RequestExit(true);
  } else if (choice == kExitKeepServer) {
    RequestExit(false);
  }
}

void ServerStateMachine::RequestExit(bool stopServer) {
  if (state_ == trovix::ServerState::kStopped) {
    host_.Quit();
  } else if (state_ == trovix::ServerState::kStarted) {
    if (stopServer) {
      StopServer(true);
    } else {
      host_.Quit();
    }
  }
}

}  // namespace trovix
