/*
 * Runs one scan of a source root, from the walk to a queued index write. performScan walks the
 * tree while the index's full check runs. It may analyze the walked items before comparing them
 * with the index. Then it either hands the new and changed items to a following re-analysis
 * through deferToReanalysis, or analyzes them itself and queues a background job that upserts the
 * results and closes the scan record. finishDeferredScanAlone analyzes a deferred scan's items
 * when that re-analysis did not run to its end. One stop test for cancellation or a stale job is
 * checked between steps, and every return path of performScan clears m_isScanning.
 */
#include "scan/ScanEngine.h"

#include "analysis/PreparationOrder.h"
#include "core/Concurrency.h"
#include "core/HeapRetention.h"
#include "core/TouchedList.h"
#include "index/IndexTime.h"
#include "log/AppLogger.h"
#include "scan/ScanEngineSupport.h"

#include <iterator>
#include <utility>

namespace tess {

namespace {

// Results per piece of lendPaths' work side by side.
constexpr std::size_t kLendChunk = 16384;

}  // namespace

using namespace scanengine;

ScanEngine::Counts ScanEngine::performScan(const std::string& root, ScanTrigger trigger)
{
    // Cleared first, so a cancellation set by an earlier scan does not stop this one at its first
    // stop() check.
    setCancelled(false);
    m_isScanning = true;
    // Taken from the database's clock, which publishScanSummary also reads, so the stored start
    // time and the reported duration share one clock.
    const Clock::time_point startTime = m_database->now();
    // Evaluated anew at each check, so a cancel or a stale job that arrives during a step is seen
    // at the next check.
    const auto stop = [this] { return isCancelRequested() || isJobStale(); };
    ScanProgress progress;
    progress.currentPhase = ScanPhase::enumerating;
    progress.trigger = trigger;
    progress.startTime = startTime;
    std::int64_t recordId = -1;
    // A scan that ends by an exception closes its record (once it has one)
    // as failed and leaves the scanning state like any other scan.
    const ClearOnExit scanning(m_isScanning, [this, &recordId] {
        if (recordId != -1) {
            m_database->finishScanRecord(recordId, 0, 0, 0, 0, 0, "failed");
        }
        publishStatus(MonitoringStatus::monitoring());
    });
    publishStatus(MonitoringStatus::scanning(progress));

    // Nothing before the comparison reads or writes the index: the walk
    // runs beside its full check, and what follows waits for the verdict.
    Walk walk = walkBesideCheck(root);
    if (walk.outcome.rootUnlisted) {
        // Nothing was seen, so nothing may be judged deleted: the scan ends
        // like a cancelled one and no re-analysis follows it.
        setCancelled(true);
    }
    // Skipped when the root was unlisted, since setCancelled(true) above already makes stop()
    // true.
    if (!stop()) {
        progress.filesEnumerated = asInt(walk.outcome.items.size());
        // May consume the walked items and cancel the scan on a result-count mismatch; the
        // following stop() check catches that.
        analyzeWalkFirst(walk, root, progress);
    }
    if (!stop()) {
        if (!waitForIndexCheck(stop, progress)) {
            TESS_LOG_INFO("MonitorCoordinator: Scan cancelled while the index was being checked");
        }
    }
    // Every stop before a record exists ends here. Comparison output from takeWalkFailures is
    // discarded, and only its true result leads to the enumeration-cancelled logs.
    if (stop()) {
        Comparison unused;
        if (takeWalkFailures(walk.outcome, root, unused)) {
            // A cancelled walk is logged as keeping zero files; otherwise the number it listed is
            // logged.
            const std::size_t kept = walk.outcome.cancelled ? 0 : walk.outcome.items.size();
            TESS_LOG_INFO("MonitorCoordinator: Enumeration cancelled at " + std::to_string(kept) + " files");
            TESS_LOG_INFO("MonitorCoordinator: Scan cancelled during enumeration");
        }
        endCancelledScanBeforeRecord(root, trigger, startTime);
        return {};
    }

    // Taken before entering the statement queue, which their reading needs;
    // the record leaves them current.
    if (walk.folderRows.valid()) {
        walk.folders = walk.folderRows.get();
    }
    recordId = m_database->startScanRecord(root, std::string(rawValue(trigger)), startTime, &walk.folders);
    // One-shot flag, cleared before pruning, so only the first scan after it is set prunes the
    // other roots.
    if (m_pruneBeforeScan) {
        m_pruneBeforeScan = false;
        m_database->pruneOtherRoots(root);  // queued before the comparison's first statement
    }
    Comparison comparison = compareWalk(walk, root, trigger, startTime);
    // A record exists from here on, so a stop closes it as cancelled instead of going through
    // endCancelledScanBeforeRecord.
    if (stop()) {
        TESS_LOG_INFO("MonitorCoordinator: Scan cancelled during enumeration");
        endCancelledScan(recordId);
        return {};
    }

    ScanOutcome outcome;
    outcome.recordId = recordId;
    outcome.startTime = startTime;
    outcome.trigger = trigger;
    outcome.unchanged = asInt(comparison.unchangedItems.size());
    // A scan that a re-analysis follows leaves its items to it. A walk that
    // listed every folder can stand in for the index's rows; whether the
    // index holds rows the walk did not see is known once the stale rows are
    // looked up (and removed). A scan that has listed every item leaves them
    // to the re-analysis whatever stop came since: only the write is left.
    const bool deferred = walk.listed.has_value() || reanalysisFollows(outcome);
    // Unchanged items are kept only for a deferred scan whose comparison matched and left no
    // folder unlisted.
    comparison.keepUnchangedItems = deferred && comparison.match.valid && comparison.unlistedFolders.empty();
    // A deferred scan holds its touch instead of queueing it; queueHeldTouch queues it later.
    comparison.holdTouch = deferred;
    outcome.deleted = asInt(touchAndRemoveStale(comparison, root, startTime));
    outcome.total = asInt(comparison.total);
    outcome.added = asInt(comparison.newItems.size());
    outcome.changed = asInt(comparison.changedItems.size());
    publishStatus(MonitoringStatus::scanning(analyzingProgress(outcome)));
    // The record stays open here; whichever path finishes the deferred scan closes it.
    if (deferred) {
        deferToReanalysis(comparison, root, outcome, std::move(walk.listed));
        return {outcome.total, outcome.added, outcome.changed, outcome.unchanged};
    }
    // A non-deferred scan uses neither the listed analysis nor the unchanged items again. Swapping
    // with an empty vector releases their memory before the analysis allocates.
    walk.listed.reset();
    std::vector<FileItem>().swap(comparison.unchangedItems);
    if (!analyzeAndWriteScan(joined(comparison.newItems, comparison.changedItems), std::move(comparison.twinKeys),
            std::move(comparison.touchFailed), root, outcome)) {
        // A stale job already closed the record as cancelled inside analyzeAndWriteScan, so zero
        // counts are returned.
        return {};
    }
    return {outcome.total, outcome.added, outcome.changed, outcome.unchanged};
}

ScanProgress ScanEngine::analyzingProgress(const ScanOutcome& outcome)
{
    ScanProgress progress;
    progress.filesEnumerated = outcome.total;
    progress.newFiles = outcome.added;
    progress.changedFiles = outcome.changed;
    progress.currentPhase = ScanPhase::analyzing;
    progress.trigger = outcome.trigger;
    progress.startTime = outcome.startTime;
    return progress;
}

// Walk-first analysis needs four things: a policy under which every item is re-analyzed anyway, a
// destination, unsuppressed scans and a complete, non-empty walk. A cancelled walk, an unlisted
// root or any unlisted folder rules it out.
bool ScanEngine::analysesWalkFirst(const Walk& walk) const
{
    const bool everyItemFollows
        = m_reanalysisAfterScan == ReanalysisAfterScan::unlessCancelled || m_reanalysisAfterScan == ReanalysisAfterScan::always;
    return everyItemFollows && m_destinationConfig && !m_isScansSuppressed && !walk.outcome.cancelled && !walk.outcome.rootUnlisted
        && walk.outcome.unlistedFolders.empty() && !walk.outcome.items.empty();
}

void ScanEngine::analyzeWalkFirst(Walk& walk, const std::string& root, const ScanProgress& progress)
{
    if (!analysesWalkFirst(walk)) {
        return;
    }
    // Counted before the items are moved into the analysis; this count is the only check that each
    // item came back as one result.
    const std::size_t walked = walk.outcome.items.size();
    ListedAnalysis listed;
    listed.analysis = analyzeWithProgress(std::move(walk.outcome.items), root, progress, [this] { return walkShouldStop(); });
    walk.outcome.items.clear();
    // For example, 1000 walked items with 998 results: the items cannot be rebuilt. If a stop is
    // already under way, nothing is logged and the existing stop ends the scan.
    if (listed.analysis.results.size() != walked) {
        // The items went with the analysis: the scan cannot go on without
        // them, and ends as a cancelled one.
        if (!walkShouldStop()) {
            TESS_LOG_ERROR("❌ MonitorCoordinator: The analysis of the walked items gave " + std::to_string(listed.analysis.results.size())
                + " results for " + std::to_string(walked) + " items; scan stopped, index left as it was");
            setCancelled(true);
        }
        return;
    }
    std::vector<IndexedFile> issueRecords = issueRecordsOf(listed.analysis.results, root, progress.startTime);
    listed.issueCount = asInt(issueRecords.size());
    // Copied, not moved, because the analysis itself is kept in walk.listed for the re-analysis.
    m_lastTooDeepPaths = listed.analysis.tooDeepDirs;
    publishResults(std::move(issueRecords), asInt(walked), listed.issueCount);
    TESS_LOG_INFO("MonitorCoordinator: " + std::to_string(walked) + " walked files analyzed and listed before the comparison");
    // The comparison needs the items again; lendPaths rebuilds them from the results.
    walk.outcome.items = lendPaths(listed.analysis.results, root);
    walk.heapGivenBack = giveFreeHeapBackBeside();
    walk.listed = std::move(listed);
    // Returns to the enumerating progress after the analyzing statuses that analyzeWithProgress
    // published.
    publishStatus(MonitoringStatus::scanning(progress));
}

std::vector<FileItem> ScanEngine::lendPaths(std::vector<FileTransformationResult>& results, const std::string& root)
{
    const std::string prefix = PreparationOrder::rootWithSlash(root);
    std::vector<FileItem> items = touchedList<FileItem>(results.size());
    // Each index is filled on its own, so the chunks can run side by side. The items come back one
    // per result, in the results' order.
    inChunks(results.size(), kLendChunk, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            FileItem& original = results[i].originalFile;
            const std::string& relative = results[i].originalRelativePath;
            // A result that needs no rename has no use for its final path; swapping with an empty
            // string frees its buffer.
            if (!results[i].needsRename) {
                std::string().swap(results[i].finalRelativePath);
            }
            items[i].isDirectory = original.isDirectory;
            // Only a path that starts with the prefix and is exactly as long as prefix plus
            // relative path is moved out. For example, a 3-byte prefix and a 7-byte relative path
            // need a 10-byte path. restorePaths rebuilds such paths; any other path is copied so
            // the result keeps it.
            if (original.path.size() == prefix.size() + relative.size() && original.path.starts_with(prefix) && !relative.empty()) {
                items[i].path = std::move(original.path);
                // A moved-from string need not be empty; clearing it lets restorePaths' empty test
                // find it.
                original.path.clear();
            } else {
                items[i].path = original.path;
            }
        }
    });
    return items;
}

