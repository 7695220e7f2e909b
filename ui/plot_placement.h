#pragma once

// Where the plot window opens: beside the main window, within the screen's
// available area. All rectangles are frame geometries (the title bar and
// borders included).

#include <QRect>
#include <QSize>

// The frame of the plot window, of `size` (or smaller, not below `minimum`,
// where the room beside the main window allows no more), beside `main` on
// the side with room for it, right before left; where neither side has room
// for the minimum, at the minimum width against the screen's edge on the
// side with more room, covering the main window as little as it can. Always within `available` as
// far as `minimum` fits.
QRect PlotWindowPlace(const QRect& main, const QSize& size, const QSize& minimum,
                      const QRect& available, int gap = 8);
