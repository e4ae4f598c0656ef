// A worker object that owns one thread and runs numbered operations on it,
// one at a time in the order they were asked for, answering each with one
// Completed signal (emitted on the worker thread, so receivers on the GUI
// thread get it queued). Subclasses supply the operation body.
//
// Shutdown: the owner calls StopThread, which returns once the running
// operation has finished and the thread has ended; operations still queued
// are dropped. A subclass whose ExecuteImpl uses its own members calls
// StopThread in its destructor, before those members go; the base destructor
// stops a thread still running as a last resort.
#pragma once

#include <QObject>
#include <QThread>

namespace trovix {

class AbstractAsyncOperation : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(AbstractAsyncOperation)

 public:
  // Without parent: the object moves itself onto its thread and starts it.
  AbstractAsyncOperation();
  ~AbstractAsyncOperation() override;

  // Ends the thread after the running operation; waits without time limit.
  void StopThread();

 public slots:
  // Queues the operation; returns at once. Callable from any thread.
  void Execute(int op);

 signals:
  void Completed(int op, int result);

 protected:
  // The operation body; runs on the worker thread.
  virtual int ExecuteImpl(int op) = 0;

 private slots:
  void ExecuteAndNotify(int op);

 private:
  QThread thread_;
};

}  // namespace trovix