// Undoes lendPaths when given the same root: each emptied path is rebuilt as prefix plus
// originalRelativePath, while copied paths are still non-empty and left alone.
void ScanEngine::restorePaths(std::vector<FileTransformationResult>& results, const std::string& root)
{
    const std::string prefix = PreparationOrder::rootWithSlash(root);
    for (FileTransformationResult& result : results) {
        if (result.originalFile.path.empty()) {
            result.originalFile.path.reserve(prefix.size() + result.originalRelativePath.size());
            result.originalFile.path.append(prefix).append(result.originalRelativePath);
        }
    }
}

// Appends second's items after first's. Both inputs end empty with their capacity released, so
// callers hold no moved-from elements.
std::vector<FileItem> ScanEngine::joined(std::vector<FileItem>& first, std::vector<FileItem>& second)
{
    std::vector<FileItem> items = std::move(first);
    items.insert(items.end(), std::make_move_iterator(second.begin()), std::make_move_iterator(second.end()));
    std::vector<FileItem>().swap(first);
    std::vector<FileItem>().swap(second);
    return items;
}

// outcome is taken by value, so the issue count set below reaches the queued write through this
// copy and not through the caller's outcome.
bool ScanEngine::analyzeAndWriteScan(std::vector<FileItem> items, TwinKeys twins, std::shared_ptr<std::atomic<bool>> touchFailed,
    const std::string& root, ScanOutcome outcome)
{
    SourceFileAnalyzer::AnalysisResult analysis = analyzeNewAndChanged(std::move(items), root, analyzingProgress(outcome));
    // Checked after the analysis: results from a source that changed meanwhile are not written,
    // and the record is closed as cancelled.
    if (isJobStale()) {
        TESS_LOG_INFO("MonitorCoordinator: Scan discarded: the source changed during the scan");
        endCancelledScan(outcome.recordId);
        return false;
    }
    outcome.issues = publishScanOutcome(analysis.results, root, outcome);
    queueScanWrite(std::move(analysis.results), std::move(twins), std::move(touchFailed), root, outcome);
    return true;
}

