/*
 * Lets the style draw the combo box's frame and arrow, then draws the text itself instead of the
 * style's label.
 */
#include "preview/widgets/CustomizedComboBox.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace trovix {

CustomizedComboBox::CustomizedComboBox(QWidget* parent) : QComboBox(parent) {
  QPalette white = palette();
  white.setBrush(QPalette::Window, QBrush(Qt::white, Qt::SolidPattern));
  setPalette(white);
}

void CustomizedComboBox::paintEvent(QPaintEvent* /*event*/) {
  QStylePainter painter(this);
  painter.setPen(palette().color(QPalette::Text));
  QStyleOptionComboBox option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  // rect() includes the arrow, so the text is centred on the full width of the control.
  style()->drawItemText(&painter, rect(), Qt::AlignCenter, palette(), true, currentText(), QPalette::NoRole);
}

}  // namespace trovix
