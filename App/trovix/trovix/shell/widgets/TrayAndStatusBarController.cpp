#include "shell/widgets/TrayAndStatusBarController.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QLabel>
#include <QMovie>
#include <QStatusBar>
#include <QTimer>

#include "common/AppPaths.h"
#include "common/ProductInfo.h"
#include "common/gui/LazyIcon.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the class's plain name, as
// the desktop's forms are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(TrayAndStatusBarController)
};

}  // namespace

TrayAndStatusBarController::TrayAndStatusBarController(QStatusBar* statusBar, QMenu* trayMenu,
                                                       std::function<bool()> accountLinked,
                                                       std::chrono::milliseconds refreshPeriod, QObject* parent)
    : QObject(parent),
      trayIcon_(new QSystemTrayIcon(this)),
      iconLabel_(new QLabel),
      textLabel_(new QLabel),
      noticeLabel_(new QLabel),
      accountLinked_(std::move(accountLinked)) {
  if (trayMenu != nullptr) trayIcon_->setContextMenu(trayMenu);
  iconLabel_->setObjectName(QStringLiteral("serverStatusIcon"));
  textLabel_->setObjectName(QStringLiteral("serverStatusText"));
  noticeLabel_->setObjectName(QStringLiteral("serverNotice"));
  noticeLabel_->setWordWrap(true);
  noticeLabel_->hide();
  // The notice has a line of its own under the state, as wide as the bar:
  // beside a state text it would get too little room to be read whole at
  // the window's first size.
  auto* panel = new QWidget;
  panel->setObjectName(QStringLiteral("serverStatusPanel"));
  auto* rows = new QVBoxLayout(panel);
  rows->setContentsMargins(QMargins());
  rows->setSpacing(2);
  auto* state = new QHBoxLayout;
  state->setSpacing(6);  // the status bar's own
  state->addWidget(iconLabel_);
  state->addWidget(textLabel_);
  state->addStretch(1);
  rows->addLayout(state);
  rows->addWidget(noticeLabel_);
  statusBar->addWidget(panel, 1);
  connect(trayIcon_, &QSystemTrayIcon::messageClicked, this, &TrayAndStatusBarController::MessageClicked);
  connect(trayIcon_, &QSystemTrayIcon::activated, this, &TrayAndStatusBarController::TrayIconActivated);

  onlineIcon_ = trovix::LazyIcon(QStringLiteral(":/customization/mobile-phone.png"));
  stoppedIcon_ = trovix::LazyIcon(QStringLiteral(":/customization/mobile-phone-bw.png"));
  errorIcon_ = trovix::LazyIcon(QStringLiteral(":/customization/mobile-phone-error.png"));

  auto* refresh = new QTimer(this);
  connect(refresh, &QTimer::timeout, this, &TrayAndStatusBarController::Update);
  refresh->start(refreshPeriod);

  // Shown once it has its icon: the tray is how a hidden window comes back.
  Update();
  trayIcon_->show();
}

QString TrayAndStatusBarController::StatusText() const { return textLabel_->text(); }

QMovie* TrayAndStatusBarController::Progress() {
  // Made when the server first starts or stops, as the start/stop action's.
  if (progress_ == nullptr) {
    progress_ = new QMovie(trovix::GetResourcePath(QStringLiteral("animated_progress.gif")), QByteArray(), this);
    connect(progress_, &QMovie::frameChanged, this, &TrayAndStatusBarController::Update);
  }
  return progress_;
}

QString TrayAndStatusBarController::NoticeText() const { return noticeLabel_->text(); }

void TrayAndStatusBarController::ServerStateChanged(trovix::ServerState::State_t newServerState) {
  state_ = newServerState;
  // Only the user starts or stops: the note of what happened before is done.
  if (newServerState == trovix::ServerState::kStarting || newServerState == trovix::ServerState::kStopping) {
    noticeLabel_->clear();
    noticeLabel_->hide();
  }
  Update();
}

void TrayAndStatusBarController::ShowUnexpectedStop(trovix::UnexpectedStopNotice_t notice) {
  const QString text = trovix::UnexpectedStopText(notice);
  if (text.isEmpty()) return;
  const bool failed = notice == trovix::kNotRestarted;
  noticeLabel_->setText(text);
  noticeLabel_->setStyleSheet(failed ? QStringLiteral("color:#FF0000") : QString());
  noticeLabel_->show();
  // The outcome reaches a user whose window is hidden too; the stop alone
  // waits for it, a few seconds later.
  if (notice != trovix::kStoppedUnexpectedly && QSystemTrayIcon::supportsMessages()) {
    trayIcon_->showMessage(QString::fromUtf8(trovix::kProductName), text,
                           failed ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information);
  }
}

void TrayAndStatusBarController::ServerStatusChanged(trovix::ServerState::OnlineStatus_t status) {
  status_ = status;
  Update();
}

void TrayAndStatusBarController::TrayIconActivated(QSystemTrayIcon::ActivationReason reason) {
  if (reason == QSystemTrayIcon::DoubleClick) emit DoubleClick();
}

void TrayAndStatusBarController::Update() {
  QIcon icon;
  QString text;
  switch (state_) {
    case trovix::ServerState::kStopped:
      if (progress_ != nullptr) progress_->stop();
      icon = stoppedIcon_;
      text = Texts::tr("Stopped");
      break;
    case trovix::ServerState::kStarting:
      Progress()->start();
      icon = QIcon(progress_->currentPixmap());
      text = Texts::tr("Starting");
      break;
    case trovix::ServerState::kStarted:
      if (progress_ != nullptr) progress_->stop();
      if (status_ == trovix::ServerState::kOnline) {
        icon = onlineIcon_;
        text = Texts::tr("Started | Connected to the cloud");
      } else {
        icon = errorIcon_;
        text = Texts::tr("Started | No cloud connection");
      }
      break;
    case trovix::ServerState::kStopping:
    case trovix::ServerState::kStoppingForExit:
      Progress()->start();
      icon = QIcon(progress_->currentPixmap());
      text = Texts::tr("Stopping");
      break;
  }
  trayIcon_->setIcon(icon);
  trayIcon_->setToolTip(QStringLiteral("%1 [%2]").arg(QString::fromUtf8(trovix::kProductName), text));

  QString statusText = text;
  if (!accountLinked_()) {
    statusText =
        QStringLiteral("%1 <span align=\"center\" style=\"color:#FF0000\">%2</span>")
            .arg(text, Texts::tr("<i>(not linked to Korvane)</i>", "italics, be aware of hieroglyphic alphabet"));
  }
  const QList<QSize> sizes = onlineIcon_.availableSizes(QIcon::Normal, QIcon::Off);
  iconLabel_->setPixmap(sizes.isEmpty() ? QPixmap() : icon.pixmap(sizes.first()));
  textLabel_->setText(statusText);
}

}  // namespace trovix