SourceFileAnalyzer::AnalysisResult ScanEngine::analyzeNewAndChanged(std::vector<FileItem> toAnalyze, const std::string& root,
    const ScanProgress& progress)
{
    // A scan's analysis is not stopped by stopAnalysis(), only by a change
    // of source (monitoring stopped or restarted).
    SourceFileAnalyzer::AnalysisResult analysis
        = analyzeWithProgress(std::move(toAnalyze), root, progress, [this] { return isJobStale(); });
    // Moved out, so the returned analysis no longer holds the too-deep list.
    m_lastTooDeepPaths = std::move(analysis.tooDeepDirs);
    return analysis;
}

SourceFileAnalyzer::AnalysisResult ScanEngine::analyzeWithProgress(std::vector<FileItem> toAnalyze, const std::string& root,
    const ScanProgress& progress, const SourceFileAnalyzer::CancelCheck& isCancelled)
{
    SourceFileAnalyzer::AnalysisResult analysis;
    // An empty input publishes no status and returns an empty analysis.
    if (!toAnalyze.empty()) {
        // The first analyzing status has its counts zeroed; the one after it reports the number of
        // results as filesAnalyzed.
        ScanProgress before = progress;
        before.currentPhase = ScanPhase::analyzing;
        before.filesEnumerated = 0;
        before.newFiles = 0;
        before.changedFiles = 0;
        publishStatus(MonitoringStatus::scanning(before));
        analysis = analyzeItems(std::move(toAnalyze), root, isCancelled);
        ScanProgress after = before;
        after.filesAnalyzed = asInt(analysis.results.size());
        publishStatus(MonitoringStatus::scanning(after));
    }
    return analysis;
}

