// bench_startup's measured program: the desktop program's own start-up
// (TrovixMain), which here ends the event loop as soon as the main window has
// been shown, so that the run measures the way to a shown window.
#include <QApplication>
#include <QEvent>
#include <QMainWindow>

#include "shell/StartUp.h"

namespace {

class QuitWhenShown : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && qobject_cast<QMainWindow*>(watched) != nullptr) {
      // Queued behind what the window queued at its construction.
      QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
      qApp->removeEventFilter(this);
    }
    return false;
  }
};

void InstallQuitWhenShown() { qApp->installEventFilter(new QuitWhenShown(qApp)); }

}  // namespace

// Runs when the application object exists, before the start-up goes on.
Q_COREAPP_STARTUP_FUNCTION(InstallQuitWhenShown)

int main(int argc, char** argv) { return TrovixMain(argc, argv); }
