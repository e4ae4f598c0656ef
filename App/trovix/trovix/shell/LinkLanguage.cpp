/*
 * Picks the link language through the string overload, with null settings counting as empty.
 */
#include "shell/LinkLanguage.h"

#include "common/PortalPage.h"

namespace trovix {

QString LinkLanguage(const trovix::ApplicationSettings* settings) {
  return LinkLanguage(settings != nullptr ? settings->language : QString());
}

}  // namespace trovix
