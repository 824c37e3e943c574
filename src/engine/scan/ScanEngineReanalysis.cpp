#include "scan/ScanEngine.h"

#include "core/HeapRetention.h"
#include "core/ParallelSort.h"
#include "index/PathKey.h"
#include "log/AppLogger.h"
#include "scan/ScanEngineSupport.h"
#include "text/Text.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace tess {

using namespace scanengine;

void ScanEngine::reanalyzeAllFiles(const std::string& root)
{
    const auto t0 = SteadyClock::now();
    m_isScanning = true;
    const ClearOnExit scanning(m_isScanning, [this] { publishStatus(MonitoringStatus::monitoring()); });
    const Clock::time_point startTime = m_database->now();
    TESS_LOG_INFO("MonitorCoordinator: reanalyzeAllFiles() entered");

    ScanProgress progress;
    progress.currentPhase = ScanPhase::analyzing;
    progress.trigger = ScanTrigger::manual;
    progress.startTime = startTime;
    publishStatus(MonitoringStatus::scanning(progress));

    if (reanalysisShouldStop()) {
        endCancelledReanalysis("MonitorCoordinator: Reanalysis cancelled before DB read");
        return;
    }
    if (!waitForIndexCheck([this] { return reanalysisShouldStop(); }, progress)) {
        endCancelledReanalysis("MonitorCoordinator: Reanalysis cancelled while the index was being checked");
        return;
    }
    // After a scan that left its items to it, its own write closes that
    // scan's record.
    std::optional<ScanWrite> scan;
    if (m_deferredScan) {
        scan = ScanWrite {m_deferredScan->outcome, {}, m_deferredScan->touchFailed, {}};
    }
    IndexedRows rows = scan ? itemsOfDeferredScan(*m_deferredScan, root, scan->written) : readRowsForReanalysis(root);
    // An analysis of nothing but the scan's own items is that scan's, which
    // only a change of source stops; otherwise a stop leaves the scan's
    // items to be analysed on their own (publishHeldScanResults).
    const auto stopped = [this, scansOwn = rows.onlyScansItems || rows.listed.has_value()] {
        return isJobStale() || (!scansOwn && isCancelRequested());
    };
    if (stopped()) {
        endCancelledReanalysis("MonitorCoordinator: Reanalysis cancelled after dbRead");
        return;
    }
    const bool listed = rows.listed.has_value();
    const std::size_t rowCount = listed ? rows.listed->analysis.results.size() : rows.items.size();
    TESS_LOG_INFO("MonitorCoordinator: Re-analyzing " + std::to_string(rowCount) + " files [dbRead="
        + formatSeconds(rows.readSeconds, 2) + "s" + (listed ? ", analyzed and listed by the scan" : "") + "]");

    const auto ta = SteadyClock::now();
    SourceFileAnalyzer::AnalysisResult analysis;
    int listedIssues = 0;
    if (listed) {
        analysis = std::move(rows.listed->analysis);
        listedIssues = rows.listed->issueCount;
        rows.listed.reset();
    } else if (rowCount != 0) {
        publishStatus(MonitoringStatus::scanning(progress));
        // The results hold the items from here on.
        analysis = analyzeItems(std::move(rows.items), root, stopped);
        ScanProgress after = progress;
        after.filesAnalyzed = asInt(analysis.results.size());
        publishStatus(MonitoringStatus::scanning(after));
    }
    m_lastTooDeepPaths = std::move(analysis.tooDeepDirs);
    const double analyzeTime = secondsSince(ta);

    if (stopped()) {
        endCancelledReanalysis("MonitorCoordinator: Reanalysis cancelled after analyze (" + formatSeconds(analyzeTime, 2) + "s)");
        return;
    }

    if (m_deferredScan) {
        scan->touch = std::move(m_deferredScan->touch);
        m_deferredScan.reset();
    }
    m_heldScanResults.reset();  // a scan's few, which this whole list replaces
    int issueCount = listedIssues;
    if (!listed) {
        std::vector<IndexedFile> issueRecords = issueRecordsOf(analysis.results, root, startTime);
        issueCount = asInt(issueRecords.size());
        publishResults(std::move(issueRecords), asInt(rowCount), issueCount);
    }
    if (scan) {
        scan->outcome.issues = issueCount;
        publishScanSummary(scan->outcome, issueCount);
    }
    publishStatus(MonitoringStatus::monitoring());
    m_isScanning = false;
    TESS_LOG_INFO("MonitorCoordinator: Re-analysis complete. " + std::to_string(issueCount) + " issues found in "
        + formatSeconds(secondsSince(t0), 2) + "s [analyze=" + formatSeconds(analyzeTime, 2) + "s]");

    queueReanalysisWrite(std::move(analysis.results), std::move(rows.twins), root, startTime, std::move(scan), listed,
        std::move(rows.lentItems));
}

