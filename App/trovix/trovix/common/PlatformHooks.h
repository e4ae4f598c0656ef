// Hooks through which the desktop program would hand work to the operating
// system on other platforms. On this platform they have no effect and report
// success.
#pragma once

namespace trovix {

// Applies the start-with-the-system setting; returns true.
bool SetStartWithSystem(bool startWithSystem);
// Checks that the server service is installed correctly; 1: it is.
int CheckServiceInstallation();
// Runs before the program is removed (option "pre-rm"); 1: done.
int RunPreRemovalHook();
// Takes a code of the server control (255 when a start or a stop begins, 254
// when a start has succeeded, 0 when the stop for exit begins).
void PlatformServerHook(unsigned char code);
// Takes whether this start follows a failure, for restarting the program
// after the next one.
void PlatformRestartHook(bool restartedAfterFail);

}  // namespace trovix
