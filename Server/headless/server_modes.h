// The modes that run or use the media core, and the version and post-install
// modes. Each returns the process's exit status.
#pragma once

#include "video_server_lite/settings.h"

namespace video_server_lite {

int PrintVersion();
int PrintExtendedVersion();
int RunPostInstall();
// Runs the server until a stop signal.
int RunServer(const CommandLineOptions& options);
// Records one stream into a daxo file until a stop signal.
int RunRecord(const CommandLineOptions& options);
// Benchmarks the hardware video accelerations.
int RunHwAccelTest(const CommandLineOptions& options);
// Recovers the database of a local video archive.
int RunRecoveryArchiveDb(const CommandLineOptions& options);

}  // namespace video_server_lite
