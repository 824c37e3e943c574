#pragma once

#include <string>

namespace tess {

// Marks the renamer's log lines share: a failure, a move, an explanation.
inline const std::string kCross = "❌ ";
inline const std::string kArrow = " → ";
inline const std::string kDash = " — ";

}  // namespace tess
