/*
 * Maps the printable-ASCII members of an illegal-character set to "_", and merges those entries
 * with an existing list.
 */
#include "rules/IllegalCharacterEntries.h"

#include "rules/ControlCharacters.h"
#include "rules/TranslationTable.h"

namespace tess {

std::vector<std::pair<std::string, std::string>> illegalCharacterTranslationEntries(const CodePointSet& illegalCharacters)
{
    std::vector<std::pair<std::string, std::string>> out;
    // Only 0x20-0x7E is scanned, so a non-ASCII illegal code point gets no entry: the set {'/',
    // U+00E9} yields only {"/", "_"}.
    for (char32_t cp = 0x20; cp <= 0x7E; ++cp) {
        if (illegalCharacters.count(cp) != 0 && !ControlCharacters::contains(cp)) {
            out.emplace_back(std::string(1, static_cast<char>(cp)), "_");
        }
    }
    return out;
}

std::vector<TranslationEntry> entriesCoveringIllegalCharacters(const std::vector<TranslationEntry>& entries,
    const CodePointSet& illegalCharacters)
{
    // copyEntries turns the pairs into TranslationEntry values before they are merged with
    // `entries`.
    return TranslationTable::mergeEntries(TranslationTable::copyEntries(illegalCharacterTranslationEntries(illegalCharacters)), entries);
}

}  // namespace tess
