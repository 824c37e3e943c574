// A proposed name is final: analysing the proposed tree again proposes no
// further change and reports nothing the analysis would fix.

#include "AnalyzerTestSupport.h"

#include "analysis/FileTransformationIssue.h"
#include "analysis/SourceFileAnalyzer.h"
#include "rules/FilesystemPreset.h"
#include "rules/OSPreset.h"
#include "rules/TessalinePreset.h"
#include "rules/TransformationSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace tess {
namespace {

using test::analyzeRelative;
using test::expectProposalsFinal;

// Original relative path to proposed path, for every item of `tree`.
std::map<std::string, std::string> proposalsOf(const SourceFileAnalyzer& analyzer, const std::map<std::string, bool>& tree)
{
    std::map<std::string, std::string> proposed;
    for (const FileTransformationResult& result : analyzeRelative(analyzer, tree).results) {
        proposed[result.originalRelativePath] = result.finalRelativePath;
    }
    return proposed;
}

// Settings, a tree, and what each item of it is proposed as.
struct ProposalCase {
    const char* label;
    const TransformationSettings& settings;
    std::map<std::string, bool> tree;
    std::map<std::string, std::string> proposed;
};

// Each case proposes what it says, and the proposals are final.
void expectProposals(const std::vector<ProposalCase>& cases)
{
    for (const ProposalCase& c : cases) {
        SCOPED_TRACE(c.label);
        const SourceFileAnalyzer analyzer(c.settings, 3, [](std::string, std::string_view, std::string_view, int) {});
        EXPECT_EQ(proposalsOf(analyzer, c.tree), c.proposed);
        expectProposalsFinal(c.settings, c.tree);
    }
}

// The app's settings for a filesystem and all three client systems: trailing
// spaces and dots stripped, repeated separators cleaned.
TransformationSettings clientSettings(FilesystemPreset filesystem)
{
    TransformationSettings settings
        = TransformationSettings::make(filesystem, false, {OSPreset::windows, OSPreset::macOS, OSPreset::linux});
    settings.stripTrailingCharacters = {" ", "."};
    settings.cleanRepeatedSeparators = true;
    return settings;
}

// Strip sets a user widens in the Advanced pane: "_" and "~" at the front,
// "-" and "_" at the end, on top of spaces, "#", "-" and dots.
void stripUnderscores(TransformationSettings& settings)
{
    settings.stripLeadingCharacters = {" ", "#", "-", "_", "~"};
    settings.stripTrailingCharacters = {" ", ".", "-", "_"};
    settings.cleanRepeatedSeparators = true;
}

TransformationSettings ntfsStrippingUnderscores()
{
    TransformationSettings settings = TransformationSettings::make(FilesystemPreset::ntfs, false,
        {OSPreset::windows, OSPreset::macOS, OSPreset::linux});
    stripUnderscores(settings);
    return settings;
}

TEST(ProposalIsFinal, NamesThatCleanToNothingKeepACharacterTheStripSetsLeave)
{
    // Both files of "a" clean to nothing (a space and a dot stripped), and
    // so do both folders of "b" (":" and "?" become "_", then stripped).
    const std::map<std::string, bool> tree = {{"a", true}, {"a/ .", false}, {"a/  .", false}, {"b", true},
        {"b/:", true}, {"b/:/f.txt", false}, {"b/?", true}, {"b/?/g.txt", false}};
    const TransformationSettings settings = ntfsStrippingUnderscores();
    const SourceFileAnalyzer analyzer(settings, 3);
    const std::map<std::string, std::string> proposed = proposalsOf(analyzer, tree);
    const std::map<std::string, std::string> expected = {{"a", "a"}, {"a/  .", "a/0"}, {"a/ .", "a/0_1"}, {"b", "b"},
        {"b/:", "b/0"}, {"b/:/f.txt", "b/0/f.txt"}, {"b/?", "b/0_1"}, {"b/?/g.txt", "b/0_1/g.txt"}};
    EXPECT_EQ(proposed, expected);
    expectProposalsFinal(settings, tree);
}

TEST(ProposalIsFinal, CutsThatLeaveNothingUseTheSameCharacter)
{
    // A hidden folder whose cut keeps only dots, which the trailing strip
    // then takes: by smart shortening, and by the folder-name limit.
    TransformationSettings shortening = ntfsStrippingUnderscores();
    shortening.cleanRepeatedSeparators = false;
    shortening.smartPathShortening = true;
    shortening.maxPathLength = 21;
    TransformationSettings cutting = ntfsStrippingUnderscores();
    cutting.maxPathDepth = 2;
    cutting.maxFolderNameLength = 1;
    const std::string folder = std::string(12, '.') + "abcdefghijklmnopqrstuvwxyz";
    const std::vector<ProposalCase> cases = {
        {"smart shortening", shortening, {{folder, true}, {folder + "/x.txt", false}},
            {{folder, "0"}, {folder + "/x.txt", "0/x.txt"}}},
        {"folder-name limit, a file flattened into it", cutting, {{".x", true}, {".x/b", true}, {".x/b/c.txt", false}},
            {{".x", "0"}, {".x/b", "0/b"}, {".x/b/c.txt", "0/c.txt"}}},
    };
    expectProposals(cases);
}

TEST(ProposalIsFinal, ReproducedNamesLoseTheirTrailingDot)
{
    const struct {
        const char* name;
        std::string input;
        std::string proposed;
    } cases[] = {
        {"zero-width, no-break space, fullwidth colon, tab", "\u200B\u00A0\uFF1A0\t-._", "\uFF1A0"},
        {"bidi override and illegal characters", "ab2\u202E.>|\\\x7F", "ab2"},
        {"long mixed name", "e0eAa.|b\t_e\x7F|-\u202E\u202E\u00DF.<.", "e0eAa.b_e-\u00DF"},
    };
    const TransformationSettings settings = clientSettings(FilesystemPreset::ntfs);
    const SourceFileAnalyzer analyzer(settings, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool isDirectory : {true, false}) {
            const auto output = analyzeRelative(analyzer, {{c.input, isDirectory}});
            ASSERT_EQ(output.results.size(), 1u);
            EXPECT_EQ(output.results[0].finalRelativePath, c.proposed);
            // One issue of each kind, however many rounds it took.
            std::set<int> kinds;
            for (const FileTransformationIssue& issue : output.results[0].transformations) {
                EXPECT_TRUE(kinds.insert(issue.tag()).second) << "issue " << issue.tag() << " twice";
            }
            expectProposalsFinal(settings, {{c.input, isDirectory}});
        }
    }
}

