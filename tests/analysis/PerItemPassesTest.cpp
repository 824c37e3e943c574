/*
 * Tests the per-item renaming passes one at a time (encoding, translation table, edge stripping,
 * separator collapsing, and limits on length, depth, path length and reserved names), then phase 1
 * of the analyser running all of them on a single item. Each helper starts from plainSettings,
 * switches on only the setting under test, builds a PerItemPasses with a root byte count of 3, and
 * runs one pass on a path held in an Outcome. The pass rewrites that path in place and appends
 * issues. Table tests loop over cases, checking the path and then either no issue or exactly the
 * one issue built from input and expected path. The ProcessItem tests go through
 * SourceFileAnalyzer::runPhase1 to check the order of issues across passes and the final proposed
 * path.
 */
#include "AnalyzerTestSupport.h"

#include "analysis/NameOperations.h"
#include "analysis/PerItemPasses.h"
#include "analysis/SourceFileAnalyzer.h"
#include "rules/RuleTypes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tess {
namespace {

using test::AnalyzerLogSink;
using test::plainSettings;
using Issue = FileTransformationIssue;
using Issues = PerItemPasses::Issues;

// A pass's input and output in one value: `path` starts as the input and is rewritten in place,
// and `issues` starts empty and collects what the pass appends.
struct Outcome {
    std::string path;
    Issues issues;
};

// Only targetEncoding differs from plainSettings, so any change to the path comes from the
// encoding pass alone.
Outcome encode(TargetEncoding encoding, std::string path)
{
    auto settings = plainSettings();
    settings.targetEncoding = encoding;
    const PerItemPasses passes(settings, 3);
    // A fresh cache for each call, so no transliteration stored for one case can affect the next.
    TransliterationCaches caches;
    Outcome out {std::move(path), {}};
    passes.applyEncoding(out.path, out.issues, caches);
    return out;
}

// Reporting follows a change in canonical text, not in bytes: the KELVIN SIGN row rewrites the
// bytes to "K" but expects no issue, and utf8Full leaves a decomposed letter and an emoji as they
// are.
TEST(EncodingPass, Table)
{
    struct Case {
        TargetEncoding encoding;
        std::string input;
        std::string expected;
        bool reported;
    };
    const std::vector<Case> cases = {
        {TargetEncoding::asciiOnly, "Résumé/Ça.txt", "Resume/Ca.txt", true},
        {TargetEncoding::asciiOnly, "Москва/план.txt", "Moskva/plan.txt", true},
        // A component without any Latin form would become empty: "_" instead.
        {TargetEncoding::asciiOnly, "\xF0\x9F\x98\x80/a.txt", "_/a.txt", true},
        // Latin letters without an ASCII base are dropped after diacritic removal.
        {TargetEncoding::asciiOnly, "Straße", "Strae", true},
        {TargetEncoding::asciiOnly, "plain/ascii.txt", "plain/ascii.txt", false},
        // U+212A KELVIN SIGN is canonically "K": changed bytes, equal text.
        {TargetEncoding::asciiOnly, "\xE2\x84\xAA", "K", false},
        {TargetEncoding::utf8Basic, "a\xF0\x9F\x98\x80"
                                    "b.txt",
            "ab.txt", true},
        {TargetEncoding::utf8Basic, "x/\xF0\x9F\x98\x80", "x/_", true},
        {TargetEncoding::utf8Basic, "Ça/日本.txt", "Ça/日本.txt", false},
        {TargetEncoding::utf8FullNFC, "e\xCC\x81.txt", "\xC3\xA9.txt", true},
        {TargetEncoding::utf8FullNFC, "\xC3\xA9.txt", "\xC3\xA9.txt", false},
        {TargetEncoding::utf8Full, "e\xCC\x81\xF0\x9F\x98\x80", "e\xCC\x81\xF0\x9F\x98\x80", false},
    };
    // A reported case must carry exactly one EncodingTransformed issue, holding the whole path
    // before and after the pass, not each changed component.
    for (const Case& c : cases) {
        const Outcome out = encode(c.encoding, c.input);
        EXPECT_EQ(out.path, c.expected) << c.input;
        if (c.reported) {
            EXPECT_THAT(out.issues, ::testing::ElementsAre(Issue(Issue::EncodingTransformed {c.input, c.expected})))
                << c.input;
        } else {
            EXPECT_TRUE(out.issues.empty()) << c.input;
        }
    }
}

// Both target families are covered: asciiOnly yields "dir/cafe .txt" (é loses its accent, € is
// dropped), while the UTF-8 targets re-encode é and € as UTF-8. Either way one issue goes from the
// raw bytes to the result, with decoding and transliteration reported together.
TEST(EncodingPass, InvalidUtf8ReadsAsWindows1252AndIsReportedOnce)
{
    const std::string raw = "dir/caf\xE9 \x80.txt";  // é and € in Windows-1252
    for (const auto encoding : TargetEncoding::allCases()) {
        const Outcome out = encode(encoding, raw);
        // Any-Latin keeps the euro sign, which then falls outside ASCII.
        const std::string expected = encoding == TargetEncoding::asciiOnly ? "dir/cafe .txt" : "dir/caf\xC3\xA9 \xE2\x82\xAC.txt";
        EXPECT_EQ(out.path, expected);
        EXPECT_THAT(out.issues, ::testing::ElementsAre(Issue(Issue::EncodingTransformed {raw, expected})));
    }
}

// After four calls each cache holds one entry, so the second "Ça" reuses the first result rather
// than adding an entry.
TEST(EncodingPass, TransliterationIsCachedPerComponent)
{
    TransliterationCaches caches;
    EXPECT_EQ(NameOperations::transliterateComponent("Ça", caches), "Ca");
    EXPECT_EQ(NameOperations::transliterateComponent("Ça", caches), "Ca");
    EXPECT_EQ(NameOperations::transliterateComponent("plain", caches), "plain");
    EXPECT_EQ(NameOperations::transliterateComponent("", caches), "");
    EXPECT_EQ(caches.latinCacheSize(), 1u);
    EXPECT_EQ(caches.strippedCacheSize(), 1u);
}

// Only the table entries are set, so the other passes and limits cannot alter the path.
Outcome translate(const std::vector<TranslationEntry>& entries, std::string path)
{
    auto settings = plainSettings();
    settings.translationTable.entries = entries;
    const PerItemPasses passes(settings, 3);
    Outcome out {std::move(path), {}};
    passes.applyTranslationTable(out.path, out.issues);
    return out;
}

TEST(TranslationPass, Table)
{
    // `characters` lists each distinct original character that the table replaced, in order of
    // first appearance; `reported` is separate because a case may expect no issue at all.
    struct Case {
        std::vector<TranslationEntry> entries;
        std::string input;
        std::string expected;
        std::vector<std::string> characters;  // empty with no issue expected: see `reported`
        bool reported;
    };
    const std::vector<Case> cases = {
        {{{":", "_"}, {"?", ""}}, "a:b/c?d", "a_b/cd", {":", "?"}, true},
        // Distinct characters, in order of appearance.
        {{{":", "_"}, {"?", ""}}, "a::b/?x?", "a__b/x", {":", "?"}, true},
        // "/" never matches: the table works on components.
        {{{"/", "_"}}, "a/b", "a/b", {}, false},
        // A component the table would empty becomes "_".
        {{{"?", ""}}, "x/?", "x/_", {"?"}, true},
        // ... and the list still names every character the table took out;
        // where the table takes "_" itself, a character it keeps stands in.
        {{{"_", ""}}, "x/__", "x/-", {"_"}, true},
        {{{"_", ""}, {"-", ""}}, "a_b/_-", "ab/0", {"_", "-"}, true},
        // A replacement holding "/" gets "_" in its place.
        {{{":", "a/b"}}, "x:y", "xa_by", {":"}, true},
        // A precomposed letter matches a decomposed key.
        {{{"e\xCC\x81", "e"}}, "caf\xC3\xA9", "cafe", {"\xC3\xA9"}, true},
        {{{"#", "_"}}, "nothing/here", "nothing/here", {}, false},
    };
    // A reported case yields a single CharacterTransformed issue holding the character list and
    // the whole path before and after.
    for (const Case& c : cases) {
        const Outcome out = translate(c.entries, c.input);
        EXPECT_EQ(out.path, c.expected) << c.input;
        if (c.reported) {
            EXPECT_THAT(out.issues, ::testing::ElementsAre(Issue(Issue::CharacterTransformed {c.characters, c.input, c.expected})))
                << c.input;
        } else {
            EXPECT_TRUE(out.issues.empty()) << c.input;
        }
    }
}

// Unlike the encoding pass, this pass reports on a table match even when the text stays
// canonically equal. The issue then carries an empty character list, because é and its decomposed
// form are the same character.
TEST(TranslationPass, AReplacementThatLeavesTheTextEqualIsStillReported)
{
    // é to its decomposed form: counted as a replacement, canonically equal.
    const Outcome out = translate({{"\xC3\xA9", "e\xCC\x81"}}, "caf\xC3\xA9");
    ASSERT_EQ(out.issues.size(), 1u);
    const auto& issue = out.issues[0].as<Issue::CharacterTransformed>();
    EXPECT_TRUE(issue.characters.empty());
    EXPECT_TRUE(text::canonicallyEqual(issue.from, issue.to));
}

// Sets the leading and trailing strip sets directly; plainSettings leaves the built-in lists off,
// so nothing else is stripped.
Outcome strip(const CanonicalStringSet& leading, const CanonicalStringSet& trailing, std::string path)
{
    auto settings = plainSettings();
    settings.stripLeadingCharacters = leading;
    settings.stripTrailingCharacters = trailing;
    const PerItemPasses passes(settings, 3);
    Outcome out {std::move(path), {}};
    passes.stripCharacters(out.path, out.issues);
    return out;
}

// Trace of the first case: "# notes ." loses "#" and " " at the front and "." and " " at the back,
// giving "notes", and "x." becomes "x". `trimmed` records each changed component as it was before
// stripping.
TEST(StripPass, Table)
{
    const CanonicalStringSet leading = {" ", "#", "-"};
    const CanonicalStringSet trailing = {" ", "."};
    struct Case {
        std::string input;
        std::string expected;
        std::vector<std::string> trimmed;
    };
    const std::vector<Case> cases = {
        {"# notes ./x.", "notes/x", {"# notes .", "x."}},
        // A component of strip characters only becomes "_".
        {"a/.../b", "a/_/b", {"..."}},
        // Equal components stripped at the leading end are listed twice.
        {"-a/-a", "a/a", {"-a", "-a"}},
        // Stripped at both ends: listed once.
        {"-a.", "a", {"-a."}},
        {"inner -.# stays", "inner -.# stays", {}},
        {"", "", {}},
    };
    // An empty `trimmed` means no issue at all; otherwise one TrimmedCharacters issue carries the
    // list.
    for (const Case& c : cases) {
        const Outcome out = strip(leading, trailing, c.input);
        EXPECT_EQ(out.path, c.expected) << c.input;
        if (c.trimmed.empty()) {
            EXPECT_TRUE(out.issues.empty()) << c.input;
        } else {
            EXPECT_THAT(out.issues, ::testing::ElementsAre(Issue(Issue::TrimmedCharacters {c.trimmed}))) << c.input;
        }
    }
}

// Membership is tested per whole character with its combining marks, so "." followed by U+0301 is
// neither "." nor stripped. The NBSP row shows a run of two leading members removed in one pass.
TEST(StripPass, MembershipIsByCharacterUnderCanonicalEquivalence)
{
    // A decomposed é at the end matches the composed member; a "." carrying
    // a combining mark is not a full stop.
    EXPECT_EQ(strip({}, {"\xC3\xA9"}, "cafe\xCC\x81").path, "caf");
    EXPECT_EQ(strip({}, {"."}, "a.\xCC\x81").path, "a.\xCC\x81");
    EXPECT_EQ(strip({"\xC2\xA0"}, {}, "\xC2\xA0\xC2\xA0x").path, "x");
    // With both sets empty the pass changes nothing and reports nothing, even around spaces.
    EXPECT_TRUE(strip({}, {}, " a ").issues.empty());
}

// The separator set here is ".", "-", "_" and " "; only runs of these characters are collapsed.
Outcome collapse(std::string path)
{
    auto settings = plainSettings();
    settings.cleanRepeatedSeparators = true;
    settings.repeatedSeparatorCharacters = {".", "-", "_", " "};
    const PerItemPasses passes(settings, 3);
    Outcome out {std::move(path), {}};
    passes.collapseRepeatedSeparators(out.path, out.issues);
    return out;
}

// A run of equal separators shrinks to one. In a mixed run the survivor is not simply the first:
// "-" wins over "_" and " ", in either order, and "." wins over " ". A lone separator ("a_b", "-")
// is left alone.
TEST(SeparatorPass, Table)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a  -  b", "a-b"},
        {"a..b", "a.b"},
        {"a_b", "a_b"},
        {"a_-b", "a-b"},
        {"a-_b", "a-b"},
        {"a . b", "a.b"},
        {"x  y/p__q", "x y/p_q"},
        {"Ça  va", "Ça va"},
        {"-", "-"},
    };
    for (const auto& [input, expected] : cases) {
        const Outcome out = collapse(input);
        EXPECT_EQ(out.path, expected) << input;
        // An unchanged path must produce no issue; a changed one produces a single
        // RepeatedSeparators issue with the whole path before and after.
        if (input == expected) {
            EXPECT_TRUE(out.issues.empty()) << input;
        } else {
            EXPECT_THAT(out.issues, ::testing::ElementsAre(Issue(Issue::RepeatedSeparators {input, expected}))) << input;
        }
    }
}

