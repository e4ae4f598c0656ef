// The maker's web pages the main window opens in the browser, in the
// language of the program's links: the account's page, logged in as the
// account's e-mail, the product's site, and the About box, which links the
// site. Texts are translated in the window's context, "RosterWindow".
#pragma once

#include <QObject>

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

 public slots:
  void OnGoToPersonalCabinet();
  void OnAboutKorvane();
  void OnInfo();

 private:
  const ApplicationSettings& settings_;
  QWidget& dialogParent_;
};

}  // namespace trovix
