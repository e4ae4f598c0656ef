// The PTZ control, offscreen: the sectors of the round move control under
// the pointer, what a release sends, the zoom buttons, and the commands'
// topics and failures on the media core's bus.
#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QtTest>

#include <memory>

#include "camerasettings/widgets/PtzMovePrivate.h"
#include "camerasettings/widgets/PtzWidget.h"
#include "log_capture.h"
#include "platform/vscore/media/main_app.h"
#include "platform/vscore/utils/mbus.h"
#include "qtest_main.h"

namespace {

using trovix::gui::PtzMovePrivate;

const utils::StreamId kStream(utils::EntityId::FromInt(7));

void MoveTo(QWidget* widget, const QPoint& point) {
  QMouseEvent event(QEvent::MouseMove, point, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

void Release(QWidget* widget, const QPoint& point) {
  QMouseEvent event(QEvent::MouseButtonRelease, point, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

void Leave(QWidget* widget) {
  QEvent event(QEvent::Leave);
  QApplication::sendEvent(widget, &event);
}

// The process-wide core whose bus the control posts on, with a subscriber
// of every PTZ topic.
struct Bus {
  Bus() {
    VideoServer::SetMainApp(core);
    core->GetMsgBus()->Subscribe(
        "ulx.ctrl.ptz_service.*", [this](const utils::mbus::MessagePtr& message, const utils::mbus::MsgParams&) {
          const auto* data = dynamic_cast<const utils::mbus::DataMessage<vid_db::ptz::PtzCommand>*>(message.get());
          QVERIFY(data != nullptr);
          const vid_db::ptz::PtzCommand& c = data->Data();
          posted << QStringLiteral("%1 %2 %3 '%4'")
                        .arg(QString::fromStdString(message->Topic()))
                        .arg(c.move)
                        .arg(c.zoom)
                        .arg(QString::fromStdString(c.text));
        });
  }
  ~Bus() { VideoServer::SetMainApp(nullptr); }

  std::shared_ptr<CMainApp> core = std::make_shared<CMainApp>(CMainApp::Params());
  QStringList posted;
};

struct Control {
  Control() {
    widget.SetStreamId(kStream);
    widget.show();
  }
  trovix::PtzWidget widget;
  PtzMovePrivate* move = widget.findChild<PtzMovePrivate*>(QStringLiteral("ptzMove"));
};

QString Posted(int move, int zoom) {
  return QStringLiteral("ulx.ctrl.ptz_service.command.s#7 %1 %2 ''").arg(move).arg(zoom);
}

}  // namespace

class PtzWidgetTest : public QObject {
  Q_OBJECT

 private slots:
  void TheControlIs94PixelsInsideItsFrame();
  void TheSectorUnderThePointer_data();
  void TheSectorUnderThePointer();
  void AReleaseSendsTheHoveredSectorsCommands_data();
  void AReleaseSendsTheHoveredSectorsCommands();
  void NothingAfterAReleaseOutsideOrAfterLeaving();
  void ZoomButtonsAndNoPatrols();
  void WithoutAStreamNothingIsPostedOrLogged();
  void FailuresAreLogged();
};

void PtzWidgetTest::TheControlIs94PixelsInsideItsFrame() {
  Control control;
  QCOMPARE(control.move->size(), QSize(94, 94));
  QVERIFY(control.widget.findChild<QWidget*>(QStringLiteral("ptzPatrols"))->isHidden());
}

void PtzWidgetTest::TheSectorUnderThePointer_data() {
  QTest::addColumn<QPoint>("offset");  // from the centre (46, 46), y down
  QTest::addColumn<int>("sector");
  QTest::newRow("16 px right: the hub") << QPoint(16, 0) << 0;
  QTest::newRow("17 px right") << QPoint(17, 0) << 3;
  QTest::newRow("45 px right") << QPoint(45, 0) << 3;
  QTest::newRow("46 px right: outside") << QPoint(46, 0) << 0;
  QTest::newRow("straight up") << QPoint(0, -30) << 1;
  QTest::newRow("straight down") << QPoint(0, 30) << 5;
  QTest::newRow("straight left") << QPoint(-30, 0) << 7;
  QTest::newRow("45 degrees up-right") << QPoint(21, -21) << 2;
  QTest::newRow("45 degrees down-left") << QPoint(-21, 21) << 6;
  QTest::newRow("45 degrees up-left") << QPoint(-21, -21) << 8;
  QTest::newRow("22 degrees") << QPoint(37, -15) << 3;  // 22.07
  QTest::newRow("23 degrees") << QPoint(40, -17) << 2;  // 23.03
  QTest::newRow("337 degrees") << QPoint(37, 15) << 4;  // 337.93
  QTest::newRow("338 degrees") << QPoint(33, 13) << 3;  // 338.50
  QTest::newRow("the centre") << QPoint(0, 0) << 0;
}

void PtzWidgetTest::TheSectorUnderThePointer() {
  QFETCH(QPoint, offset);
  QFETCH(int, sector);
  Control control;
  MoveTo(control.move, QPoint(46, 46) + offset);
  QCOMPARE(control.move->HoveredSector(), sector);
  QCOMPARE(trovix::PtzSectorAt(QPointF(46, 46) + offset, QSize(94, 94)), sector);
}

void PtzWidgetTest::AReleaseSendsTheHoveredSectorsCommands_data() {
  QTest::addColumn<QPoint>("offset");
  QTest::addColumn<QStringList>("posted");
  QTest::newRow("up") << QPoint(0, -30) << QStringList{Posted(2, 0)};
  QTest::newRow("down") << QPoint(0, 30) << QStringList{Posted(3, 0)};
  QTest::newRow("left") << QPoint(-30, 0) << QStringList{Posted(0, 0)};
  QTest::newRow("right") << QPoint(30, 0) << QStringList{Posted(1, 0)};
  QTest::newRow("up-left") << QPoint(-21, -21) << QStringList{Posted(2, 0), Posted(0, 0)};
  QTest::newRow("down-left") << QPoint(-21, 21) << QStringList{Posted(3, 0), Posted(0, 0)};
  QTest::newRow("up-right") << QPoint(21, -21) << QStringList{Posted(2, 0), Posted(1, 0)};
  QTest::newRow("down-right") << QPoint(21, 21) << QStringList{Posted(3, 0), Posted(1, 0)};
}

void PtzWidgetTest::AReleaseSendsTheHoveredSectorsCommands() {
  QFETCH(QPoint, offset);
  QFETCH(QStringList, posted);
  Bus bus;
  Control control;
  MoveTo(control.move, QPoint(46, 46) + offset);
  // Where the release happens does not matter: the sector the pointer moved
  // to does.
  Release(control.move, QPoint(0, 0));
  QCOMPARE(bus.posted, posted);

  // The two moves the control never offers.
  bus.posted.clear();
  control.widget.PtzMove(trovix::gui::kPtzOtherMove);
  control.widget.PtzMove(trovix::gui::PtzMoveDirections(6));
  QCOMPARE(bus.posted, QStringList({Posted(4, 0), Posted(-1, 0)}));
}

void PtzWidgetTest::NothingAfterAReleaseOutsideOrAfterLeaving() {
  Bus bus;
  Control control;
  MoveTo(control.move, QPoint(46 + 30, 46));
  MoveTo(control.move, QPoint(46 + 5, 46));  // into the hub
  Release(control.move, QPoint(46 + 30, 46));
  MoveTo(control.move, QPoint(46 + 30, 46));
  Leave(control.move);
  QCOMPARE(control.move->HoveredSector(), 0);
  Release(control.move, QPoint(46 + 30, 46));
  QVERIFY(bus.posted.isEmpty());
}

void PtzWidgetTest::ZoomButtonsAndNoPatrols() {
  Bus bus;
  Control control;
  control.widget.findChild<QPushButton*>(QStringLiteral("ptzZoomInButton"))->click();
  control.widget.findChild<QPushButton*>(QStringLiteral("ptzZoomOutButton"))->click();
  control.widget.PtzPatrols();
  QCOMPARE(bus.posted, QStringList({Posted(-1, 100), Posted(-1, -100)}));
  QCOMPARE(control.widget.findChild<QPushButton*>(QStringLiteral("ptzZoomInButton"))->focusPolicy(), Qt::NoFocus);
}

void PtzWidgetTest::WithoutAStreamNothingIsPostedOrLogged() {
  Bus bus;
  test_support::LogCapture log;
  trovix::PtzWidget widget;
  widget.show();
  auto* move = widget.findChild<PtzMovePrivate*>(QStringLiteral("ptzMove"));
  MoveTo(move, QPoint(46, 16));
  Release(move, QPoint(46, 16));
  widget.findChild<QPushButton*>(QStringLiteral("ptzZoomInButton"))->click();
  QVERIFY(bus.posted.isEmpty());
  QVERIFY(log.Messages().empty());
}

void PtzWidgetTest::FailuresAreLogged() {
  test_support::LogCapture log;
  Control control;
  {
    // A core whose bus nobody listens on.
    const auto core = std::make_shared<CMainApp>(CMainApp::Params());
    VideoServer::SetMainApp(core);
    control.widget.PtzZoomIn();
    VideoServer::SetMainApp(nullptr);
  }
  control.widget.PtzZoomIn();  // no core at all
  QCOMPARE(log.Messages("trovix"),
           (std::vector<std::string>{
               "PTZ request for 7 send command: ulx.ctrl.ptz_service.command.s#7",
               "SendPtzCommand failed! MsgBus error: no receiver on command: ulx.ctrl.ptz_service.command.s#7",
               "PTZ request for 7 send command: ulx.ctrl.ptz_service.command.s#7",
               "SendPtzCommand failed! MsgBus error: no message bus on command: ulx.ctrl.ptz_service.command.s#7"}));
}

TROVIX_QTEST_MAIN(PtzWidgetTest)
#include "ptz_widget_test.moc"
