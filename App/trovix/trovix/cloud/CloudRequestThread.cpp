#include "cloud/CloudRequestThread.h"

#include <QThread>

#include <exception>
#include <memory>

namespace trovix {

void RunCloudRequest(const std::function<void()>& request, QEventLoop::ProcessEventsFlags flags) {
  std::exception_ptr failure;
  QEventLoop loop;
  const std::unique_ptr<QThread> thread(QThread::create([&request, &failure] {
    try {
      request();
    } catch (...) {
      failure = std::current_exception();
    }
  }));
  // Queued: the loop lives on this thread, and an end before exec() starts
  // still arrives.
  QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
  thread->start();
  loop.exec(flags);
  // The loop also ends when the application quits; the request still ends
  // by its answer or its time limit.
  thread->wait();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace trovix
