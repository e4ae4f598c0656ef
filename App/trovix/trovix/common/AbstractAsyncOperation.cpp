/*
 * Execute posts an operation to the object's own thread, where ExecuteAndNotify runs it and emits
 * the result.
 */
#include "common/AbstractAsyncOperation.h"

namespace trovix {

AbstractAsyncOperation::AbstractAsyncOperation() : QObject(nullptr) {
  moveToThread(&thread_);
  thread_.start(QThread::InheritPriority);
}

AbstractAsyncOperation::~AbstractAsyncOperation() { StopThread(); }

void AbstractAsyncOperation::StopThread() {
  thread_.quit();
  thread_.wait();
}

void AbstractAsyncOperation::Execute(int op) {
  // Looked up by name at run time, so ExecuteAndNotify must remain a slot with this exact name.
  QMetaObject::invokeMethod(this, "ExecuteAndNotify", Qt::QueuedConnection, Q_ARG(int, op));
}

void AbstractAsyncOperation::ExecuteAndNotify(int op) {
  const int result = ExecuteImpl(op);
  emit Completed(op, result);
}

}  // namespace trovix
