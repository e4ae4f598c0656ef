// Where a window goes on a screen: nothing of it beyond the screen's edges,
// whatever size it asked for or was saved with on another screen.
#pragma once

#include <QRect>

class QWidget;

namespace trovix {

// The area of the window's screen that windows may take (the desktop less
// its panels); empty when there is no screen.
QRect AvailableScreenArea(const QWidget& window);

// The rectangle nearest to `wanted` that lies within `available`: shrunk to
// fit it, then moved onto it. An empty `available` (no screen) keeps `wanted`.
QRect FitWithin(const QRect& wanted, const QRect& available);

// A rectangle of `size` centred on `available`, and fitted within it.
QRect CentredWithin(const QSize& size, const QRect& available);

// Moves (and, if it must, shrinks) a shown window whose frame reaches past
// its screen's available area back onto it; a maximized or full-screen window
// is the window system's to place.
void KeepOnScreen(QWidget& window);

}  // namespace trovix
