// Addresses of the maker's web portal, which the main window, the settings
// dialog and the setup wizard open in the browser.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace trovix {

// A page of the portal ("login", "site", "sign_up") with the language as the
// query item "lang" and the further items after it, each encoded as a query
// needs.
QUrl PortalPage(const QString& path, const QString& language, const QList<QPair<QString, QString>>& more = {});

}  // namespace trovix
