#include "shell/widgets/Actions.h"

#include <QCoreApplication>
#include <QMovie>

#include "common/AppPaths.h"
#include "common/gui/LazyIcon.h"

namespace trovix {

namespace {

// Most actions' icons show only in menus: read when first drawn.
QIcon ActionIcon(const QString& iconPath) {
  return trovix::LazyIcon(iconPath.startsWith(QLatin1Char(':')) ? iconPath : trovix::GetResourcePath(iconPath));
}

// Texts set here are translated in the context of the class's plain name, as
// the desktop's forms are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(ActionStartStop)
};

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
      playIcon_(ActionIcon(QStringLiteral("play.png"))),
      stopIcon_(ActionIcon(QStringLiteral("stop.png"))) {}

QMovie* ActionStartStop::Progress() {
  // Made when the server first starts or stops: reading the animation loads
  // the image format plug-ins, which a start that shows the window need not.
  if (progress_ == nullptr) {
    progress_ = new QMovie(trovix::GetResourcePath(QStringLiteral("animated_progress.gif")), QByteArray(), this);
    connect(progress_, &QMovie::frameChanged, this, &ActionStartStop::Update);
  }
  return progress_;
}

void ActionStartStop::ApplyServerState(trovix::ServerState::State_t newServerState) {
  switch (newServerState) {
    case trovix::ServerState::kStopped:
      if (progress_ != nullptr) progress_->stop();
      setIcon(playIcon_);
      setText(Texts::tr("&Start"));
      break;
    case trovix::ServerState::kStarting:
      Progress()->start();
      Update();
      setText(Texts::tr("&Starting"));
      break;
    case trovix::ServerState::kStarted:
      if (progress_ != nullptr) progress_->stop();
      setIcon(stopIcon_);
      setText(Texts::tr("&Stop"));
      break;
    case trovix::ServerState::kStopping:
    case trovix::ServerState::kStoppingForExit:
      Progress()->start();
      Update();
      setText(Texts::tr("&Stopping"));
      break;
  }
}

void ActionStartStop::Update() { setIcon(QIcon(Progress()->currentPixmap())); }

}  // namespace trovix
