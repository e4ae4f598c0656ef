// A checkable group box whose check can be locked on through the dynamic
// property "always_enabled": such a box is drawn checked and greyed whatever
// its real check state, and neither a click nor the keyboard toggles it. The
// property locks only the check: the box's children stay enabled or disabled
// with its real check state.
#pragma once

#include <QGroupBox>

class QStyleOptionGroupBox;

namespace trovix {

// True when the object has the property "always_enabled" and it converts to true.
bool IsAlwaysEnabled(const QObject* object);

class StyledGroupBox final : public QGroupBox {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(StyledGroupBox)

 public:
  explicit StyledGroupBox(QWidget* parent = nullptr);
  ~StyledGroupBox() override;

  // The option the box is drawn with.
  void initStyleOption(QStyleOptionGroupBox* option) const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace trovix
