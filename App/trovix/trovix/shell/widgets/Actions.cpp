#include "shell/widgets/Actions.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMovie>
#include <QPushButton>
#include <QWidget>

#include <unistd.h>

#include "appsettings/MainSettingsValues.h"
#include "common/AppPaths.h"
#include "common/ProductInfo.h"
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

class LocalViewTexts {
  Q_DECLARE_TR_FUNCTIONS(ActionOpenLocalView)
};

// The media core's streamer port when the settings name none.
constexpr std::uint32_t kDefaultStreamerPort = 8080;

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

ActionOpenLocalView::ActionOpenLocalView(std::function<ApplicationSettings::LocalView()> localView, QObject* parent)
    : ActionServerBase(QString(), parent),
      localView_(std::move(localView)),
      opener_([](const QUrl& url) { return QDesktopServices::openUrl(url); }),
      runsAsRoot_([] { return ::geteuid() == 0; }) {
  connect(this, &QAction::triggered, this, &ActionOpenLocalView::Open);
  ApplyServerState(trovix::ServerState::kStopped);
}

void ActionOpenLocalView::ApplyServerState(trovix::ServerState::State_t newServerState) {
  state_ = newServerState;
  Retranslate();
}

void ActionOpenLocalView::Retranslate() {
  setText(LocalViewTexts::tr("Open local view"));
  const ApplicationSettings::LocalView view = localView_();
  const bool on = view.useLocalView;
  // Without a password the server keeps the local view off: nothing would
  // answer at the address.
  const bool hasPassword = HasLocalViewPassword(view);
  const bool running = state_ == trovix::ServerState::kStarted;
  setEnabled(on && hasPassword && running);
  if (!on) {
    setToolTip(LocalViewTexts::tr("Local view is off: turn it on in Settings, on the Local view tab."));
  } else if (!hasPassword) {
    setToolTip(LocalViewTexts::tr(
        "Local view is off because no password is set: set one in Settings, on the Local view tab."));
  } else if (!running) {
    setToolTip(LocalViewTexts::tr("The server is not running: start it to open the local view."));
  } else {
    setToolTip(LocalViewTexts::tr("Open the local view in the web browser"));
  }
}

QUrl ActionOpenLocalView::PageUrl() const {
  const ApplicationSettings::LocalView view = localView_();
  const std::uint32_t port = view.streamerPort;
  // With a certificate the server answers HTTPS only, on the same port.
  return QUrl(QStringLiteral("%1://127.0.0.1:%2/")
                  .arg(view.ServesHttps() ? QStringLiteral("https") : QStringLiteral("http"))
                  .arg(port > 0 && port <= 65535 ? port : kDefaultStreamerPort));
}

void ActionOpenLocalView::SetOpener(std::function<bool(const QUrl&)> opener) { opener_ = std::move(opener); }

void ActionOpenLocalView::SetRunsAsRoot(std::function<bool()> runsAsRoot) { runsAsRoot_ = std::move(runsAsRoot); }

void ActionOpenLocalView::Open() {
  if (!isEnabled()) return;
  const QUrl url = PageUrl();
  // The opener only starts a helper (xdg-open) and reports success once it
  // runs; a browser started from a root session refuses to run (Chromium
  // without its sandbox) and nothing shows. A browser is not run as root:
  // the user gets the address to open in a browser of their own.
  if (runsAsRoot_()) {
    ShowAddress(url, LocalViewTexts::tr("This program runs as root, and web browsers do not run as root. Open this "
                                        "address in a web browser:"));
    return;
  }
  // Without a browser (none installed, none registered, a session without a
  // desktop) the open fails at once; the user still needs the address.
  if (!opener_(url)) {
    ShowAddress(url, LocalViewTexts::tr("No web browser could be started. Open this address in a web browser:"));
  }
}

void ActionOpenLocalView::ShowAddress(const QUrl& url, const QString& why) {
  ShowBrowserAddress(qobject_cast<QWidget*>(parent()), url, why);
}

void ShowBrowserAddress(QWidget* parent, const QUrl& url, const QString& why) {
  const QString address = url.toString();
  QMessageBox box(QMessageBox::Information, QString::fromUtf8(trovix::kProductName), why, QMessageBox::Close, parent);
  box.setInformativeText(address);
  box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  const QPushButton* copy = box.addButton(LocalViewTexts::tr("Copy address"), QMessageBox::ActionRole);
  box.exec();
  if (box.clickedButton() == copy) QGuiApplication::clipboard()->setText(address);
}

}  // namespace trovix
