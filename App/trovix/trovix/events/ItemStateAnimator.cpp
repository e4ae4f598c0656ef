#include "events/ItemStateAnimator.h"

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>
#include <QTimerEvent>
#include <algorithm>
#include <cmath>

namespace trovix {
namespace {

const QColor kDiscTop(QStringLiteral("#6BEA3C"));
const QColor kDiscBottom(QStringLiteral("#379814"));

// Three full breaths over the pulse.
constexpr double kPulseRadians = 18.84955592153876;

double Rounded(double value) { return std::round(value); }

}  // namespace

ItemStateAnimator::ItemStateAnimator(QSize size, QObject* parent)
    : QObject(parent), size_(size), innerSize_(size.width() - 4, size.height() - 4) {}

ItemStateAnimator::~ItemStateAnimator() { timer_.stop(); }

bool ItemStateAnimator::IsRunning() const { return timer_.isActive(); }

void ItemStateAnimator::SetTickInterval(int milliseconds) { tickMs_ = std::max(0, milliseconds); }

void ItemStateAnimator::Start() {
  active_ = true;
  elapsed_ = 0;
  timer_.start(tickMs_, this);
}

void ItemStateAnimator::Stop() {
  if (!active_) return;
  active_ = false;
  elapsed_ = 0;
  timer_.start(tickMs_, this);
}

void ItemStateAnimator::Reset() {
  timer_.stop();
  elapsed_ = 0;
  active_ = false;
  emit PixmapReady(QPixmap());
}

void ItemStateAnimator::timerEvent(QTimerEvent* event) {
  if (event->timerId() == timer_.timerId()) {
    emit PixmapReady(RenderPixmap());
    if (active_ && elapsed_ > kActiveMs) {
      Stop();
    } else if (!active_ && elapsed_ > kFadeMs) {
      Reset();
    }
  }
  QObject::timerEvent(event);
}

QPixmap ItemStateAnimator::RenderPixmap() {
  const double iw = innerSize_.width();
  const double ih = innerSize_.height();
  double w = 0;
  double h = 0;
  if (active_) {
    const double t = Rounded(curve_.valueForProgress(elapsed_ / double(kActiveMs)) * kActiveMs);
    if (t < kGrowMs) {
      w = std::max(lastWidth_, Rounded(iw * t / kGrowMs));
      h = std::max(lastHeight_, Rounded(ih * t / kGrowMs));
    } else {
      const double c = std::cos((t - kGrowMs) * kPulseRadians / (kActiveMs - kGrowMs));
      w = iw - (1 - c) * 2;
      h = ih - (1 - c) * 2;
    }
  } else {
    const double t = Rounded(curve_.valueForProgress(elapsed_ / double(kFadeMs)) * kFadeMs);
    const double f = 1 - t / kFadeMs;
    w = std::min(Rounded(iw * f), lastWidth_);
    h = std::min(Rounded(ih * f), lastHeight_);
  }

  QPixmap pixmap(size_);
  pixmap.fill(Qt::transparent);
  {
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(size_.width() * 0.5 - w * 0.5, size_.height() * 0.5 - h * 0.5, w, h);
    QLinearGradient gradient(size_.width() * 0.5, 0, size_.width() * 0.5, size_.height());
    gradient.setColorAt(0, kDiscTop);
    gradient.setColorAt(1, kDiscBottom);
    painter.setBrush(gradient);
    painter.drawEllipse(disc);

    painter.save();
    painter.setPen(QPen(Qt::white, Rounded(w / 10), Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
    const QPointF tick[] = {{disc.left() + 0.25 * w, disc.top() + 0.5 * h},
                            {disc.left() + 0.5 * w, disc.top() + 0.75 * h},
                            {disc.left() + 0.8 * w, disc.top() + 0.25 * h}};
    painter.drawPolyline(tick, 3);
    painter.restore();
  }
  elapsed_ += kFrameMs;
  lastWidth_ = w;
  lastHeight_ = h;
  return pixmap;
}

}  // namespace trovix
