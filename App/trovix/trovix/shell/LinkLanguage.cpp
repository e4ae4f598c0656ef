#include "shell/LinkLanguage.h"

QString LinkLanguage(const ApplicationSettings* settings) {
  return settings != nullptr ? settings->language : QStringLiteral("en");
}
