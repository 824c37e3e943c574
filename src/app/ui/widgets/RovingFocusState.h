#pragma once

// Where the keyboard goes within a run of buttons that is one Tab stop,
// over plain flags so it can be checked without widgets.

#include <cstddef>
#include <optional>
#include <vector>

namespace tess::RovingFocusState {

enum class Move {
    previous,  // Left or Up
    next,  // Right or Down
    first,  // Home
    last,  // End
};

// The button the keyboard moves to from `from` (a position among
// `enabled`, one flag per button): the nearest enabled one that way, the
// run not wrapping; none when there is none.
std::optional<std::size_t> moved(const std::vector<bool>& enabled, std::size_t from, Move move);

// The run's Tab stop after its buttons were replaced: the enabled button at
// `place` (where the stop was), else the nearest enabled one after it, else
// before it; none when no button is enabled.
std::optional<std::size_t> stopAt(const std::vector<bool>& enabled, std::size_t place);

}  // namespace tess::RovingFocusState
