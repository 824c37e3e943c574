#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

namespace tess::WindowPlacement {

// Where a window stands: its own geometry (inside the frame the window
// manager adds) and the smallest size it may take.
struct Placement {
    QRect geometry;
    QSize minimum;

    friend bool operator==(const Placement&, const Placement&) = default;
};

// A new window of `preferred` size on a screen whose free area is
// `available`, with (an estimate of) `frame` around it: as large as the area
// leaves room for with the frame, never smaller than `minimum`, unless the
// area itself is smaller (the minimum then yields to the area, not to the
// estimated frame), centred in the area. With no area known (invalid), the
// preferred size at the origin.
Placement opening(QSize preferred, QSize minimum, const QRect& available, const QMargins& frame);

// The window at `geometry` moved and shrunk as little as it takes for it and
// its real `frame` to lie inside `available`; the minimum yields where the
// area is too small for it and the frame.
Placement fitted(const QRect& geometry, QSize minimum, const QRect& available, const QMargins& frame);

// The frame a window manager is expected to add, before it has said: a title
// bar of `titleBarHeight` over the window, and a border of `borderWidth`
// around it.
QMargins estimatedFrame(int titleBarHeight, int borderWidth);

}  // namespace tess::WindowPlacement