// `tooDeep` is the output slot in which enforceLimits records a folder path that reaches the depth
// limit; it stays empty otherwise.
struct LimitsOutcome {
    std::string path;
    Issues issues;
    std::optional<std::string> tooDeep;
};

// rootBytes defaults to 3 as in the other helpers. Without a log, an empty LogSink is passed, so
// the pass has nowhere to send log lines.
LimitsOutcome limits(const TransformationSettings& settings, std::string path, bool isDirectory, std::int64_t rootBytes = 3,
    AnalyzerLogSink* log = nullptr)
{
    const PerItemPasses passes(settings, rootBytes, log ? log->sink() : PerItemPasses::LogSink {});
    LimitsOutcome out {std::move(path), {}, std::nullopt};
    passes.enforceLimits(out.path, isDirectory, out.issues, out.tooDeep);
    return out;
}

// 251 bytes of "a" plus ".txt" is exactly 255 and passes. At 256 the pass reports 256 against 255
// and cuts the base back to 251, keeping ".txt" whole. A folder name is cut without extension
// handling, from 256 "b" down to 255.
TEST(LimitsPass, NameLength)
{
    auto settings = plainSettings();
    settings.maxFilenameLength = 255;
    settings.maxFolderNameLength = 255;
    const std::string exact = std::string(251, 'a') + ".txt";
    EXPECT_TRUE(limits(settings, "d/" + exact, false).issues.empty());

    const std::string over = std::string(252, 'a') + ".txt";
    const auto file = limits(settings, "d/" + over, false);
    EXPECT_THAT(file.issues, ::testing::ElementsAre(Issue(Issue::FilenameTooLong {256, 255})));
    EXPECT_EQ(file.path, "d/" + exact);

    const auto folder = limits(settings, "d/" + std::string(256, 'b'), true);
    EXPECT_THAT(folder.issues, ::testing::ElementsAre(Issue(Issue::FolderNameTooLong {256, 255})));
    EXPECT_EQ(folder.path, "d/" + std::string(255, 'b'));

    // A folder name whose first character alone exceeds the limit: "_".
    settings.maxFolderNameLength = 1;
    // "é" is two bytes, so with a one-byte limit not even one character fits, and the name becomes
    // "_".
    EXPECT_EQ(limits(settings, "x/\xC3\xA9", true).path, "x/_");
}

