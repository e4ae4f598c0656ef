#include "camerasettings/widgets/PtzMovePrivate.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QStyleOption>

namespace trovix {
namespace gui {
namespace {

const QColor kArrow(123, 125, 130);
const QColor kHoveredArrow(58, 63, 72);

}  // namespace

PtzMovePrivate::PtzMovePrivate(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }

PtzMovePrivate::~PtzMovePrivate() = default;

void PtzMovePrivate::paintEvent(QPaintEvent* event) {
  (void)event;
  QPainter painter(this);
  // The style sheet's ring picture.
  QStyleOption option;
  option.initFrom(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);

  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // A wedge pointing away from the centre, 28 to 35 px out.
  const QPolygonF arrow({QPointF(0, -35), QPointF(6, -28), QPointF(-6, -28), QPointF(0, -35)});
  painter.translate((width() - 1) / 2 + 1, (height() - 1) / 2 + 1);
  for (int i = 1; i <= 8; ++i) {
    painter.rotate(45);
    painter.setBrush((i % 8) + 1 == hovered_ ? kHoveredArrow : kArrow);
    painter.drawPolygon(arrow);
  }
}

void PtzMovePrivate::mouseMoveEvent(QMouseEvent* event) {
  hovered_ = PtzSectorAt(event->localPos(), size());
  update();
  QWidget::mouseMoveEvent(event);
}

void PtzMovePrivate::mouseReleaseEvent(QMouseEvent* event) {
  // The sector the last move found: a release never looks at its own place.
  if (hovered_ != 0) emit clicked(PtzSectorDirection(hovered_));
  QWidget::mouseReleaseEvent(event);
}

void PtzMovePrivate::leaveEvent(QEvent* event) {
  hovered_ = 0;
  update();
  QWidget::leaveEvent(event);
}

}  // namespace gui
}  // namespace trovix
