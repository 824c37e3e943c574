// The rename and undo workflows of MonitorViewModel and its rename report.

#include "model/MonitorViewModel.h"

#include "HelperMessage.h"
#include "core/Error.h"
#include "helperclient/XPCService.h"
#include "history/FolderOwnerRecord.h"
#include "history/HistoryEntry.h"
#include "history/HistoryFile.h"
#include "history/HistoryJournal.h"
#include "history/HistoryUndo.h"
#include "history/ItemIdentityRecord.h"
#include "history/RemovedFolderRecord.h"
#include "history/TransformationHistory.h"
#include "log/AppLogger.h"
#include "model/InterruptedSplits.h"
#include "model/MonitorCoordinator.h"
#include "model/SettingsManager.h"
#include "rename/FolderStateRecorder.h"
#include "rename/RenamePaths.h"
#include "rename/RootGuard.h"
#include "rename/StandInFolders.h"
#include "rename/TreeLock.h"
#include "report/ReportService.h"
#include "report/VerificationStatusText.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace tess {

namespace {

using Verification = SourceFileRenamer::RenameVerification;

// The id of a history file: its name without the extension (a leading dot
// is no extension); a journal's id is its whole name.
std::string historyIdOf(const std::string& path)
{
    std::string name = RenamePaths::lastComponent(path);
    if (name.ends_with("." + std::string(HistoryJournal::kExtension))) {
        return name;
    }
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        name.resize(dot);
    }
    return name;
}

// The daemon adapters: blocking calls with the given time-out; a call that
// gets no answer fails with "XPC call failed: " and the reason. A refusal of
// the daemon's authorisation, a daemon that cannot be reached or went away,
// and a time-out (the wait is longer than the daemon's wait for polkit)
// mean it will do nothing more for the batch (SourceFileRenamer::untilUnavailable).
SourceFileRenamer::PrivilegedReply replyOf(const XPCService::Outcome& outcome)
{
    if (!outcome.ok()) {
        const std::optional<XPCError> error = xpcErrorFrom(outcome.error());
        const bool unreachable = error == XPCError::proxyCreationFailed || error == XPCError::noResult;
        return {false, "XPC call failed: " + outcome.error().message, unreachable, error == XPCError::timeout};
    }
    const XPCService::Reply& reply = outcome.value();
    const bool refused = !reply.success && std::string_view(reply.message).starts_with(kNotAuthorizedPrefix);
    return {reply.success, reply.message, refused, false, refused};
}

// Saves `entry` into `folder` and returns the file's path. On failure logs
// "❌ " + `failureText` + the reason and appends ". " + that text to
// `message`: without its history file a batch cannot be undone, and the
// user is told so.
std::optional<std::string> saveHistory(const HistoryEntry& entry, const std::string& folder, HistoryFileOps& files,
    const std::string& failureText, std::string& message)
{
    Result<std::string> saved = TransformationHistory::save(entry, folder, files);
    if (saved.ok()) {
        return std::move(saved).value();
    }
    const std::string failure = failureText + saved.error().message;
    TESS_LOG_ERROR("❌ " + failure);
    message += ". " + failure;
    return std::nullopt;
}

// The failed verifications of items the batch renamed (a rename that failed
// is verified too, and found not moved): renames the message and the history
// row do not count as done.
std::size_t renamesFoundOtherwise(const std::vector<SourceFileRenamer::RenamedItem>& renamed,
    const std::vector<Verification>& failedVerifications)
{
    if (failedVerifications.empty()) {
        return 0;
    }
    std::set<std::pair<std::string_view, std::string_view>> moves;
    for (const SourceFileRenamer::RenamedItem& item : renamed) {
        moves.emplace(item.original, item.newPath);
    }
    return static_cast<std::size_t>(std::count_if(failedVerifications.begin(), failedVerifications.end(),
        [&moves](const Verification& v) { return moves.count({v.originalPath, v.targetPath}) != 0; }));
}

