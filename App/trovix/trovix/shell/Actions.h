// The main window's commands. ActionSimple runs one of the window's slots;
// the ActionServerBase family also follows the server state and enables
// itself, or changes its text and icon, whenever the window emits
// ServerStateChanged. Every action is a child of the window. Icons named by a
// bare file name are application resources; others are resource paths.
#pragma once

#include <QAction>
#include <QIcon>

#include "shell/RosterWindow.h"

class QMovie;

using WindowSlot = void (RosterWindow::*)();

class ActionSimple : public QAction {
  Q_OBJECT

 public:
  ActionSimple(const QString& iconPath, const QString& text, RosterWindow* window, WindowSlot slot);
  ActionSimple(const QString& text, RosterWindow* window, WindowSlot slot);
  ActionSimple(RosterWindow* window, WindowSlot slot);
};

class ActionServerBase : public QAction {
  Q_OBJECT

 public:
  // A null slot: the action runs no command of the window (its menu does).
  ActionServerBase(const QString& iconPath, const QString& text, RosterWindow* window, WindowSlot slot = nullptr);
  ActionServerBase(const QString& text, RosterWindow* window, WindowSlot slot = nullptr);
  explicit ActionServerBase(RosterWindow* window, WindowSlot slot = nullptr);

  virtual void ApplyServerState(RosterWindow::ServerState_t newServerState) = 0;

 public slots:
  void OnServerStateChanged(RosterWindow::ServerState_t newServerState);

 private:
  void Connect(RosterWindow* window, WindowSlot slot);
};

// Enabled only in kStopped.
class ActionOnStopped : public ActionServerBase {
 public:
  using ActionServerBase::ActionServerBase;
  void ApplyServerState(RosterWindow::ServerState_t newServerState) override;
};

// Enabled only in kStopped and kStarted.
class ActionOnStartedStopped : public ActionServerBase {
 public:
  using ActionServerBase::ActionServerBase;
  void ApplyServerState(RosterWindow::ServerState_t newServerState) override;
};

// Always enabled: "&Start" with the play icon when stopped, "&Stop" with the
// stop icon when running, and the progress animation while it starts or
// stops. Texts are translated in the context "ActionStartStop".
class ActionStartStop : public ActionServerBase {
  Q_OBJECT

 public:
  ActionStartStop(const QString& text, RosterWindow* window, WindowSlot slot);

  void ApplyServerState(RosterWindow::ServerState_t newServerState) override;

 public slots:
  // The animation's current frame becomes the icon.
  void Update();

 private:
  QIcon playIcon_;
  QIcon stopIcon_;
  QMovie* progress_;
};
