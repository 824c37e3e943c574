#pragma once

#include "analysis/RelativePath.h"
#include "analysis/SourceFileAnalyzer.h"
#include "core/Concurrency.h"
#include "rules/TransformationSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tess::test {

// Collects the analyser's log lines (from any thread) as "LEVEL message".
class AnalyzerLogSink {
public:
    SourceFileAnalyzer::LogSink sink()
    {
        return [this](std::string message, std::string_view level, std::string_view, int) {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(std::string(level) + " " + message);
        };
    }
    std::vector<std::string> lines() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    std::vector<std::string> linesStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& line : lines()) {
            if (line.rfind(prefix, 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// Forces the processor count for one scope.
class ProcessorCountOverride {
public:
    explicit ProcessorCountOverride(std::size_t count) { setProcessorCountOverride(count); }
    ~ProcessorCountOverride() { setProcessorCountOverride(0); }
    ProcessorCountOverride(const ProcessorCountOverride&) = delete;
    ProcessorCountOverride& operator=(const ProcessorCountOverride&) = delete;
};

// Settings with no limits, no table and none of the built-in lists: each test
// switches on what it exercises.
inline TransformationSettings plainSettings()
{
    TransformationSettings settings;
    settings.stripControlCharacters = false;
    settings.normalizeDeceptiveWhitespace = false;
    settings.stripZeroWidthCharacters = false;
    return settings;
}

// Issues that report without changing a name: a path left too long or too
// deep, a name that cannot be fitted or numbered (with what it reports).
inline bool wouldBeFixed(const FileTransformationIssue& issue, const SourceFileAnalyzer::Issues& all)
{
    using Kind = FileTransformationIssue::Kind;
    const bool unresolvable = std::any_of(all.begin(), all.end(),
        [](const FileTransformationIssue& other) { return other.kind() == Kind::filenameUnresolvable; });
    return issue.kind() != Kind::pathTooLong && issue.kind() != Kind::pathTooDeep && !unresolvable;
}

inline SourceFileAnalyzer::AnalysisResult analyzeRelative(const SourceFileAnalyzer& analyzer, const std::map<std::string, bool>& tree)
{
    std::vector<FileItem> items;
    for (const auto& [relative, isDirectory] : tree) {
        items.push_back({"/src/" + relative, isDirectory});
    }
    return analyzer.analyze(items, "/src", "test", [] { return false; });
}

// Whether an item's proposed name begins with "." where its own name did
// not: the rename would hide it.
inline bool hidesVisibleItem(const FileTransformationResult& result)
{
    const auto beginsWithDot = [](std::string_view name) { return !name.empty() && name.front() == '.'; };
    return beginsWithDot(RelativePath::lastComponent(result.finalRelativePath))
        && !beginsWithDot(RelativePath::lastComponent(result.originalRelativePath));
}

// Whether the result reports an issue of `kind`.
inline bool hasIssueKind(const FileTransformationResult& result, FileTransformationIssue::Kind kind)
{
    return std::any_of(result.transformations.begin(), result.transformations.end(),
        [kind](const FileTransformationIssue& issue) { return issue.kind() == kind; });
}

// Whether `path` or one of its folders is in `paths`.
inline bool atOrBelow(const std::set<std::string>& paths, std::string_view path)
{
    for (; !path.empty(); path = RelativePath::parentPart(path)) {
        if (paths.count(std::string(path)) > 0) {
            return true;
        }
    }
    return false;
}

// Analyses `tree`, then the tree of its proposals, and reports every item
// of the second analysis that is not final, and every proposal that would
// hide a visible item. An item the first analysis reported as unresolvable
// (a name it could give no final form) may move once more, with what is
// inside it, when the name it was kept from is free after the rename; then
// a third analysis must keep everything.
// `first` is the analyser's analysis of `tree`.
inline void expectProposalsFinal(const SourceFileAnalyzer& analyzer, const std::map<std::string, bool>& tree,
    const SourceFileAnalyzer::AnalysisResult& first)
{
    using Kind = FileTransformationIssue::Kind;
    ASSERT_EQ(first.results.size(), tree.size());
    std::map<std::string, bool> proposed;
    std::map<std::string, std::string> sourceOf;
    std::set<std::string> unresolvedFirst;
    for (const FileTransformationResult& result : first.results) {
        EXPECT_FALSE(hidesVisibleItem(result)) << "'" << result.originalRelativePath << "' proposed as '" << result.finalRelativePath << "'";
        proposed[result.finalRelativePath] = result.originalFile.isDirectory;
        sourceOf[result.finalRelativePath] = result.originalRelativePath;
        if (hasIssueKind(result, Kind::filenameUnresolvable)) {
            unresolvedFirst.insert(result.finalRelativePath);
        }
    }
    ASSERT_EQ(proposed.size(), tree.size()) << "two items share a proposed path";
    const auto second = analyzeRelative(analyzer, proposed);
    // The passes see a whole path: what an unresolvable folder reports, every
    // item inside it reports too.
    std::set<std::string> unresolvable;
    for (const FileTransformationResult& result : second.results) {
        if (hasIssueKind(result, Kind::filenameUnresolvable)) {
            unresolvable.insert(result.originalRelativePath);
        }
    }
    std::map<std::string, bool> settled;
    bool movedAgain = false;
    for (const FileTransformationResult& result : second.results) {
        const std::string& from = sourceOf[result.originalRelativePath];
        settled[result.finalRelativePath] = result.originalFile.isDirectory;
        if (result.finalRelativePath != result.originalRelativePath && atOrBelow(unresolvedFirst, result.originalRelativePath)) {
            movedAgain = true;
            continue;
        }
        EXPECT_EQ(result.finalRelativePath, result.originalRelativePath) << "proposed for '" << from << "'";
        if (atOrBelow(unresolvable, RelativePath::parentPart(result.originalRelativePath))) {
            continue;
        }
        for (const FileTransformationIssue& issue : result.transformations) {
            EXPECT_FALSE(wouldBeFixed(issue, result.transformations))
                << "issue " << issue.tag() << " on '" << result.originalRelativePath << "', proposed for '" << from << "'";
        }
    }
    if (movedAgain) {
        ASSERT_EQ(settled.size(), tree.size()) << "two items share a path proposed again";
        for (const FileTransformationResult& result : analyzeRelative(analyzer, settled).results) {
            EXPECT_EQ(result.finalRelativePath, result.originalRelativePath) << "proposed a third time";
        }
    }
}

inline void expectProposalsFinal(const TransformationSettings& settings, const std::map<std::string, bool>& tree)
{
    const SourceFileAnalyzer analyzer(settings, 0, [](std::string, std::string_view, std::string_view, int) {});
    expectProposalsFinal(analyzer, tree, analyzeRelative(analyzer, tree));
}

}  // namespace tess::test
