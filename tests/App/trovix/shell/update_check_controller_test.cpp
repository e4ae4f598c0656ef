// The update check as the main window shows it, against the fake cloud: the
// command's icon after each answer, the version dialog opening by itself
// once for a newer version when the user wants to be told, and a failed
// check ending the dialog's wait.
#include <QAction>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <json/value.h>

#include "common/AppPaths.h"
#include "fake_cloud_server.h"
#include "qtest_main.h"
#include "shell/widgets/UpdateCheckController.h"
#include "shell/widgets/VersionInfoDialog.h"
#include "shell_test_util.h"

namespace {

using test_support::FakeCloudServer;

// In milliseconds. The period is far longer than a test, so the periodic timer adds no requests
// and the exact request counts below hold.
constexpr int kHour = 3600000;

using shell_test::IconImage;

// QIcon has no comparison operator, so icons are compared as images.
QImage ResourceIcon(const char* name) { return IconImage(QIcon(trovix::GetResourcePath(QString::fromLatin1(name)))); }

}  // namespace

class UpdateCheckControllerTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void TheUpdateNoticeOpensTheVersionDialogOnce();
  void AFailedCheckEndsTheVersionDialogsWait_data();
  void AFailedCheckEndsTheVersionDialogsWait();

 private:
  std::unique_ptr<FakeCloudServer> cloud_;
  trovix::ApplicationSettings settings_;
};

// Qt Test calls this before each test function and before each data row, so the count of requests
// starts from zero every time.
void UpdateCheckControllerTest::init() {
  cloud_ = std::make_unique<FakeCloudServer>();
  settings_ = trovix::ApplicationSettings();
  settings_.korvaneApiUrl = QString::fromStdString(cloud_->BaseUrl());
  settings_.language = QStringLiteral("en");
}

void UpdateCheckControllerTest::cleanup() { cloud_.reset(); }

void UpdateCheckControllerTest::TheUpdateNoticeOpensTheVersionDialogOnce() {
  Json::Value version;
  version["version"] = "3.13.0";
  cloud_->On("GET", "public/version/server", FakeCloudServer::Success(version));
  QWidget window;
  QAction check(QIcon(trovix::GetResourcePath(QStringLiteral("update-error.png"))), QStringLiteral("Check"));
  {
    // The inner scope destroys this controller before the second one is made for the same action
    // and window, so only one at a time reacts to them.
    settings_.notifyUpdates = false;
    trovix::UpdateCheckController controller(kHour, settings_, check, window);
    QTRY_VERIFY(cloud_->Requests().size() == 1);  // the check at start
    // The action starts with the error icon, so the change shows that the answer has been handled.
    // Only after that does a hidden dialog prove that the user was not told.
    QTRY_COMPARE(IconImage(check.icon()), ResourceIcon("update-important.png"));
    const auto* dialog = window.findChild<trovix::VersionInfoDialog*>();  // made when first shown
    QVERIFY(dialog == nullptr || !dialog->isVisible());
  }
  settings_.notifyUpdates = true;
  trovix::UpdateCheckController controller(kHour, settings_, check, window);
  auto* dialog = controller.Dialog();
  QTRY_VERIFY(dialog->isVisible());
  // One request came from the first controller, one from the second at its start, and one from the
  // dialog as it opened: 1 + 1 + 1 = 3.
  QTRY_COMPARE(cloud_->Requests().size(), size_t(3));  // the notice asked once more
  dialog->hide();
  // The same version is handed in directly, without the cloud. The dialog was hidden by hand and
  // must not open again for a version already announced.
  controller.OnVersionReceived(3, 13, 0);
  QVERIFY(!dialog->isVisible());
  // 0.0.0 stands for no version information, which brings the error icon back.
  controller.OnVersionReceived(0, 0, 0);
  QCOMPARE(IconImage(check.icon()), ResourceIcon("update-error.png"));
}

void UpdateCheckControllerTest::AFailedCheckEndsTheVersionDialogsWait_data() {
  QTest::addColumn<bool>("defaultHost");
  QTest::newRow("the cloud answers with an error") << false;
  QTest::newRow("the built-in host under .invalid") << true;
}

void UpdateCheckControllerTest::AFailedCheckEndsTheVersionDialogsWait() {
  QFETCH(bool, defaultHost);
  cloud_->On("GET", "public/version/server", FakeCloudServer::Status(500, "{}"));
  // An empty URL selects the built-in host, so the fake cloud is never asked in this row.
  if (defaultHost) settings_.korvaneApiUrl.clear();
  const QString notAvailable(QStringLiteral("<p align=\"center\">Information about updates is not available.</p>"));
  QWidget window;
  QAction check(QIcon(trovix::GetResourcePath(QStringLiteral("update-error.png"))), QStringLiteral("Check"));
  trovix::UpdateCheckController controller(kHour, settings_, check, window);
  auto* dialog = controller.Dialog();
  auto* info = dialog->findChild<QLabel*>(QStringLiteral("infoLabel"));
  // findChild() returns a single match, so a second timer in the dialog could make this the wrong
  // one.
  auto* blink = dialog->findChild<QTimer*>();
  // The first failure has to be over before the trigger below. Otherwise its late arrival could
  // pass for the end of the second check.
  QTRY_COMPARE(info->text(), notAvailable);  // the check at start
  const QImage icon = IconImage(check.icon());
  // No events are processed between the trigger and the two checks after it, so the dialog must be
  // visible and show the waiting text by the time trigger() returns.
  check.trigger();
  QVERIFY(dialog->isVisible());
  QCOMPARE(info->text(), QStringLiteral("Checking for updates..."));
  QTRY_COMPARE(info->text(), notAvailable);
  QVERIFY(!blink->isActive());
  QCOMPARE(IconImage(check.icon()), icon);  // the command's icon stays as it was
  // With the fake cloud there are two requests, the check at start and the triggered one.
  QCOMPARE(cloud_->Requests().size(), defaultHost ? size_t(0) : size_t(2));
}

TROVIX_QTEST_MAIN(UpdateCheckControllerTest)
#include "update_check_controller_test.moc"
