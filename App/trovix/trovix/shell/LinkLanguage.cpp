#include "shell/LinkLanguage.h"

// The main window does not exist yet in this program, so links always use
// the maker's default language.
QString GetLinkLanguage() { return QStringLiteral("en"); }
