#pragma once
// Where a window opens: a saved frame rectangle fitted to the screen it opens on, so that a
// size saved on a larger screen or at another scale never leaves the window larger than the
// screen or its title bar above it.
#include <QRect>
#include <QSize>

class QScreen;

namespace corvana::gui {

// The frame rectangle made to fit inside the available area: no larger than it (nor smaller
// than minimum, which is itself cut to the area), moved in where it sticks out.
QRect FitFrameToArea(const QRect& frame, const QRect& available, const QSize& minimum);
// The screen a saved frame rectangle opens on: the one holding its centre, else the one it
// overlaps most, else the primary screen.
QScreen* ScreenForFrame(const QRect& frame);
// The right and bottom edges of the desktop of all screens (what a saved position is limited
// to when it is read).
QSize DesktopExtent();

}  // namespace corvana::gui
