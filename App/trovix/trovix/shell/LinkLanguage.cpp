#include "shell/LinkLanguage.h"

namespace trovix {

QString LinkLanguage(const trovix::ApplicationSettings* settings) {
  return settings != nullptr ? settings->language : QStringLiteral("en");
}

}  // namespace trovix
