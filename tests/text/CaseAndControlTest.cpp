/*
 * Checks the text helpers for case mapping, caseless keys and control characters against tables of
 * inputs. Each table row runs in a loop under a trace, so a failure names its row. Case mapping is
 * expected to follow full root-locale rules with no normalisation. The caseless key must match
 * case variants, come out in NFC and give itself back when folded again. The control set is tested
 * one code point at a time and then over whole strings, where bytes that are not valid UTF-8 are
 * decoded one byte at a time.
 */
#include "text/Text.h"

#include <gtest/gtest.h>

#include <string>

namespace tess::text {
namespace {

using namespace std::string_literals;

TEST(CaseMapping, UsesFullRootLocaleMappings)
{
    // One row holds one input and its expected upper and lower forms, and both directions are
    // checked from that same input.
    struct Case {
        std::string input;
        std::string upper;
        std::string lower;
    };
    // Some mappings are one-to-many and make the result longer: sharp s becomes SS and the fi
    // ligature becomes FILE, while lowering leaves both as they are. Final sigma is chosen by its
    // place at the end of the word. The NUL row uses the s suffix so the string keeps all three
    // bytes instead of stopping at the NUL.
    const Case cases[] = {
        {"abc-XYZ 09", "ABC-XYZ 09", "abc-xyz 09"},
        {"\u00DF", "SS", "\u00DF"},
        {"stra\u00DFe", "STRASSE", "stra\u00DFe"},
        {"\uFB01le", "FILE", "\uFB01le"},  // ligature fi
        {"Iı\u0130i", "II\u0130I", "iıi\u0307i"},  // no Turkish rules in the root locale
        {"\u00E9t\u00C9", "\u00C9T\u00C9", "\u00E9t\u00E9"},
        {"e\u0301", "E\u0301", "e\u0301"},  // no normalisation on the way
        {"\u039F\u03A3", "\u039F\u03A3", "\u03BF\u03C2"},  // final sigma
        {"a\0b"s, "A\0B"s, "a\0b"s},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        // PrintToString escapes the input, so the trace stays readable for the NUL and non-ASCII
        // rows.
        SCOPED_TRACE(testing::PrintToString(c.input));
        EXPECT_EQ(toUpper(c.input), c.upper);
        EXPECT_EQ(toLower(c.input), c.lower);
    }
}

TEST(CaselessKey, NamesACaseInsensitiveDestinationTakesAsOneShareAKey)
{
    struct Case {
        const char* label;
        std::string a;
        std::string b;
        bool same;
    };
    const Case cases[] = {
        {"ASCII", "Readme.MD", "README.md", true},
        {"final and medial sigma", "x\u03C3y.txt", "x\u03C2y.txt", true},
        {"Greek words in both cases", "\u03BF\u03B4\u03BF\u03C2 2", "\u039F\u0394\u039F\u03A3 2", true},
        {"sharp s folds to ss", "stra\u00DFe", "STRASSE", true},
        {"ligature fi", "\uFB01le", "FILE", true},
        {"Kelvin sign", "\u212A", "k", true},
        {"micro sign and mu", "\u00B5m", "\u039CM", true},
        {"long s", "\u017Fun", "SUN", true},
        {"decomposed and composed, other case", "e\u0301t\u00E9", "\u00C9T\u00C9", true},
        {"ohm sign and omega", "\u2126", "\u03C9", true},
        {"iota subscript", "\u1FB3", "\u0391\u0399", true},
        {"dotted capital I stays apart from i", "\u0130", "i", false},
        {"dotless i stays apart from i", "\u0131", "I", false},
        {"different letters", "a\u03C3", "b\u03C3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Both keys are streamed only when the comparison fails, so a failing row shows the two
        // folded forms side by side.
        EXPECT_EQ(caselessKey(c.a) == caselessKey(c.b), c.same) << caselessKey(c.a) << " / " << caselessKey(c.b);
        // The key must be in NFC, which is how a decomposed e with a combining acute and a
        // precomposed capital E acute can end up equal.
        EXPECT_TRUE(isNfc(caselessKey(c.a)));
        // Folding an existing key must change nothing, so a stored key can be compared again
        // without knowing whether it was already folded.
        EXPECT_EQ(caselessKey(caselessKey(c.a)), caselessKey(c.a));
    }
    // Not UTF-8: read as Windows-1252, like every other function here.
    EXPECT_EQ(caselessKey("caf\xC9"), caselessKey("CAF\u00E9"));
    // For pure ASCII the key is simply the lowercase string, and digits, spaces, hyphen and
    // underscore pass through unchanged.
    EXPECT_EQ(caselessKey("MiXeD 09-_"), "mixed 09-_");
}

TEST(ControlSet, IsCategoriesCcAndCf)
{
    struct Case {
        char32_t cp;
        bool control;
    };
    // True rows cover C0 and C1 controls, DEL, the soft hyphen, zero-width and direction format
    // characters, the byte order mark and a tag character. False rows include no-break space, a
    // combining mark, the line separator, a surrogate value, a private-use point, the replacement
    // character, an emoji and 0x110000, one past the last code point.
    const Case cases[] = {
        {0x0000, true},
        {0x0009, true},
        {0x001F, true},
        {0x007F, true},
        {0x0080, true},
        {0x0085, true},
        {0x009F, true},
        {0x00AD, true},
        {0x0600, true},
        {0x200B, true},
        {0x200D, true},
        {0x200E, true},
        {0x2066, true},
        {0xFEFF, true},
        {0xE0001, true},
        {U'a', false},
        {U' ', false},
        {U'~', false},
        {0x00A0, false},
        {0x00E9, false},
        {0x0301, false},
        {0x2028, false},
        {0xD800, false},
        {0xE000, false},
        {0xFFFD, false},
        {0x1F600, false},
        {0x110000, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isControl(c.cp), c.control) << std::hex << "U+" << static_cast<unsigned>(c.cp);
    }
}

TEST(ControlSet, ContainsControlLooksAtEveryCharacter)
{
    struct Case {
        std::string text;
        bool expected;
    };
    // One control anywhere in the string must be found. The NUL row only tests the middle of the
    // string because the s literal keeps the bytes after the NUL.
    const Case cases[] = {
        {"", false},
        {"plain name.txt", false},
        {"caf\u00E9 \U0001F600", false},
        {"tab\there", true},
        {"nul\0inside"s, true},
        {"zero\u200Bwidth", true},
        {"\uFEFFbom", true},
        {"next\xC2\x85line", true},  // U+0085 encoded
        {"ellipsis\x85", false},  // invalid byte 0x85 reads as U+2026
        {"a\u200Db", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(containsControl(c.text), c.expected) << testing::PrintToString(c.text);
    }
}

}  // namespace
}  // namespace tess::text
