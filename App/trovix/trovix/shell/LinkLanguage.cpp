#include "shell/LinkLanguage.h"

namespace trovix {

namespace {

constexpr char kDefaultLinkLanguage[] = "en";

// Two letters, as the settings hold a language; the name of a locale without
// a language ("C") is none.
bool IsLanguageCode(const QString& language) {
  if (language.size() != 2) return false;
  for (const QChar c : language) {
    if (!((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))) {
      return false;
    }
  }
  return true;
}

}  // namespace

QString LinkLanguage(const trovix::ApplicationSettings* settings) {
  if (settings == nullptr || !IsLanguageCode(settings->language)) return QString::fromLatin1(kDefaultLinkLanguage);
  return settings->language;
}

}  // namespace trovix
