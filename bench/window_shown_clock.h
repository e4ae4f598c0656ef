// Shared by bench_startup's two window programs, so both are measured alike:
// when the first main window receives its show event, the program prints the
// monotonic clock (nanoseconds) on stdout and then ends its event loop.
// bench_startup takes the time from its posix_spawn to that moment, so neither
// program's teardown is counted.
//
// With kReportFirstWindowVariable set, the first top-level window of any kind
// counts (the setup wizard, when the configuration is empty). That window may
// run its own modal loop, after which the start-up would go on to the main
// window, so the program then ends at once instead.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QWidget>

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "window_report_mode.h"

class ReportWhenShown : public QObject {
 public:
  explicit ReportWhenShown(bool anyWindow, QObject* parent) : QObject(parent), anyWindow_(anyWindow) {}

  static void Install() {
    qApp->installEventFilter(new ReportWhenShown(!qEnvironmentVariableIsEmpty(kReportFirstWindowVariable), qApp));
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show) return false;
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || !widget->isWindow()) return false;
    if (!anyWindow_ && qobject_cast<const QMainWindow*>(widget) == nullptr) return false;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::printf("%lld\n", static_cast<long long>(std::chrono::nanoseconds(now).count()));
    std::fflush(stdout);
    if (anyWindow_) ::_exit(0);
    // Queued behind what the window queued at its construction.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    qApp->removeEventFilter(this);
    return false;
  }

 private:
  const bool anyWindow_;
};
