// The headless server's command line: its 40 options, the usage text and the
// choice of a mode with the values that mode needs. Parsing never runs a mode.
#pragma once

#include <optional>

#include "video_server_lite/settings.h"

namespace video_server_lite {

// Parses argv[1] .. argv[argc - 1]. An empty result: the arguments were
// invalid and the usage text went to standard error. Mode kHelp: the usage
// went to standard output. Throws utils::getoptxx::OptionParserError for an
// option that is not in the table, a missing or superfluous value or a number
// that does not convert, and, in the run mode, VideoServerError for a
// configuration file that cannot be read (its "system"/"cwd" becomes the
// current directory). "--log-file-path" sets the logging up at once.
std::optional<CommandLineOptions> ParseCommandLine(int argc, const char* const* argv);

// Overwrites the values of "--password" and "--token", and the password and
// secret query values of the "--http-proxy" and "--rec-url" URLs, in argv
// with 'x', so that
// they no longer show in the process's command line. Arguments that the
// parser would refuse are left as they are.
void HideSecretArguments(int argc, char** argv);

}  // namespace video_server_lite
