// Shared by bench_startup's two main-window programs, so both are measured
// alike: when the first main window receives its show event, the program
// prints the monotonic clock (nanoseconds) on stdout and then ends its event
// loop. bench_startup takes the time from its posix_spawn to that moment, so
// neither program's teardown is counted.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QMainWindow>

#include <chrono>
#include <cstdio>

class ReportWhenShown : public QObject {
 public:
  using QObject::QObject;

  static void Install() { qApp->installEventFilter(new ReportWhenShown(qApp)); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && qobject_cast<QMainWindow*>(watched) != nullptr) {
      const auto now = std::chrono::steady_clock::now().time_since_epoch();
      std::printf("%lld\n", static_cast<long long>(std::chrono::nanoseconds(now).count()));
      std::fflush(stdout);
      // Queued behind what the window queued at its construction.
      QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
      qApp->removeEventFilter(this);
    }
    return false;
  }
};