// Worked limits: ".markdown" is 9 bytes, and with "_1" that makes 11, over 8. At limit 9 the
// 9-byte extension is still reported, so the extension must leave at least one byte for the base.
// "éé.txt" at 5 leaves 1 byte after ".txt", and "é" needs 2.
TEST(LimitsPass, UnresolvableReasons)
{
    auto settings = plainSettings();
    struct Case {
        std::int64_t limit;
        std::string name;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {8, "a_1.markdown", "Extension + version suffix '_1' (11 B) exceeds 8 B limit"},
        {8, "abcdefgh.markdown", "Extension (9 B) exceeds 8 B limit"},
        {9, "abcdefgh.markdown", "Extension (9 B) exceeds 9 B limit"},
        {5, "\xC3\xA9\xC3\xA9.txt", "No character fits in 1-byte base budget"},
    };
    // Each case reuses `settings` with a new limit and a fresh log, so log lines from one case
    // never reach another.
    for (const Case& c : cases) {
        settings.maxFilenameLength = c.limit;
        AnalyzerLogSink log;
        const auto out = limits(settings, "dir/" + c.name, false, 3, &log);
        // An unresolvable name is left as it was: the path is unchanged, FilenameTooLong comes
        // first, the reason follows, and one INFO line is logged.
        EXPECT_EQ(out.path, "dir/" + c.name);
        ASSERT_EQ(out.issues.size(), 2u) << c.name;
        EXPECT_TRUE(out.issues[0].is<Issue::FilenameTooLong>());
        EXPECT_EQ(out.issues[1], Issue(Issue::FilenameUnresolvable {c.reason}));
        EXPECT_THAT(log.lines(), ::testing::ElementsAre("INFO Analyzer: unresolvable '" + c.name + "' — " + c.reason));
    }
}