// Names built from what the passes act on: controls, bidi and zero-width
// characters, separators, dots, spaces, characters some systems refuse,
// reserved names, bytes that are not UTF-8, and the odd long run.
class HostileNames {
public:
    explicit HostileNames(unsigned seed)
        : m_random(seed)
    {
    }

    std::string name()
    {
        static const std::vector<std::string> pieces = {"a", "B", "z", "0", "7", "\u00DF", "\u00E9", "e\u0301", "\u0436",
            "\U0001F600", ".", ".", "..", " ", " ", "-", "_", "--", "__", "\t", "\x01", "\x1F", "\x7F", "\u202E", "\u200F",
            "\u2066", "\u200B", "\uFEFF", "\u200D", "\u00A0", "\u3000", "\uFF1A", ":", "<", ">", "|", "?", "*", "\"", "\\",
            "#", "%", "{", "}", "\xFF", "\xC3", "\xE2\x82", "CON", "nul", "Com1", "LPT9", "aux", ".txt", ".tar.gz"};
        std::string out;
        const int length = pick(1, 9);
        for (int i = 0; i < length; ++i) {
            out += pieces[static_cast<std::size_t>(pick(0, static_cast<int>(pieces.size()) - 1))];
        }
        if (pick(0, 20) == 0) {
            // Long enough to be cut, in a pattern a cut can end on a dot or space.
            static const std::vector<std::string> patterns = {"a", ".", " ", "-", "ab.", "ab ", "a\u00E9 ", "x.y_"};
            const std::string& pattern = patterns[static_cast<std::size_t>(pick(0, static_cast<int>(patterns.size()) - 1))];
            while (out.size() < static_cast<std::size_t>(pick(260, 320))) {
                out += pattern;
            }
        }
        return out;
    }

