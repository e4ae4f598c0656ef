// The badge of an active event's row: the frames of one activation, a badge
// kept alive by repeated activations, and the disc's size in pixels. The
// timer ticks as fast as the event loop runs; each frame still advances
// 17 ms of animation, so the frame counts are those of the real timing.
#include <QCoreApplication>
#include <QImage>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>
#include <vector>

#include "events/ItemStateAnimator.h"
#include "qtest_main.h"

using trovix::ItemStateAnimator;

namespace {

// The width of the disc: the columns holding a pixel that is mostly opaque.
int DiscWidth(const QPixmap& pixmap) {
  const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  int left = image.width();
  int right = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y).alpha() >= 128) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  }
  return right < 0 ? 0 : right - left + 1;
}

// Collects the frames until the badge has been cleared (a null pixmap) and
// the timer has stopped.
struct Frames {
  explicit Frames(ItemStateAnimator& animator) {
    QObject::connect(&animator, &ItemStateAnimator::PixmapReady, [this](const QPixmap& p) { pixmaps.push_back(p); });
  }
  std::vector<QPixmap> pixmaps;
};

}  // namespace

class ItemStateAnimatorTest : public QObject {
  Q_OBJECT

 private slots:
  void OneActivationGrowsPulsesFadesAndClears() {
    ItemStateAnimator animator(QSize(24, 24), nullptr);
    animator.SetTickInterval(0);
    Frames frames(animator);
    animator.Start();
    QVERIFY(animator.IsRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!animator.IsRunning(), 20000);

    // 236 frames take the active phase past 4000 ms, 45 the fade past 750 ms.
    QCOMPARE(frames.pixmaps.size(), std::size_t(236 + 45 + 1));
    for (std::size_t i = 0; i + 1 < frames.pixmaps.size(); ++i) {
      QVERIFY2(!frames.pixmaps[i].isNull(), qPrintable(QString::number(i)));
      QCOMPARE(frames.pixmaps[i].size(), QSize(24, 24));
    }
    QVERIFY(frames.pixmaps.back().isNull());

    // The disc starts at nothing and is full at 750 ms (the frame of 748 ms
    // is the last to grow): as large as it ever gets, the inner 20 px and
    // its outline.
    int full = 0;
    for (std::size_t i = 0; i < 236; ++i) full = std::max(full, DiscWidth(frames.pixmaps[i]));
    QVERIFY(full >= 20 && full <= 22);
    QVERIFY(DiscWidth(frames.pixmaps[0]) <= 1);
    QVERIFY(DiscWidth(frames.pixmaps[22]) < full - 4);
    QCOMPARE(DiscWidth(frames.pixmaps[44]), full);
    // It breathes by a few pixels at most while active, then shrinks away.
    for (std::size_t i = 44; i < 236; ++i) QVERIFY(DiscWidth(frames.pixmaps[i]) >= full - 5);
    QVERIFY(DiscWidth(frames.pixmaps[236 + 22]) < full - 6);
    QVERIFY(DiscWidth(frames.pixmaps[236 + 44]) <= 2);

    // Nothing comes after the cleared badge.
    QCoreApplication::processEvents();
    QCOMPARE(frames.pixmaps.size(), std::size_t(236 + 45 + 1));
  }

  void ActivationEverySecondKeepsItPulsing() {
    ItemStateAnimator animator(QSize(24, 24), nullptr);
    animator.SetTickInterval(0);
    Frames frames(animator);
    // Started again every 59 frames (1003 ms of animation), ten times.
    QObject::connect(&animator, &ItemStateAnimator::PixmapReady, [&] {
      if (frames.pixmaps.size() % 59 == 0 && frames.pixmaps.size() <= 590) animator.Start();
    });
    animator.Start();
    QTRY_VERIFY_WITH_TIMEOUT(!animator.IsRunning(), 30000);

    // Never faded before the last start; the disc stayed large after growing.
    const std::size_t lastStart = 590;
    QCOMPARE(frames.pixmaps.size(), lastStart + 236 + 45 + 1);
    for (std::size_t i = 44; i < lastStart + 236; ++i) {
      QVERIFY2(DiscWidth(frames.pixmaps[i]) >= DiscWidth(frames.pixmaps[44]) - 5, qPrintable(QString::number(i)));
    }
  }

  void StopOnAnIdleAnimatorDoesNothing() {
    ItemStateAnimator animator(QSize(24, 24), nullptr);
    QSignalSpy frames(&animator, &ItemStateAnimator::PixmapReady);
    animator.Stop();
    QVERIFY(!animator.IsRunning());
    QCoreApplication::processEvents();
    QCOMPARE(frames.count(), 0);

    // Reset clears the badge at once and stops.
    animator.Start();
    animator.Reset();
    QVERIFY(!animator.IsRunning());
    QCOMPARE(frames.count(), 1);
    QVERIFY(frames.at(0).at(0).value<QPixmap>().isNull());
  }

  void StopFadesAnActiveAnimatorAtOnce() {
    ItemStateAnimator animator(QSize(24, 24), nullptr);
    animator.SetTickInterval(0);
    Frames frames(animator);
    QObject::connect(&animator, &ItemStateAnimator::PixmapReady, [&] {
      if (frames.pixmaps.size() == 100) {
        animator.Stop();
        animator.Stop();  // fading already: no change
      }
    });
    animator.Start();
    QTRY_VERIFY_WITH_TIMEOUT(!animator.IsRunning(), 20000);
    QCOMPARE(frames.pixmaps.size(), std::size_t(100 + 45 + 1));
  }
};

TROVIX_QTEST_MAIN(ItemStateAnimatorTest)
#include "item_state_animator_test.moc"
