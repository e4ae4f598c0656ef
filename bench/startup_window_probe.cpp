// bench_startup's measured program: the desktop program's own start-up
// (TrovixMain), which here reports when its main window is shown and then
// ends the event loop.
#include "shell/widgets/StartUp.h"
#include "window_shown_clock.h"

namespace {

void InstallReportWhenShown() { ReportWhenShown::Install(); }

}  // namespace

// Runs when the application object exists, before the start-up goes on.
Q_COREAPP_STARTUP_FUNCTION(InstallReportWhenShown)

int main(int argc, char** argv) { return trovix::TrovixMain(argc, argv); }