    // A tree of folders and files, parents before children.
    std::map<std::string, bool> tree(int size)
    {
        std::map<std::string, bool> out;
        std::vector<std::string> folders {""};
        for (int i = 0; i < size; ++i) {
            const std::string& parent = folders[static_cast<std::size_t>(pick(0, static_cast<int>(folders.size()) - 1))];
            const std::string component = name();
            if (component.find('/') != std::string::npos) {
                continue;
            }
            const std::string path = parent.empty() ? component : parent + "/" + component;
            const bool isDirectory = pick(0, 2) == 0;
            if (!out.emplace(path, isDirectory).second) {
                continue;
            }
            if (isDirectory) {
                folders.push_back(path);
            }
        }
        return out;
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    std::mt19937 m_random;
};

// Rows a user adds at the end of the table in the Advanced pane.
TransformationSettings withUserRows(TransformationSettings settings, const std::string& underscore, const std::string& space)
{
    settings.translationTable.entries.push_back({"_", underscore});
    settings.translationTable.entries.push_back({" ", space});
    return settings;
}

TEST(ProposalIsFinal, WhatTheAnalyserWritesPassesThroughTheUsersRows)
{
    const TransformationSettings server = TessalinePreset::crossPlatformFileServer().settings;
    const TransformationSettings dashes = withUserRows(server, "-", "-");
    const TransformationSettings deleting = withUserRows(server, "", "");
    const std::vector<ProposalCase> cases = {
        {"a preset row's replacement", dashes, {{"a:b.txt", false}}, {{"a:b.txt", "a-b.txt"}}},
        {"the reserved-name prefix", dashes, {{"CON", true}, {"nul.txt", false}}, {{"CON", "file-CON"}, {"nul.txt", "file-nul.txt"}}},
        {"the normalised space", dashes, {{"nb\u00A0sp", false}}, {{"nb\u00A0sp", "nb-sp"}}},
        {"the collision separator", dashes, {{"docs", true}, {"Docs", true}}, {{"Docs", "Docs"}, {"docs", "docs-1"}}},
        {"deleted: the prefix", deleting, {{"CON", true}}, {{"CON", "fileCON"}}},
        {"deleted: the collision separator", deleting, {{"docs", true}, {"Docs", true}}, {{"Docs", "Docs"}, {"docs", "docs1"}}},
        {"deleted: a preset row's replacement", deleting, {{"a:b c.txt", false}}, {{"a:b c.txt", "abc.txt"}}},
    };
    expectProposals(cases);
}

TEST(ProposalIsFinal, NumberedNamesFitTheLimitOrAreReportedAndNeverSwap)
{
    TransformationSettings eight = TessalinePreset::crossPlatformFileServer().settings;
    eight.maxFilenameLength = 8;
    eight.maxFolderNameLength = 8;
    TransformationSettings digits = TessalinePreset::crossPlatformFileServer().settings;
    digits.stripTrailingCharacters = {" ", ".", "_", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    struct Case {
        const char* label;
        const TransformationSettings& settings;
        std::map<std::string, bool> tree;
        std::map<std::string, std::string> proposed;
        // Items reported as unresolvable.
        std::set<std::string> unresolvable;
    };
    const std::vector<Case> cases = {
        {"the version suffix gives way to the number", eight, {{"r_12.txt", false}, {"report_12.txt", false}},
            {{"r_12.txt", "r_12.txt"}, {"report_12.txt", "r_1.txt"}}, {}},
        {"no number fits beside the extension", eight, {{"_.\u00E9\u00E9\u00E9", false}, {"_1.\u00E9\u00E9\u00E9", false}},
            {{"_.\u00E9\u00E9\u00E9", "_.\u00E9\u00E9\u00E9"}, {"_1.\u00E9\u00E9\u00E9", "_1.\u00E9\u00E9\u00E9"}},
            {"_1.\u00E9\u00E9\u00E9"}},
        {"a folder's number goes at the end of its cut", eight, {{"%.a_long", true}, {"%.a_longer", true}},
            {{"%.a_long", "%.a_long"}, {"%.a_longer", "%.a_lo_1"}}, {}},
        {"the strip sets eat every number", digits, {{"x_1", true}, {"x_2", true}}, {{"x_1", "x"}, {"x_2", "x_2"}}, {"x_2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const SourceFileAnalyzer analyzer(c.settings, 3, [](std::string, std::string_view, std::string_view, int) {});
        std::map<std::string, std::string> proposed;
        std::set<std::string> unresolvable;
        for (const FileTransformationResult& result : analyzeRelative(analyzer, c.tree).results) {
            proposed[result.originalRelativePath] = result.finalRelativePath;
            for (const FileTransformationIssue& issue : result.transformations) {
                if (issue.is<FileTransformationIssue::FilenameUnresolvable>()) {
                    unresolvable.insert(result.originalRelativePath);
                }
            }
        }
        EXPECT_EQ(proposed, c.proposed);
        EXPECT_EQ(unresolvable, c.unresolvable);
        expectProposalsFinal(c.settings, c.tree);
    }
}

TEST(ProposalIsFinal, AnalysingTheProposedTreeChangesNothingUnderEveryPreset)
{
    std::vector<std::pair<std::string, TransformationSettings>> configurations;
    for (const FilesystemPreset filesystem : FilesystemPreset::allCases()) {
        const std::string name(filesystem.rawValue());
        configurations.emplace_back(name, TransformationSettings::make(filesystem, false, {OSPreset::windows, OSPreset::macOS, OSPreset::linux}));
        configurations.emplace_back(name + " with trailing dots stripped", clientSettings(filesystem));
    }
    for (const TessalinePreset& preset : TessalinePreset::builtInPresets()) {
        configurations.emplace_back(preset.name, preset.settings);
        TransformationSettings stripping = preset.settings;
        stripUnderscores(stripping);
        configurations.emplace_back(preset.name + " stripping \"_\"", stripping);
    }
    configurations.emplace_back("NTFS stripping \"_\"", ntfsStrippingUnderscores());
    // The same with cuts in play: names and paths cut to their limits, and
    // files flattened into a shallower folder.
    TransformationSettings tight = ntfsStrippingUnderscores();
    tight.smartPathShortening = true;
    tight.maxPathLength = 120;
    tight.maxPathDepth = 4;
    tight.maxFilenameLength = 40;
    tight.maxFolderNameLength = 12;
    configurations.emplace_back("NTFS stripping \"_\", tight limits", tight);
    // Settings a user picks in the Advanced pane: rows for "_" and " ", name
    // limits far below the presets', digits in the trailing strip set, SMB
    // with no client.
    const TransformationSettings& server = TessalinePreset::crossPlatformFileServer().settings;
    configurations.emplace_back("user rows \"_\" and \" \" to \"-\"", withUserRows(server, "-", "-"));
    configurations.emplace_back("user rows deleting \"_\" and \" \"", withUserRows(server, "", ""));
    configurations.emplace_back("NTFS stripping \"_\", user rows to \"-\"", withUserRows(ntfsStrippingUnderscores(), "-", "-"));
    for (const std::int64_t limit : {8, 32}) {
        TransformationSettings limited = server;
        limited.maxFilenameLength = limit;
        limited.maxFolderNameLength = limit;
        configurations.emplace_back("name limits " + std::to_string(limit), limited);
        configurations.emplace_back("name limits " + std::to_string(limit) + ", user rows to \"-\"", withUserRows(limited, "-", "-"));
    }
    TransformationSettings digits = server;
    digits.stripTrailingCharacters = {" ", ".", "_", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    configurations.emplace_back("trailing strip of digits and \"_\"", digits);
    configurations.emplace_back("SMB, no client", TransformationSettings::make(FilesystemPreset::smb, false, {}));
    for (unsigned seed = 1; seed <= 20; ++seed) {
        const std::map<std::string, bool> tree = HostileNames(seed).tree(60);
        for (const auto& [name, settings] : configurations) {
            SCOPED_TRACE(name + ", seed " + std::to_string(seed));
            expectProposalsFinal(settings, tree);
        }
    }
}

}  // namespace
}  // namespace tess
