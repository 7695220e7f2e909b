#include "ui/plot_placement.h"

#include <algorithm>

QRect PlotWindowPlace(const QRect& main, const QSize& size, const QSize& minimum,
                      const QRect& available, int gap) {
    // The room to the right and to the left of the main window.
    const int rightRoom = available.right() - (main.right() + gap);
    const int leftRoom = (main.left() - gap) - available.left();
    const int height = std::clamp(size.height(), std::min(minimum.height(), available.height()),
                                  available.height());
    const int top = std::clamp(main.top(), available.top(), available.bottom() + 1 - height);
    int width = size.width();
    int left = 0;
    if (rightRoom >= width) {
        left = main.right() + 1 + gap;
    } else if (leftRoom >= width) {
        left = main.left() - gap - width;
    } else if (std::max(rightRoom, leftRoom) >= minimum.width()) {
        // Narrower, on the side with more room.
        width = std::max(rightRoom, leftRoom);
        left = rightRoom >= leftRoom ? main.right() + 1 + gap : main.left() - gap - width;
    } else {
        // No side has room: at its smallest, against the screen's edge on
        // the side with more room, over the main window as little as it can.
        width = std::min(minimum.width(), available.width());
        left = rightRoom >= leftRoom ? available.right() + 1 - width : available.left();
    }
    return {left, top, width, height};
}
