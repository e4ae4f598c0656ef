// The reference of bench_startup's main-window case: a minimal Qt Widgets
// program that shows an empty main window, reports it as the desktop
// program's probe does, and ends.
#include "window_shown_clock.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ReportWhenShown::Install();
  QMainWindow window;
  window.show();
  return QApplication::exec();
}
