// The maker's web pages the main window opens in the browser, in the
// language of the program's links: the account's page, logged in as the
// account's e-mail, the product's site, and the About box, which links the
// site. Where no page can show (the desktop runs as root, where browsers do
// not run, or no browser starts) a message says why and gives the address.
// Texts are translated in the window's context, "RosterWindow".
#pragma once

#include <QObject>
#include <QUrl>

#include <functional>

#include "config/ApplicationSettings.h"

class QWidget;

namespace trovix {

class PortalLinks final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(PortalLinks)

 public:
  // The settings are read at each command; they and the About box's parent
  // outlive this.
  PortalLinks(const ApplicationSettings& settings, QWidget& dialogParent);
  ~PortalLinks() override;

  // What starts the browser; true when it did (QDesktopServices::openUrl
  // unless set).
  void SetOpener(std::function<bool(const QUrl&)> opener);
  // Whether the desktop runs as root (its effective user id 0 unless set).
  void SetRunsAsRoot(std::function<bool()> runsAsRoot);

 public slots:
  void OnGoToPersonalCabinet();
  void OnAboutKorvane();
  void OnInfo();

 private:
  void Open(const QUrl& url);

  const ApplicationSettings& settings_;
  QWidget& dialogParent_;
  std::function<bool(const QUrl&)> opener_;
  std::function<bool()> runsAsRoot_;
};

}  // namespace trovix
