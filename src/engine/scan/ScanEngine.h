#pragma once

#include "analysis/FileTransformationResult.h"
#include "analysis/SourceFileAnalyzer.h"
#include "index/FileIndexDatabase.h"
#include "index/IndexedFile.h"
#include "rules/DestinationConfig.h"
#include "rules/TransformationSettings.h"
#include "scan/CompiledExcludePatterns.h"
#include "scan/DirectoryWalker.h"
#include "scan/MonitoringStatus.h"
#include "scan/ScanProgress.h"
#include "scan/ScanSummary.h"
#include "scan/ScanTrigger.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tess {

// The scan engine behind MonitorCoordinator: the set-up of one source folder,
// the gates of scan requests (one at a time, deferred during a rename, refused
// while not configured), the scan itself (parallel walk, comparison with the
// index in batches, touching, removal of vanished rows, analysis of new items,
// background persistence), and the re-analysis of every indexed item.
//
// Threads: every operation except stopAnalysis(), advanceGeneration() and the
// generation reads runs on the coordinator's serial queue, one at a time; the
// engine keeps no lock of its own apart from the cancellation flag.
//
// Results leave through the Listener, called on the coordinator's queue in the
// order they are to reach the views; each call carries the generation of the
// job that produced it. A new generation (a new source, or monitoring
// stopped) makes everything of older generations stale: a running walk or
// analysis stops, a queued job is dropped, and the receiver drops late
// publications.
class ScanEngine {
public:
    using Generation = std::uint64_t;
    using Clock = std::chrono::system_clock;

    // The counts a scan returns: total items found, new, changed (indexed
    // with the other kind, file or folder; the index keeps no size or date)
    // and unchanged. Zero when the scan did not run or was cancelled.
    struct Counts {
        int total = 0;
        int newFiles = 0;
        int changedFiles = 0;
        int unchangedFiles = 0;
        friend bool operator==(const Counts&, const Counts&) = default;
    };

    struct Listener {
        std::function<void(const MonitoringStatus&, Generation)> status;
        // The issue records, then the number of items, then the number of
        // issue records.
        std::function<void(std::vector<IndexedFile> issues, int totalIndexed, int issueCount, Generation)> results;
        std::function<void(const ScanSummary&, Generation)> summary;
        // A write to the index failed: the text for the user. Called on the
        // coordinator's queue or on the database's write queue.
        std::function<void(const std::string& message, Generation)> indexWriteFailed;
    };

    // The text for the user of a write to the index that failed with
    // SQLite's `message` (empty: no message known).
    static std::string indexWriteFailureText(const std::string& message);

    // A scan's walked items analysed before the comparison, while the index
    // was checked, their list published: a walk that listed every folder
    // holds every item the index keeps once the comparison has removed the
    // rows it did not see. The results lend their paths to the comparison
    // (lendPaths) and get them back from the root and their relative paths
    // (restorePaths). A result that needs no rename keeps no copy of its
    // relative path in finalRelativePath once its list is published: the
    // index stores a proposed path only for a rename.
    struct ListedAnalysis {
        SourceFileAnalyzer::AnalysisResult analysis;
        int issueCount = 0;
    };

    // The items a re-analysis analyses, with the twins among them, so each
    // result is written (and compared) under its own row's key.
    struct IndexedRows {
        std::vector<FileItem> items;
        TwinKeys twins;
        double readSeconds = 0.0;
        // The items are only the new and changed items of the scan the
        // re-analysis follows: its analysis is that scan's own.
        bool onlyScansItems = false;
        // Every item analysed already, its list published (ListedAnalysis);
        // `items` is then empty, and `lentItems` holds the results' paths
        // (lendPaths), which the write frees, off the way to the results.
        std::optional<ListedAnalysis> listed;
        std::vector<FileItem> lentItems;
    };

    static constexpr std::size_t kComparisonBatchSize = 500;

    ScanEngine(std::shared_ptr<FileIndexDatabase> database, TransformationSettings activeSettings,
        const std::vector<std::string>& excludePatterns, long long workerCount, Listener listener);
    ~ScanEngine();
    ScanEngine(const ScanEngine&) = delete;
    ScanEngine& operator=(const ScanEngine&) = delete;

    // --- Jobs (on the coordinator's queue) -----------------------------------

