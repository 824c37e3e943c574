#pragma once

// The order in which a reader meets boxes laid out on a page, over plain
// rectangles so it can be checked without widgets.

#include <QRect>

#include <cstddef>
#include <vector>

namespace tess::ReadingOrderState {

// Positions into `boxes`, in reading order: line by line from the top, each
// line from the leading edge (the left, or the right when `rightToLeft`).
// Boxes share a line when they overlap vertically by at least half the
// height of the lower of the two, so a check box centred beside a taller
// field reads with it, and a block that stands beside several lines (a
// column of fields) reads as one box of its line. Boxes that tie keep their
// given order.
std::vector<std::size_t> readingOrder(const std::vector<QRect>& boxes, bool rightToLeft = false);

// Whether `before` is read before `after`: on an earlier line, or on the
// same line nearer the leading edge.
bool readsBefore(const QRect& before, const QRect& after, bool rightToLeft = false);

}  // namespace tess::ReadingOrderState
