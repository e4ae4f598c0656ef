// Addresses of the maker's web portal, which the main window, the settings
// dialog and the setup wizard open in the browser.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace trovix {

// The language a link to the maker's pages carries: the settings' own, or
// "en" when they name none (empty, or the name of a locale without a
// language, as the C locale's "C").
QString LinkLanguage(const QString& language);

// A page of the portal ("login", "site", "sign_up") with the link language as the
// query item "lang" and the further items after it, each encoded as a query
// needs.
QUrl PortalPage(const QString& path, const QString& language, const QList<QPair<QString, QString>>& more = {});
// The portal's login page with the e-mail filled in: the item "login" holds
// it with every character outside the unreserved set (the at sign and the
// plus sign among them) escaped; an empty e-mail still sends the item.
QUrl PortalLoginPage(const QString& language, const QString& email);

}  // namespace trovix
