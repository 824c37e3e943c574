#include "ui/widgets/WindowPlacement.h"

#include <gtest/gtest.h>

#include <string>

namespace tess {
namespace {

std::string describe(const QRect& r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" + std::to_string(r.height());
}

// The window and its frame lie inside the area.
void expectInside(const QRect& geometry, const QMargins& frame, const QRect& available)
{
    EXPECT_TRUE(available.contains(geometry.marginsAdded(frame))) << describe(geometry.marginsAdded(frame)) << " in " << describe(available);
}

// A new window takes its preferred size where the screen has room for it
// and its estimated frame, else as much as the free area leaves; it is
// centred there, frame included. Where even its minimum does not fit, the
// minimum yields to the screen (the frame is only estimated yet).
TEST(WindowPlacementTest, ANewWindowAndItsFrameFitTheScreenItOpensOn)
{
    const QMargins frame(1, 29, 1, 1);
    struct Case {
        const char* name;
        QRect available;
        QSize size;
        QSize minimum;
    };
    const Case cases[] = {
        {"large screen", QRect(0, 0, 1920, 1050), QSize(1000, 800), QSize(800, 480)},
        {"laptop with a top panel", QRect(0, 28, 1366, 740), QSize(1000, 710), QSize(800, 480)},
        {"2560x1600 at scale 2, bottom panel", QRect(0, 0, 1280, 756), QSize(1000, 726), QSize(800, 480)},
        {"1024x640 primary", QRect(0, 0, 1024, 640), QSize(1000, 610), QSize(800, 480)},
        {"second monitor to the right", QRect(1920, 0, 1280, 1024), QSize(1000, 800), QSize(800, 480)},
        {"monitor above the primary", QRect(0, -900, 1440, 900), QSize(1000, 800), QSize(800, 480)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowPlacement::Placement placed = WindowPlacement::opening(QSize(1000, 800), QSize(800, 480), c.available, frame);
        EXPECT_EQ(placed.geometry.size(), c.size);
        EXPECT_EQ(placed.minimum, c.minimum);
        expectInside(placed.geometry, frame, c.available);
        const QRect outer = placed.geometry.marginsAdded(frame);
        EXPECT_LE(std::abs((outer.left() - c.available.left()) - (c.available.right() - outer.right())), 1);
        EXPECT_LE(std::abs((outer.top() - c.available.top()) - (c.available.bottom() - outer.bottom())), 1);
    }

    // A screen smaller than the minimum: the window takes it whole.
    const QRect tiny(0, 0, 640, 400);
    const WindowPlacement::Placement small = WindowPlacement::opening(QSize(1000, 800), QSize(800, 480), tiny, frame);
    EXPECT_EQ(small.minimum, QSize(640, 400));
    EXPECT_TRUE(tiny.contains(small.geometry)) << describe(small.geometry);
    EXPECT_EQ(small.geometry.size(), QSize(640, 400));

    // No screen known: the preferred size, as asked.
    const WindowPlacement::Placement unknown = WindowPlacement::opening(QSize(1000, 800), QSize(800, 480), QRect(), frame);
    EXPECT_EQ(unknown.geometry, QRect(0, 0, 1000, 800));
    EXPECT_EQ(unknown.minimum, QSize(800, 480));
}

// Once the window manager has framed the window, it is moved and shrunk as
// little as it takes for the real frame to fit; a window that fits stays.
TEST(WindowPlacementTest, AFramedWindowIsMovedAndShrunkOnlyAsFarAsItTakes)
{
    struct Case {
        const char* name;
        QRect geometry;
        QMargins frame;
        QRect available;
        QRect expected;
    };
    const Case cases[] = {
        {"fits", QRect(100, 130, 1000, 700), QMargins(1, 29, 1, 1), QRect(0, 0, 1920, 1050), QRect(100, 130, 1000, 700)},
        {"a title bar taller than estimated", QRect(12, 25, 1000, 614), QMargins(0, 30, 0, 0), QRect(0, 0, 1024, 640),
            QRect(12, 30, 1000, 610)},
        {"bottom edge below the screen", QRect(100, 400, 1000, 700), QMargins(4, 24, 4, 4), QRect(0, 0, 1920, 1050),
            QRect(100, 346, 1000, 700)},
        {"right edge off the second monitor", QRect(2800, 100, 1000, 700), QMargins(1, 29, 1, 1), QRect(1920, 0, 1280, 1024),
            QRect(2199, 100, 1000, 700)},
        {"taller than the screen", QRect(0, 0, 1000, 800), QMargins(0, 38, 0, 0), QRect(0, 0, 1280, 756), QRect(0, 38, 1000, 718)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowPlacement::Placement placed = WindowPlacement::fitted(c.geometry, QSize(800, 480), c.available, c.frame);
        EXPECT_EQ(placed.geometry, c.expected) << describe(placed.geometry);
        EXPECT_EQ(placed.minimum, QSize(800, 480));
        expectInside(placed.geometry, c.frame, c.available);
    }

    // A screen smaller than the minimum and the frame: the minimum yields.
    const WindowPlacement::Placement small
        = WindowPlacement::fitted(QRect(0, 0, 640, 400), QSize(800, 480), QRect(0, 0, 640, 400), QMargins(1, 29, 1, 1));
    EXPECT_EQ(small.geometry, QRect(1, 29, 638, 370));
    EXPECT_EQ(small.minimum, QSize(638, 370));
}

TEST(WindowPlacementTest, TheEstimatedFrameIsATitleBarAndABorder)
{
    EXPECT_EQ(WindowPlacement::estimatedFrame(24, 4), QMargins(4, 28, 4, 4));
}

}  // namespace
}  // namespace tess
