// Filling URL templates such as "rtsp://{|username|{:|password|}@}{|host|}{:|port|}/"
// with connection parameters, through the media core's template engine.
#pragma once

#include <set>
#include <string>

#include "introspection/types.h"
#include "platform/vscore/utils/string_pair_list.h"

namespace introspection {

// The template filled with the parameters: "|name|" becomes the parameter's
// value and a brace group is left out whole when a parameter inside it has no
// value. An empty template gives the empty text. When usedNames is given, the
// name of every parameter the template refers to is added to it.
std::string SubstituteUrlTemplate(const std::string& urlTemplate, const utils::StringPairList& params,
                                  std::set<std::string>* usedNames = nullptr);

// The four stream URL templates filled with the parameters.
VideoStreamUrls SubstituteStreamUrls(const VideoStreamUrls& templates, const utils::StringPairList& params);

}  // namespace introspection
