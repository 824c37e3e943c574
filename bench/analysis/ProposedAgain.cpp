// How final the proposals of one analysis are: a hostile tree is analysed,
// its proposals are applied in memory (every item moved to its proposed
// path), and the renamed tree is analysed again. Every item the second
// analysis proposes to rename again is counted, under the built-in presets
// and under settings a user picks in the Advanced pane.

#include "ProposedAgain.h"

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

using Tree = std::map<std::string, bool>;

const std::vector<std::string> kWords = {"report", "Photos", "a", "data_2021", "notes", "IMG_0042", "backup copy", "x", "docs",
    "Docs", "report_12", "x_1", "x_2", "_", "_1", "nb\u00A0sp", "a:b", "\u00C9t\u00E9", "\u03BF\u03B4\u03BF\u03C2 2",
    "\u03BF\u03B4\u03BF\u03C3 2", "x\u03C3y", "x\u03C2y", "stra\u00DFe", "STRASSE", "CON", "nul", "Aux", "lpt1", "COM1"};
const std::vector<std::string> kHostile = {"\x01", "\x7F", "\u200B", "\uFEFF", "\u00A0", "\u2002", "\u3000", ":", "?", "*",
    "<", ">", "|", "\"", "\\", " ", ".", "..", "__", "--", "  ", "-_ .", "_", "\U0001F600", "\u65E5\u672C", "e\u0301",
    "\u00E9", "\u00DF", "\u0130", "\u03C2", "\u03A3", "#", "%", "&", "{", "1", "9"};
const std::vector<std::string> kExtensions = {".txt", ".tar.gz", "", ".md", ".JPG", ".\u00E9\u00E9\u00E9", ".", ".a_long_extension"};

class HostileTree {
public:
    explicit HostileTree(unsigned seed)
        : m_random(seed)
    {
    }

    Tree generate(std::size_t count)
    {
        m_folders = {""};
        while (m_tree.size() < count) {
            const std::string parent = pickParent();
            const bool isDirectory = chance(30);
            const std::string name = makeName(isDirectory);
            add(parent, name, isDirectory);
            if (chance(10)) {
                // A twin that a destination may take as the same name.
                const unsigned kind = roll(3);
                const std::string valid = text::toValidUtf8(name);
                add(parent, kind == 0 ? text::toUpper(valid) : kind == 1 ? text::toLower(valid)
                                                                         : text::nfd(valid),
                    isDirectory);
            }
            if (chance(1)) {
                addChain(parent);
            }
        }
        return m_tree;
    }

private:
    unsigned roll(unsigned n) { return static_cast<unsigned>(m_random() % n); }
    bool chance(unsigned percent) { return roll(100) < percent; }
    template <class T>
    const T& pick(const std::vector<T>& list) { return list[roll(static_cast<unsigned>(list.size()))]; }

    std::string pickParent()
    {
        if (chance(40)) {
            return m_folders[m_folders.size() - 1 - roll(static_cast<unsigned>(std::min<std::size_t>(m_folders.size(), 8)))];
        }
        return pick(m_folders);
    }

    std::string makeName(bool isDirectory)
    {
        std::string name;
        for (unsigned i = 0, parts = 1 + roll(3); i < parts; ++i) {
            name += chance(40) ? pick(kHostile) : pick(kWords);
        }
        if (chance(4)) {
            while (name.size() < 100 + roll(200)) {
                name += chance(80) ? "long_part " : "\u00E9t\u00E9";
            }
        }
        if (!isDirectory || chance(15)) {
            name += pick(kExtensions);
        }
        return name;
    }

    void add(const std::string& parent, const std::string& name, bool isDirectory)
    {
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
            return;
        }
        const std::string path = parent.empty() ? name : parent + "/" + name;
        if (!m_tree.emplace(path, isDirectory).second) {
            return;
        }
        if (isDirectory) {
            m_folders.push_back(path);
        }
    }

    // Long folder names one inside the other, a file in each.
    void addChain(std::string parent)
    {
        for (unsigned depth = 0, n = 8 + roll(16); depth < n; ++depth) {
            std::string name = pick(kWords) + " folder with a long descriptive name number " + std::to_string(depth);
            if (chance(30)) {
                name += pick(kHostile);
            }
            add(parent, name, true);
            parent = parent.empty() ? name : parent + "/" + name;
            add(parent, "leaf " + std::to_string(depth) + ".txt", false);
        }
    }

    std::mt19937 m_random;
    std::vector<std::string> m_folders;
    Tree m_tree;
};

SourceFileAnalyzer::AnalysisResult analyse(const SourceFileAnalyzer& analyzer, const Tree& tree)
{
    std::vector<FileItem> items;
    items.reserve(tree.size());
    for (const auto& [relative, isDirectory] : tree) {
        items.push_back(FileItem {"/src/" + relative, isDirectory});
    }
    return analyzer.analyze(std::move(items), "/src", "bench", [] { return false; });
}

struct Setting {
    std::string name;
    TransformationSettings settings;
};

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
    Setting shortMapped = shortening;
    shortMapped.name += ", user rows \"_\" and \" \" to \"-\"";
    shortMapped.settings.translationTable.entries.push_back({"_", "-"});
    shortMapped.settings.translationTable.entries.push_back({" ", "-"});
    out.push_back(shortMapped);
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
    for (const unsigned seed : {11u, 56u}) {
        const Tree tree = HostileTree(seed).generate(count);
        std::printf("seed %u: %zu items\n", seed, tree.size());
        for (const Setting& setting : settingsToTry()) {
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
                const std::string key = setting.settings.isCaseSensitive ? text::nfc(result.finalRelativePath) : text::caselessKey(result.finalRelativePath);
                shared += keys.insert(key).second ? 0 : 1;
                renamed[result.finalRelativePath] = result.originalFile.isDirectory;
                sourceOf[result.finalRelativePath] = &result;
            }
            std::size_t again = 0;
            std::size_t shown = 0;
            for (const FileTransformationResult& result : analyse(analyzer, renamed).results) {
                if (!result.needsRename) {
                    continue;
                }
                ++again;
                if (shown++ < 3 && std::getenv("TESSALINE_BENCH_SHOW") != nullptr) {
                    const FileTransformationResult* source = sourceOf[result.originalRelativePath];
                    std::string issues;
                    for (const FileTransformationIssue& issue : source->transformations) {
                        issues += std::string(issue.key()) + " ";
                    }
                    std::printf("    again: '%s' -> '%s' (from '%s', %s)\n", result.originalRelativePath.c_str(),
                        result.finalRelativePath.c_str(), source->originalRelativePath.c_str(), issues.c_str());
                }
            }
            std::printf("%-70s %8zu %8zu %8zu %8zu\n", setting.name.c_str(), first.results.size(), renames, shared, again);
        }
    }
    return 0;
}

}  // namespace tess::bench
