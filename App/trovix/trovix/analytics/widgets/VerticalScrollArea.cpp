#include "analytics/widgets/VerticalScrollArea.h"

#include <QEvent>
#include <QScrollBar>

#include <algorithm>

namespace trovix {

namespace {

// The most a page's minimum may make its host ask for: the camera dialog's
// Analytics tab then fits a 1024x768 screen with the dialog's title bar.
constexpr int kMostLeastHeight = 480;

}  // namespace

VerticalScrollArea::VerticalScrollArea(QWidget* parent) : QScrollArea(parent) {
  setObjectName(QStringLiteral("verticalScroll"));
  setStyleSheet(
      QStringLiteral("QScrollArea { background: transparent; }"
                     "QScrollArea > QWidget#qt_scrollarea_viewport > QWidget { background: transparent; }"));
  setWidgetResizable(true);
  setFrameStyle(0);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

VerticalScrollArea::~VerticalScrollArea() = default;

bool VerticalScrollArea::eventFilter(QObject* watched, QEvent* event) {
  if (watched == widget() && event->type() == QEvent::Resize) {
    const QSize hint = widget()->minimumSizeHint();
    setMinimumWidth(hint.width() + verticalScrollBar()->width());
    setMinimumHeight(std::min(hint.height(), kMostLeastHeight));
  }
  return QScrollArea::eventFilter(watched, event);
}

}  // namespace trovix
