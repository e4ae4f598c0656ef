/*
 * Builds QAction objects with optional icons and lets some of them follow the server's state. A
 * state given to ApplyServerState enables or disables the simpler actions, while the start/stop
 * action changes its text and icon instead. In the passing states that icon comes from a QMovie,
 * whose frames Update copies into the action until a settled state stops the movie.
 */
#include "shell/Actions.h"

#include <QCoreApplication>
#include <QMovie>

#include "common/AppPaths.h"

namespace trovix {

namespace {

// A leading colon marks a Qt resource path, which is used as it stands; a name such as "play.png"
// goes through GetResourcePath first.
QIcon ActionIcon(const QString& iconPath) {
  return QIcon(iconPath.startsWith(QLatin1Char(':')) ? iconPath : trovix::GetResourcePath(iconPath));
}

}  // namespace

ActionSimple::ActionSimple(const QString& iconPath, const QString& text, QObject* parent)
    : QAction(ActionIcon(iconPath), text, parent) {}

ActionSimple::ActionSimple(const QString& text, QObject* parent) : QAction(text, parent) {}

ActionServerBase::ActionServerBase(const QString& iconPath, const QString& text, QObject* parent)
    : QAction(ActionIcon(iconPath), text, parent) {}

ActionServerBase::ActionServerBase(const QString& text, QObject* parent) : QAction(text, parent) {}

void ActionOnStopped::ApplyServerState(trovix::ServerState::State_t newServerState) {
  setEnabled(newServerState == trovix::ServerState::kStopped);
}

void ActionOnStartedStopped::ApplyServerState(trovix::ServerState::State_t newServerState) {
  setEnabled(newServerState == trovix::ServerState::kStopped || newServerState == trovix::ServerState::kStarted);
}

ActionStartStop::ActionStartStop(const QString& text, QObject* parent)
    : ActionServerBase(text, parent),
      playIcon_(trovix::GetResourcePath(QStringLiteral("play.png"))),
      stopIcon_(trovix::GetResourcePath(QStringLiteral("stop.png"))),
      progress_(new QMovie(trovix::GetResourcePath(QStringLiteral("animated_progress.gif")), QByteArray(), this)) {
  connect(progress_, &QMovie::frameChanged, this, &ActionStartStop::Update);
}

void ActionStartStop::ApplyServerState(trovix::ServerState::State_t newServerState) {
  const auto translate = [](const char* text) { return QCoreApplication::translate("ActionStartStop", text); };
  switch (newServerState) {
    case trovix::ServerState::kStopped:
      // The movie stops before the icon is set, so that no later frame replaces the play icon
      // through Update.
      progress_->stop();
      setIcon(playIcon_);
      setText(translate("&Start"));
      break;
    case trovix::ServerState::kStarting:
      progress_->start();
      Update();
      setText(translate("&Starting"));
      break;
    case trovix::ServerState::kStarted:
      progress_->stop();
      setIcon(stopIcon_);
      setText(translate("&Stop"));
      break;
    case trovix::ServerState::kStopping:
    case trovix::ServerState::kStoppingForExit:
      progress_->start();
      // Shows the current frame at once instead of waiting for the next frameChanged. Starting a
      // movie that already runs does nothing, so a change from kStarting to kStopping keeps the
      // animation going.
      Update();
      setText(translate("&Stopping"));
      break;
  }
}

void ActionStartStop::Update() { setIcon(QIcon(progress_->currentPixmap())); }

}  // namespace trovix
