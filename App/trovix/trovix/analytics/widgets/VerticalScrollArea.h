// The host of one page in the Analytics tab's stack: the page scrolls
// vertically, never sideways, and the host is at least as wide as the page
// needs (with the scroll bar) and as high as its minimum up to a limit: a
// higher page scrolls, so that the dialogs around it fit a 1024x768 screen.
#pragma once

#include <QScrollArea>

namespace trovix {

class VerticalScrollArea final : public QScrollArea {
 public:
  explicit VerticalScrollArea(QWidget* parent);
  ~VerticalScrollArea() override;
  Q_DISABLE_COPY_MOVE(VerticalScrollArea)

  // Installed on the hosted page: follows its resizes.
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace trovix