// With depth 3 a file is reported only beyond the limit ("a/b/c/d.txt" is 4), while a folder is
// reported at the limit itself ("a/b/c" is 3). Only the folder fills `tooDeep`.
TEST(LimitsPass, Depth)
{
    auto settings = plainSettings();
    settings.maxPathDepth = 3;
    EXPECT_TRUE(limits(settings, "a/b/c.txt", false).issues.empty());
    const auto file = limits(settings, "a/b/c/d.txt", false);
    EXPECT_THAT(file.issues, ::testing::ElementsAre(Issue(Issue::PathTooDeep {4, 3})));
    EXPECT_FALSE(file.tooDeep.has_value());

    const auto folder = limits(settings, "a/b/c", true);
    EXPECT_THAT(folder.issues, ::testing::ElementsAre(Issue(Issue::PathTooDeep {3, 3})));
    EXPECT_EQ(folder.tooDeep, "a/b/c");
    EXPECT_TRUE(limits(settings, "a/b", true).issues.empty());

    // The recorded folder path is the one after the name-length cut.
    settings.maxFolderNameLength = 2;
    // "cdef" is first cut to the 2-byte folder limit, so the depth record holds "a/b/cd" rather
    // than the original path.
    EXPECT_EQ(limits(settings, "a/b/cdef", true).tooDeep, "a/b/cd");
}