ScanEngine::IndexedRows ScanEngine::readRowsForReanalysis(const std::string& root)
{
    // The read waits for the background writes queued before it that change
    // what it reads, so rows that the preceding scan queued are part of it;
    // a touch of every unchanged row after a rescan does not hold it up.
    // The rows become items as they are read, which the read time includes.
    const auto readStart = SteadyClock::now();
    IndexedRows rows;
    rows.items = m_database->fetchItemsBesideWrites(root, &rows.twins);
    rows.readSeconds = secondsSince(readStart);
    return rows;
}

ScanEngine::IndexedRows ScanEngine::itemsOfDeferredScan(DeferredScan& deferred, const std::string& root,
    std::vector<std::uint64_t>& written)
{
    const auto readStart = SteadyClock::now();
    written = pathHashes(deferred.newItems, deferred.changedItems);
    IndexedRows rows;
    const bool walkIsTheIndex = deferred.unchangedItems && deferred.itemWritesBefore == m_database->itemWritesQueued();
    if (walkIsTheIndex && deferred.listed) {
        // The scan analysed and listed every row already; only a change of
        // source stops what is left, which then discards the scan. The
        // items' paths are freed by the write, which gives the results
        // theirs back (queueReanalysisWrite).
        rows.lentItems = std::move(*deferred.unchangedItems);
        deferred.unchangedItems.reset();
        std::vector<FileItem>().swap(deferred.newItems);
        std::vector<FileItem>().swap(deferred.changedItems);
        rows.listed = std::move(deferred.listed);
        deferred.listed.reset();
        rows.twins = deferred.twins;
        rows.readSeconds = secondsSince(readStart);
        return rows;
    }
    // The rows are read: the scan's analysis of the walked items may no
    // longer be theirs. A held touch that removes the stale rows goes first,
    // and the read waits for it.
    deferred.listed.reset();
    if (!walkIsTheIndex && deferred.touchRemovesRows) {
        queueHeldTouch(deferred);
    }
    if (walkIsTheIndex) {
        // The walk's items are every row of the root, keyed by the twins
        // found among them.
        rows.items = std::move(*deferred.unchangedItems);
        rows.twins = deferred.twins;
    } else {
        // The rows of the root, but for those of the changed items, which
        // take their place (the same key under another kind or other bytes).
        TwinKeys rowTwins;
        rows.items = m_database->fetchItemsBesideWrites(root, &rowTwins);
        if (!deferred.changedItems.empty()) {
            std::unordered_set<std::string> changedKeys;
            for (const auto& item : deferred.changedItems) {
                changedKeys.insert(deferred.twins.keyOf(item.path));
            }
            std::erase_if(rows.items, [&](const FileItem& item) { return changedKeys.contains(rowTwins.keyOf(item.path)); });
        }
    }
    deferred.unchangedItems.reset();
    const std::size_t indexed = rows.items.size();
    rows.onlyScansItems = indexed == 0;
    rows.items.reserve(indexed + deferred.newItems.size() + deferred.changedItems.size());
    for (auto* fresh : {&deferred.newItems, &deferred.changedItems}) {
        if (rows.onlyScansItems) {
            std::move(fresh->begin(), fresh->end(), std::back_inserter(rows.items));
            std::vector<FileItem>().swap(*fresh);
        } else {
            // Kept for a stop of the analysis of every item, after which
            // they are analysed on their own.
            rows.items.insert(rows.items.end(), fresh->begin(), fresh->end());
        }
    }
    if (!walkIsTheIndex) {
        rows.twins = TwinKeys::of(rows.items);
    }
    sortInIndexOrder(rows.items);
    rows.readSeconds = secondsSince(readStart);
    return rows;
}

void ScanEngine::sortInIndexOrder(std::vector<FileItem>& items)
{
    // A read gives the rows by their relative paths, byte by byte. All the
    // paths start with the root, so their order is that of the whole paths,
    // and no two are equal.
    parallelStableSort(items, [](const FileItem& a, const FileItem& b) { return a.path < b.path; });
}

