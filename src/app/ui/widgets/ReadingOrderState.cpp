#include "ui/widgets/ReadingOrderState.h"

#include <algorithm>
#include <numeric>

namespace tess::ReadingOrderState {

namespace {

// One line of boxes: its vertical extent and its members.
struct Line {
    int top = 0;
    int bottom = 0;  // exclusive
    std::vector<std::size_t> members;
};

int bottomOf(const QRect& box)
{
    return box.y() + std::max(box.height(), 0);
}

// Whether `box` overlaps the line by half the height of the lower of the
// two, or more (an empty box joins the line it lies in).
bool joins(const Line& line, const QRect& box)
{
    const int overlap = std::min(line.bottom, bottomOf(box)) - std::max(line.top, box.y());
    const int lower = std::min(line.bottom - line.top, std::max(box.height(), 0));
    return overlap >= 0 && 2 * overlap >= lower;
}

bool lineBefore(const QRect& a, const QRect& b, bool rightToLeft)
{
    return rightToLeft ? a.right() > b.right() : a.left() < b.left();
}

}  // namespace

std::vector<std::size_t> readingOrder(const std::vector<QRect>& boxes, bool rightToLeft)
{
    std::vector<std::size_t> byTop(boxes.size());
    std::iota(byTop.begin(), byTop.end(), std::size_t {0});
    std::stable_sort(byTop.begin(), byTop.end(), [&](std::size_t a, std::size_t b) { return boxes[a].y() < boxes[b].y(); });

    std::vector<Line> lines;
    for (const std::size_t index : byTop) {
        const QRect& box = boxes[index];
        if (lines.empty() || !joins(lines.back(), box)) {
            lines.push_back({box.y(), bottomOf(box), {}});
        }
        Line& line = lines.back();
        line.bottom = std::max(line.bottom, bottomOf(box));
        line.members.push_back(index);
    }

    std::vector<std::size_t> order;
    order.reserve(boxes.size());
    for (Line& line : lines) {
        std::stable_sort(line.members.begin(), line.members.end(),
            [&](std::size_t a, std::size_t b) { return lineBefore(boxes[a], boxes[b], rightToLeft); });
        order.insert(order.end(), line.members.begin(), line.members.end());
    }
    return order;
}

bool readsBefore(const QRect& before, const QRect& after, bool rightToLeft)
{
    return readingOrder({before, after}, rightToLeft).front() == 0;
}

}  // namespace tess::ReadingOrderState
