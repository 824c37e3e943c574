/*
 * Analyses a list of file items in three steps. prepare sorts them into preparation order and
 * works out each item's path relative to the source root. Phase 1 runs the per-item passes on
 * parallel chunks into a pre-sized result list. Phase 2 hands those results to CrossItemPasses for
 * serial work across items. analyze runs the steps in that order, times and logs each one, and
 * returns an empty result if cancellation is seen after either phase. Cancellation comes from an
 * optional callback, which phase 1 polls every kCancelPollInterval items in each chunk.
 */
#include "analysis/SourceFileAnalyzer.h"

#include "core/FormatSeconds.h"

#include "analysis/BackgroundList.h"
#include "analysis/CrossItemPasses.h"
#include "analysis/PreparationOrder.h"
#include "core/Concurrency.h"
#include "log/AppLogger.h"
#include "rules/FilesystemPreset.h"
#include "rules/RuleTypes.h"
#include "rules/TranslationTable.h"

#include "text/CharacterWalk.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <limits>
#include <utility>

// These call emitLog, which forwards to m_passes, so they work only inside SourceFileAnalyzer
// members.
#define ANALYZER_LOG_INFO(message) emitLog((message), "INFO", __FILE__, __LINE__)
#define ANALYZER_LOG_WARN(message) emitLog((message), "WARN", __FILE__, __LINE__)

