// Runs a request's Run() on the global thread pool behind a waiting dialog.
// The request is copied into the task, so the task needs nothing of its
// caller: a dialog closed before the task ends leaves the task to finish on
// its own, and its result is dropped with the watcher.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "camerasettings/widgets/WaitingWidget.h"

namespace trovix {

class CustomAsyncUpdaterBase {
 public:
  virtual ~CustomAsyncUpdaterBase() = default;
  virtual void Start() = 0;
};

// Starts an updater from the event loop, then goes.
class CustomAsyncUpdaterWrapper final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(CustomAsyncUpdaterWrapper)

 public:
  explicit CustomAsyncUpdaterWrapper(CustomAsyncUpdaterBase* updater) : updater_(updater) {}

 public slots:
  void RunFunction() {
    updater_->Start();
    deleteLater();
  }

 private:
  CustomAsyncUpdaterBase* updater_;
};

template <class T>
class CustomAsyncUpdater : public CustomAsyncUpdaterBase {
 public:
  // The dialog is owned from now on; the request must outlive Start.
  CustomAsyncUpdater(WaitingWidget* dialog, const T* request) : dialog_(dialog), request_(request) {}
  ~CustomAsyncUpdater() override {
    delete wrapper_;
    delete dialog_;
  }
  CustomAsyncUpdater(const CustomAsyncUpdater&) = delete;
  CustomAsyncUpdater& operator=(const CustomAsyncUpdater&) = delete;

  QFutureWatcher<typename T::Result>& Watcher() { return watcher_; }
  WaitingWidget* Dialog() const { return dialog_; }
  // The starter StartLater made while it has not run and gone.
  CustomAsyncUpdaterWrapper* PendingStart() const { return wrapper_.data(); }

  // Starts the task once the event loop runs (the waiting dialog's own), so
  // it cannot end before the dialog waits for it.
  void StartLater() {
    wrapper_ = new CustomAsyncUpdaterWrapper(this);
    QTimer::singleShot(0, wrapper_.data(), &CustomAsyncUpdaterWrapper::RunFunction);
  }

  void Start() override {
    const T request = *request_;
    watcher_.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [request] { return request.Run(); }));
  }

 private:
  QFutureWatcher<typename T::Result> watcher_;
  WaitingWidget* dialog_;
  const T* request_;
  QPointer<CustomAsyncUpdaterWrapper> wrapper_;
};

}  // namespace trovix
