// A slow device query behind the waiting dialog, with a stand-in query: the
// task starts only once the dialog waits, its end closes the dialog, the
// starter goes, and a dialog left early (Escape) takes no result while the
// task finishes on its own copy.
#include <QThreadPool>
#include <QtTest>

#include <atomic>
#include <memory>
#include <string>

#include "camerasettings/widgets/CustomAsyncUpdater.h"
#include "modal_answerer.h"
#include "qtest_main.h"

using namespace trovix;

using test_support::ModalAnswer;

namespace {

// Holds the task until opened.
struct Gate {
  QSemaphore open;
  std::atomic<bool> reached{false};
};

struct DummyUpdater {
  struct Result {
    std::string value;
  };
  Result Run() const {
    if (gate) {
      gate->reached = true;
      gate->open.acquire();
    }
    return Result{value};
  }

  std::string value;
  std::shared_ptr<Gate> gate;
};

// Runs the query behind its waiting dialog as the general page does; false
// when the dialog closed before the task ended. `starter` watches the object
// that started the task.
bool RunBehindDialog(const DummyUpdater& request, std::string& value, QPointer<CustomAsyncUpdaterWrapper>& starter) {
  CustomAsyncUpdater<DummyUpdater> runner(new WaitingWidget(nullptr), &request);
  QObject::connect(&runner.Watcher(), &QFutureWatcherBase::finished, runner.Dialog(), &QDialog::accept,
                   Qt::QueuedConnection);
  runner.StartLater();
  starter = runner.PendingStart();
  // Nothing runs before the dialog's own loop.
  if (starter.isNull()) return false;
  runner.Dialog()->exec();
  if (!runner.Watcher().isFinished()) return false;
  value = runner.Watcher().result().value;
  return true;
}

}  // namespace

class CustomAsyncUpdaterTest : public QObject {
  Q_OBJECT

 private slots:
  void AnInstantTaskStillClosesTheWait();
  void EscapeDuringAHeldTaskTakesNoResult();
};

void CustomAsyncUpdaterTest::AnInstantTaskStillClosesTheWait() {
  test_support::ModalAnswerer answerer;
  // Two successive queries, each with a runner and starter of its own.
  for (const char* value : {"first", "second"}) {
    answerer.Enqueue(ModalAnswer::LeaveOpen());
    std::string result;
    QPointer<CustomAsyncUpdaterWrapper> starter;
    QVERIFY(RunBehindDialog(DummyUpdater{value, nullptr}, result, starter));
    QCOMPARE(result, std::string(value));
    QVERIFY(starter.isNull());
  }
  QCOMPARE(answerer.Seen().size(), 2u);
}

void CustomAsyncUpdaterTest::EscapeDuringAHeldTaskTakesNoResult() {
  test_support::ModalAnswerer answerer;
  auto gate = std::make_shared<Gate>();
  answerer.Enqueue(ModalAnswer::Call([gate](QDialog* dialog) {
    QTRY_VERIFY(gate->reached);
    QTest::keyClick(dialog, Qt::Key_Escape);
  }));
  std::string result;
  QPointer<CustomAsyncUpdaterWrapper> starter;
  {
    // The request goes before the task ends: the task has its own copy.
    auto request = std::make_unique<DummyUpdater>(DummyUpdater{"late", gate});
    QVERIFY(!RunBehindDialog(*request, result, starter));
  }
  QVERIFY(result.empty());
  QVERIFY(starter.isNull());
  gate->open.release();
  QThreadPool::globalInstance()->waitForDone();
}

TROVIX_QTEST_MAIN(CustomAsyncUpdaterTest)
#include "custom_async_updater_test.moc"