    // Runs `work` as a job of `generation`; drops it (DEBUG line) when the
    // generation is no longer current.
    void runJob(Generation generation, const std::function<void()>& work);
    // Runs `work` under the current generation, whatever it is.
    void runJobUnconditionally(const std::function<void()>& work);

    void runInitialScan(const std::string& root, const DestinationConfig& destination);
    void configure(const std::string& root, const DestinationConfig& destination);
    void scanNow();
    void suppressScans();
    void resumeScans();
    void updateDestination(const DestinationConfig& destination);
    void updateSettings(const TransformationSettings& settings);
    // New preferences arrived: recompile the exclude patterns, take the worker
    // count (clamped to 1...64).
    void handleSettingsChange(const std::vector<std::string>& excludePatterns, long long workerCount);
    // The queue part of stopping: clears the set-up and publishes idle.
    void stopMonitoringOnQueue();

    Counts requestScan(ScanTrigger trigger);
    // Re-analyses every indexed item. Right after a scan that left its new
    // and changed items to it, those items too, in the same analysis: each
    // item of the folder is analysed once.
    void requestReanalysis();
    Counts performScan(const std::string& root, ScanTrigger trigger);
    void reanalyzeAllFiles(const std::string& root);

    // --- Any thread -----------------------------------------------------------

    // Requests cancellation of the running scan walk or re-analysis.
    void stopAnalysis();
    bool isCancelRequested() const;
    // Starts a new generation and returns it.
    Generation advanceGeneration();
    Generation currentGeneration() const { return m_generation.load(); }

    // --- Helpers and state, for the coordinator and tests ---------------------

    // The issue record of one result (which has at least one issue); `nextId`
    // is read and increased.
    static IndexedFile makeIndexedFile(const FileTransformationResult& result, std::int64_t& nextId,
        const std::string& scanRoot, Clock::time_point time);
    // UTF-8 bytes of a destination folder's path; 3 for a preset or none.
    static std::int64_t destinationRootByteCount(const std::optional<DestinationConfig>& destination);

    // Replaces how the walk opens folders (tests inject failures here).
    void setDirectoryOpener(DirectoryWalker::DirectoryOpener opener) { m_directoryOpener = std::move(opener); }
    // Told of each walk's outcome as the walk ends, on the scan's thread:
    // the source folder (as the scan names it) and what the walk found.
    using WalkReporter = std::function<void(const std::string& root, const DirectoryWalker::Outcome& outcome)>;
    void setWalkReporter(WalkReporter reporter) { m_walkReporter = std::move(reporter); }
    // Called on the walk's threads once per folder before it is listed
    // (tests use it to act in the middle of a walk).
    void setWalkObserver(std::function<void()> observer) { m_walkObserver = std::move(observer); }

    const std::optional<std::string>& scanRoot() const { return m_scanRoot; }
    const std::optional<DestinationConfig>& destinationConfig() const { return m_destinationConfig; }
    bool isScanning() const { return m_isScanning; }
    bool isScansSuppressed() const { return m_isScansSuppressed; }
    bool pendingScanRequested() const { return m_pendingScanRequested; }
    const std::optional<TransformationSettings>& cachedActiveSettings() const { return m_cachedActiveSettings; }
    const TransformationSettings& activeSettings() const { return m_activeSettings; }
    const SourceFileAnalyzer::PathSet& lastTooDeepPaths() const { return m_lastTooDeepPaths; }
    const CompiledExcludePatterns& compiledExcludePatterns() const { return m_compiledExcludePatterns; }
    std::size_t workerCount() const { return m_workerCount; }
    const std::shared_ptr<FileIndexDatabase>& database() const { return m_database; }

private:
    struct Comparison {
        std::vector<FileItem> newItems;
        std::vector<FileItem> changedItems;
        std::vector<FileItem> unchangedItems;
        std::size_t total = 0;
        // The unchanged items may be handed to the re-analysis the scan
        // leaves its items to: the match ran and the walk listed every folder.
        bool keepUnchangedItems = false;
        // The index holds no row of the root that the walk did not see.
        bool onlySeenRowsIndexed = false;
        // FileIndexDatabase::itemWritesQueued() before the comparison.
        std::uint64_t itemWritesBefore = 0;
        // Folders that could not be listed: their indexed rows are kept.
        std::vector<std::string> unlistedFolders;
        bool rootUnlisted = false;
        // The one-pass comparison with the index, when it could run; the
        // touch and the clean-up then work by row id.
        FileIndexDatabase::KeyMatch match;
        // The touch of the seen rows is held back (to be queued by the
        // re-analysis the scan leaves its items to) rather than queued.
        bool holdTouch = false;
        std::function<void()> heldTouch;
        // The held touch removes the stale rows first: it changes which rows
        // the index holds.
        bool heldTouchRemovesRows = false;
        // Set by the background touch of the seen rows when it failed; the
        // scan record is then not marked completed.
        std::shared_ptr<std::atomic<bool>> touchFailed;
        // The twins among the items found that are keyed by their bytes.
        TwinKeys twinKeys;
    };

