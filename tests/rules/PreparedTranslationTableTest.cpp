/*
 * Tests PreparedTranslationTable, which sorts translation entries into an ASCII byte lookup, a map
 * of single non-ASCII characters and a longest-first list of multi-character keys, and then
 * rewrites text with apply, applyInPlace and settleInPlace. The cases pin down the rules: the
 * first entry wins for a key, a longer key beats a shorter one whatever their order,
 * single-character entries also rewrite text that a multi-character entry inserted, keys match by
 * canonical equivalence, "/" and NUL in a replacement become "_", and invalid UTF-8 is read as
 * Windows-1252. A seeded random test checks the single-character pass against a direct model.
 */
#include "RulesTestSupport.h"

#include "rules/PreparedTranslationTable.h"
#include "rules/TranslationTable.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>

namespace tess {
namespace {

// Builds a table from plain pairs by way of TranslationTable::copyEntries, the same path the
// settings tests use.
PreparedTranslationTable prepare(const test::Pairs& pairs)
{
    return PreparedTranslationTable(TranslationTable::copyEntries(pairs));
}

TEST(PreparedTranslationTableTest, Structure)
{
    // The empty key is left out of every lookup but still counted, so count is 9. For the
    // duplicate "a" the first entry wins ("1"). The precomposed and decomposed é are equivalent,
    // so only one map entry remains: it is keyed by the decomposed form and holds "4", the value
    // of the first of the two. The flag pair counts as one character, and "abc" sorts ahead of the
    // shorter keys.
    const auto table = prepare({{"", "x"}, {"a", "1"}, {"a", "2"}, {"ab", "3"}, {"\u00E9", "4"}, {"e\u0301", "5"},
        {"abc", "6"}, {"cd", "7"}, {"\U0001F1E9\U0001F1EA", "8"}});
    EXPECT_FALSE(table.isEmpty());
    EXPECT_EQ(table.count(), 9);
    EXPECT_TRUE(table.hasAsciiEntries());
    EXPECT_EQ(table.asciiByteLookup()['a'], "1");
    EXPECT_EQ(table.asciiByteLookup()['b'], std::nullopt);
    ASSERT_EQ(table.nonAsciiCharMap().size(), 2u);  // é (first of two equivalents) and the flag
    EXPECT_EQ(table.nonAsciiCharMap().at("e\u0301"), "4");
    EXPECT_EQ(test::pairsOf(table.sortedMultiCharEntries()), (test::Pairs {{"abc", "6"}, {"ab", "3"}, {"cd", "7"}}));

    // A table holding only the empty key is not empty, yet it changes nothing and counts nothing.
    const auto onlyEmpty = prepare({{"", "x"}});
    EXPECT_FALSE(onlyEmpty.isEmpty());
    EXPECT_EQ(onlyEmpty.apply("abc").text, "abc");
    EXPECT_EQ(onlyEmpty.apply("abc").count, 0);
    // Both an empty entry list and a default-constructed table report isEmpty.
    EXPECT_TRUE(PreparedTranslationTable(std::vector<TranslationEntry> {}).isEmpty());
    EXPECT_TRUE(PreparedTranslationTable().isEmpty());
}

// settleInPlace keeps applying the table until the text stops changing, and returns a positive
// count only if the text changed. Worked example: "a:b_c" with ":"→"_" and "_"→"-" settles to
// "a-b-c". Rows that map characters into each other ("_"→"-"→"_") would never settle, so those
// characters are dropped. An identity row such as "a"→"a" is kept as it is. "aabb" with "ab"
// deleted goes to "ab" and then to "".
TEST(PreparedTranslationTableTest, SettlingLeavesATextTheTableKeeps)
{
    const struct {
        const char* label;
        test::Pairs entries;
        std::string input, output;
    } cases[] = {
        {"a replacement passes through a later row", {{":", "_"}, {"_", "-"}}, "a:b_c", "a-b-c"},
        {"the normalised space through a row for the space", {{"\u00A0", " "}, {" ", "-"}}, "nb\u00A0sp x", "nb-sp-x"},
        {"a row that deletes what another writes", {{":", "_"}, {"_", ""}}, "a:b", "ab"},
        {"a chain of three", {{"a", "b"}, {"b", "c"}, {"c", "d"}}, "abc", "ddd"},
        {"a deletion that joins a pair again", {{"ab", ""}}, "aabb", ""},
        {"rows that undo one another: both characters go", {{"_", "-"}, {"-", "_"}, {":", "_"}}, "a_b-c:d", "abcd"},
        {"a row that keeps its character stays", {{"a", "a"}, {"_", "-"}, {"-", "_"}}, "a_", "a"},
        {"nothing to replace", {{"x", "y"}}, "abc", "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto table = prepare(c.entries);
        std::string text = c.input;
        EXPECT_EQ(table.settleInPlace(text) > 0, c.input != c.output);
        EXPECT_EQ(text, c.output);
        // Settled text is kept.
        EXPECT_EQ(table.apply(text).text, text);
    }
}

TEST(PreparedTranslationTableTest, Apply)
{
    const struct {
        test::Pairs entries;
        std::string input, output;
        // count is the number of replacements reported. Single characters count once per
        // occurrence ("aa" gives 2); a multi-character entry counts once however often it matched
        // ("abcab" with "ab"→"x" gives 1); an identity replacement counts 0.
        std::int64_t count;
    } cases[] = {
        {{{"/", "_"}, {"\u00E4", "ae"}}, "\u00E4/b", "ae_b", 2},
        {{{"a", "1"}, {"a", "2"}}, "aa", "11", 2},
        {{{"\u00E9", "E1"}, {"e\u0301", "E2"}}, "\u00E9", "E1", 1},
        {{{"ab", "x"}}, "abcab", "xcx", 1},
        {{{"ab", ""}}, "xabab", "x", 1},
        {{{"ab", "xyz"}}, "ab-ab", "xyz-xyz", 1},
        {{{"abc", "2"}, {"ab", "1"}}, "abcab", "21", 2},
        {{{"ab", "1"}, {"abc", "2"}}, "abcab", "21", 2},  // longest first whatever the order
        {{{"ab", "c"}, {"c", "d"}}, "ab", "d", 2},  // single characters apply to inserted text
        {{{"ab", "ab"}}, "abab", "abab", 0},
        {{{"\u200B", ""}}, "a\u200Bb\u200B", "ab", 2},
        {{{"x", "y"}}, "", "", 0},
        {{{"x", "y"}}, "abc", "abc", 0},
        // Canonical equivalence: a precomposed letter matches a decomposed key
        // and the Angstrom sign matches A with ring; the byte pass sees one
        // code point at a time, so a decomposed letter in the text does not.
        {{{"e\u0301", "e"}}, "caf\u00E9", "cafe", 1},
        {{{"\u00E9", "e"}}, "cafe\u0301", "cafe\u0301", 0},
        {{{"\u212B", "A"}}, "\u00C5", "A", 1},
        {{{"\u00C5", "A"}}, "\u212B", "A", 1},
        {{{"\U0001F1E9\U0001F1EA", "DE"}}, "\U0001F1E9\U0001F1EA", "\U0001F1E9\U0001F1EA", 0},
        // Code points that NFC leaves decomposed (a composition exclusion, a
        // non-starter) still match a key that is them or their equivalent.
        {{{"\u0958", "Q"}}, "a\u0958b", "aQb", 1},
        {{{"\u0915\u093C", "Q"}}, "a\u0958b", "aQb", 1},
        {{{"\u0344", "Q"}}, "a\u0344b", "aQb", 1},
        {{{"\u0308\u0301", "Q"}}, "a\u0344b", "aQb", 1},
        {{{"\u1F82", "Q"}}, "\u03B1\u0313\u0300\u0345|\u1F82", "\u03B1\u0313\u0300\u0345|Q", 1},
        // Multi-character entries compare whole characters canonically.
        {{{"e\u0301!", "E"}}, "caf\u00E9!", "cafE", 1},
        {{{"ab", "x"}}, "ab\u0301", "ab\u0301", 0},
        {{{"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", "EU"}}, "x\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", "xEU", 1},
        // Replacements never hold "/" or NUL.
        {{{"a", std::string("x/y\0z", 5)}}, "a", "x_y_z", 1},
        {{{"ab", "/"}}, "ab", "_", 1},
        {{{"\u00E9", "/"}}, "\u00E9", "_", 1},
        // Mixed ASCII and non-ASCII text around replacements keeps its bytes.
        {{{":", "-"}}, "\u65E5\u672C:\U0001F600:e\u0301", "\u65E5\u672C-\U0001F600-e\u0301", 2},
    };
    // Every row builds a fresh table, so rows do not affect one another.
    for (const auto& c : cases) {
        const auto table = prepare(c.entries);
        const auto applied = table.apply(c.input);
        EXPECT_EQ(applied.text, c.output) << c.input;
        EXPECT_EQ(applied.count, c.count) << c.input;
    }
}

// The single-character pass against a plain reading of its rule: ASCII code
// points through the first entry for them, every other code point through
// the first entry whose `from` is canonically equivalent to it alone.
TEST(PreparedTranslationTableTest, SingleCharacterPassAgreesWithPlainModel)
{
    // The pool mixes ASCII, CR LF, precomposed and decomposed forms, compatibility-sensitive signs
    // (Kelvin, Angstrom), Hangul in both forms, a format character, a lone regional indicator and
    // a flag pair, so equivalences get exercised both ways.
    const char* const characters[] = {"a", "/", "K", "\r", "\r\n", "\u00E9", "e\u0301", "\u0301", "\u00C5", "A\u030A", "\u212B",
        "\u212A", "\u0958", "\u0915\u093C", "\u0344", "\u0308\u0301", "\u1F82", "\uAC00", "\u1100\u1161", "\u200B",
        "\U0001F1E9", "\U0001F1E9\U0001F1EA"};
    const auto pick = [&characters](std::mt19937& rng) { return std::string(characters[rng() % std::size(characters)]); };
    // A fixed seed makes every run draw the same 2000 rounds, so a failing round number can be
    // reproduced.
    std::mt19937 rng(20261210);
    for (int round = 0; round < 2000; ++round) {
        std::vector<TranslationEntry> entries;
        for (int i = 0, n = 1 + static_cast<int>(rng() % 4); i < n; ++i) {
            std::string from = pick(rng);
            // Only keys that are a single grapheme go in, because the model describes the
            // single-character pass alone; a longer key would engage the multi-character pass.
            // Replacements are "0", "1", … by position, so the output shows which entry won.
            if (text::graphemeCount(from) == 1) {
                entries.push_back({std::move(from), std::string(1, static_cast<char>('0' + i))});
            }
        }
        std::string input;
        for (int i = 0, n = 1 + static_cast<int>(rng() % 5); i < n; ++i) {
            input += pick(rng);
        }

        std::string expected;
        std::int64_t expectedCount = 0;
        text::forEachCodePoint(input, [&](char32_t cp) {
            std::string character;
            text::appendUtf8(character, cp);
            for (const TranslationEntry& entry : entries) {
                // A one-byte ASCII key is never tried against a non-ASCII code point. For example,
                // a "K" key does not rewrite the Kelvin sign U+212A, even though that sign is
                // canonically equivalent to K.
                const bool asciiKey = entry.from.size() == 1 && static_cast<unsigned char>(entry.from[0]) < 0x80;
                if (cp < 0x80 ? entry.from == character : !asciiKey && text::canonicallyEqual(entry.from, character)) {
                    expected += entry.to;
                    ++expectedCount;
                    // Returning at the first match makes the earliest matching entry win, as the
                    // table must.
                    return;
                }
            }
            expected += character;
        });

        const auto applied = PreparedTranslationTable(entries).apply(input);
        // ASSERT stops at the first differing round so the failure message names a single round.
        ASSERT_EQ(applied.text, expected) << "round " << round;
        ASSERT_EQ(applied.count, expectedCount) << "round " << round;
    }
}

TEST(PreparedTranslationTableTest, BuiltInListsTogether)
{
    // The three built-in lists are joined in this order into one table.
    std::vector<TranslationEntry> all = TranslationTable::controlCharacterEntries();
    for (const auto* list : {&TranslationTable::deceptiveWhitespaceEntries(), &TranslationTable::zeroWidthCharacterEntries()}) {
        all.insert(all.end(), list->begin(), list->end());
    }
    const PreparedTranslationTable table(all);
    // Tab, DEL, U+0085, the BOM and the zero-width joiner are deleted, and the no-break and
    // ideographic spaces become plain spaces. That is seven replacements, leaving "abc d ef".
    const auto applied = table.apply("a\tb\x7F\u0085c\u00A0d\u3000e\uFEFF\u200Df");
    EXPECT_EQ(applied.text, "abc d e"
                            "f");
    EXPECT_EQ(applied.count, 7);
}

TEST(PreparedTranslationTableTest, UnchangedTextIsNotRebuilt)
{
    const auto table = prepare({{"/", "_"}, {"\u00E4", "ae"}, {"xyz", "q"}});
    // The name is longer than any small-string buffer and matches none of the keys, so an
    // unchanged data() pointer shows the string was neither rebuilt nor reallocated.
    std::string name = "a-perfectly-ordinary-name-\u65E5\u672C-longer-than-any-small-buffer.txt";
    const char* before = name.data();
    EXPECT_EQ(table.applyInPlace(name), 0);
    EXPECT_EQ(name.data(), before);

    std::string changed = "a/b";
    EXPECT_EQ(table.applyInPlace(changed), 1);
    EXPECT_EQ(changed, "a_b");
}

// Bytes that are not valid UTF-8 are decoded as Windows-1252 into UTF-8, while the "/" beside them
// is still replaced. The count stays 1 in every case, so the reinterpretation itself is not
// counted: 0xE9 gives é, 0x97 gives an em dash, 0x80 gives €, and a lone 0xC3 gives Ã.
TEST(PreparedTranslationTableTest, InvalidUtf8IsReadAsWindows1252)
{
    const auto table = prepare({{"/", "_"}});
    const struct {
        std::string input, output;
    } cases[] = {
        {std::string("a/\xE9", 3), "a_\u00E9"},
        {std::string("/\xE6\x97", 3), "_\u00E6\u2014"},  // a sequence cut short at the end
        {std::string("\x80/", 2), "\u20AC_"},  // a lone continuation byte
        {std::string("\xC3/", 2), "\u00C3_"},  // a lead byte followed by ASCII
    };
    for (const auto& c : cases) {
        const auto applied = table.apply(c.input);
        EXPECT_EQ(applied.text, c.output);
        EXPECT_EQ(applied.count, 1);
    }
}

}  // namespace
}  // namespace tess
