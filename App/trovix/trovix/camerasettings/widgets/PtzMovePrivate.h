// The round move control of the PTZ control: eight sectors around a hub. The
// sector under the pointer is highlighted; releasing a mouse button while one
// is highlighted emits its direction.
#pragma once

#include <QWidget>

#include "camerasettings/PtzCommands.h"

namespace trovix {
namespace gui {

class PtzMovePrivate final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(PtzMovePrivate)

 public:
  explicit PtzMovePrivate(QWidget* parent = nullptr);
  ~PtzMovePrivate() override;

  // 1 up, clockwise to 8 up-left; 0 none.
  int HoveredSector() const { return hovered_; }

 signals:
  void clicked(gui::PtzMoveDirections direction);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  int hovered_ = 0;
};

}  // namespace gui
}  // namespace trovix
