#include "attach/task_collector.h"

#include <deque>

#include "platform/vscore/utils/mutex.h"
#include "platform/vscore/utils/task_pool.h"
#include "ulxlog/log.h"

namespace vs_attach_utils {

class TaskCollector::Private {
 public:
  // The worker: waits for the queued tasks, oldest first, until the queue is
  // empty.
  void DoStop();
  void WaitWorker();

  std::deque<std::shared_ptr<AttachTask>> tasks;
  bool accepting = true;  // a worker runs (or will) and sees new tasks
  mutable utils::Mutex mutex;
  // Serialises Add: one worker handle at a time.
  utils::Mutex addMutex;
  std::shared_ptr<utils::AsyncTaskResult> worker;
};

void TaskCollector::Private::DoStop() {
  for (;;) {
    std::shared_ptr<AttachTask> task;
    {
      utils::ScopedLock<utils::Mutex> lock(mutex);
      if (tasks.empty()) {
        accepting = false;
        return;
      }
      task = std::move(tasks.front());
      tasks.pop_front();
    }
    try {
      task->Wait();
    } catch (const std::exception& e) {
      ULX_ERROR(attach) << "DoStop: TaskCollector: exception: " << e.what();
    }
  }
}

void TaskCollector::Private::WaitWorker() {
  if (!worker) return;
  worker->Wait();
  worker.reset();
}

TaskCollector::TaskCollector() : d_(new Private) {}

TaskCollector::~TaskCollector() { d_->WaitWorker(); }

void TaskCollector::Add(std::shared_ptr<AttachTask>&& task) {
  std::shared_ptr<AttachTask> taken = std::move(task);
  if (!taken) return;
  taken->Cancel();
  utils::ScopedLock<utils::Mutex> adding(d_->addMutex);
  bool queued = false;
  {
    utils::ScopedLock<utils::Mutex> lock(d_->mutex);
    if (d_->accepting) {
      d_->tasks.push_back(std::move(taken));
      queued = true;
    }
  }
  if (!queued) {
    // The worker found the queue empty and is ending: let it end, then start
    // afresh.
    d_->WaitWorker();
    utils::ScopedLock<utils::Mutex> lock(d_->mutex);
    d_->tasks.clear();
    d_->accepting = true;
    d_->tasks.push_back(std::move(taken));
  }
  if (!d_->worker) {
    Private* d = d_.get();
    d_->worker = utils::InvokeAsyncTask([d] { d->DoStop(); });
  }
}

std::size_t TaskCollector::Size() const {
  utils::ScopedLock<utils::Mutex> lock(d_->mutex);
  return d_->tasks.size();
}

}  // namespace vs_attach_utils
