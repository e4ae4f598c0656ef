// The program entry of videoserverd.
#pragma once

namespace video_server_lite {

// Exit statuses of the entry besides the handlers' results.
constexpr int kExitUsage = 64;   // invalid arguments
constexpr int kExitFailure = 1;  // an error, or a result outside 0..255

// Parses the command line, hides the secrets in it, starts the crash-dump
// manager when a dumps directory is known and runs the handler of the mode.
// Help: 0. A usage failure or an option error: kExitUsage. Any other error is
// reported on standard error and the "vslite" log and gives kExitFailure.
int VideoServerMain(int argc, char** argv);

}  // namespace video_server_lite