    // What a scan found, for its summary, its log and its scan record.
    struct ScanOutcome {
        std::int64_t recordId = 0;
        Clock::time_point startTime;
        ScanTrigger trigger = ScanTrigger::manual;
        int total = 0;
        int added = 0;
        int changed = 0;
        int unchanged = 0;
        int deleted = 0;
        int issues = 0;
    };
    // Where the comparison has got to in sorting matched items.
    struct MatchedSort {
        std::size_t newCount = 0;
        std::size_t nextChanged = 0;
    };
    // Scan steps.
    // The progress of a scan that has compared and is about to analyse.
    static ScanProgress analyzingProgress(const ScanOutcome& outcome);
    // What a scan that no re-analysis follows does after its comparison:
    // analyses its new and changed items (only a change of source stops
    // it), publishes and queues the write; false when it was discarded.
    bool analyzeAndWriteScan(std::vector<FileItem> items, TwinKeys twins, std::shared_ptr<std::atomic<bool>> touchFailed,
        const std::string& root, ScanOutcome outcome);
    SourceFileAnalyzer::AnalysisResult analyzeNewAndChanged(std::vector<FileItem> items, const std::string& root,
        const ScanProgress& progress);
    // Analyses the items between the statuses of the phase analyzing (none
    // counted enumerated, then those analysed).
    SourceFileAnalyzer::AnalysisResult analyzeWithProgress(std::vector<FileItem> items, const std::string& root,
        const ScanProgress& progress, const SourceFileAnalyzer::CancelCheck& isCancelled);
    // Publishes the issue records, the summary and the monitoring status;
    // returns the number of issue records.
    int publishScanOutcome(const std::vector<FileTransformationResult>& results, const std::string& root, const ScanOutcome& outcome);
    // Queues the write of the results and the closing of the scan record;
    // `touchFailed` is set by the scan's touch of the rows it saw.
    void queueScanWrite(std::vector<FileTransformationResult> results, TwinKeys twins, std::shared_ptr<std::atomic<bool>> touchFailed,
        const std::string& root, const ScanOutcome& outcome);

