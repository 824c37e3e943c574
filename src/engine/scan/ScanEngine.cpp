/*
 * Runs scans and re-analyses of one source folder as jobs, and reports their status, results,
 * summaries and index-write failures through listener callbacks tagged with the job's generation.
 * Jobs enter through runJob, which drops any request whose generation is older than the current
 * one, clears state held over from an earlier job, and catches exceptions. A scan through
 * requestScan is refused while another scan runs, deferred while renames suppress scans, and needs
 * both a root and a destination. scanBeforeReanalysis sets the re-analysis mode only for that one
 * scan, and publishHeldScanResults later sends what the scan held back. Settings are copied lazily
 * into a cache that is dropped whenever settings, destination or root change; the cancel flag sits
 * behind a mutex.
 */
#include "scan/ScanEngine.h"

#include "core/Concurrency.h"
#include "core/FormatSeconds.h"
#include "core/HeapRetention.h"
#include "core/TouchedList.h"
#include "index/IssueTypesText.h"
#include "log/AppLogger.h"
#include "scan/ScanEngineSupport.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <limits>
#include <utility>

namespace tess {

using namespace scanengine;

namespace {

// Runs one job; an exception ends that job only, with an ERROR line.
void runGuarded(const std::function<void()>& work)
{
    // An exception ends this job only: its message is logged, or a fixed text for non-std
    // exceptions, and the caller carries on.
    try {
        work();
    } catch (const std::exception& error) {
        TESS_LOG_ERROR(std::string("❌ MonitorCoordinator: Job failed: ") + error.what());
    } catch (...) {
        TESS_LOG_ERROR("❌ MonitorCoordinator: Job failed: unknown exception");
    }
}

}  // namespace

ScanEngine::ScanEngine(std::shared_ptr<FileIndexDatabase> database, TransformationSettings activeSettings,
    const std::vector<std::string>& excludePatterns, long long workerCount, Listener listener)
    : m_database(std::move(database))
    , m_listener(std::move(listener))
    , m_activeSettings(std::move(activeSettings))
    , m_compiledExcludePatterns(CompiledExcludePatterns::compile(excludePatterns))
    , m_workerCount(DirectoryWalker::clampWorkerCount(workerCount))
{
}

ScanEngine::~ScanEngine() = default;

// --- Jobs ---------------------------------------------------------------------

void ScanEngine::runJob(Generation generation, const std::function<void()>& work)
{
    // A stale request is dropped before any state is touched, so it never changes m_jobGeneration
    // or publishes anything.
    if (generation != m_generation.load()) {
        TESS_LOG_DEBUG("MonitorCoordinator: Dropping a request made before the source changed");
        return;
    }
    // Publications made during the job carry this generation.
    m_jobGeneration = generation;
    runGuarded([&] { runFreshJob(work); });
}

// Used for work that must run whatever the generation; it is tagged with the current generation.
void ScanEngine::runJobUnconditionally(const std::function<void()>& work)
{
    m_jobGeneration = m_generation.load();
    runGuarded([&] { runFreshJob(work); });
}

void ScanEngine::runFreshJob(const std::function<void()>& work)
{
    // Nothing a job that ended by an exception held back is kept for another.
    m_reanalysisAfterScan = ReanalysisAfterScan::none;
    // These resets come before the work, so results or a deferred scan left behind by a job that
    // threw are never published by the next one.
    m_heldScanResults.reset();
    m_deferredScan.reset();
    work();
}

ScanEngine::Generation ScanEngine::advanceGeneration()
{
    // fetch_add returns the old value, so going from 4 returns 5; requests tagged 4 are then
    // dropped by runJob.
    return m_generation.fetch_add(1) + 1;
}

void ScanEngine::runInitialScan(const std::string& root, const DestinationConfig& destination)
{
    m_scanRoot = root;
    m_destinationConfig = destination;
    m_cachedActiveSettings.reset();
    // Once the index may be written, the scan removes the rows of other
    // sources before it compares.
    m_pruneBeforeScan = true;
    publishStatus(MonitoringStatus::monitoring());
    TESS_LOG_INFO("MonitorCoordinator: Started scan of " + shown(root));

    // whenUnchanged: the scan is followed by re-analysis only when it matched unchanged files and
    // no cancel was requested.
    const Counts counts = scanBeforeReanalysis(ReanalysisAfterScan::whenUnchanged);
    if (isCancelRequested() || isJobStale()) {
        TESS_LOG_INFO("MonitorCoordinator: Scan cancelled, not proceeding to reanalysis");
        // Held results are published on every path, including cancellation, so what the scan found
        // still reaches the listener.
        publishHeldScanResults();
        return;
    }
    // With no unchanged files, every file was already analysed against the current settings by the
    // scan itself.
    if (counts.unchangedFiles < 1) {
        TESS_LOG_INFO("MonitorCoordinator: All " + std::to_string(counts.newFiles) + " files analyzed fresh, skipping redundant reanalysis");
    } else {
        TESS_LOG_INFO("MonitorCoordinator: " + std::to_string(counts.unchangedFiles) + " unchanged files need reanalysis for current settings");
        requestReanalysis();
    }
    publishHeldScanResults();
    if (isCancelRequested() || isJobStale()) {
        return;
    }
    TESS_LOG_INFO("MonitorCoordinator: Scan complete, ready for user review");
}

// Sets the root and destination without scanning and without turning on pruning, unlike
// runInitialScan.
void ScanEngine::configure(const std::string& root, const DestinationConfig& destination)
{
    m_scanRoot = root;
    m_destinationConfig = destination;
    m_cachedActiveSettings.reset();
    TESS_LOG_INFO("MonitorCoordinator: Configured for " + shown(root) + " (no enumeration)");
}

void ScanEngine::scanNow()
{
    scanBeforeReanalysis(ReanalysisAfterScan::unlessCancelled);
    if (reanalysisShouldStop()) {
        TESS_LOG_INFO("MonitorCoordinator: Scan cancelled, not proceeding to reanalysis");
        publishHeldScanResults();
        return;
    }
    // requestReanalysis clears the cancel flag, so it runs even if an earlier stop was requested.
    requestReanalysis();
    publishHeldScanResults();
}

void ScanEngine::suppressScans()
{
    // A request recorded before suppression is dropped; only requests made while suppressed run on
    // resume.
    m_isScansSuppressed = true;
    m_pendingScanRequested = false;
    TESS_LOG_INFO("MonitorCoordinator: Scans suppressed for rename operation");
}

void ScanEngine::resumeScans()
{
    m_isScansSuppressed = false;
    TESS_LOG_INFO("MonitorCoordinator: Scans resumed after rename");
    if (m_pendingScanRequested) {
        m_pendingScanRequested = false;
        TESS_LOG_INFO("MonitorCoordinator: Executing deferred post-rename scan");
        // The deferred scan uses `always`, so its re-analysis follows even when the scan matched
        // nothing unchanged.
        scanBeforeReanalysis(ReanalysisAfterScan::always);
        requestReanalysis();
        publishHeldScanResults();
    }
}

void ScanEngine::updateDestination(const DestinationConfig& destination)
{
    m_destinationConfig = destination;
    // Dropping the cache makes the next analysis copy the new value.
    m_cachedActiveSettings.reset();
}

void ScanEngine::updateSettings(const TransformationSettings& settings)
{
    m_activeSettings = settings;
    m_cachedActiveSettings.reset();
}

// Only exclude patterns and worker count change here; the active settings and their cache are left
// as they are.
void ScanEngine::handleSettingsChange(const std::vector<std::string>& excludePatterns, long long workerCount)
{
    m_compiledExcludePatterns = CompiledExcludePatterns::compile(excludePatterns);
    m_workerCount = DirectoryWalker::clampWorkerCount(workerCount);
}

void ScanEngine::stopMonitoringOnQueue()
{
    // A second stop does nothing, because the first one cleared m_scanRoot.
    if (!m_scanRoot) {
        TESS_LOG_DEBUG("MonitorCoordinator: stopMonitoring() — already stopped (scanRoot is nil)");
        return;
    }
    m_isScanning = false;
    m_isScansSuppressed = false;
    m_pendingScanRequested = false;
    m_scanRoot.reset();
    m_destinationConfig.reset();
    m_cachedActiveSettings.reset();
    publishStatus(MonitoringStatus::idle());
    TESS_LOG_INFO("MonitorCoordinator: Stopped monitoring");
}

ScanEngine::Counts ScanEngine::requestScan(ScanTrigger trigger)
{
    // The in-progress check comes first, so a request during a scan is skipped rather than
    // deferred, even while scans are suppressed. Each refusal returns zero counts.
    if (m_isScanning) {
        TESS_LOG_INFO("Scan already in progress, skipping " + std::string(rawValue(trigger)) + " trigger");
        return {};
    }
    if (m_isScansSuppressed) {
        m_pendingScanRequested = true;
        TESS_LOG_INFO("Scans suppressed (rename in progress), deferring " + std::string(rawValue(trigger)) + " trigger");
        return {};
    }
    if (!m_scanRoot || !m_destinationConfig) {
        TESS_LOG_WARN("⚠️ Cannot scan: source or destination not configured");
        return {};
    }
    return performScan(*m_scanRoot, trigger);
}

ScanEngine::Counts ScanEngine::scanBeforeReanalysis(ReanalysisAfterScan after)
{
    // The mode applies only to this one scan; it is reset afterwards so scans started directly
    // through requestScan get `none`.
    m_reanalysisAfterScan = after;
    const Counts counts = requestScan(ScanTrigger::manual);
    m_reanalysisAfterScan = ReanalysisAfterScan::none;
    return counts;
}

bool ScanEngine::reanalysisFollows(const ScanOutcome& outcome) const
{
    // none never re-analyses, whenUnchanged needs at least one unchanged item and no cancel,
    // unlessCancelled needs no cancel, and always ignores both.
    switch (m_reanalysisAfterScan) {
    case ReanalysisAfterScan::none:
        return false;
    case ReanalysisAfterScan::whenUnchanged:
        return outcome.unchanged >= 1 && !isCancelRequested();
    case ReanalysisAfterScan::unlessCancelled:
        return !isCancelRequested();
    case ReanalysisAfterScan::always:
        return true;
    }
    return false;
}

bool ScanEngine::publishHeldScanResults()
{
    // The return value tells whether a deferred scan was ended here.
    const bool endsDeferredScan = m_deferredScan.has_value();
    if (m_deferredScan) {
        // Its re-analysis did not run or was stopped: the scan's items are
        // analysed and written as the scan alone does, which holds its
        // results back when it matched unchanged items.
        DeferredScan deferred = std::move(*m_deferredScan);
        m_deferredScan.reset();
        finishDeferredScanAlone(std::move(deferred));
    }
    if (m_heldScanResults) {
        ScanResults held = std::move(*m_heldScanResults);
        m_heldScanResults.reset();
        // When the held list is not whole, it is replaced by every issue row of the root in the
        // index, read with the largest int64 as the limit and offset 0.
        if (!held.whole && m_scanRoot) {
            // The read waits for the scan's queued writes, so it holds the
            // scan's new and changed items beside the unchanged ones.
            held.issues = m_database->fetchFilesWithIssues(*m_scanRoot, std::numeric_limits<std::int64_t>::max(), 0);
            held.issueCount = asInt(held.issues.size());
        }
        // The too-deep folders go with the list they were found with.
        m_lastTooDeepPaths = std::move(held.tooDeepPaths);
        publishResults(std::move(held.issues), held.total, held.issueCount);
    }
    return endsDeferredScan;
}

void ScanEngine::requestReanalysis()
{
    if (m_isScansSuppressed) {
        m_pendingScanRequested = true;
        TESS_LOG_INFO("Scans suppressed (rename in progress), deferring reanalysis");
        return;
    }
    if (!m_scanRoot || !m_destinationConfig) {
        TESS_LOG_WARN("⚠️ Cannot reanalyze: source or destination not configured");
        return;
    }
    // A stop requested before this point does not cancel the new re-analysis.
    setCancelled(false);
    reanalyzeAllFiles(*m_scanRoot);
}

bool ScanEngine::waitForIndexCheck(const std::function<bool()>& stop, ScanProgress progress)
{
    // Returns true at once when the check is done. Otherwise it publishes the checkingIndex phase
    // and waits until the check answers or `stop` says to give up, returning false in that case.
    // `progress` is a copy, so changing its phase affects only this status.
    if (m_database->fullCheckFinished()) {
        return true;
    }
    const auto t0 = SteadyClock::now();
    TESS_LOG_INFO("MonitorCoordinator: Waiting for the index's integrity check before using it");
    progress.currentPhase = ScanPhase::checkingIndex;
    publishStatus(MonitoringStatus::scanning(progress));
    const bool answered = m_database->waitForFullCheck(stop);
    if (answered) {
        TESS_LOG_INFO("MonitorCoordinator: Index integrity check answered after " + formatSeconds(secondsSince(t0), 2) + "s");
    }
    return answered;
}

// --- Cancellation ---------------------------------------------------------------

void ScanEngine::stopAnalysis()
{
    setCancelled(true);
    TESS_LOG_INFO("MonitorCoordinator: stopAnalysis() — cancellation requested");
}

bool ScanEngine::isCancelRequested() const
{
    // Read and written under m_cancelledLock, so other threads can set the flag while a job checks
    // it.
    std::lock_guard lock(m_cancelledLock);
    return m_isCancelled;
}

void ScanEngine::setCancelled(bool cancelled)
{
    std::lock_guard lock(m_cancelledLock);
    m_isCancelled = cancelled;
}

// --- Publication ------------------------------------------------------------------

void ScanEngine::publishStatus(const MonitoringStatus& status)
{
    // Every listener callback is optional; a missing one means that event is not reported.
    if (m_listener.status) {
        m_listener.status(status, m_jobGeneration);
    }
}

std::string ScanEngine::indexWriteFailureText(const std::string& message)
{
    // An empty message becomes "Unknown error".
    return "Failed to save analysis results to the index: " + (message.empty() ? std::string("Unknown error") : message);
}

std::function<void()> ScanEngine::indexWriteFailureReporter() const
{
    // The callback, generation and database pointer are captured by value, so the reporter can run
    // after the engine has moved on to other jobs. The failure text is read when it runs, not when
    // it is made.
    return [report = m_listener.indexWriteFailed, generation = m_jobGeneration, database = m_database] {
        if (report) {
            report(indexWriteFailureText(database->lastWriteFailure()), generation);
        }
    };
}

void ScanEngine::publishResults(std::vector<IndexedFile> issues, int total, int issueCount)
{
    if (m_listener.results) {
        m_listener.results(std::move(issues), total, issueCount, m_jobGeneration);
    }
}

void ScanEngine::publishSummary(const ScanSummary& summary)
{
    if (m_listener.summary) {
        m_listener.summary(summary, m_jobGeneration);
    }
}

// --- Analysis and issue records ------------------------------------------------

const TransformationSettings& ScanEngine::settingsForAnalysis()
{
    // The first analysis after a reset copies m_activeSettings; later ones reuse that copy until
    // settings, destination or root change.
    if (!m_cachedActiveSettings) {
        m_cachedActiveSettings = m_activeSettings;
    }
    return *m_cachedActiveSettings;
}

SourceFileAnalyzer::AnalysisResult ScanEngine::analyzeItems(std::vector<FileItem> items, const std::string& root,
    const SourceFileAnalyzer::CancelCheck& isCancelled)
{
    // The pages the index's comparison and reads left in its cache, and what
    // the walk and the comparison freed, go back to the system: the
    // analysis's threads could not reuse them. What the analysis freed goes
    // back before its results are written beside the index's cache.
    m_database->releaseCacheMemory();
    const TransformationSettings& settings = settingsForAnalysis();
    const SourceFileAnalyzer analyzer(settings, destinationRootByteCount(m_destinationConfig));
    const std::string target = m_destinationConfig ? m_destinationConfig->displayName() : std::string("unknown");
    SourceFileAnalyzer::AnalysisResult analysis = analyzer.analyze(std::move(items), root, target, isCancelled);
    giveFreeHeapBack();
    return analysis;
}

std::int64_t ScanEngine::destinationRootByteCount(const std::optional<DestinationConfig>& destination)
{
    // The folder's path plus one byte for the joining "/", or none when the path already ends with
    // one: "/data/src" gives 10 and "/data/" gives 6. Without a folder the count is 3.
    if (destination && destination->folder() != nullptr) {
        // The folder's path and the "/" that joins it to a relative path
        // (none when the folder path already ends with one).
        const std::string& path = destination->folder()->path;
        const bool endsWithSeparator = !path.empty() && path.back() == '/';
        return static_cast<std::int64_t>(path.size()) + (endsWithSeparator ? 0 : 1);
    }
    return 3;
}

IndexedFile ScanEngine::makeIndexedFile(const FileTransformationResult& result, std::int64_t& nextId,
    const std::string& scanRoot, Clock::time_point time)
{
    IndexedFile file;
    // Takes the current id, then advances it for the caller's next record.
    file.id = nextId++;
    file.path = result.originalFile.path;
    file.relativePath = result.originalRelativePath;
    file.isDirectory = result.originalFile.isDirectory;
    file.hasIssues = true;
    // One issue per transformation, and the proposed rename is set only when a rename is needed.
    file.issueCount = asInt(result.transformations.size());
    file.issueTypes = IssueTypesText::join(result.transformations);
    if (result.needsRename) {
        file.proposedRename = result.finalRelativePath;
    }
    file.needsRename = result.needsRename;
    file.shortenedComponents = result.shortenedComponents;
    file.firstSeen = time;
    file.lastScanned = time;
    file.scanRoot = scanRoot;
    return file;
}

std::vector<IndexedFile> ScanEngine::issueRecordsOf(const std::vector<FileTransformationResult>& results, const std::string& scanRoot,
    Clock::time_point time)
{
    // Side by side: each piece of the results notes its items with issues
    // (one read of the results), then makes their records in its own place
    // of the list, ids in order.
    constexpr std::size_t kResultsPerChunk = 16384;
    // In the first pass each chunk notes the offsets of its results that have transformations;
    // offsets are relative to the chunk start, so they fit in 32 bits. The second pass writes each
    // chunk's records from the chunk's first slot.
    const std::size_t chunks = chunkCountFor(results.size(), kResultsPerChunk);
    std::vector<std::vector<std::uint32_t>> withIssues(chunks);
    parallelFor(chunks, [&](std::size_t chunk) {
        const auto [begin, end] = chunkRange(chunk, chunks, results.size());
        for (std::size_t i = begin; i < end; ++i) {
            if (!results[i].transformations.empty()) {
                withIssues[chunk].push_back(static_cast<std::uint32_t>(i - begin));
            }
        }
    });
    // Prefix sums of the per-chunk counts: chunks with 3, 0 and 5 issues give {0, 3, 3, 8}, so 8
    // records are made and chunk 2 fills slots 3 to 7.
    std::vector<std::size_t> firstRecord(chunks + 1, 0);
    for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
        firstRecord[chunk + 1] = firstRecord[chunk] + withIssues[chunk].size();
    }
    std::vector<IndexedFile> records = touchedList<IndexedFile>(firstRecord[chunks]);
    parallelFor(chunks, [&](std::size_t chunk) {
        const std::size_t begin = chunkRange(chunk, chunks, results.size()).first;
        std::size_t record = firstRecord[chunk];
        // Ids are the slot number plus one, so they run from 1 to N in result order, whichever
        // thread writes a chunk.
        auto nextId = static_cast<std::int64_t>(record) + 1;
        for (const std::uint32_t offset : withIssues[chunk]) {
            records[record++] = makeIndexedFile(results[begin + offset], nextId, scanRoot, time);
        }
    });
    return records;
}

}  // namespace tess
