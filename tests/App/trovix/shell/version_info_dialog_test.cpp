// The version dialog, offscreen.
#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "qtest_main.h"
#include "shell/UpdateManager.h"
#include "shell/widgets/VersionInfoDialog.h"

namespace {

// Both sides are pixmaps converted the same way: a semi-transparent picture
// loaded straight into a QImage differs in a few pixels from one that went
// through a QPixmap, by an amount that depends on the processor.
QImage AsShown(const QPixmap& pixmap) { return pixmap.toImage().convertToFormat(QImage::Format_ARGB32); }

// The name must be one that exists in the resources: a missing one loads as a null pixmap, and two
// null images compare equal.
QImage ResourceImage(const char* name) {
  return AsShown(QPixmap(QStringLiteral(":/trovix/app_resources/") + QLatin1String(name)));
}

// Qt::ReturnByValue selects the overload that returns the pixmap itself instead of a pointer. A
// label without a picture gives a null image here.
QImage Shown(const QLabel* label) { return AsShown(label->pixmap(Qt::ReturnByValue)); }

}  // namespace

// QtTest runs the private slots, using the _data one to fill the table for the slot it is named
// after. Each test builds its own dialog, so no blink state or text passes from one to the next.
class VersionInfoDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void FormAndFirstTexts();
  void CheckingMakesTheIconBlink();
  void CheckVersionShowsTheOutcome_data();
  void CheckVersionShowsTheOutcome();
  void AFailedCheckShowsNoInformation();
};

void VersionInfoDialogTest::FormAndFirstTexts() {
  trovix::VersionInfoDialog dialog;
  QCOMPARE(dialog.objectName(), QStringLiteral("VersionInfoDialog"));
  QCOMPARE(dialog.size(), QSize(266, 114));
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Korvane Server"));
  QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
  QVERIFY(dialog.windowFlags() & Qt::MSWindowsFixedSizeDialogHint);
  QCOMPARE(dialog.layout()->sizeConstraint(), QLayout::SetMinimumSize);

  auto* caption = dialog.findChild<QLabel*>(QStringLiteral("captionLabel"));
  auto* icon = dialog.findChild<QLabel*>(QStringLiteral("iconLabel"));
  auto* info = dialog.findChild<QLabel*>(QStringLiteral("infoLabel"));
  auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  // QVERIFY returns from the test on failure, so none of the pointers is used below while null.
  QVERIFY(caption && icon && info && buttons);
  QCOMPARE(caption->text(), QStringLiteral("<p align=\"center\"><h3>Korvane Server 3.12.0</h3></p>"));
  QCOMPARE(info->text(), QStringLiteral("Checking for updates..."));
  QVERIFY(info->openExternalLinks());
  QCOMPARE(icon->minimumSize(), QSize(32, 32));
  QCOMPARE(icon->maximumSize(), QSize(32, 32));
  QVERIFY(icon->hasScaledContents());
  QVERIFY(icon->isEnabled());
  // Before any check has run, the dialog already shows the picture used for missing information.
  QCOMPARE(Shown(icon), ResourceImage("update-error.png"));
  QCOMPARE(buttons->standardButtons(), QDialogButtonBox::StandardButtons(QDialogButtonBox::Ok));

  // The dialog is shown without a nested event loop, so the click on OK is handled at once and its
  // result can be read on the next line.
  dialog.show();
  buttons->button(QDialogButtonBox::Ok)->click();
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  QVERIFY(!dialog.isVisible());
}

