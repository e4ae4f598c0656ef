// Constants of the build that the desktop program shows to the user.
#pragma once

#include "build_info/build_info.h"

namespace trovix {

// The product's display name: window and message box titles. The build sets
// it, for the desktop and the server alike.
using build_info::kProductName;

// The program's own version, as the update check compares it, and the
// version text the log and the about box show: the build's, which the
// server reports too.
inline const unsigned kVersionMajor = static_cast<unsigned>(build_info::kVersionMajor);
inline const unsigned kVersionMinor = static_cast<unsigned>(build_info::kVersionMinor);
inline const unsigned kVersionBugfix = static_cast<unsigned>(build_info::kVersionPatch);
using build_info::kVersionText;

// The maker's web pages: the download page's host and the web site's host
// shown as link text. This project runs no web site, so both are names under
// the reserved domain ".invalid" that no one else may own.
inline constexpr char kDownloadHost[] = "download.korvane.invalid";
inline constexpr char kWebSiteHost[] = "korvane.invalid";
// The secure base address of the maker's web portal, under which the account
// page ("login") and the site page ("site") lie.
inline constexpr char kWebPortalUrl[] = "https://my.korvane.invalid/";

}  // namespace trovix
