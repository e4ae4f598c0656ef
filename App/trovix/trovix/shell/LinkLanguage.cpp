#include "shell/LinkLanguage.h"

QString LinkLanguage(const trovix::ApplicationSettings* settings) {
  return settings != nullptr ? settings->language : QStringLiteral("en");
}
