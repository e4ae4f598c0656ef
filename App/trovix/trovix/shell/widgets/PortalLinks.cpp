#include "shell/widgets/PortalLinks.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>
#include <QWidget>

#include "common/PortalPage.h"
#include "common/ProductInfo.h"
#include "shell/LinkLanguage.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the window's plain name, as
// the desktop's forms are; a class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(RosterWindow)
};

}  // namespace

PortalLinks::PortalLinks(const ApplicationSettings& settings, QWidget& dialogParent)
    : settings_(settings), dialogParent_(dialogParent) {}

PortalLinks::~PortalLinks() = default;

void PortalLinks::OnGoToPersonalCabinet() {
  QDesktopServices::openUrl(trovix::PortalLoginPage(LinkLanguage(&settings_), settings_.account.email));
}

void PortalLinks::OnAboutKorvane() {
  QDesktopServices::openUrl(trovix::PortalPage(QStringLiteral("site"), LinkLanguage(&settings_)));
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
