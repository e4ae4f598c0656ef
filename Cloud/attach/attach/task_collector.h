// Reaps attach tasks that are no longer wanted: cancels each at once and waits
// for it on a background task, so whoever abandons a task never blocks on a
// slow network attempt.
#pragma once

#include <cstddef>
#include <memory>

#include "attach/interfaces.h"

namespace vs_attach_utils {

class TaskCollector {
 public:
  TaskCollector();
  // Waits until every collected task has ended.
  ~TaskCollector();
  TaskCollector(const TaskCollector&) = delete;
  TaskCollector& operator=(const TaskCollector&) = delete;

  // Cancels the task and queues it to be waited for; the caller's pointer is
  // empty afterwards. An empty pointer is ignored.
  void Add(std::shared_ptr<AttachTask>&& task);
  // Tasks queued and not yet taken up (a task being waited for is not counted).
  std::size_t Size() const;

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

}  // namespace vs_attach_utils
