#pragma once

#include "rules/RuleTypes.h"
#include "rules/TranslationEntry.h"

#include <string>
#include <utility>
#include <vector>

namespace tess {

// The printable-ASCII members (U+0020-U+007E, ascending) of a set of illegal
// code points, each paired with "_"; control characters are left out.
std::vector<std::pair<std::string, std::string>> illegalCharacterTranslationEntries(const CodePointSet& illegalCharacters);

// `entries` followed by an entry to "_" for each printable-ASCII illegal
// character none of them covers, so that the table replaces every character
// of the set (the entries given keep their priority).
std::vector<TranslationEntry> entriesCoveringIllegalCharacters(const std::vector<TranslationEntry>& entries,
    const CodePointSet& illegalCharacters);

}  // namespace tess