int ScanEngine::publishScanOutcome(const std::vector<FileTransformationResult>& results, const std::string& root,
    const ScanOutcome& outcome)
{
    std::vector<IndexedFile> issueRecords = issueRecordsOf(results, root, outcome.startTime);
    const int issueCount = asInt(issueRecords.size());
    if (outcome.unchanged != 0) {
        // Only the new and changed items' list: the job's end publishes the
        // index's once the scan's writes are queued.
        m_heldScanResults = ScanResults {std::move(issueRecords), outcome.total, issueCount, m_lastTooDeepPaths, false};
    } else {
        publishResults(std::move(issueRecords), outcome.total, issueCount);
    }
    publishScanSummary(outcome, issueCount);
    publishStatus(MonitoringStatus::monitoring());
    // The scan counts as over once its results and summary are out, before queueScanWrite queues
    // its write.
    m_isScanning = false;
    return issueCount;
}

void ScanEngine::publishScanSummary(const ScanOutcome& outcome, int issueCount)
{
    // Measured in seconds from the scan's start; for a deferred scan finished alone, this includes
    // the time spent in the re-analysis.
    const double duration = std::chrono::duration<double>(m_database->now() - outcome.startTime).count();
    ScanSummary summary;
    summary.totalFilesScanned = outcome.total;
    summary.newFiles = outcome.added;
    summary.changedFiles = outcome.changed;
    summary.deletedFiles = outcome.deleted;
    summary.filesWithIssues = issueCount;
    summary.duration = duration;
    summary.trigger = outcome.trigger;
    summary.timestamp = outcome.startTime;
    publishSummary(summary);
    TESS_LOG_INFO("Scan complete (" + std::string(rawValue(outcome.trigger)) + "): " + std::to_string(outcome.total) + " files, "
        + std::to_string(outcome.added) + " new, " + std::to_string(outcome.changed) + " changed, " + std::to_string(issueCount)
        + " issues in " + formatSeconds(duration, 1) + "s");
}