// Folders made in place of others that did not keep their owner, group and
// mode: records of the history file that no count and no undo reads ("SM",
// status "fail"), and failures of the report, so that the report read back
// from the history later says what the result said. Call once the result's
// counts are taken.
void recordFoldersNotKept(const std::vector<SourceFileRenamer::FolderNotKept>& folders, std::vector<HistoryRecord>& records,
    std::vector<SourceFileRenamer::FailedItem>& failures)
{
    for (const SourceFileRenamer::FolderNotKept& folder : folders) {
        std::string sentence = StandInFolders::describeOne(folder);
        records.push_back({folder.folder, {}, HistoryRecordType::storedMetadata, HistoryRecordStatus::fail, sentence});
        failures.push_back({folder.folder, Error {kAppErrorDomain, -1, std::move(sentence)}});
    }
}

XPCService makeService(const std::string& socketPath)
{
    return socketPath.empty() ? XPCService() : XPCService(socketPath);
}

}  // namespace

// What a finished rename or undo hands to the main thread.
struct MonitorViewModel::BatchOutcome {
    std::string title = kRenameCompleteTitle;
    std::string message;
    // The batch's own report; none when it never started.
    std::optional<RenameReport> report;
    // The list no longer shows the disk (something moved, appeared or went,
    // or items were not where it showed them): it needs a scan.
    bool changedDisk = false;
};

// --- State --------------------------------------------------------------------------

void MonitorViewModel::setRenameReport(const std::optional<RenameReport>& report)
{
    m_renameReport = report;
    emit renameReportChanged();
}

void MonitorViewModel::setShowRenameReport(bool show)
{
    m_showRenameReport = show;
    emit showRenameReportChanged();
}

void MonitorViewModel::setExportErrorMessage(const std::optional<std::string>& message)
{
    m_exportErrorMessage = message;
    emit exportErrorMessageChanged();
}

std::string MonitorViewModel::historyFolder() const
{
    return m_dataFolder + "/history";
}

MonitorViewModel::HistoryPlace MonitorViewModel::historyPlace() const
{
    HistoryFileOps* files = m_renameDependencies.historyFiles.get();
    return {historyFolder(), files != nullptr ? files : &HistoryFileOps::posix()};
}

// --- Messages -----------------------------------------------------------------------

std::string MonitorViewModel::renameResultMessageFor(std::size_t renamed, std::size_t failed, std::size_t failedVerifications)
{
    if (failed > 0) {
        // Only what happened: the failed items are not among `renamed`, nor
        // are renames that verification found otherwise, as in the history.
        const std::size_t verified = renamed >= failedVerifications ? renamed - failedVerifications : 0;
        return std::to_string(verified) + " renamed, " + std::to_string(failed) + " failed"
            + (failedVerifications > 0 ? ", " + std::to_string(failedVerifications) + " failed verification" : std::string());
    }
    if (failedVerifications > 0) {
        const std::size_t verified = renamed >= failedVerifications ? renamed - failedVerifications : 0;
        return std::to_string(verified) + " renamed, " + std::to_string(failedVerifications) + " failed verification";
    }
    return std::to_string(renamed) + " item" + (renamed == 1 ? "" : "s") + " renamed successfully";
}

// --- History records ----------------------------------------------------------------