std::vector<std::uint64_t> ScanEngine::pathHashes(const std::vector<FileItem>& newItems, const std::vector<FileItem>& changedItems)
{
    std::vector<std::uint64_t> hashes;
    hashes.reserve(newItems.size() + changedItems.size());
    for (const auto* items : {&newItems, &changedItems}) {
        for (const FileItem& item : *items) {
            hashes.push_back(std::hash<std::string_view> {}(item.path));
        }
    }
    std::sort(hashes.begin(), hashes.end());
    return hashes;
}

void ScanEngine::endCancelledReanalysis(const std::string& message)
{
    TESS_LOG_INFO(message);
    // The scan right before it kept its results (or its items) for this one.
    if (!publishHeldScanResults()) {
        publishStatus(MonitoringStatus::monitoring());
    }
    m_isScanning = false;
}

void ScanEngine::queueReanalysisWrite(std::vector<FileTransformationResult> results, TwinKeys twins, const std::string& root,
    Clock::time_point startTime, std::optional<ScanWrite> scan, bool pathsLent, std::vector<FileItem> lentItems)
{
    m_database->performAsync([database = m_database, results = std::move(results), root, startTime, twins = std::move(twins),
                                 scan = std::move(scan), pathsLent, lentItems = std::move(lentItems),
                                 reportFailure = indexWriteFailureReporter()]() mutable {
        const auto t1 = SteadyClock::now();
        std::vector<FileItem>().swap(lentItems);
        if (pathsLent) {
            // The pages of the paths the walk's threads allocated go back
            // first; the paths made again here, on the write's thread, serve
            // its page cache as the write frees them.
            giveFreeHeapBack();
            restorePaths(results, root);
        }
        bool written = false;
        // Each result is compared with the row it would replace as that row
        // stands right before the write, in the same turn of the statement
        // queue. When the rows cannot be read, every result is written.
        database->sync([&] {
            if (const auto stored = database->fetchStoredAnalysis(root)) {
                keepChangedAnalyses(results, *stored, twins, scan ? scan->written : std::vector<std::uint64_t> {});
            }
            // The results that change nothing are freed: their memory goes
            // back to the system before the writes fill the index's cache.
            database->releaseCacheMemory();
            // The scan's touch of the rows it saw, once the results that
            // change nothing are freed, and before the upsert gives rows new
            // ids.
            if (scan && scan->touch) {
                scan->touch();
            }
            written = database->upsertFiles(std::move(results), root, startTime, twins);
        });
        if (written) {
            TESS_LOG_INFO("MonitorCoordinator: Background reanalysis DB write completed in " + formatSeconds(secondsSince(t1), 2) + "s");
        } else {
            TESS_LOG_ERROR("❌ MonitorCoordinator: Background reanalysis DB write failed after " + formatSeconds(secondsSince(t1), 2)
                + "s; the index keeps its earlier results");
        }
        const bool scanFailed
            = scan && !closeScanRecord(*database, scan->outcome, written && !(scan->touchFailed && scan->touchFailed->load()), t1);
        if (!written || scanFailed) {
            reportFailure();
        }
        database->scheduleVacuum();
    });
}

void ScanEngine::keepChangedAnalyses(std::vector<FileTransformationResult>& results,
    const std::unordered_map<std::string, std::string>& storedAnalysis, const TwinKeys& twins, const std::vector<std::uint64_t>& written)
{
    // Only rows whose analysis changed are written: an unchanged row keeps its
    // values, its id, and the last-scanned time of the scan that saw it. A
    // result is compared with the row its write would replace, the one under
    // its key (TwinKeys::keyOf, built only for a path that is not its own key).
    std::string key;
    std::erase_if(results, [&](const FileTransformationResult& result) {
        const std::string& path = result.originalFile.path;
        if (!written.empty() && std::binary_search(written.begin(), written.end(), std::hash<std::string_view> {}(path))) {
            return false;
        }
        const bool ownKey = twins.isKeyedByBytes(path) || text::isNfc(path);
        if (!ownKey) {
            key = pathKey(path);
        }
        const auto row = storedAnalysis.find(ownKey ? path : key);
        return FileIndexDatabase::analysisText(result) == (row == storedAnalysis.end() ? std::string_view() : std::string_view(row->second));
    });
}

}  // namespace tess