    // Walk and comparison.
    // The walk of the tree, with the index's full check beside it and,
    // once the check has answered, the read of the rows that hold a folder.
    struct Walk {
        DirectoryWalker::Outcome outcome;
        // The items analysed already; `outcome.items` then holds their paths.
        std::optional<ListedAnalysis> listed;
        // Read beside the walk once the index has passed its check (the
        // future), then taken before the scan's first statement (`folders`).
        std::future<FileIndexDatabase::FolderRows> folderRows;
        FileIndexDatabase::FolderRows folders;
        // The heap the analysis freed, given back beside the comparison.
        std::future<void> heapGivenBack;
        std::chrono::steady_clock::time_point start;
        std::chrono::steady_clock::time_point end;
        std::size_t workers = 0;
    };
    Walk walkBesideCheck(const std::string& root);
    // Analyses the walked items and publishes their list, before the wait
    // for the index's check, when a re-analysis of every item follows the
    // scan and the walk listed every folder.
    void analyzeWalkFirst(Walk& walk, const std::string& root, const ScanProgress& progress);
    bool analysesWalkFirst(const Walk& walk) const;
    // Items that take over the results' paths, where the root and their
    // relative paths give them back; the others are copied.
    static std::vector<FileItem> lendPaths(std::vector<FileTransformationResult>& results, const std::string& root);
    static void restorePaths(std::vector<FileTransformationResult>& results, const std::string& root);
    // Sorts the walked items against the index, which has been checked.
    Comparison compareWalk(Walk& walk, const std::string& root, ScanTrigger trigger, Clock::time_point startTime);
    DirectoryWalker::Options walkOptions(std::size_t workers);
    // Logs the folders the walk could not list and keeps them in the
    // comparison; false when the root itself could not be listed.
    static bool takeWalkFailures(const DirectoryWalker::Outcome& walk, const std::string& root, Comparison& comparison);
    // Sorts the items into new, changed and unchanged, publishing progress;
    // false when cancelled.
    bool compareWithIndex(std::vector<FileItem>& items, const FileIndexDatabase::FolderRows& folders, Comparison& comparison,
        ScanProgress& progress, double& databaseTime);
    // Sorts items [begin, end) by the one-pass match.
    static void sortMatchedItems(std::vector<FileItem>& items, std::size_t begin, std::size_t end, Comparison& comparison,
        MatchedSort& sort);
    // Makes the new items (the first `newCount`) and the unchanged ones the
    // comparison's lists, without a second list of every item.
    static void splitMatchedItems(std::vector<FileItem>& items, std::size_t newCount, Comparison& comparison);
    // Gives a list's spare room back when it is more than an eighth of it.
    static void releaseLargeSpareRoom(std::vector<FileItem>& items);
    // Compares items [begin, end) with the index by one query.
    void compareOneBatch(std::vector<FileItem>& items, std::size_t begin, std::size_t end, Comparison& comparison);

    // Touch and clean-up.
    // Touches the unchanged rows and deletes the stale ones (rows of the root
    // not seen, except under folders that could not be listed); returns how
    // many were deleted.
    std::size_t touchAndRemoveStale(Comparison& comparison, const std::string& root, Clock::time_point startTime);
    // With the match: deletes the unseen rows by id, then queues the touch.
    std::size_t removeUnseenThenTouch(Comparison& comparison, FileIndexDatabase::KeyMatch match, const std::vector<std::int64_t>& ids,
        Clock::time_point startTime);
    // The touch, after the removal of the rows `staleIds` when given.
    void queueTouch(Comparison& comparison, FileIndexDatabase::KeyMatch match, Clock::time_point startTime,
        std::vector<std::int64_t> staleIds = {});
    // Removes the rows `ids` by the match while it is valid and current,
    // otherwise by id alone, never by a key worked out from a path (the
    // match then emptied); logs the outcome. False when they stay indexed.
    static bool removeStaleRows(FileIndexDatabase& database, FileIndexDatabase::KeyMatch& match, const std::vector<std::int64_t>& ids);
    // The scan hands its unchanged items to the re-analysis that follows:
    // with its new and changed items they are every row the index holds.
    static bool handsOverUnchangedItems(const Comparison& comparison)
    {
        return comparison.keepUnchangedItems && comparison.onlySeenRowsIndexed;
    }
    // Without the match: touches by path, then deletes the rows left untouched.
    std::size_t touchThenRemoveStale(Comparison& comparison, const std::string& root, Clock::time_point startTime,
        const std::vector<std::string>& keptPrefixes);
    static void logStaleRemovalFailed(std::size_t count);
    // The deleted count of a removal of `count` stale rows: `count`, or 0
    // once the listener is told that the index could not be written.
    std::size_t deletedCount(bool removed, std::size_t count);
    // Tells the listener that a write of the current job failed; safe to call
    // from a background write once the engine is gone.
    std::function<void()> indexWriteFailureReporter() const;

