#include "shell/widgets/PortalLinks.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>
#include <QWidget>

#include <unistd.h>

#include <utility>

#include "common/PortalPage.h"
#include "common/ProductInfo.h"
#include "shell/LinkLanguage.h"
#include "shell/widgets/Actions.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the window's plain name, as
// the desktop's forms are; a class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(RosterWindow)
};

}  // namespace

PortalLinks::PortalLinks(const ApplicationSettings& settings, QWidget& dialogParent)
    : settings_(settings),
      dialogParent_(dialogParent),
      opener_([](const QUrl& url) { return QDesktopServices::openUrl(url); }),
      runsAsRoot_([] { return ::geteuid() == 0; }) {}

PortalLinks::~PortalLinks() = default;

void PortalLinks::SetOpener(std::function<bool(const QUrl&)> opener) { opener_ = std::move(opener); }

void PortalLinks::SetRunsAsRoot(std::function<bool()> runsAsRoot) { runsAsRoot_ = std::move(runsAsRoot); }

void PortalLinks::OnGoToPersonalCabinet() {
  Open(trovix::PortalLoginPage(LinkLanguage(&settings_), settings_.account.email));
}

void PortalLinks::OnAboutKorvane() { Open(trovix::PortalPage(QStringLiteral("site"), LinkLanguage(&settings_))); }

// The opener reports success once its helper (xdg-open) runs, though a
// browser started from a root session refuses to run: as root no browser is
// tried, the user gets the address.
void PortalLinks::Open(const QUrl& url) {
  if (runsAsRoot_()) {
    ShowBrowserAddress(&dialogParent_, url,
                       Texts::tr("This program runs as root, and web browsers do not run as root. Open this "
                                 "address in a web browser:"));
    return;
  }
  if (!opener_(url)) {
    ShowBrowserAddress(&dialogParent_, url,
                       Texts::tr("No web browser could be started. Open this address in a web browser:"));
  }
}

void PortalLinks::OnInfo() {
  const QUrl site = trovix::PortalPage(QStringLiteral("site"), LinkLanguage(&settings_));
  QMessageBox::about(
      &dialogParent_, Texts::tr("About..."),
      QStringLiteral("<p align=\"center\">%1 %2<br/><a href=\"%3\">%4</a></p>")
          .arg(QString::fromUtf8(trovix::kProductName).toHtmlEscaped(), QString::fromUtf8(trovix::kVersionText),
               site.toString(QUrl::FullyEncoded).toHtmlEscaped(), QString::fromUtf8(trovix::kWebSiteHost)));
}

}  // namespace trovix
