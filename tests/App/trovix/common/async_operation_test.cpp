// The worker operation base: operations run one at a time on the worker
// thread, in order, each answered by its own Completed signal.
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "common/AbstractAsyncOperation.h"
#include "qtest_main.h"

namespace {

// Records where and in which order its operations ran; operation 1 waits
// until the test lets it go.
class RecordingOperation : public trovix::AbstractAsyncOperation {
 public:
  ~RecordingOperation() override { StopThread(); }

  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    condition_.notify_all();
  }
  std::vector<int> Ran() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ran_;
  }
  QThread* WorkerThread() const { return worker_.load(); }
  bool Overlapped() const { return overlapped_; }

 protected:
  int ExecuteImpl(int op) override {
    if (running_.exchange(true)) overlapped_ = true;
    worker_ = QThread::currentThread();
    if (op == 1) {
      std::unique_lock<std::mutex> lock(mutex_);
      condition_.wait(lock, [this] { return released_; });
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ran_.push_back(op);
    }
    running_ = false;
    return op * 10;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable condition_;
  bool released_ = false;
  std::vector<int> ran_;
  std::atomic<QThread*> worker_{nullptr};
  std::atomic<bool> running_{false};
  std::atomic<bool> overlapped_{false};
};

// Leaves stopping the thread to the base destructor.
class EchoOperation : public trovix::AbstractAsyncOperation {
 protected:
  int ExecuteImpl(int op) override { return op; }
};

}  // namespace

class AsyncOperationTest : public QObject {
  Q_OBJECT

 private slots:
  void OperationsCompleteInOrderOnTheWorkerThread();
  void DestroyingStopsARunningThread();
};

void AsyncOperationTest::OperationsCompleteInOrderOnTheWorkerThread() {
  RecordingOperation operation;
  QSignalSpy completed(&operation, &trovix::AbstractAsyncOperation::Completed);
  operation.Execute(0);
  operation.Execute(1);
  operation.Execute(2);
  // Completed comes from the worker thread, maybe before a wait could start:
  // the spy is polled.
  QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 1, 5000);  // operation 0
  QCOMPARE(operation.Ran(), std::vector<int>{0});         // 2 waits behind 1
  operation.Release();
  QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 3, 5000);
  for (int i = 0; i < 3; ++i) {
    QCOMPARE(completed[i][0].toInt(), i);
    QCOMPARE(completed[i][1].toInt(), i * 10);
  }
  QCOMPARE(operation.Ran(), (std::vector<int>{0, 1, 2}));
  QVERIFY(operation.WorkerThread() != QThread::currentThread());
  QVERIFY(!operation.Overlapped());
}

void AsyncOperationTest::DestroyingStopsARunningThread() {
  auto operation = std::make_unique<EchoOperation>();
  QSignalSpy completed(operation.get(), &trovix::AbstractAsyncOperation::Completed);
  operation->Execute(7);
  QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 1, 5000);
  QCOMPARE(completed[0][1].toInt(), 7);
  operation.reset();  // its thread still runs: a QThread destroyed running would abort
}

TROVIX_QTEST_MAIN(AsyncOperationTest)
#include "async_operation_test.moc"
