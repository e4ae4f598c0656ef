// The badge in front of a configured event's row while the camera reports
// the event active: a green disc with a white tick that grows in (750 ms),
// pulses (until 4000 ms), then shrinks away (750 ms). The animator only
// paints the frames; the owner puts each one into its row.
//
//   auto animator = std::make_shared<ItemStateAnimator>(QSize(24, 24), nullptr);
//   connect(animator.get(), &ItemStateAnimator::PixmapReady, this, &Dialog::Animate);
//   animator->Start();   // again whenever the event is reported active
#pragma once

#include <QBasicTimer>
#include <QEasingCurve>
#include <QObject>
#include <QPixmap>
#include <QSize>

namespace trovix {

class ItemStateAnimator final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(ItemStateAnimator)

 public:
  // Milliseconds of animation each frame advances, and the timer's interval.
  static constexpr int kFrameMs = 17;
  static constexpr int kActiveMs = 4000;
  static constexpr int kGrowMs = 750;
  static constexpr int kFadeMs = 750;

  ItemStateAnimator(QSize size, QObject* parent);
  ~ItemStateAnimator() override;

  // The timer runs: frames are coming.
  bool IsRunning() const;
  // How often the timer ticks (tests shorten it); each frame still advances
  // kFrameMs of animation. Takes effect at the next Start or Stop.
  void SetTickInterval(int milliseconds);

 signals:
  // One frame; a null pixmap clears the badge.
  void PixmapReady(QPixmap pixmap);

 public slots:
  // A new active phase from its beginning; a disc already shown does not
  // shrink while it grows again.
  void Start();
  // Fades out an active animator; an idle or fading one ignores it.
  void Stop();
  // Stops at once and clears the badge.
  void Reset();

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  QPixmap RenderPixmap();

  QBasicTimer timer_;
  int tickMs_ = kFrameMs;
  bool active_ = false;
  QSize size_;
  QSize innerSize_;
  int elapsed_ = 0;
  double lastWidth_ = -1;
  double lastHeight_ = -1;
  QEasingCurve curve_{QEasingCurve::Linear};
};

}  // namespace trovix