void VersionInfoDialogTest::CheckingMakesTheIconBlink() {
  trovix::VersionInfoDialog dialog;
  auto* icon = dialog.findChild<QLabel*>(QStringLiteral("iconLabel"));
  auto* info = dialog.findChild<QLabel*>(QStringLiteral("infoLabel"));
  // Asked for by type alone, as the timer is looked up without an object name.
  auto* blink = dialog.findChild<QTimer*>();
  QVERIFY(blink);
  QVERIFY(!blink->isActive());

  // A completed check comes first, leaving the outcome's text and picture behind. The comparisons
  // below then prove that starting a new check puts the first text and picture back.
  dialog.CheckVersion(3, 12, 0);
  dialog.InitiateVersionChecking();
  QCOMPARE(info->text(), QStringLiteral("Checking for updates..."));
  QCOMPARE(Shown(icon), ResourceImage("update-error.png"));
  QVERIFY(blink->isActive());
  QCOMPARE(blink->interval(), 500);
  // QTRY_VERIFY keeps the event loop running, which the timer needs in order to fire. At 500 ms a
  // tick, the icon is disabled by one tick and enabled again by a later one, so the order of these
  // two waits matters.
  QTRY_VERIFY(!icon->isEnabled());
  QTRY_VERIFY(icon->isEnabled());
}

void VersionInfoDialogTest::CheckVersionShowsTheOutcome_data() {
  // The column types must match those given to QFETCH, which is why the numbers below carry the u
  // suffix.
  QTest::addColumn<unsigned>("major_");
  QTest::addColumn<unsigned>("minor_");
  QTest::addColumn<unsigned>("bugfix");
  QTest::addColumn<QString>("icon");
  // With 3.12.0 running, 3.12.1 counts as new and 3.12.0 as up to date, while 0.0.0 stands for a
  // check that brought no information.
  QTest::newRow("new") << 3u << 12u << 1u << "update-important.png";
  QTest::newRow("up to date") << 3u << 12u << 0u << "update.png";
  QTest::newRow("no information") << 0u << 0u << 0u << "update-error.png";
}

void VersionInfoDialogTest::CheckVersionShowsTheOutcome() {
  QFETCH(unsigned, major_);
  QFETCH(unsigned, minor_);
  QFETCH(unsigned, bugfix);
  QFETCH(QString, icon);
  trovix::VersionInfoDialog dialog;
  auto* iconLabel = dialog.findChild<QLabel*>(QStringLiteral("iconLabel"));
  auto* info = dialog.findChild<QLabel*>(QStringLiteral("infoLabel"));
  auto* blink = dialog.findChild<QTimer*>();
  dialog.InitiateVersionChecking();
  iconLabel->setEnabled(false);  // caught half-way through a blink

  dialog.CheckVersion(major_, minor_, bugfix);
  // The outcome has to stop the timer and also enable the icon: a timer stopped in the disabled
  // half of a blink would leave the picture greyed.
  QVERIFY(!blink->isActive());
  QVERIFY(iconLabel->isEnabled());
  trovix::VersionCheckResult expected;
  // The expected text comes from the function that builds it, so this test ties the dialog to that
  // result and not to a wording. The picture is named by the row.
  BuildVersionCheckResult(major_, minor_, bugfix, expected);
  QCOMPARE(info->text(), expected.text);
  QCOMPARE(Shown(iconLabel), ResourceImage(icon.toUtf8().constData()));
}

void VersionInfoDialogTest::AFailedCheckShowsNoInformation() {
  trovix::VersionInfoDialog dialog;
  auto* iconLabel = dialog.findChild<QLabel*>(QStringLiteral("iconLabel"));
  auto* info = dialog.findChild<QLabel*>(QStringLiteral("infoLabel"));
  auto* blink = dialog.findChild<QTimer*>();
  dialog.InitiateVersionChecking();
  iconLabel->setEnabled(false);
  // A failed check must end the blink just as an outcome does, with the picture of the 0.0.0 row.
  dialog.OnCheckFailed();
  QVERIFY(!blink->isActive());
  QVERIFY(iconLabel->isEnabled());
  QCOMPARE(info->text(), QStringLiteral("<p align=\"center\">Information about updates is not available.</p>"));
  QCOMPARE(Shown(iconLabel), ResourceImage("update-error.png"));
}

TROVIX_QTEST_MAIN(VersionInfoDialogTest)
#include "version_info_dialog_test.moc"
