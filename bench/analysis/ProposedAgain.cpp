// How final the proposals of one analysis are: a hostile tree is analysed,
// its proposals are applied in memory (every item moved to its proposed
// path), and the renamed tree is analysed again. Every item the second
// analysis proposes to rename again is counted, under the built-in presets
// and under settings a user picks in the Advanced pane.

#include "ProposedAgain.h"

#include "HostileTree.h"

#include "analysis/SourceFileAnalyzer.h"
#include "rules/FilesystemPreset.h"
#include "rules/OSPreset.h"
#include "rules/TessalinePreset.h"
#include "text/Text.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace tess::bench {

namespace {

using Tree = test::HostileTree::Tree;
using test::HostileTree;

// Places each tree entry under /src/, the root passed to analyze; the list is moved into the call.
SourceFileAnalyzer::AnalysisResult analyse(const SourceFileAnalyzer& analyzer, const Tree& tree)
{
    std::vector<FileItem> items;
    items.reserve(tree.size());
    for (const auto& [relative, isDirectory] : tree) {
        items.push_back(FileItem {"/src/" + relative, isDirectory});
    }
    return analyzer.analyze(std::move(items), "/src", "bench", [] { return false; });
}

// name fills the first, 70-wide column of each printed row.
struct Setting {
    std::string name;
    TransformationSettings settings;
};

// Every built-in preset under its own name, then variants that each change a few choices: table
// rows, name limits, the strip-trailing set, smart shortening and depth limits, most of them
// starting from the cross-platform file-server settings.
std::vector<Setting> settingsToTry()
{
    const TransformationSettings server = TessalinePreset::crossPlatformFileServer().settings;
    std::vector<Setting> out;
    for (const TessalinePreset& preset : TessalinePreset::builtInPresets()) {
        out.push_back({preset.name, preset.settings});
    }
    out.push_back({"SMB, no client", TransformationSettings::make(FilesystemPreset::smb, false, {})});
    // Rows added at the end of the table, as the Advanced pane adds them.
    Setting mapped {"user rows \"_\" and \" \" to \"-\"", server};
    mapped.settings.translationTable.entries.push_back({"_", "-"});
    mapped.settings.translationTable.entries.push_back({" ", "-"});
    out.push_back(mapped);
    Setting deleting {"user rows deleting \"_\" and \" \"", server};
    deleting.settings.translationTable.entries.push_back({"_", ""});
    deleting.settings.translationTable.entries.push_back({" ", ""});
    out.push_back(deleting);
    // Each limit applies to file and folder names alike.
    for (const std::int64_t limit : {8, 32}) {
        Setting limited {"name limits " + std::to_string(limit), server};
        limited.settings.maxFilenameLength = limit;
        limited.settings.maxFolderNameLength = limit;
        out.push_back(limited);
    }
    Setting digits {"strip-trailing set holding digits and \"_\"", server};
    digits.settings.stripTrailingCharacters = {" ", ".", "_", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    out.push_back(digits);
    Setting shortening {"NTFS, Windows, smart shortening", TransformationSettings::make(FilesystemPreset::ntfs, false, {OSPreset::windows})};
    shortening.settings.smartPathShortening = true;
    out.push_back(shortening);
    // The shortening setting plus the two mapping rows, so its row can be set against the one
    // above.
    Setting shortMapped = shortening;
    shortMapped.name += ", user rows \"_\" and \" \" to \"-\"";
    shortMapped.settings.translationTable.entries.push_back({"_", "-"});
    shortMapped.settings.translationTable.entries.push_back({" ", "-"});
    out.push_back(shortMapped);
    // Depth limits 1, 3 and 6, each with smart shortening on and a path limit of 120.
    for (const std::int64_t depth : {1, 3, 6}) {
        Setting deep {"depth limit " + std::to_string(depth) + ", smart shortening, path limit 120", server};
        deep.settings.maxPathDepth = depth;
        deep.settings.smartPathShortening = true;
        deep.settings.maxPathLength = 120;
        out.push_back(deep);
    }
    return out;
}

}  // namespace

int measureProposedAgain(std::size_t count)
{
    const SourceFileAnalyzer::LogSink silent = [](std::string, std::string_view, std::string_view, int) {};
    std::printf("%-70s %8s %8s %8s %8s\n", "setting", "items", "renamed", "shared", "again");
    // Two fixed seeds; each gives its own tree, analysed under every setting.
    for (const unsigned seed : {11u, 56u}) {
        const Tree tree = HostileTree(seed).generate(count);
        std::printf("seed %u: %zu items\n", seed, tree.size());
        for (const Setting& setting : settingsToTry()) {
            // One analyser per setting serves both passes, so the second analysis uses the same
            // settings as the first.
            const SourceFileAnalyzer analyzer(setting.settings, 3, silent);
            const auto first = analyse(analyzer, tree);
            // The renamed tree; two items on one path (under the
            // destination's rule) would lose one of them.
            Tree renamed;
            std::map<std::string, const FileTransformationResult*> sourceOf;
            std::set<std::string> keys;
            std::size_t shared = 0;
            std::size_t renames = 0;
            for (const FileTransformationResult& result : first.results) {
                renames += result.needsRename ? 1 : 0;
                // Paths are compared the way the destination would: NFC form when it is
                // case-sensitive, the caseless key otherwise. shared counts every result whose key
                // is already taken, so "A", "a" and "a" on a caseless destination give 2.
                const std::string key = setting.settings.isCaseSensitive ? text::nfc(result.finalRelativePath) : text::caselessKey(result.finalRelativePath);
                shared += keys.insert(key).second ? 0 : 1;
                // Assignment by final path keeps one entry per exact path, and the later result
                // wins, as it does in sourceOf.
                renamed[result.finalRelativePath] = result.originalFile.isDirectory;
                sourceOf[result.finalRelativePath] = &result;
            }
            std::size_t again = 0;
            std::size_t shown = 0;
            // Each originalRelativePath here is a final path from the first analysis.
            for (const FileTransformationResult& result : analyse(analyzer, renamed).results) {
                if (!result.needsRename) {
                    continue;
                }
                ++again;
                if (shown++ < 3 && std::getenv("TESSALINE_BENCH_SHOW") != nullptr) {
                    // sourceOf gives the first-pass result that proposed this path, so the issues
                    // printed are those of the first analysis.
                    const FileTransformationResult* source = sourceOf[result.originalRelativePath];
                    std::string issues;
                    for (const FileTransformationIssue& issue : source->transformations) {
                        issues += std::string(issue.key()) + " ";
                    }
                    std::printf("    again: '%s' -> '%s' (from '%s', %s)\n", result.originalRelativePath.c_str(),
                        result.finalRelativePath.c_str(), source->originalRelativePath.c_str(), issues.c_str());
                }
            }
            // Columns: setting, items in the first analysis, its renames, results on a shared
            // path, and renames proposed again.
            std::printf("%-70s %8zu %8zu %8zu %8zu\n", setting.name.c_str(), first.results.size(), renames, shared, again);
        }
    }
    return 0;
}

}  // namespace tess::bench
