#include "ui/plot_placement.h"

#include <algorithm>
#include <cstdlib>

WindowArrangement ArrangeWindows(const QRect& available, const QRect& main, const QSize& size,
                                 const QSize& minimum, const QRect& keep, int gap) {
    const int height = std::clamp(size.height(), std::min(minimum.height(), available.height()),
                                  available.height());
    // The plot's frame of `width` at `left`, level with the main window at
    // `mainTop` as far as the screen allows.
    const auto plotAt = [&](int left, int width, int mainTop) {
        const int top = std::clamp(mainTop, available.top(), available.bottom() + 1 - height);
        return QRect(left, top, width, height);
    };
    // The main window moved to `left`, and into the screen from below.
    const auto mainAt = [&](int left) {
        const int top =
            std::clamp(main.top(), available.top(),
                       std::max(available.top(), available.bottom() + 1 - main.height()));
        return QRect(QPoint(left, top), main.size());
    };

    // 1 and 2: beside the main window where it is.
    const int rightRoom = available.right() - (main.right() + gap);
    const int leftRoom = (main.left() - gap) - available.left();
    if (rightRoom >= size.width())
        return {main, plotAt(main.right() + 1 + gap, size.width(), main.top())};
    if (leftRoom >= size.width())
        return {main, plotAt(main.left() - gap - size.width(), size.width(), main.top())};
    if (std::max(rightRoom, leftRoom) >= minimum.width()) {
        const int width = std::max(rightRoom, leftRoom);
        const int left = rightRoom >= leftRoom ? main.right() + 1 + gap : main.left() - gap - width;
        return {main, plotAt(left, width, main.top())};
    }

    // 3: the main window moved aside, the least distance that makes room.
    const int width = std::min(size.width(), available.width() - main.width() - gap);
    if (width >= minimum.width()) {
        const int toLeft = std::clamp(main.left(), available.left(),
                                      available.right() + 1 - width - gap - main.width());
        const int toRight = std::clamp(main.left(), available.left() + width + gap,
                                       available.right() + 1 - main.width());
        if (std::abs(toLeft - main.left()) <= std::abs(toRight - main.left())) {
            const QRect moved = mainAt(toLeft);
            return {moved, plotAt(moved.right() + 1 + gap, width, moved.top())};
        }
        const QRect moved = mainAt(toRight);
        return {moved, plotAt(moved.left() - gap - width, width, moved.top())};
    }

    // 4: over the main window, clear of `keep`: the main window against one
    // edge, the plot at its smallest against the other.
    const int smallest = std::min(minimum.width(), available.width());
    if (keep.isValid()) {
        const int atRight = std::max(available.left(), available.right() + 1 - main.width());
        const int roomLeft = atRight + keep.left() - gap - available.left();
        const int atLeft = available.left();
        const int roomRight = available.right() - (atLeft + keep.right() + gap);
        if (std::max(roomLeft, roomRight) >= smallest) {
            if (roomLeft >= roomRight) {
                const QRect moved = mainAt(atRight);
                return {moved, plotAt(available.left(), smallest, moved.top())};
            }
            const QRect moved = mainAt(atLeft);
            return {moved, plotAt(available.right() + 1 - smallest, smallest, moved.top())};
        }
    }

    // 5: no arrangement keeps it clear: the plot at its smallest against the
    // screen's edge on the side with more room.
    const int left = rightRoom >= leftRoom ? available.right() + 1 - smallest : available.left();
    return {main, plotAt(left, smallest, main.top())};
}
