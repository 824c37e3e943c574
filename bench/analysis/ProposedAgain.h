#pragma once

#include <cstddef>

namespace tess::bench {

// Analyses two seeded hostile trees of about `count` items under the
// built-in presets and settings a user picks, applies the proposals in
// memory, analyses the renamed trees again and prints, per setting, how many
// items were renamed, how many proposed paths two items share, and how many
// items the second analysis proposes to rename again.
int measureProposedAgain(std::size_t count);

}  // namespace tess::bench
