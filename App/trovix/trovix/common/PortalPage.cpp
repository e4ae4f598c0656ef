/*
 * Builds portal links from the base address, a page name and query items. PortalLoginPage escapes
 * the e-mail and goes through PortalPage, which in turn has LinkLanguage settle the language.
 */
#include "common/PortalPage.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include "common/ProductInfo.h"

namespace trovix {

namespace {

constexpr char kDefaultLinkLanguage[] = "en";

// As the settings hold a language: two letters, and a region after a hyphen
// ("pt-br").
bool IsLanguageCode(const QString& language) {
  // "en" and "pt-br" match; "C", "en_US" and an empty text do not and fall back to "en".
  static const QRegularExpression kCode(QStringLiteral("^[A-Za-z]{2}(-[A-Za-z]{2,3})?$"));
  return kCode.match(language).hasMatch();
}

}  // namespace

QString LinkLanguage(const QString& language) {
  return IsLanguageCode(language) ? language : QString::fromLatin1(kDefaultLinkLanguage);
}

QUrl PortalPage(const QString& path, const QString& language, const QList<QPair<QString, QString>>& more) {
  // The base ends in "/", so the path must come without a leading one.
  QUrl url(QString::fromUtf8(kWebPortalUrl) + path);
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("lang"), LinkLanguage(language));
  for (const auto& item : more) query.addQueryItem(item.first, item.second);
  url.setQuery(query);
  return url;
}

QUrl PortalLoginPage(const QString& language, const QString& email) {
  // QUrlQuery would leave a plus sign as it is, and servers commonly read that as a space; "a+b"
  // therefore goes in as "a%2Bb".
  const QString login = QString::fromLatin1(QUrl::toPercentEncoding(email));
  return PortalPage(QStringLiteral("login"), language, {{QStringLiteral("login"), login}});
}

}  // namespace trovix