std::vector<HistoryRecord> MonitorViewModel::makeHistoryRecords(const std::vector<FileTransformationResult>& results,
    const std::vector<SourceFileRenamer::RenamedItem>& renamed, const std::vector<SourceFileRenamer::FailedItem>& failed,
    const std::vector<SourceFileRenamer::RenameVerification>& failedVerifications,
    const std::vector<std::string>& removedDirectories, const std::set<std::string>& createdDirectories,
    const std::vector<SourceFileRenamer::MergedItem>& mergedItems)
{
    // The last result of a path wins, as a dictionary built from the list would.
    std::unordered_map<std::string_view, const FileTransformationResult*> byPath;
    byPath.reserve(results.size());
    for (const FileTransformationResult& result : results) {
        byPath[result.originalRelativePath] = &result;
    }
    const auto itemOf = [&byPath](const std::string& path) -> const FileTransformationResult* {
        const auto found = byPath.find(path);
        return found == byPath.end() ? nullptr : found->second;
    };
    const auto typeOf = [&itemOf](const std::string& path) {
        const FileTransformationResult* item = itemOf(path);
        return item != nullptr && item->originalFile.isDirectory ? HistoryRecordType::directory : HistoryRecordType::file;
    };

    std::vector<HistoryRecord> records;
    records.reserve(renamed.size() + failed.size() + failedVerifications.size() + removedDirectories.size() + createdDirectories.size());
    for (const SourceFileRenamer::RenamedItem& pair : renamed) {
        records.push_back({pair.original, pair.newPath, typeOf(pair.original), HistoryRecordStatus::ok, {}});
    }
    for (const SourceFileRenamer::FailedItem& failure : failed) {
        // Named where the batch left it; kind and final path by its instruction.
        const FileTransformationResult* item = itemOf(failure.instructionPath());
        records.push_back({failure.path, item != nullptr ? item->finalRelativePath : failure.path, typeOf(failure.instructionPath()),
            HistoryRecordStatus::fail, failure.error.message});
    }
    for (const Verification& verification : failedVerifications) {
        records.push_back({verification.originalPath, verification.targetPath, typeOf(verification.originalPath),
            HistoryRecordStatus::verifyFail,
            verification.detail.empty() ? std::string(VerificationStatusText::description(verification.status)) : verification.detail});
    }
    for (const std::string& folder : removedDirectories) {
        records.push_back({folder, {}, HistoryRecordType::removedDirectory, HistoryRecordStatus::ok, {}});
    }
    for (const std::string& folder : createdDirectories) {
        records.push_back({folder, {}, HistoryRecordType::createdDirectory, HistoryRecordStatus::ok, {}});
    }
    // What a merge moved is recorded item by item, except a file moved into
    // a folder the batch made: it goes back with that folder's remaining
    // contents, into the former folder the undo finds for it, unless the
    // undo would find none or another one. A folder moved whole is always
    // recorded: it must go back whole (this user may not be allowed to
    // empty it), before the moves back of renamed items make its former
    // path again.
    const std::map<std::string, std::string> formerFolders = HistoryUndo::createdFolderMapping(records, createdDirectories);
    const auto goesBackWithItsFolder = [&formerFolders](const SourceFileRenamer::MergedItem& item) {
        const auto former = formerFolders.find(RenamePaths::parent(item.to));
        return item.intoCreatedFolder && former != formerFolders.end() && former->second == RenamePaths::parent(item.from);
    };
    for (const SourceFileRenamer::MergedItem& item : mergedItems) {
        if (!item.to.empty() && (item.isDirectory || !goesBackWithItsFolder(item))) {
            records.push_back({item.from, item.to, HistoryRecordType::storedMetadata, HistoryRecordStatus::ok, {}});
        }
    }
    return records;
}

// --- Shared steps -------------------------------------------------------------------

std::optional<std::string> MonitorViewModel::batchRefusal() const
{
    if (m_isRenaming) {
        return std::string("a rename or undo is already running");
    }
    if (m_monitoringStatus.isScanning()) {
        return std::string("a scan is running");
    }
    return std::nullopt;
}

std::string MonitorViewModel::waitingForAuthorizationLabel(const std::string& progressLabel)
{
    return progressLabel + " Waiting for authorization…";
}

MonitorViewModel::Privileged MonitorViewModel::privilegedFunctions(const std::string& progressLabel)
{
    if (!m_settingsManager->settings().preferences.usePrivilegedHelper || !isHelperReady()) {
        return {};
    }
    const std::string socketPath = m_renameDependencies.helperSocketPath;
    const double timeout = m_renameDependencies.helperTimeoutSeconds;
    // Runs a call with the batch's progress saying it waits for
    // authorization, until the daemon first answers: polkit keeps what it
    // granted for the calls that follow, which do not wait for a person, so
    // the label changes twice in a batch, not twice for each of its steps.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    const auto awaitingAuthorization = [self = QPointer<MonitorViewModel>(this), label = progressLabel, answered](const auto& call) {
        const auto show = [&self](std::string text) {
            postToMain(self, [text = std::move(text)](MonitorViewModel* model) {
                if (model != nullptr && model->isRenaming()) {
                    model->setRenameProgressLabel(text);
                }
            });
        };
        if (answered->load()) {
            return call();
        }
        show(waitingForAuthorizationLabel(label));
        SourceFileRenamer::PrivilegedReply reply = call();
        if (!answered->exchange(true)) {
            show(label);
        }
        return reply;
    };
    Privileged privileged;
    privileged.rename = [=](const std::string& source, const std::string& destination) {
        return awaitingAuthorization([&] { return replyOf(makeService(socketPath).renameFile(source, destination, timeout)); });
    };
    privileged.createDirectory = [=](const std::string& path) {
        return awaitingAuthorization([&] { return replyOf(makeService(socketPath).createDirectory(path, timeout)); });
    };
    privileged.removeDirectory = [=](const std::string& path) {
        return awaitingAuthorization([&] { return replyOf(makeService(socketPath).removeDirectory(path, timeout)); });
    };
    privileged.applyAttributes = [=](const std::string& templatePath, const std::string& target) {
        return awaitingAuthorization(
            [&] { return replyOf(makeService(socketPath).applyAttributes(templatePath, target, timeout)); });
    };
    return SourceFileRenamer::untilUnavailable(std::move(privileged));
}

