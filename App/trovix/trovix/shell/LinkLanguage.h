// The language of the maker's web pages that the program links to.
#pragma once

#include <QString>

// The main window's language setting; "en" while there is no main window.
QString GetLinkLanguage();