void ScanEngine::deferToReanalysis(Comparison& comparison, const std::string& root, const ScanOutcome& outcome,
    std::optional<ListedAnalysis> listed)
{
    DeferredScan deferred;
    deferred.listed = std::move(listed);
    deferred.root = root;
    deferred.outcome = outcome;
    deferred.newItems = std::move(comparison.newItems);
    deferred.changedItems = std::move(comparison.changedItems);
    // Unchanged items go along only when handsOverUnchangedItems allows it; either way the
    // comparison's vector is emptied and freed.
    if (handsOverUnchangedItems(comparison)) {
        deferred.unchangedItems = std::move(comparison.unchangedItems);
    }
    std::vector<FileItem>().swap(comparison.unchangedItems);
    deferred.twins = std::move(comparison.twinKeys);
    deferred.itemWritesBefore = comparison.itemWritesBefore;
    deferred.touchFailed = std::move(comparison.touchFailed);
    deferred.touch = std::move(comparison.heldTouch);
    deferred.touchRemovesRows = comparison.heldTouchRemovesRows;
    m_lastTooDeepPaths.clear();
    TESS_LOG_INFO("MonitorCoordinator: " + std::to_string(deferred.newItems.size() + deferred.changedItems.size())
        + " new and changed files left to the reanalysis of all " + std::to_string(outcome.total) + " files");
    m_deferredScan = std::move(deferred);
    // The scan goes on as the re-analysis: its status stays scanning until
    // that has published the whole list and the summary.
    m_isScanning = false;
}

// Queues the held touch once: through performAsync when it removes rows, otherwise through
// performAsyncKeepingItems. Nulling it stops a second call from queueing it again.
void ScanEngine::queueHeldTouch(DeferredScan& deferred)
{
    if (deferred.touch) {
        if (deferred.touchRemovesRows) {
            m_database->performAsync(std::move(deferred.touch));
        } else {
            m_database->performAsyncKeepingItems(std::move(deferred.touch));
        }
        deferred.touch = nullptr;
    }
}

