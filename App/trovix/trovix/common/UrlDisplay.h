// Camera URLs as the camera dialogs show and judge them.
#pragma once

#include <string>
#include <vector>

namespace trovix {

// The URL for display with one "*" per byte of its password. A text that does
// not parse as a URL comes back unchanged, except that the password of a
// "user:password@" in it is masked all the same. Never parsed again.
std::string HidePasswordInUrl(const std::string& url);
// The URL's text for an edit field: the password of its "user:password@"
// replaced by one "*" per character, everything else as it stands.
std::string MaskPasswordForEditing(const std::string& url);
// An edited text whose password is still the mask MaskPasswordForEditing made
// of the password of one of `originals` gets that password back (the first
// original that matches); any other text comes back unchanged.
std::string RestoreMaskedPassword(const std::string& edited, const std::vector<std::string>& originals);

}  // namespace trovix