void MonitorViewModel::beginBatch(const std::string& label, std::function<void()> work)
{
    // The label first: whoever sees the batch start sees its own label,
    // never the one of the batch before.
    setRenameProgressLabel(label);
    setRenameStartTime(Clock::now());
    setIsRenaming(true);
    m_batchCoordinator = m_coordinator.get();
    if (!m_batchCoordinator) {
        runInBackground(std::move(work));
        return;
    }
    // The batch touches the disk only once no scan job runs; a scan asked
    // for meanwhile waits for resumeScans.
    m_batchCoordinator->suppressScans([work = std::move(work)] { runInBackground(work); });
}

void MonitorViewModel::stopScanForBatch()
{
    TESS_LOG_INFO("MonitorViewModel: Stopping the running scan for the undo");
    if (m_coordinator) {
        // The cancelled job ends before the suppression that beginBatch queues.
        m_coordinator->stopAnalysis();
        return;
    }
    // The database is still opening for a start: drop that start.
    stopMonitoring();
}

void MonitorViewModel::requestScanAfterBatch()
{
    if (m_coordinator) {
        // Deferred while the batch's suppression holds, then replayed once by
        // resumeScans; queued as usual on a coordinator started since.
        m_coordinator->scanNow();
        return;
    }
    if (m_sourcePath && m_destinationConfig) {
        startMonitoring();
    }
}

void MonitorViewModel::finishBatch(const BatchOutcome& outcome)
{
    m_quitWhenBatchEnds = false;
    setIsRenaming(false);
    setRenameStartTime(std::nullopt);
    if (outcome.report) {
        setRenameReport(outcome.report);
    }
    m_renameResultTitle = outcome.title;
    m_renameResultOffersReport = outcome.report.has_value();
    setRenameResultMessage(outcome.message);
    setShowRenameResult(true);
    // On this platform nothing else notices the renames: without a scan the
    // list would keep rows of paths that are gone.
    if (outcome.changedDisk) {
        requestScanAfterBatch();
    }
    // Only the coordinator that was suppressed; one started since never was.
    if (MonitorCoordinator* coordinator = m_batchCoordinator.data(); coordinator != nullptr && coordinator == m_coordinator.get()) {
        coordinator->resumeScans();
    }
    m_batchCoordinator.clear();
}

// --- Rename -------------------------------------------------------------------------

void MonitorViewModel::renameSelected()
{
    std::vector<FileTransformationResult> results;
    for (const std::int64_t id : m_selectedFileIDs) {
        const IndexedFile* item = issueFileByID(id);
        if (item == nullptr || !item->needsRename) {
            continue;
        }
        FileTransformationResult result;
        result.originalFile = FileItem {item->path, item->isDirectory};
        result.originalRelativePath = item->relativePath;
        result.finalRelativePath = item->proposedRename.value_or(item->relativePath);
        result.needsRename = item->needsRename;
        result.shortenedComponents = item->shortenedComponents;
        results.push_back(std::move(result));
    }
    if (results.empty()) {
        return;
    }
    renameFiles(results);
}