void ScanEngine::finishDeferredScanAlone(DeferredScan deferred)
{
    // The early-analyzed results are no longer needed once the scan's own items are analyzed
    // alone.
    deferred.listed.reset();
    // Queued before the scan's write, as the scan alone queues it.
    queueHeldTouch(deferred);
    if (isJobStale()) {
        TESS_LOG_INFO("MonitorCoordinator: Scan discarded: the source changed during the scan");
        endCancelledScan(deferred.outcome.recordId);
        return;
    }
    TESS_LOG_INFO("MonitorCoordinator: Reanalysis did not run to its end; the scan's "
        + std::to_string(deferred.newItems.size() + deferred.changedItems.size()) + " new and changed files are analyzed on their own");
    m_isScanning = true;
    const std::int64_t recordId = deferred.outcome.recordId;
    // Like performScan's guard, its action closes the record as failed and restores the monitoring
    // status.
    const ClearOnExit scanning(m_isScanning, [this, recordId] {
        m_database->finishScanRecord(recordId, 0, 0, 0, 0, 0, "failed");
        publishStatus(MonitoringStatus::monitoring());
    });
    analyzeAndWriteScan(joined(deferred.newItems, deferred.changedItems), std::move(deferred.twins), std::move(deferred.touchFailed),
        deferred.root, deferred.outcome);
}

void ScanEngine::queueScanWrite(std::vector<FileTransformationResult> results, TwinKeys twins,
    std::shared_ptr<std::atomic<bool>> touchFailed, const std::string& root, const ScanOutcome& outcome)
{
    // Without results the job writes only the scan record, which a
    // re-analysis need not wait for.
    const auto queue = results.empty() ? &FileIndexDatabase::performAsyncKeepingItems : &FileIndexDatabase::performAsync;
    ((*m_database).*queue)([database = m_database, results = std::move(results), root, outcome, touchFailed = std::move(touchFailed),
                               twins = std::move(twins), reportFailure = indexWriteFailureReporter()]() mutable {
        const auto t0 = SteadyClock::now();
        // The record is "completed" only when every write of the scan worked;
        // otherwise it is marked "failed" (it stays "running" when even that
        // cannot be written), and the next scan finds the missing rows new.
        const bool written
            = database->upsertFiles(std::move(results), root, outcome.startTime, twins) && !(touchFailed && touchFailed->load());
        if (!closeScanRecord(*database, outcome, written, t0)) {
            reportFailure();
        }
        // Scheduled whether or not the write and the record worked.
        database->scheduleVacuum();
    });
}

bool ScanEngine::closeScanRecord(FileIndexDatabase& database, const ScanOutcome& outcome, bool written, SteadyClock::time_point since)
{
    const auto finish = [&](const char* status) {
        return database.finishScanRecord(outcome.recordId, outcome.total, outcome.added, outcome.changed, outcome.deleted, outcome.issues,
            status);
    };
    // Short-circuit: a failed write never tries "completed", and a "completed" that cannot be
    // stored is followed by "failed". The result is true only when "completed" was stored.
    if (written && finish("completed")) {
        TESS_LOG_INFO("MonitorCoordinator: Background DB persistence completed in " + formatSeconds(secondsSince(since), 2) + "s");
        return true;
    }
    finish("failed");
    TESS_LOG_ERROR("❌ MonitorCoordinator: Background DB persistence failed after " + formatSeconds(secondsSince(since), 2)
        + "s; the scan record is not marked completed");
    return false;
}

void ScanEngine::endCancelledScanBeforeRecord(const std::string& root, ScanTrigger trigger, Clock::time_point startTime)
{
    // A record is started, and at once closed as cancelled, only after the full check has
    // finished; before that, the scan ends without any record.
    if (m_database->fullCheckFinished()) {
        endCancelledScan(m_database->startScanRecord(root, std::string(rawValue(trigger)), startTime));
        return;
    }
    publishStatus(MonitoringStatus::monitoring());
    m_isScanning = false;
}

void ScanEngine::endCancelledScan(std::int64_t recordId)
{
    // Zero counts: a cancelled scan reports nothing it found.
    m_database->finishScanRecord(recordId, 0, 0, 0, 0, 0, "cancelled");
    publishStatus(MonitoringStatus::monitoring());
    m_isScanning = false;
}

}  // namespace tess
