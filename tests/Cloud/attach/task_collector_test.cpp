#include "attach/task_collector.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <vector>

#include "attach_test_util.h"
#include "fake_attach_task.h"

namespace {

using attach_test::FakeAttachTask;
using attach_test::FakeTaskState;
using vs_attach_utils::AttachTask;
using vs_attach_utils::Result;
using vs_attach_utils::TaskCollector;

// A slow task: it ends only when the test says so.
std::shared_ptr<FakeTaskState> SlowTask(std::shared_ptr<AttachTask>* task) {
  auto state =
      std::make_shared<FakeTaskState>(korvane_rest::attach::Settings(), korvane_rest::attach::ServerSettings(), 0);
  state->IgnoreCancel();
  *task = std::make_shared<FakeAttachTask>(state);
  return state;
}

TEST(TaskCollector, CancelsOnAddAndWaitsInOrder) {
  TaskCollector collector;
  std::vector<std::shared_ptr<FakeTaskState>> states;
  for (int i = 0; i < 3; ++i) {
    std::shared_ptr<AttachTask> task;
    states.push_back(SlowTask(&task));
    collector.Add(std::move(task));
    EXPECT_FALSE(task);
    EXPECT_TRUE(states.back()->Canceled());
  }
  EXPECT_LE(collector.Size(), 3u);
  ASSERT_TRUE(states[0]->WaitForWaitCalls(1));
  // The task being waited for is no longer counted.
  EXPECT_EQ(collector.Size(), 2u);
  EXPECT_EQ(states[1]->WaitCalls(), 0);
  for (auto& state : states) state->Finish(Result{3, std::nullopt});
  ASSERT_TRUE(states[2]->WaitForWaitCalls(1));

  std::shared_ptr<AttachTask> none;
  collector.Add(std::move(none));
}

TEST(TaskCollector, ThrowingWaitIsLoggedAndTheRestAreReaped) {
  test_support::LogCapture log;
  TaskCollector collector;
  std::shared_ptr<AttachTask> first;
  std::shared_ptr<AttachTask> second;
  auto throwing = SlowTask(&first);
  auto after = SlowTask(&second);
  throwing->ThrowOnWait();
  collector.Add(std::move(first));
  collector.Add(std::move(second));
  throwing->Finish(Result{3, std::nullopt});
  after->Finish(Result{3, std::nullopt});
  ASSERT_TRUE(after->WaitForWaitCalls(1));
  ASSERT_TRUE(log.WaitForRecords(1));
  EXPECT_TRUE(attach_test::Has(log.Messages("attach"), "DoStop: TaskCollector: exception: boom"));
}

TEST(TaskCollector, ReapsAgainAfterItsQueueRanDry) {
  TaskCollector collector;
  // Each task is reaped before the next comes: the worker may have ended in
  // between (a new one starts) or still be looking at its queue.
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    std::shared_ptr<AttachTask> task;
    auto state = SlowTask(&task);
    state->Finish(Result{3, std::nullopt});
    collector.Add(std::move(task));
    ASSERT_TRUE(state->WaitForWaitCalls(1));
  }
}

TEST(TaskCollector, DestructionWaitsForEveryCollectedTask) {
  auto collector = std::make_unique<TaskCollector>();
  std::vector<std::shared_ptr<FakeTaskState>> states;
  for (int i = 0; i < 3; ++i) {
    std::shared_ptr<AttachTask> task;
    states.push_back(SlowTask(&task));
    collector->Add(std::move(task));
  }
  ASSERT_TRUE(states[0]->WaitForWaitCalls(1));
  auto destroyed = std::async(std::launch::async, [&] { collector.reset(); });
  EXPECT_EQ(destroyed.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  for (auto& state : states) state->Finish(Result{3, std::nullopt});
  destroyed.get();
  for (auto& state : states) EXPECT_EQ(state->WaitCalls(), 1);
}

}  // namespace