void MonitorViewModel::renameFiles(const std::vector<FileTransformationResult>& results)
{
    if (!m_sourcePath) {
        return;
    }
    if (const std::optional<std::string> refusal = batchRefusal()) {
        TESS_LOG_WARN("⚠️ Cannot rename: " + *refusal);
        return;
    }
    std::size_t count = 0;
    for (const FileTransformationResult& result : results) {
        count += result.needsRename ? 1 : 0;
    }
    if (count == 0) {
        return;
    }
    const std::string label = "Renaming " + std::to_string(count) + " item" + (count == 1 ? "" : "s") + "…";
    const Privileged privileged = privilegedFunctions(label);
    const bool cleanup = m_activeSettings.cleanupEmptyDirsAfterRename;
    SourceFileAnalyzer::PathSet tooDeep;
    if (m_coordinator) {
        tooDeep = m_coordinator->lastTooDeepPaths();
    }
    const QPointer<MonitorViewModel> self(this);
    beginBatch(label,
        [self, results, root = *m_sourcePath, privileged, cleanup, tooDeep = std::move(tooDeep), fs = m_renameDependencies.fileSystem,
            history = historyPlace(), keep = m_renameDependencies.historyFiles] {
            auto outcome = std::make_shared<BatchOutcome>(
                performRename(results, root, privileged, cleanup, tooDeep, fs ? *fs : FileSystemOps::posix(), history));
            postToMain(self, [outcome](MonitorViewModel* model) {
                if (model == nullptr) {
                    return;
                }
                model->m_selectedFileIDs.clear();
                emit model->selectedFileIDsChanged();
                model->finishBatch(*outcome);
            });
        });
}

namespace {

// What the result says of items that were not where the list showed them.
std::string missingSourcesText(std::size_t missing)
{
    return " — " + std::to_string(missing) + (missing == 1 ? " item was no longer where the list showed it" : " items were no longer where the list showed them")
        + " (the folder changed since it was scanned); the list is scanned again";
}

}  // namespace

