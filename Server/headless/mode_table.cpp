/*
 * Maps each command line mode to the function that runs it. RunMode searches the table for the
 * options' mode and returns the handler's result as its own.
 */
#include "headless/mode_table.h"

#include <string>

#include "headless/archive_export.h"
#include "headless/cloud_modes.h"
#include "headless/server_modes.h"
#include "video_server_lite/video_server_error.h"

namespace video_server_lite {

const std::vector<ModeHandler>& ModeTable() {
  // Built on the first call and shared afterwards. The lambdas capture nothing, so they convert to
  // the plain function pointer that ModeHandler holds.
  static const std::vector<ModeHandler> table{
      {kVersion, [](const CommandLineOptions&) { return PrintVersion(); }},
      {kExtVersion, [](const CommandLineOptions&) { return PrintExtendedVersion(); }},
      {kPostInstall, [](const CommandLineOptions&) { return RunPostInstall(); }},
      {kPersonalize, RunPersonalize},
      {kRestoreConfig, RunRestoreConfig},
      {kRestoreConfigInteractive, RunRestoreConfigInteractive},
      {kRun, RunServer},
      {kRecord, RunRecord},
      {kHwAccelTest, RunHwAccelTest},
      {kRecoveryArchiveDb, RunRecoveryArchiveDb},
      {kExport, RunExport},
  };
  return table;
}

int RunMode(const CommandLineOptions& options) {
  for (const ModeHandler& handler : ModeTable()) {
    if (handler.mode == options.mode) return handler.run(options);
  }
  // Reached for kHelp and for a mode left out of the table.
  throw VideoServerError("no handler for mode " + std::to_string(options.mode));
}

}  // namespace video_server_lite
