#pragma once

// Where the plot window opens, and where the main window goes to make room
// for it: beside each other within the screen's available area where they
// fit, the plot over the main window only where the screen is too narrow
// for both, and then never over the part of the main window the user needs
// during a run (the Calculate button, the progress bar and the time under
// it). All rectangles are frame geometries (the title bar and borders
// included).
//
// In order, the first that works:
//  1. the plot at its wanted size beside the main window, right before left;
//  2. the plot narrower, not below its minimum, beside the main window on
//     the side with more room;
//  3. the main window moved as little as it must, sideways (and up into the
//     screen), for the plot beside it, as wide as it wants or as the rest
//     of the screen allows;
//  4. the main window against one edge of the screen and the plot at its
//     minimum against the other, over the main window but clear of `keep`,
//     on the side where the plot may be widest;
//  5. the plot at its minimum against the edge of the screen with more
//     room, the main window where it was.
// E.g. with the main window 756 x 536 at (258, 259) and a plot of 910 x 560,
// 800 x 450 at least: on a 2560 x 1400 screen the plot goes right of it
// (step 1); on 1600 x 1000 the main window moves to x = 0 and the plot to
// (764, 259), 836 wide (step 3); on 1366 x 768 the main window moves to
// (610, 232) and the plot to (0, 208), 800 wide, over the main window's
// grid and not its Calculate button (step 4).

#include <QRect>
#include <QSize>

struct WindowArrangement {
    QRect main;
    QRect plot;
};

// `main`: the main window's frame now; `size` and `minimum`: the plot's
// frame as wanted and at its smallest; `keep`: the part of the main window's
// frame that the plot must not cover, relative to the frame's top left
// corner; `available`: the screen's available area.
WindowArrangement ArrangeWindows(const QRect& available, const QRect& main, const QSize& size,
                                 const QSize& minimum, const QRect& keep, int gap = 8);