MonitorViewModel::BatchOutcome MonitorViewModel::performRename(const std::vector<FileTransformationResult>& results,
    const std::string& root, const Privileged& privileged, bool cleanupEmptyDirs, const SourceFileAnalyzer::PathSet& tooDeepPaths,
    FileSystemOps& fs, const HistoryPlace& history)
{
    std::vector<RenameInstruction> instructions;
    for (const FileTransformationResult& result : results) {
        if (result.needsRename) {
            instructions.push_back({result.originalRelativePath, result.finalRelativePath, result.originalFile.isDirectory});
        }
    }
    // No other batch on this tree, nor on a tree inside or around it, from
    // its first step to its history file.
    Result<TreeLock> treeLock = TreeLock::acquire(root, instructions);
    if (!treeLock.ok()) {
        BatchOutcome refused;
        refused.title = "Rename Not Started";
        refused.message = "Rename not started — " + treeLock.error().message;
        return refused;
    }
    // A folder an interrupted batch left in two parts is not renamed apart
    // from its other part: the undo of that batch makes it whole first.
    std::vector<SourceFileRenamer::FailedItem> keptTogether
        = InterruptedSplits::refuse(instructions, InterruptedSplits::find(history.folder, root, fs), kAppErrorDomain);
    HistoryEntry entry;
    entry.version = std::string(TransformationHistory::kVersion);
    entry.timestamp = Clock::now();  // the journal's start; the file takes the time it is recorded
    entry.scanRoot = root;
    entry.operation = HistoryOperation::rename;
    // The batch's record is on disk before its first move, or nothing moves.
    Result<std::unique_ptr<HistoryJournal>> journal = HistoryJournal::begin(entry, history.folder);
    if (!journal.ok()) {
        TESS_LOG_ERROR("❌ " + journal.error().message);
        BatchOutcome refused;
        refused.title = "Rename Not Started";
        refused.message = "Rename not started — " + journal.error().message;
        return refused;
    }
    // No step is taken once the root path names another folder.
    RootGuard guard(*journal.value(), treeLock.value(), RootGuard::Operation::rename);
    // Every folder the batch removes is recorded, before it goes, with what
    // it had before the batch changed it.
    FolderStateRecorder recorder(guard, root, fs);
    SourceFileRenamer::RenameBatchResult batch
        = SourceFileRenamer::renameFiles(instructions, root, kAppErrorDomain, privileged, fs, &recorder);
    batch.failed.insert(batch.failed.end(), std::make_move_iterator(keptTogether.begin()), std::make_move_iterator(keptTogether.end()));
    std::vector<Verification> failedVerifications
        = guard.rootHeld() ? SourceFileRenamer::verifyBatch(instructions, root, batch, fs) : std::vector<Verification> {};

    std::vector<std::string> removed = batch.mergedDirectories;
    // Subfolders a merge into a folder that was there before emptied and
    // removed are made again by an undo, as the merged folders are.
    for (const SourceFileRenamer::MergedItem& item : batch.mergedItems) {
        if (!item.intoCreatedFolder && item.to.empty()) {
            removed.push_back(item.from);
        }
    }
    if (cleanupEmptyDirs && !tooDeepPaths.empty()) {
        std::vector<std::string> cleaned;
        for (const std::string& path : tooDeepPaths) {
            SourceFileRenamer::CleanupResult cleanup
                = SourceFileRenamer::cleanupEmptyDirectories(RenamePaths::join(root, path), root, fs, {}, &recorder);
            for (std::string& folder : cleanup.removedDirectories) {
                cleaned.push_back(std::move(folder));
            }
        }
        if (!cleaned.empty()) {
            TESS_LOG_INFO("Scoped cleanup: removed " + std::to_string(cleaned.size()) + " empty directories");
        }
        const std::string prefix = root + "/";
        for (std::string& folder : cleaned) {
            removed.push_back(folder.starts_with(prefix) ? folder.substr(prefix.size()) : std::move(folder));
        }
    }
    // A journal left behind also tells which renamed items verification
    // found replaced, so an undo read from it leaves those alone.
    for (const HistoryRecord& record : makeHistoryRecords(results, {}, {}, failedVerifications, {}, {}, {})) {
        if (const Status written = journal.value()->append(record); !written.ok()) {
            TESS_LOG_WARN("⚠️ Could not record a failed verification in the batch's journal: " + written.error().message);
            break;
        }
    }
    // Every step is taken: a journal left behind (its file could not be
    // saved) reads as what it is.
    if (const Status complete = journal.value()->markComplete(); !complete.ok()) {
        TESS_LOG_WARN("⚠️ Could not mark the batch's journal complete: " + complete.error().message);
    }

    entry.timestamp = Clock::now();
    // Each moved item's identity goes just before the record of its move:
    // the undo moves back only that item.
    entry.records = ItemIdentityRecord::withIdentities(makeHistoryRecords(results, batch.renamed, batch.failed,
                                                           failedVerifications, removed, batch.createdDirectories, batch.mergedItems),
        batch);
    // What each folder the batch made in place of another had, so that the
    // undo gives it back to the folder it makes again.
    for (const SourceFileRenamer::ReplacedFolder& folder : batch.replacedFolders) {
        entry.records.push_back(FolderOwnerRecord::make(folder));
    }
    // What each folder it removed had, for the undo that makes it again;
    // also each subfolder a merge emptied into a folder the batch made,
    // which the undo makes again as the parent of what it moves back.
    for (const std::string& folder : removed) {
        if (const std::optional<RemovedFolder> state = recorder.removedFolder(folder)) {
            entry.records.push_back(RemovedFolderRecord::make(*state));
        }
    }
    for (const SourceFileRenamer::MergedItem& item : batch.mergedItems) {
        const std::optional<RemovedFolder> state
            = item.intoCreatedFolder && item.to.empty() ? recorder.removedFolder(item.from) : std::nullopt;
        if (state) {
            entry.records.push_back(RemovedFolderRecord::make(*state));
        }
    }
    BatchOutcome outcome;
    outcome.changedDisk = !batch.renamed.empty() || !removed.empty() || !batch.createdDirectories.empty()
        || !batch.mergedItems.empty() || batch.missingSources > 0;
    outcome.message = renameResultMessageFor(
        batch.renamed.size() + removed.size(), batch.failed.size(), renamesFoundOtherwise(batch.renamed, failedVerifications));
    if (batch.missingSources > 0) {
        outcome.message += missingSourcesText(batch.missingSources);
    }
    if (!batch.foldersNotKept.empty()) {
        outcome.message += ". " + StandInFolders::describe(batch.foldersNotKept);
    }
    if (!batch.emptyFoldersLeft.empty()) {
        outcome.message += ". " + SourceFileRenamer::describeFoldersLeft(batch.emptyFoldersLeft);
    }
    if (!batch.splitFolders.empty()) {
        outcome.message += ". " + SourceFileRenamer::describeSplitFolders(batch.splitFolders);
    }
    for (const std::string& sentence : {guard.resultSentence(), treeLock.value().note()}) {
        outcome.message += sentence.empty() ? "" : ". " + sentence;
    }
    recordFoldersNotKept(batch.foldersNotKept, entry.records, batch.failed);
    std::optional<std::string> historyPath
        = saveHistory(entry, history.folder, *history.files, "Failed to save transformation history: ", outcome.message);
    // Without its saved file the journal stays, listed as interrupted, so the
    // batch can still be undone.
    if (historyPath) {
        if (const Status finished = journal.value()->finish(); !finished.ok()) {
            TESS_LOG_WARN("⚠️ Could not remove the batch's journal: " + finished.error().message);
        }
    }
    outcome.report = RenameReport::fromBatch(
        entry.timestamp, root, batch.renamed, batch.failed, failedVerifications, std::move(removed), std::move(historyPath));
    return outcome;
}

