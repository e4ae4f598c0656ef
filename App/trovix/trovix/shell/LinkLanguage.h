// The language of the maker's web pages that the program links to.
#pragma once

#include <QString>

#include "config/ApplicationSettings.h"

namespace trovix {

// The settings' language; "en" without settings (before the main window has
// read its own) and when the settings hold no language (the system's locale
// named none, as the C locale does).
QString LinkLanguage(const trovix::ApplicationSettings* settings);

}  // namespace trovix