    // Analysis and re-analysis.
    const TransformationSettings& settingsForAnalysis();
    // Analyses the items, taking them over: the results hold their paths.
    SourceFileAnalyzer::AnalysisResult analyzeItems(std::vector<FileItem> items, const std::string& root,
        const SourceFileAnalyzer::CancelCheck& isCancelled);
    // The issue records of the results that have issues, numbered from 1.
    static std::vector<IndexedFile> issueRecordsOf(const std::vector<FileTransformationResult>& results, const std::string& scanRoot,
        Clock::time_point time);
    IndexedRows readRowsForReanalysis(const std::string& root);
    // Items in the order a read of the index gives them.
    static void sortInIndexOrder(std::vector<FileItem>& items);
    void endCancelledReanalysis(const std::string& message);
    // The write of a re-analysis; `scan`, when given, is the scan whose items
    // it analysed: its new and changed items are written whatever the rows
    // hold, and its record is closed once they are.
    struct ScanWrite {
        ScanOutcome outcome;
        std::vector<std::uint64_t> written;  // pathHashes() of its new and changed items
        std::shared_ptr<std::atomic<bool>> touchFailed;
        // The touch of the rows the scan saw, run by the write.
        std::function<void()> touch;
    };
    // `pathsLent`: the results lent their paths (lendPaths) to `lentItems`;
    // the write frees those and gives the results their paths back first.
    void queueReanalysisWrite(std::vector<FileTransformationResult> results, TwinKeys twins, const std::string& root,
        Clock::time_point startTime, std::optional<ScanWrite> scan, bool pathsLent, std::vector<FileItem> lentItems);
    // Drops the results whose analysis text equals the one their row holds
    // (`storedAnalysis`, by the row's key), except those of `written`, the
    // sorted pathHashes() of items that are always written.
    static void keepChangedAnalyses(std::vector<FileTransformationResult>& results,
        const std::unordered_map<std::string, std::string>& storedAnalysis, const TwinKeys& twins,
        const std::vector<std::uint64_t>& written);
    // Hashes of the items' paths, sorted.
    static std::vector<std::uint64_t> pathHashes(const std::vector<FileItem>& newItems, const std::vector<FileItem>& changedItems);

    // Waits for the verdict of the index's full integrity check (a damaged
    // file is replaced first): a scan or a re-analysis reads and writes only
    // an index that has been checked whole, and a damaged file is kept as it
    // was found. Publishes `progress` in the phase checkingIndex while it
    // waits. False when `stop` answered true first.
    bool waitForIndexCheck(const std::function<bool()>& stop, ScanProgress progress);
    bool isJobStale() const { return m_jobGeneration != m_generation.load(); }
    bool walkShouldStop() const { return isCancelRequested() || isJobStale(); }
    void setCancelled(bool cancelled);
    void publishStatus(const MonitoringStatus& status);
    void publishResults(std::vector<IndexedFile> issues, int total, int issueCount);
    void publishSummary(const ScanSummary& summary);
    void endCancelledScan(std::int64_t recordId);
    // The same before the scan's record was started: it is recorded as
    // cancelled when the index may be written (its check has answered).
    void endCancelledScanBeforeRecord(const std::string& root, ScanTrigger trigger, Clock::time_point startTime);