// --- Undo ---------------------------------------------------------------------------

void MonitorViewModel::undoRename(const std::string& historyPath)
{
    if (!m_sourcePath) {
        return;
    }
    if (m_isRenaming) {
        TESS_LOG_WARN("⚠️ Cannot undo: a rename or undo is already running");
        return;
    }
    // Undo is asked for from the history sheet, which a scan does not
    // close: the scan gives way, as scans do to a rename.
    if (m_monitoringStatus.isScanning()) {
        stopScanForBatch();
    }
    const std::string label = "Undoing rename…";
    const Privileged privileged = privilegedFunctions(label);
    const QPointer<MonitorViewModel> self(this);
    beginBatch(label,
        [self, historyPath, root = *m_sourcePath, privileged, fs = m_renameDependencies.fileSystem, history = historyPlace(),
            keep = m_renameDependencies.historyFiles] {
            auto outcome = std::make_shared<BatchOutcome>(performUndo(historyPath, root, privileged, fs ? *fs : FileSystemOps::posix(), history));
            postToMain(self, [outcome](MonitorViewModel* model) {
                if (model != nullptr) {
                    model->finishBatch(*outcome);
                }
            });
        });
}

MonitorViewModel::BatchOutcome MonitorViewModel::performUndo(const std::string& historyPath, const std::string& root,
    const Privileged& privileged, FileSystemOps& fs, const HistoryPlace& history)
{
    BatchOutcome outcome;
    Result<HistoryFile::Loaded> parsed = HistoryFile::load(historyPath, fs);
    if (!parsed.ok()) {
        TESS_LOG_ERROR("❌ Failed to load history for undo: " + parsed.error().message);
        outcome.title = "Undo Failed";
        outcome.message = "Undo failed: " + parsed.error().message;
        return outcome;
    }
    const HistoryEntry& undone = parsed.value().entry;
    // No other batch on this tree, nor on a tree inside or around it, while
    // the undo runs, to its history file.
    std::vector<RenameInstruction> movesBack;
    for (const HistoryRecord& record : TransformationHistory::undoPlan(undone).records) {
        movesBack.push_back({record.originalRelativePath, record.finalRelativePath, true});
    }
    Result<TreeLock> treeLock = TreeLock::acquire(root, movesBack);
    if (!treeLock.ok()) {
        outcome.title = "Undo Failed";
        outcome.message = "Undo failed: " + treeLock.error().message;
        return outcome;
    }

    HistoryEntry entry;
    entry.version = std::string(TransformationHistory::kVersion);
    entry.timestamp = Clock::now();  // the journal's start; the file takes the time it is recorded
    entry.scanRoot = undone.scanRoot;
    entry.operation = HistoryOperation::undo;
    entry.parentHistoryID = historyIdOf(historyPath);
    // The undo's record is on disk before its first step, as a rename's is:
    // an undo that is ended part way is listed with what it did.
    Result<std::unique_ptr<HistoryJournal>> journal = HistoryJournal::begin(entry, history.folder);
    if (!journal.ok()) {
        TESS_LOG_ERROR("❌ " + journal.error().message);
        outcome.title = "Undo Failed";
        outcome.message = "Undo failed: " + journal.error().message;
        return outcome;
    }
    RootGuard guard(*journal.value(), treeLock.value(), RootGuard::Operation::undo);
    HistoryUndo::UndoResult undo = HistoryUndo::undoHistoryEntry(undone, root, kAppErrorDomain, privileged, fs, &guard);
    if (undo.refused) {
        // Nothing was touched: no undo history, the report stays.
        if (const Status removed = journal.value()->finish(); !removed.ok()) {
            TESS_LOG_WARN("⚠️ Could not remove the undo's journal: " + removed.error().message);
        }
        outcome.title = "Undo Failed";
        outcome.message = HistoryUndo::resultMessage(undo);
        return outcome;
    }
    if (const Status complete = journal.value()->markComplete(); !complete.ok()) {
        TESS_LOG_WARN("⚠️ Could not mark the undo's journal complete: " + complete.error().message);
    }

    const HistoryEntry plan = TransformationHistory::undoPlan(undone);
    // Paths under a root that names another folder by now tell nothing.
    const bool rootHeld = guard.rootHeld();
    std::vector<Verification> failedVerifications;
    std::unordered_map<std::string_view, HistoryRecordType> planTypes;
    for (const HistoryRecord& record : plan.records) {
        if (record.type != HistoryRecordType::file && record.type != HistoryRecordType::directory) {
            continue;
        }
        planTypes.emplace(record.originalRelativePath, record.type);
        if (undo.leftInPlace.count(record.originalRelativePath) != 0) {
            continue;  // not the batch's item: the undo never meant to move it
        }
        if (!rootHeld) {
            continue;
        }
        Verification verification = SourceFileRenamer::verifyRename(
            {record.originalRelativePath, record.finalRelativePath, record.type == HistoryRecordType::directory}, root, fs);
        if (verification.status != Verification::VerificationStatus::verified) {
            failedVerifications.push_back(std::move(verification));
        }
    }

    entry.timestamp = Clock::now();
    entry.records.reserve(undo.renamed.size() + undo.failed.size() + undo.recreatedDirectories.size() + undo.mergeRestored.size());
    for (const SourceFileRenamer::RenamedItem& pair : undo.renamed) {
        const auto type = planTypes.find(pair.original);
        entry.records.push_back({pair.original, pair.newPath, type == planTypes.end() ? HistoryRecordType::file : type->second,
            HistoryRecordStatus::ok, {}});
    }
    for (const SourceFileRenamer::FailedItem& failure : undo.failed) {
        entry.records.push_back({failure.path, {}, HistoryRecordType::file, HistoryRecordStatus::fail, failure.error.message});
    }
    // The folders it made again count with what it restored, as its
    // message counts them; what merges had moved along goes with them.
    for (const std::string& folder : undo.recreatedDirectories) {
        entry.records.push_back({folder, {}, HistoryRecordType::createdDirectory, HistoryRecordStatus::ok, {}});
    }
    for (const SourceFileRenamer::RenamedItem& pair : undo.mergeRestored) {
        entry.records.push_back({pair.original, pair.newPath, HistoryRecordType::storedMetadata, HistoryRecordStatus::ok, {}});
    }
    outcome.changedDisk = !undo.renamed.empty() || !undo.mergeRestored.empty() || !undo.recreatedDirectories.empty()
        || undo.removedCreatedDirectories > 0;
    outcome.message = HistoryUndo::resultMessage(undo, parsed.value().incomplete);
    for (const std::string& sentence : {guard.resultSentence(), treeLock.value().note()}) {
        outcome.message += sentence.empty() ? "" : ". " + sentence;
    }
    recordFoldersNotKept(undo.foldersNotKept, entry.records, undo.failed);
    std::optional<std::string> undoHistoryPath
        = saveHistory(entry, history.folder, *history.files, "Failed to save undo history: ", outcome.message);
    // Without its saved file the journal stays, listed as an interrupted undo.
    if (undoHistoryPath) {
        if (const Status finished = journal.value()->finish(); !finished.ok()) {
            TESS_LOG_WARN("⚠️ Could not remove the undo's journal: " + finished.error().message);
        }
    }
    outcome.report = RenameReport::fromBatch(
        entry.timestamp, undone.scanRoot, undo.renamed, undo.failed, failedVerifications, {}, std::move(undoHistoryPath));
    return outcome;
}

}  // namespace tess
