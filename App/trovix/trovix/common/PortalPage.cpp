#include "common/PortalPage.h"

#include <QUrlQuery>

#include "common/ProductInfo.h"

namespace trovix {

QUrl PortalPage(const QString& path, const QString& language, const QList<QPair<QString, QString>>& more) {
  QUrl url(QString::fromUtf8(kWebPortalUrl) + path);
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("lang"), language);
  for (const auto& item : more) query.addQueryItem(item.first, item.second);
  url.setQuery(query);
  return url;
}

QUrl PortalLoginPage(const QString& language, const QString& email) {
  const QString login = QString::fromLatin1(QUrl::toPercentEncoding(email));
  return PortalPage(QStringLiteral("login"), language, {{QStringLiteral("login"), login}});
}

}  // namespace trovix
