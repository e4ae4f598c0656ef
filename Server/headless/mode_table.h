// Which handler runs a mode of the command line: one table, one entry per
// mode.
#pragma once

#include <vector>

#include "video_server_lite/settings.h"

namespace video_server_lite {

struct ModeHandler {
  Mode_t mode;
  // The process's exit status.
  int (*run)(const CommandLineOptions& options);
};

// Every mode but kHelp, which has no handler.
const std::vector<ModeHandler>& ModeTable();

// Runs the handler of options.mode. Throws VideoServerError for a mode
// without one.
int RunMode(const CommandLineOptions& options);

}  // namespace video_server_lite
