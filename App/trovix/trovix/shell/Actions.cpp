#include "shell/Actions.h"

#include <QCoreApplication>
#include <QMovie>

#include "common/AppPaths.h"

namespace {

QIcon ActionIcon(const QString& iconPath) {
  return QIcon(iconPath.startsWith(QLatin1Char(':')) ? iconPath : GetResourcePath(iconPath));
}

void ConnectSlot(QAction* action, RosterWindow* window, WindowSlot slot) {
  if (slot != nullptr) QObject::connect(action, &QAction::triggered, window, slot);
}

}  // namespace

ActionSimple::ActionSimple(const QString& iconPath, const QString& text, RosterWindow* window, WindowSlot slot)
    : QAction(ActionIcon(iconPath), text, window) {
  ConnectSlot(this, window, slot);
}

ActionSimple::ActionSimple(const QString& text, RosterWindow* window, WindowSlot slot) : QAction(text, window) {
  ConnectSlot(this, window, slot);
}

ActionSimple::ActionSimple(RosterWindow* window, WindowSlot slot) : QAction(window) { ConnectSlot(this, window, slot); }

ActionServerBase::ActionServerBase(const QString& iconPath, const QString& text, RosterWindow* window,
                                   WindowSlot slot)
    : QAction(ActionIcon(iconPath), text, window) {
  Connect(window, slot);
}

ActionServerBase::ActionServerBase(const QString& text, RosterWindow* window, WindowSlot slot)
    : QAction(text, window) {
  Connect(window, slot);
}

ActionServerBase::ActionServerBase(RosterWindow* window, WindowSlot slot) : QAction(window) { Connect(window, slot); }

void ActionServerBase::Connect(RosterWindow* window, WindowSlot slot) {
  connect(window, &RosterWindow::ServerStateChanged, this, &ActionServerBase::OnServerStateChanged);
  ConnectSlot(this, window, slot);
}

void ActionServerBase::OnServerStateChanged(RosterWindow::ServerState_t newServerState) {
  ApplyServerState(newServerState);
}

void ActionOnStopped::ApplyServerState(RosterWindow::ServerState_t newServerState) {
  setEnabled(newServerState == RosterWindow::kStopped);
}

void ActionOnStartedStopped::ApplyServerState(RosterWindow::ServerState_t newServerState) {
  setEnabled(newServerState == RosterWindow::kStopped || newServerState == RosterWindow::kStarted);
}

ActionStartStop::ActionStartStop(const QString& text, RosterWindow* window, WindowSlot slot)
    : ActionServerBase(text, window, slot),
      playIcon_(GetResourcePath(QStringLiteral("play.png"))),
      stopIcon_(GetResourcePath(QStringLiteral("stop.png"))),
      progress_(new QMovie(GetResourcePath(QStringLiteral("animated_progress.gif")), QByteArray(), this)) {
  connect(progress_, &QMovie::frameChanged, this, &ActionStartStop::Update);
}

void ActionStartStop::ApplyServerState(RosterWindow::ServerState_t newServerState) {
  const auto translate = [](const char* text) { return QCoreApplication::translate("ActionStartStop", text); };
  switch (newServerState) {
    case RosterWindow::kStopped:
      progress_->stop();
      setIcon(playIcon_);
      setText(translate("&Start"));
      break;
    case RosterWindow::kStarting:
      progress_->start();
      Update();
      setText(translate("&Starting"));
      break;
    case RosterWindow::kStarted:
      progress_->stop();
      setIcon(stopIcon_);
      setText(translate("&Stop"));
      break;
    case RosterWindow::kStopping:
    case RosterWindow::kStoppingForExit:
      progress_->start();
      Update();
      setText(translate("&Stopping"));
      break;
  }
}

void ActionStartStop::Update() { setIcon(QIcon(progress_->currentPixmap())); }