// The count includes the root bytes: 500 + 1 + 519 = 1020, plus 3 gives 1023, which fits. One more
// byte gives 1024, which is reported, and the path is left unchanged.
TEST(LimitsPass, PathLength)
{
    auto settings = plainSettings();
    settings.maxPathLength = 1023;
    const std::string fits = std::string(500, 'a') + "/" + std::string(519, 'b');
    ASSERT_EQ(fits.size(), 1020u);
    EXPECT_TRUE(limits(settings, fits, false, 3).issues.empty());
    const auto over = limits(settings, fits + "c", false, 3);
    EXPECT_THAT(over.issues, ::testing::ElementsAre(Issue(Issue::PathTooLong {1024, 1023})));
    EXPECT_EQ(over.path, fits + "c");
}

// The part of the name before its first "." is compared with the entries regardless of case, for
// files and folders alike. The issue names the entry in upper case ("aux" is reported as "AUX"),
// and the item gains the prefix "file_". A hidden name such as ".con" does not match, and "." or
// ".." match only as the whole name.
TEST(LimitsPass, ReservedNames)
{
    auto settings = plainSettings();
    settings.reservedNames = {"CON", "NUL", "aux", "LPT1", ".", ".."};
    struct Case {
        std::string path;
        bool isDirectory;
        std::string expected;
        std::optional<std::string> matched;
    };
    const std::vector<Case> cases = {
        {"d/con.txt", false, "d/file_con.txt", "CON"},
        {"Nul", true, "file_Nul", "NUL"},
        {"CON_2.txt", false, "CON_2.txt", std::nullopt},
        // Folders are reserved with an extension as files are.
        {"con.txt", true, "file_con.txt", "CON"},
        {"d/NUL.archive", true, "d/file_NUL.archive", "NUL"},
        {"aux.d", true, "file_aux.d", "AUX"},
        {"lpt1.x", true, "file_lpt1.x", "LPT1"},
        {"console.d", true, "console.d", std::nullopt},
        {".con", true, ".con", std::nullopt},
        // Entries match whatever case they were entered in.
        {"AUX.log", false, "file_AUX.log", "AUX"},
        // A name that is reserved whole; "." and ".." only so.
        {"x/.", false, "x/file_.", "."},
        {"x/..", false, "x/file_..", ".."},
        {"..", true, "file_..", ".."},
        {"..x", true, "..x", std::nullopt},
        {"..x.txt", false, "..x.txt", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto out = limits(settings, c.path, c.isDirectory);
        EXPECT_EQ(out.path, c.expected) << c.path;
        if (c.matched) {
            EXPECT_THAT(out.issues, ::testing::ElementsAre(Issue(Issue::ReservedName {*c.matched}))) << c.path;
        } else {
            EXPECT_TRUE(out.issues.empty()) << c.path;
        }
    }
}

// Matching uses full case mapping and canonical composition: the ffi ligature upper-cases to
// "FFI", and "ß" to "SS", though "straße" as "STRASSE" matches nothing. The reported text is the
// name's own stem in upper case (Kelvin sign kept, decomposed Ä kept), and the prefix goes on the
// unchanged name.
TEST(LimitsPass, ReservedNamesMatchThroughFullCaseMappingAndComposition)
{
    struct Case {
        CanonicalStringSet reserved;
        std::string name;
        bool isDirectory;
        std::optional<std::string> matched;
    };
    const CanonicalStringSet ascii = {"CON", "ffi", "KEY", "SS"};
    const std::vector<Case> cases = {
        {ascii, "\xEF\xAC\x83", true, "FFI"},  // U+FB03 LATIN SMALL LIGATURE FFI
        {ascii, "\xE2\x84\xAA"
                "ey.txt",
            false, "\xE2\x84\xAA"
                   "EY"},  // KELVIN SIGN: canonically K
        {ascii, "stra\xC3\x9F"
                "e",
            true, std::nullopt},
        {ascii, "\xC3\x9F", true, "SS"},
        {ascii, "c\xC3\xB3n.txt", false, std::nullopt},
        {ascii, "co\xCC\x81n", true, std::nullopt},  // a combining mark never composes into ASCII
        // A non-ASCII entry, in either normalisation form of the name.
        {{"\xC3\x84UX"}, "\xC3\xA4ux", true, "\xC3\x84UX"},
        {{"\xC3\x84UX"}, "a\xCC\x88ux.log", false, "A\xCC\x88UX"},
    };
    for (const Case& c : cases) {
        auto settings = plainSettings();
        settings.reservedNames = c.reserved;
        const auto out = limits(settings, "d/" + c.name, c.isDirectory);
        if (c.matched) {
            EXPECT_THAT(out.issues, ::testing::ElementsAre(Issue(Issue::ReservedName {*c.matched}))) << c.name;
            EXPECT_EQ(out.path, "d/file_" + c.name);
        } else {
            EXPECT_TRUE(out.issues.empty()) << c.name;
            EXPECT_EQ(out.path, "d/" + c.name);
        }
    }
}

// The prefix makes "file_CON.txt" 12 bytes, over 8, so the base is cut to 4 bytes and gives
// "file.txt". Only ReservedName is reported, not a second length issue. The folder "file_NUL" (8
// bytes) is cut to 6, giving "file_N".
TEST(LimitsPass, ANameGrownPastItsLimitByThePrefixIsFittedAgain)
{
    auto settings = plainSettings();
    settings.reservedNames = {"CON", "NUL"};
    settings.maxFilenameLength = 8;
    settings.maxFolderNameLength = 6;
    const auto file = limits(settings, "d/CON.txt", false);
    EXPECT_THAT(file.issues, ::testing::ElementsAre(Issue(Issue::ReservedName {"CON"})));
    EXPECT_EQ(file.path, "d/file.txt");
    const auto folder = limits(settings, "NUL", true);
    EXPECT_EQ(folder.path, "file_N");
}

// What phase 1 hands over for the item at `relative` under "/r".
SourceFileAnalyzer::Phase1Result phase1Record(const TransformationSettings& settings, const std::string& relative,
    bool isDirectory, SourceFileAnalyzer::LogSink sink = {})
{
    // results.at(0) throws if phase 1 returns no record, failing the test rather than reading past
    // the end.
    const SourceFileAnalyzer analyzer(settings, 3, std::move(sink));
    auto output = analyzer.runPhase1({{FileItem {"/r/" + relative, isDirectory}, relative, false}}, {});
    return std::move(output.results.at(0));
}

// Every pass fires on one name, and the issue keys must follow the pass order. Trace: "Co-:-
// très.txt." becomes "Co--- tres.txt", then loses its trailing ".", then collapses to
// "Co-tres.txt". Fitting to 10 bytes gives "Co-tre.txt", which matches "co-tre". The prefixed
// "file_Co-tre.txt" (15 bytes) is fitted again to "file_C.txt". Depth 2 over 1 and the path length
// are reported, but neither changes the path.
TEST(ProcessItem, IssuesStandInPassOrder)
{
    auto settings = plainSettings();
    settings.targetEncoding = TargetEncoding::asciiOnly;
    settings.translationTable.entries = {{":", "-"}};
    settings.stripTrailingCharacters = {"."};
    settings.cleanRepeatedSeparators = true;
    settings.maxFilenameLength = 10;
    settings.maxPathDepth = 1;
    settings.maxPathLength = 10;
    settings.reservedNames = {"co-tre"};
    const auto result = phase1Record(settings, "d\xC3\xA9j\xC3\xA0/Co-:- tr\xC3\xA8s.txt.", false,
        [](std::string, std::string_view, std::string_view, int) {});
    std::vector<std::string_view> keys;
    for (const auto& issue : result.transformations) {
        keys.push_back(issue.key());
    }
    EXPECT_THAT(keys, ::testing::ElementsAre("encodingTransformed", "characterTransformed", "trimmedCharacters", "repeatedSeparators", "filenameTooLong", "pathTooDeep", "pathTooLong", "reservedName"));
    EXPECT_EQ(result.transformations.back(), Issue(Issue::ReservedName {"CO-TRE"}));
    // Fitted to 10 bytes, then prefixed, then fitted again.
    EXPECT_EQ(result.transformedPath, "deja/file_C.txt");
    EXPECT_EQ(result.originalRelativePath(), "d\xC3\xA9j\xC3\xA0/Co-:- tr\xC3\xA8s.txt.");
    EXPECT_TRUE(result.shortenedComponents.empty());
}

// Covers the three ways a component can turn into "." or ".." (collapsing, translation,
// stripping), both as the item's own name and as a folder in its path.
TEST(ProcessItem, AComponentTurnedIntoDotOrDotDotIsPrefixed)
{
    // Neither "." nor ".." may stand as a component of a proposed path: a
    // rename to "a/.." would move the item out of its folder. A hidden name
    // that becomes one is reserved; a visible one keeps a visible character
    // in front before it gets there.
    auto collapsing = plainSettings();
    collapsing.cleanRepeatedSeparators = true;
    auto translating = plainSettings();
    translating.translationTable.entries = {{"x", "."}};
    auto stripping = plainSettings();
    stripping.stripLeadingCharacters = {" "};
    struct Case {
        // A reference to one of the three local settings objects above, all of which outlive the
        // loop that reads the cases.
        const TransformationSettings& settings;
        std::string relative;
        bool isDirectory;
        std::string expected;
        std::optional<std::string> reserved;
    };
    const std::vector<Case> cases = {
        // The prefix's "_" meets the dot: collapsed too, so the name is final.
        {collapsing, "a/...", true, "a/file.", "."},
        {collapsing, "a/.../x.txt", false, "a/file./x.txt", std::nullopt},
        {translating, ".x", false, "file_..", ".."},
        {translating, "a/.x/b", false, "a/file_../b", std::nullopt},
        {translating, "xx", false, "_..", std::nullopt},
        {stripping, " ..", true, "_..", std::nullopt},
        {stripping, "a/ ../ ./b", false, "a/_../_./b", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto result = phase1Record(c.settings, c.relative, c.isDirectory);
        EXPECT_EQ(result.transformedPath, c.expected) << c.relative;
        // Only the last issue is checked, because the reserved-name step runs after every other
        // pass.
        const bool hasReserved = !result.transformations.empty() && result.transformations.back().is<Issue::ReservedName>();
        EXPECT_EQ(hasReserved, c.reserved.has_value()) << c.relative;
        if (hasReserved && c.reserved) {
            EXPECT_EQ(result.transformations.back(), Issue(Issue::ReservedName {*c.reserved})) << c.relative;
        }
    }
}

}  // namespace
}  // namespace tess
