// The modes of server_modes.h are not built yet: each refuses with an error
// that the entry reports (exit status 1).
#include <string>

#include "headless/server_modes.h"
#include "video_server_lite/video_server_error.h"

namespace video_server_lite {
namespace {

[[noreturn]] void NotBuilt(const std::string& mode) {
  throw VideoServerError("the " + mode + " mode is not available in this build");
}

}  // namespace

int PrintVersion() { NotBuilt("version"); }
int PrintExtendedVersion() { NotBuilt("extended version"); }
int RunPostInstall() { NotBuilt("post-install"); }
int RunServer(const CommandLineOptions&) { NotBuilt("run"); }
int RunRecord(const CommandLineOptions&) { NotBuilt("record"); }
int RunHwAccelTest(const CommandLineOptions&) { NotBuilt("hardware acceleration test"); }
int RunRecoveryArchiveDb(const CommandLineOptions&) { NotBuilt("archive database recovery"); }

}  // namespace video_server_lite
