// The main window's commands. ActionSimple is an action with an icon; the
// ActionServerBase family also follows the server state: it enables itself,
// or changes its text and icon, in ApplyServerState, which the window
// connects to its ServerStateChanged. The window connects each action's
// triggered signal to its command. Icons named by a bare file name are
// application resources; others are resource paths.
#pragma once

#include <QAction>
#include <QIcon>
#include <QUrl>

#include <functional>

#include "config/ApplicationSettings.h"
#include "devicetree/ServerState.h"

class QMovie;

namespace trovix {

class ActionSimple : public QAction {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(ActionSimple)

 public:
  ActionSimple(const QString& iconPath, const QString& text, QObject* parent);
  ActionSimple(const QString& text, QObject* parent);
};

class ActionServerBase : public QAction {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(ActionServerBase)

 public:
  ActionServerBase(const QString& iconPath, const QString& text, QObject* parent);
  ActionServerBase(const QString& text, QObject* parent);

 public slots:
  virtual void ApplyServerState(trovix::ServerState::State_t newServerState) = 0;
};

// Enabled only in kStopped.
class ActionOnStopped final : public ActionServerBase {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(ActionOnStopped)

 public:
  using ActionServerBase::ActionServerBase;
  void ApplyServerState(trovix::ServerState::State_t newServerState) override;
};

// Enabled only in kStopped and kStarted.
class ActionOnStartedStopped final : public ActionServerBase {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(ActionOnStartedStopped)

 public:
  using ActionServerBase::ActionServerBase;
  void ApplyServerState(trovix::ServerState::State_t newServerState) override;
};

// Always enabled: "&Start" with the play icon when stopped, "&Stop" with the
// stop icon when running, and the progress animation while it starts or
// stops. Texts are translated in the context "ActionStartStop".
class ActionStartStop final : public ActionServerBase {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(ActionStartStop)

 public:
  ActionStartStop(const QString& text, QObject* parent);

  void ApplyServerState(trovix::ServerState::State_t newServerState) override;

 public slots:
  // The animation's current frame becomes the icon.
  void Update();

 private:
  QMovie* Progress();

  QIcon playIcon_;
  QIcon stopIcon_;
  QMovie* progress_ = nullptr;  // see Progress()
};

// Tells the user why a page could not be shown in a browser (`why`) and gives
// its address, selectable and with a button that copies it.
void ShowBrowserAddress(QWidget* parent, const QUrl& url, const QString& why);

// "Open local view": opens the system browser at the local view's page.
// Enabled only while the server runs with local view on and a password set
// (without one the server keeps it off); otherwise greyed, with a tool tip
// that says why. When no browser can be started, or the
// desktop runs as root (where browsers refuse to run, after the opener has
// already reported success), a message gives the page's address instead,
// selectable and with a button that copies it. The settings are read at each
// server state change and whenever Retranslate is called. Texts are
// translated in the context "ActionOpenLocalView".
class ActionOpenLocalView final : public ActionServerBase {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(ActionOpenLocalView)

 public:
  ActionOpenLocalView(std::function<ApplicationSettings::LocalView()> localView, QObject* parent);

  void ApplyServerState(trovix::ServerState::State_t newServerState) override;
  // The page on this machine: the streamer port, or the core's default;
  // https:// when the server has a certificate.
  QUrl PageUrl() const;
  // The texts in the current language, for the settings as they are now.
  void Retranslate();
  // What starts the browser; true when it did (QDesktopServices::openUrl
  // unless set).
  void SetOpener(std::function<bool(const QUrl&)> opener);
  // Whether the desktop runs as root (its effective user id 0 unless set).
  void SetRunsAsRoot(std::function<bool()> runsAsRoot);

 private:
  void Open();
  void ShowAddress(const QUrl& url, const QString& why);

  std::function<ApplicationSettings::LocalView()> localView_;
  std::function<bool(const QUrl&)> opener_;
  std::function<bool()> runsAsRoot_;
  trovix::ServerState::State_t state_ = trovix::ServerState::kStopped;
};

}  // namespace trovix