    // What follows a scan in the same job: a re-analysis of every indexed
    // item unless the scan was cancelled (a manual scan), or whatever happens
    // (the scan deferred during a rename), one only when the scan left
    // unchanged items (the first scan), or none.
    enum class ReanalysisAfterScan { none,
        whenUnchanged,
        unlessCancelled,
        always };
    // A scan's issue records, their counts and its too-deep folders.
    struct ScanResults {
        std::vector<IndexedFile> issues;
        int total = 0;
        int issueCount = 0;
        SourceFileAnalyzer::PathSet tooDeepPaths;
        // The scan analysed every item (it matched none unchanged), so its
        // list is the whole one.
        bool whole = false;
    };
    // A scan that a re-analysis follows leaves its new and changed items to
    // it, unanalysed: the re-analysis analyses them with every other item of
    // the folder, once, publishes the one whole list, the scan's summary,
    // writes them and closes the scan's record. A re-analysis that does not
    // carry them through (stopped, or none ran) leaves them to be analysed
    // and written as the scan alone does.
    struct DeferredScan {
        std::string root;
        ScanOutcome outcome;
        std::vector<FileItem> newItems;
        std::vector<FileItem> changedItems;
        // The walk's unchanged items when, with the new and changed ones,
        // they are every row of the root (see handsOverUnchangedItems);
        // otherwise the re-analysis reads the rows.
        std::optional<std::vector<FileItem>> unchangedItems;
        // The twins among the walked items.
        TwinKeys twins;
        // FileIndexDatabase::itemWritesQueued() before the comparison.
        std::uint64_t itemWritesBefore = 0;
        std::shared_ptr<std::atomic<bool>> touchFailed;
        // The touch of the rows the scan saw, not yet queued; it removes
        // the stale rows first when `touchRemovesRows`.
        std::function<void()> touch;
        bool touchRemovesRows = false;
        // The walk's items analysed already, for a re-analysis whose rows
        // they are.
        std::optional<ListedAnalysis> listed;
    };
    // Queues the held touch of a scan that left its items to a re-analysis.
    void queueHeldTouch(DeferredScan& deferred);
    // Ends a scan whose items no re-analysis carried through: they are
    // analysed and written as the scan alone does, its record closed.
    void finishDeferredScanAlone(DeferredScan deferred);
    // Runs a scan as the job's first step. A scan that a re-analysis follows
    // leaves its items to it (DeferredScan); a scan that matched unchanged
    // items and that none follows keeps its results back, as they hold only
    // the new and changed items. When the job ends without a re-analysis
    // that published (none ran, or it was stopped), the scan's items that it
    // left are analysed and written then, and the whole list is published:
    // the scan's own where it analysed every item, otherwise every item's
    // last analysis as the index holds it once the scan's writes are done.
    Counts scanBeforeReanalysis(ReanalysisAfterScan after);
    // Runs a job's work from a clean start (nothing held back, no scan policy).
    void runFreshJob(const std::function<void()>& work);
    bool reanalysisFollows(const ScanOutcome& outcome) const;
    // The scan left to the re-analysis has analysed and listed every item:
    // what is left is its write, which a stop no longer holds back.
    bool deferredScanIsListed() const { return m_deferredScan && m_deferredScan->listed; }
    // What stops the re-analysis after a scan (or on its own): a change of
    // source, or a stop unless the scan has listed every item.
    bool reanalysisShouldStop() const { return isJobStale() || (isCancelRequested() && !deferredScanIsListed()); }
    // Leaves the scan's new and changed items to the re-analysis that follows.
    void deferToReanalysis(Comparison& comparison, const std::string& root, const ScanOutcome& outcome,
        std::optional<ListedAnalysis> listed);
    // The items of the re-analysis of `deferred`'s scan: its items and the
    // rows of the index, each once.
    // `written` receives pathHashes() of its new and changed items.
    IndexedRows itemsOfDeferredScan(DeferredScan& deferred, const std::string& root, std::vector<std::uint64_t>& written);
    // Closes the record of a scan whose writes are done ("completed" when
    // `written`, else "failed"), with the log line; true when completed.
    static bool closeScanRecord(FileIndexDatabase& database, const ScanOutcome& outcome, bool written,
        std::chrono::steady_clock::time_point since);
    // The summary of a scan that analysed `issueCount` issues in its items.
    void publishScanSummary(const ScanOutcome& outcome, int issueCount);
    // True when it ended a scan that had left its items to a re-analysis
    // (and published the monitoring status that ends it).
    bool publishHeldScanResults();
    // Every item of `first` then of `second`, which are freed.
    static std::vector<FileItem> joined(std::vector<FileItem>& first, std::vector<FileItem>& second);

    std::shared_ptr<FileIndexDatabase> m_database;
    Listener m_listener;
    // Lets background jobs see that the engine is gone.

    std::optional<std::string> m_scanRoot;
    std::optional<DestinationConfig> m_destinationConfig;
    bool m_isScanning = false;
    bool m_isScansSuppressed = false;
    bool m_pendingScanRequested = false;
    mutable std::mutex m_cancelledLock;
    bool m_isCancelled = false;
    std::optional<TransformationSettings> m_cachedActiveSettings;
    TransformationSettings m_activeSettings;
    SourceFileAnalyzer::PathSet m_lastTooDeepPaths;
    CompiledExcludePatterns m_compiledExcludePatterns;
    std::size_t m_workerCount = 2;

    std::atomic<Generation> m_generation {1};
    Generation m_jobGeneration = 1;
    DirectoryWalker::DirectoryOpener m_directoryOpener;
    std::function<void()> m_walkObserver;
    WalkReporter m_walkReporter;
    ReanalysisAfterScan m_reanalysisAfterScan = ReanalysisAfterScan::none;
    std::optional<ScanResults> m_heldScanResults;
    std::optional<DeferredScan> m_deferredScan;
    // The first scan of a source removes the rows of other sources once the
    // index may be written.
    bool m_pruneBeforeScan = false;
};

}  // namespace tess
