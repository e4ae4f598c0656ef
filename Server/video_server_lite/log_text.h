// How the adapter's log lines quote a value: between a backquote and an
// apostrophe, as in name=`Hall'.
#pragma once

#include <string>

namespace video_server_lite {

inline std::string Quoted(const std::string& text) { return "`" + text + "'"; }

}  // namespace video_server_lite
