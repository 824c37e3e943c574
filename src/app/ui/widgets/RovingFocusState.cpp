/*
 * Pure index arithmetic over one enabled flag per button, with no widgets. Both functions search
 * with firstEnabled and give none when no enabled flag lies that way.
 */
#include "ui/widgets/RovingFocusState.h"

namespace tess::RovingFocusState {

namespace {

// The search includes `from`. Going forward, a `from` at or past the end gives none at once. Going
// back, the break at index 0 ends the scan before the unsigned index would wrap.
std::optional<std::size_t> firstEnabled(const std::vector<bool>& enabled, std::size_t from, bool forward)
{
    for (std::size_t i = from; i < enabled.size(); forward ? ++i : --i) {
        if (enabled[i]) {
            return i;
        }
        if (!forward && i == 0) {
            break;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::size_t> moved(const std::vector<bool>& enabled, std::size_t from, Move move)
{
    if (enabled.empty()) {
        return std::nullopt;
    }
    switch (move) {
    case Move::previous:
        // For flags {1,0,1} and a `from` of 2, the scan checks 1 (disabled), then 0, and returns
        // 0.
        return from == 0 || from > enabled.size() ? std::nullopt : firstEnabled(enabled, from - 1, false);
    case Move::next:
        return firstEnabled(enabled, from + 1, true);
    case Move::first:
        return firstEnabled(enabled, 0, true);
    case Move::last:
        return firstEnabled(enabled, enabled.size() - 1, false);
    }
    return std::nullopt;
}

std::optional<std::size_t> stopAt(const std::vector<bool>& enabled, std::size_t place)
{
    if (enabled.empty()) {
        return std::nullopt;
    }
    // For example, place 5 over flags {1,1,0} is clamped to 2. The forward scan finds nothing
    // there, so the backward scan returns 1.
    const std::size_t clamped = place < enabled.size() ? place : enabled.size() - 1;
    if (const auto after = firstEnabled(enabled, clamped, true)) {
        return after;
    }
    return firstEnabled(enabled, clamped, false);
}

}  // namespace tess::RovingFocusState
