// The reference of bench_startup's main-window case: a minimal Qt Widgets
// program that shows an empty main window and ends once it is shown.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.show();
  QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
  return QApplication::exec();
}