namespace tess {

namespace {

// A chunk checks for cancellation before every 1000th item; the first item of a chunk never
// triggers a check.
constexpr std::size_t kCancelPollInterval = 1000;

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// An absent callback never cancels.
bool cancelled(const std::function<bool()>& isCancelled)
{
    return isCancelled && isCancelled();
}

}  // namespace

// --- Set-up -----------------------------------------------------------------

SourceFileAnalyzer::SourceFileAnalyzer(const TransformationSettings& settings, std::int64_t destinationRootByteCount,
    LogSink logSink)
    : m_passes(settings, destinationRootByteCount, std::move(logSink))
    , m_effectiveCaseSensitive(settings.isCaseSensitive)
    , m_smartPathShortening(settings.smartPathShortening)
{
}

std::string_view SourceFileAnalyzer::encodingCaseName(TargetEncoding encoding)
{
    // Every enumerator returns its own name; any value outside them falls through to the same text
    // as utf8Full.
    switch (encoding) {
    case TargetEncoding::asciiOnly:
        return "asciiOnly";
    case TargetEncoding::utf8Basic:
        return "utf8Basic";
    case TargetEncoding::utf8Full:
        return "utf8Full";
    case TargetEncoding::utf8FullNFC:
        return "utf8FullNFC";
    }
    return "utf8Full";
}

void SourceFileAnalyzer::emitLog(std::string message, std::string_view level, std::string_view file, int line) const
{
    m_passes.emitLog(std::move(message), level, file, line);
}

// --- Entry operation ------------------------------------------------------------

void SourceFileAnalyzer::logAnalysisStart(std::size_t n, std::string_view target) const
{
    const std::string_view encoding = encodingCaseName(m_passes.resolvedEncoding());
    const std::string_view caseSensitive = m_effectiveCaseSensitive ? "true" : "false";
    // An empty target is logged as "unknown", and path and depth limits equal to kNoLimit are
    // logged as "none".
    ANALYZER_LOG_INFO("Analyzer: Starting analysis of " + std::to_string(n) + " items "
        + "[target=" + (target.empty() ? std::string("unknown") : std::string(target)) + ", "
        + "encoding=" + std::string(encoding) + ", caseSensitive=" + std::string(caseSensitive) + ", "
        + "fileNameLimit=" + std::to_string(m_passes.effectiveFileNameLength())
        + ", folderNameLimit=" + std::to_string(m_passes.effectiveFolderNameLength()) + ", "
        + "pathLengthLimit=" + (m_passes.effectiveMaxPathLength() == kNoLimit ? std::string("none") : std::to_string(m_passes.effectiveMaxPathLength())) + ", "
        + "flattenDepth=" + (m_passes.effectiveMaxPathDepth() == kNoLimit ? std::string("none") : std::to_string(m_passes.effectiveMaxPathDepth())) + ", "
        + "translationEntries=" + std::to_string(m_passes.effectiveTranslationTable().count()) + "]");
}

SourceFileAnalyzer::Preparation SourceFileAnalyzer::prepare(std::vector<FileItem>& items, const std::string& root,
    std::size_t cores) const
{
    // prepare takes over the items: they are moved into the sorted list and the caller's vector is
    // released.
    const std::size_t n = items.size();
    // Sort, then relative paths.
    const Clock::time_point t1 = Clock::now();
    // The large list is set up on another thread while the sort runs.
    std::future<std::vector<PreparedItem>> futurePrepared = makeListInBackground<PreparedItem>(n);
    const std::vector<std::size_t> order = PreparationOrder::sortedOrder(items);
    // The phase 1 slot list is requested only after the sort and stays pending until analyze calls
    // get on it before phase 1.
    std::future<std::vector<Phase1Result>> phase1Slots = makeListInBackground<Phase1Result>(n);
    std::vector<PreparedItem> prepared = futurePrepared.get();
    const ChunkPlan copyPlan = PreparationOrder::planChunks(n, cores);
    // Each chunk writes its own index range of prepared, so the parallel moves do not overlap.
    parallelFor(copyPlan.chunkCount, [&](std::size_t chunk) {
        const std::size_t begin = std::min(chunk * copyPlan.chunkSize, n);
        const std::size_t end = std::min(begin + copyPlan.chunkSize, n);
        for (std::size_t i = begin; i < end; ++i) {
            prepared[i].item = std::move(items[order[i]]);
        }
    });
    std::vector<FileItem>().swap(items);
    const Clock::time_point t2 = Clock::now();
    const Clock::time_point t3 = Clock::now();
    parallelFor(copyPlan.chunkCount, [&](std::size_t chunk) {
        const std::size_t begin = std::min(chunk * copyPlan.chunkSize, n);
        const std::size_t end = std::min(begin + copyPlan.chunkSize, n);
        for (std::size_t i = begin; i < end; ++i) {
            PreparedItem& item = prepared[i];
            const std::string& path = item.item.path;
            // Fast path: the path starts with root byte for byte and is longer, so only the offset
            // is stored; for example root "/src/" and path "/src/a/b" give start 5. The uint32
            // bound is there because the offset is stored as uint32.
            if (path.size() > root.size() && path.starts_with(root) && path.size() <= std::numeric_limits<std::uint32_t>::max()) {
                item.relativePathStart = static_cast<std::uint32_t>(root.size());  // the common case: no copy
            } else if (std::optional<std::string> relative = PreparationOrder::relativePath(path, root)) {
                item.relativePath = std::move(*relative);
            } else {
                item.outsideSourceRoot = true;  // the whole path
            }
        }
    });
    // The warnings in item order, after the work side by side.
    for (const PreparedItem& item : prepared) {
        if (item.outsideSourceRoot) {
            ANALYZER_LOG_WARN("⚠️ Analyzer: item outside the source root left unchanged: " + text::toValidUtf8(item.item.path));
        }
    }
    const Clock::time_point t4 = Clock::now();
    const double sortTime = secondsBetween(t1, t2);
    const double relTime = secondsBetween(t3, t4);
    // Prep time is the sort time plus the relative-path time, measured separately.
    const double prepTime = sortTime + relTime;
    ANALYZER_LOG_INFO("Analyzer: Prep complete in " + formatSeconds(prepTime, 2) + "s " + "[sort=" + formatSeconds(sortTime, 2)
        + "s, relPaths=" + formatSeconds(relTime, 2) + "s]");
    return Preparation {std::move(prepared), std::move(phase1Slots), sortTime, relTime};
}

SourceFileAnalyzer::AnalysisResult SourceFileAnalyzer::analyze(const std::vector<FileItem>& items,
    std::string_view sourceRootPath, std::string_view target, const CancelCheck& isCancelled) const
{
    // Copies the items and uses the overload that takes ownership.
    return analyze(std::vector<FileItem>(items), sourceRootPath, target, isCancelled);
}

SourceFileAnalyzer::AnalysisResult SourceFileAnalyzer::analyze(std::vector<FileItem>&& items,
    std::string_view sourceRootPath, std::string_view target, const CancelCheck& isCancelled) const
{
    const Clock::time_point t0 = Clock::now();
    const std::size_t n = items.size();
    const std::size_t cores = processorCount();
    // This plan is used only for the log line; runPhase1Into works out its own plan again.
    const ChunkPlan plan = PreparationOrder::planChunks(n, cores);
    const std::string_view encoding = encodingCaseName(m_passes.resolvedEncoding());
    const std::string_view caseSensitive = m_effectiveCaseSensitive ? "true" : "false";
    logAnalysisStart(n, target);
    Preparation preparation = prepare(items, PreparationOrder::rootWithSlash(sourceRootPath), cores);
    const double prepTime = preparation.sortSeconds + preparation.relativePathSeconds;

    ANALYZER_LOG_INFO("Analyzer: Phase 1 starting — " + std::to_string(n) + " items across " + std::to_string(plan.chunkCount)
        + " chunks on " + std::to_string(cores) + " cores");
    const Clock::time_point t5 = Clock::now();
    // get waits for the background slot list if it is not ready yet.
    Phase1Output phase1 = runPhase1Into(std::move(preparation.items), preparation.phase1Slots.get(), isCancelled);
    const Clock::time_point t6 = Clock::now();
    const double phase1Time = secondsBetween(t5, t6);
    const std::size_t withTransforms
        = countInParallel(phase1.results, [](const Phase1Result& result) { return !result.transformations.empty(); });
    ANALYZER_LOG_INFO("Analyzer: Phase 1 complete in " + formatSeconds(phase1Time, 2) + "s — " + std::to_string(withTransforms)
        + " items with transforms");

    // A phase 1 that stopped early is never handed on, even if the caller's
    // flag has been cleared meanwhile.
    const bool cancelledAfterPhase1 = cancelled(isCancelled);
    if (cancelledAfterPhase1 || phase1.stoppedEarly) {
        ANALYZER_LOG_INFO("Analyzer: cancelled after phase1");
        // A cancelled run returns a default-built result, not partial results.
        return {};
    }

    ANALYZER_LOG_INFO("Analyzer: Phase 2 starting — serial cross-file passes");
    const Clock::time_point t7 = Clock::now();
    AnalysisResult result = runPhase2(std::move(phase1), isCancelled);
    const Clock::time_point t8 = Clock::now();
    const double phase2Time = secondsBetween(t7, t8);

    // Phase 2 output is also thrown away if cancellation is seen once it has finished.
    if (cancelled(isCancelled)) {
        ANALYZER_LOG_INFO("Analyzer: cancelled after phase2");
        return {};
    }

    const Clock::time_point t9 = Clock::now();
    const double totalTime = secondsBetween(t0, t9);
    const std::size_t withIssues
        = countInParallel(result.results, [](const FileTransformationResult& r) { return !r.transformations.empty(); });
    ANALYZER_LOG_INFO("Analyzer: Complete — " + std::to_string(n) + " items in " + formatSeconds(totalTime, 2) + "s, "
        + std::to_string(withIssues) + " with issues " + "[prep=" + formatSeconds(prepTime, 2) + "s, " + "phase1="
        + formatSeconds(phase1Time, 2) + "s, " + "phase2=" + formatSeconds(phase2Time, 2) + "s] " + "encoding="
        + std::string(encoding) + ", caseSensitive=" + std::string(caseSensitive));
    return result;
}

// --- Phase 1 ------------------------------------------------------------------

SourceFileAnalyzer::Phase1Output SourceFileAnalyzer::runPhase1(std::vector<PreparedItem> items,
    const CancelCheck& isCancelled) const
{
    // Allocates the slots itself when there is no list prepared in the background.
    std::vector<Phase1Result> slots(items.size());
    return runPhase1Into(std::move(items), std::move(slots), isCancelled);
}

SourceFileAnalyzer::Phase1Output SourceFileAnalyzer::runPhase1Into(std::vector<PreparedItem> items,
    std::vector<Phase1Result> slots, const CancelCheck& isCancelled) const
{
    Phase1Output output;
    const std::size_t n = items.size();
    // With no items the output is empty and stoppedEarly stays false.
    if (n == 0) {
        return output;
    }
    const ChunkPlan plan = PreparationOrder::planChunks(n, processorCount());
    // Every chunk writes its own index range of one pre-sized list, so no
    // join is needed afterwards.
    output.results = std::move(slots);
    if (!plan.parallel()) {
        // A serial run is chunk 0 with size n, and the results are trimmed to the items finished.
        const std::size_t done = runPhase1Chunk(0, n, items, output.results, isCancelled);
        output.stoppedEarly = done < n;
        output.results.resize(done);
        return output;
    }
    std::vector<std::size_t> done(plan.chunkCount, 0);
    // Each chunk writes only its own entry of done and its own range of results.
    parallelFor(plan.chunkCount, [&](std::size_t chunk) {
        done[chunk] = runPhase1Chunk(chunk, plan.chunkSize, items, output.results, isCancelled);
    });
    // A stopped chunk leaves a gap: keep what was done, in order.
    std::size_t kept = 0;
    for (std::size_t chunk = 0; chunk < plan.chunkCount; ++chunk) {
        // Compacts the finished prefix of each chunk to the front; with chunkSize 2500 and n 6000,
        // if chunk 1 stops after 1000 items, chunk 2's results move from 5000 to 3500 and 4500
        // results are kept.
        const std::size_t start = std::min(chunk * plan.chunkSize, n);
        const std::size_t size = std::min(start + plan.chunkSize, n) - start;
        output.stoppedEarly = output.stoppedEarly || done[chunk] < size;
        if (kept != start) {
            std::move(output.results.begin() + static_cast<std::ptrdiff_t>(start),
                output.results.begin() + static_cast<std::ptrdiff_t>(start + done[chunk]),
                output.results.begin() + static_cast<std::ptrdiff_t>(kept));
        }
        kept += done[chunk];
    }
    output.results.resize(kept);
    return output;
}

std::size_t SourceFileAnalyzer::runPhase1Chunk(std::size_t chunk, std::size_t chunkSize,
    std::vector<PreparedItem>& items, std::vector<Phase1Result>& results, const CancelCheck& isCancelled) const
{
    const std::size_t n = items.size();
    // A chunk whose start is at or past n returns 0 without work.
    const std::size_t start = chunk * chunkSize;
    const std::size_t end = std::min(start + chunkSize, n);
    if (start >= end) {
        return 0;
    }
    // The transliteration caches are created per chunk call, so no two threads share one.
    TransliterationCaches caches;
    for (std::size_t j = 0; start + j < end; ++j) {
        if (j != 0 && j % kCancelPollInterval == 0 && cancelled(isCancelled)) {
            // Stops before processing item j and reports j as done; item j and the later items are
            // never moved from.
            return j;
        }
        results[start + j] = processItem(std::move(items[start + j]), caches);
    }
    return end - start;
}

SourceFileAnalyzer::Phase1Result SourceFileAnalyzer::processItem(PreparedItem&& item, TransliterationCaches& caches) const
{
    Phase1Result result;
    result.outsideSourceRoot = item.outsideSourceRoot;
    // An item outside the root skips the passes, and its transformed path is the whole original
    // path.
    if (item.outsideSourceRoot) {
        result.transformedPath = item.relative();
    } else {
        std::string path(item.relative());
        std::optional<std::string> tooDeepOriginalPath;
        // The passes change the path copy in place and append transformations; tooDeepOriginalPath
        // is copied into the result only if the passes set it.
        m_passes.run(path, item.item.isDirectory, result.transformations, tooDeepOriginalPath, caches);
        result.transformedPath = std::move(path);
        if (tooDeepOriginalPath) {
            result.tooDeepOriginalPath = std::move(*tooDeepOriginalPath);
        }
    }
    result.originalFile = std::move(item.item);
    // An empty relativePath means the fast path, which stores only an offset; otherwise the copy
    // is stored.
    if (item.relativePath.empty()) {
        result.setOriginalRelativePathStart(item.relativePathStart);
    } else {
        result.setOriginalRelativePath(std::move(item.relativePath));
    }
    return result;
}

void SourceFileAnalyzer::Phase1Result::setOriginalRelativePath(std::string relativePath)
{
    const std::string& path = originalFile.path;
    // If the copy is a byte suffix of the original path it becomes an offset; for example "/src/a"
    // with "a" gives start 5. Otherwise, such as after a canonical-equivalence match, the copy is
    // kept with start 0.
    if (path.ends_with(relativePath) && path.size() - relativePath.size() <= std::numeric_limits<std::uint32_t>::max()) {
        relativePathStart = static_cast<std::uint32_t>(path.size() - relativePath.size());
        otherRelativePath.reset();
    } else {
        relativePathStart = 0;
        otherRelativePath = std::move(relativePath);
    }
}

// --- Phase 2 ------------------------------------------------------------------

SourceFileAnalyzer::AnalysisResult SourceFileAnalyzer::runPhase2(Phase1Output phase1, const CancelCheck& isCancelled) const
{
    // A new CrossItemPasses is built on this analyzer for each run.
    return CrossItemPasses(*this).run(std::move(phase1), isCancelled);
}

}  // namespace tess
