/*
 * Moves files that lie deeper than the effective depth limit up into it, and fits the folder that
 * then holds each one into the folder-name limit. isTooDeepFile picks the files that need it,
 * flattenFile cuts the path through flattenPath and then shortens the holding folder's name, and
 * keptAncestor gives the original folder such a file lands in. Each method reads its limits from
 * the analyzer's passes at every call.
 */
#include "analysis/DepthFlattening.h"

#include "analysis/NameOperations.h"
#include "analysis/RelativePath.h"
#include "rules/RuleTypes.h"

#include <algorithm>
#include <vector>

namespace tess {

DepthFlattening::DepthFlattening(const SourceFileAnalyzer& analyzer)
    : m_analyzer(analyzer)
{
}

bool DepthFlattening::isTooDeepFile(const SourceFileAnalyzer::Phase1Result& record) const
{
    const std::int64_t limit = m_analyzer.passes().effectiveMaxPathDepth();
    // Only files are moved; a folder is never too deep here. Components are counted without empty
    // ones, so "a//b/c" counts 3.
    if (record.originalFile.isDirectory || limit == kNoLimit) {
        return false;
    }
    return limit < static_cast<std::int64_t>(RelativePath::nonEmptyComponentCount(record.originalRelativePath()));
}

std::string DepthFlattening::flattenPath(std::string_view path) const
{
    const std::int64_t limit = m_analyzer.passes().effectiveMaxPathDepth();
    const std::vector<std::string> components = RelativePath::split(path);
    const auto count = static_cast<std::int64_t>(components.size());
    if (limit >= count) {
        return std::string(path);
    }
    // With a limit of 3, "a/b/c/d/e" keeps "a/b" and adds "e", giving "a/b/e". With a limit of 1
    // or less, only "e" is returned.
    if (limit >= 2) {
        std::string out = RelativePath::joinFirst(components, static_cast<std::size_t>(limit - 1));
        out.push_back('/');
        out.append(components.back());
        return out;
    }
    return components.back();
}

std::string DepthFlattening::flattenFile(std::string_view path, SourceFileAnalyzer::Issues& issues) const
{
    const std::string flattened = flattenPath(path);
    std::vector<std::string> components = RelativePath::split(flattened);
    // A file at the top has no holding folder to fit.
    if (components.size() < 2) {
        return flattened;
    }
    // A reference into `components`, so the assignment below changes what is joined.
    std::string& holder = components[components.size() - 2];
    const std::int64_t bytes = m_analyzer.passes().nameLength(holder);
    const std::int64_t limit = m_analyzer.passes().effectiveFolderNameLength();
    if (bytes <= limit) {
        return flattened;
    }
    issues.emplace_back(FileTransformationIssue::FolderNameTooLong {bytes, limit});
    // For UDF the name is fitted by UDF's own count, with no tail. Otherwise it is cut to at most
    // `limit` UTF-8 bytes.
    std::string cut = m_analyzer.passes().measuresUdfNames() ? NameOperations::fitUdfNameHead(holder, {}, limit)
                                                             : NameOperations::truncateToUtf8Bytes(holder, limit);
    const std::string_view standIn = m_analyzer.passes().emptyStandIn();
    if (cut == "." || cut == "..") {
        // A cut that leaves "." or ".." would name the folder itself or its
        // parent: each dot becomes the stand-in character, which keeps the
        // length.
        std::replace(cut.begin(), cut.end(), '.', standIn.front());
    }
    holder = cut.empty() ? std::string(standIn) : std::move(cut);
    return RelativePath::join(components);
}

std::optional<std::string> DepthFlattening::keptAncestor(std::string_view originalRelativePath) const
{
    const std::int64_t limit = m_analyzer.passes().effectiveMaxPathDepth();
    // Below 2 the file goes to the top, so there is no kept folder. With a limit of 3, "a/b/c/d/f"
    // gives "a/b".
    if (limit < 2 || limit == kNoLimit) {
        return std::nullopt;
    }
    std::string ancestor = RelativePath::prefix(originalRelativePath, static_cast<std::size_t>(limit - 1));
    if (ancestor.empty()) {
        return std::nullopt;
    }
    return ancestor;
}

}  // namespace tess
