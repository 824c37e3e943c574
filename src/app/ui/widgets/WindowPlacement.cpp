#include "ui/widgets/WindowPlacement.h"

#include <algorithm>

namespace tess::WindowPlacement {

namespace {

QSize frameSize(const QMargins& frame)
{
    return {frame.left() + frame.right(), frame.top() + frame.bottom()};
}

// The window's size and minimum: `size` as far as the area leaves room for
// it inside `frame`, and `minimum` as far as the area leaves room for it
// inside `minimumFrame`.
Placement sized(QSize size, QSize minimum, const QRect& available, const QMargins& frame, const QMargins& minimumFrame)
{
    if (!available.isValid()) {
        return {QRect(QPoint(), size.expandedTo(minimum)), minimum};
    }
    const QSize room = (available.size() - frameSize(frame)).expandedTo(QSize(1, 1));
    const QSize least = minimum.boundedTo((available.size() - frameSize(minimumFrame)).expandedTo(QSize(1, 1)));
    return {QRect(QPoint(), size.boundedTo(room).expandedTo(least)), least};
}

// `outer` moved into `area` as little as it takes, where it fits.
QRect movedInside(QRect outer, const QRect& area)
{
    outer.moveLeft(std::clamp(outer.left(), area.left(), std::max(area.left(), area.right() - outer.width() + 1)));
    outer.moveTop(std::clamp(outer.top(), area.top(), std::max(area.top(), area.bottom() - outer.height() + 1)));
    return outer;
}

}  // namespace

Placement opening(QSize preferred, QSize minimum, const QRect& available, const QMargins& frame)
{
    // The minimum yields only to the frame the window manager really draws.
    Placement placement = sized(preferred, minimum, available, frame, QMargins());
    if (available.isValid()) {
        const QSize outer = placement.geometry.size() + frameSize(frame);
        const QPoint corner(available.left() + (available.width() - outer.width()) / 2,
            available.top() + (available.height() - outer.height()) / 2);
        placement.geometry.moveTopLeft(corner + QPoint(frame.left(), frame.top()));
        // Where even the window alone fills the area, it at least lies inside.
        placement.geometry = movedInside(placement.geometry, available);
    }
    return placement;
}

Placement fitted(const QRect& geometry, QSize minimum, const QRect& available, const QMargins& frame)
{
    Placement placement = sized(geometry.size(), minimum, available, frame, frame);
    placement.geometry.moveTopLeft(geometry.topLeft());
    if (available.isValid()) {
        const QRect outer = movedInside(placement.geometry.marginsAdded(frame), available);
        placement.geometry.moveTopLeft(outer.topLeft() + QPoint(frame.left(), frame.top()));
    }
    return placement;
}

QMargins estimatedFrame(int titleBarHeight, int borderWidth)
{
    return {borderWidth, titleBarHeight + borderWidth, borderWidth, borderWidth};
}

}  // namespace tess::WindowPlacement
