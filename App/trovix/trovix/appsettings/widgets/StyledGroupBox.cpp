/*
 * Painting and event handling each read the lock property afresh, so no locked state is kept that
 * could disagree with it.
 */
#include "appsettings/widgets/StyledGroupBox.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOptionGroupBox>
#include <QVariant>

namespace trovix {

bool IsAlwaysEnabled(const QObject* object) {
  const QVariant value = object->property("always_enabled");
  return value.isValid() && value.toBool();
}

StyledGroupBox::StyledGroupBox(QWidget* parent) : QGroupBox(parent) {}

StyledGroupBox::~StyledGroupBox() = default;

void StyledGroupBox::initStyleOption(QStyleOptionGroupBox* option) const {
  QGroupBox::initStyleOption(option);
  if (!IsAlwaysEnabled(this)) return;
  // Sunken is cleared too, because a press still reaches QGroupBox and would otherwise show on the
  // locked box.
  option->state &= ~(QStyle::State_Enabled | QStyle::State_Sunken | QStyle::State_Off);
  option->state |= QStyle::State_On;
}

bool StyledGroupBox::event(QEvent* event) {
  // QGroupBox toggles on release, so swallowing the release is enough to keep the check as it is.
  if (IsAlwaysEnabled(this) && (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::KeyRelease)) {
    return true;
  }
  return QGroupBox::event(event);
}

void StyledGroupBox::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  QStyleOptionGroupBox option;
  initStyleOption(&option);
  style()->drawComplexControl(QStyle::CC_GroupBox, &option, &painter, this);
}

}  // namespace trovix
