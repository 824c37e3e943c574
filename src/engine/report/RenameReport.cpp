/*
 * Builds the user-facing report of a rename batch in one of two ways: from the renamed, failed and
 * verification lists a finished batch hands in, or from the records of a saved history entry. Both
 * ways fill the same fields: relative path pairs, failures with their text, failed verifications
 * and removed folders. Only the batch path can set a history path.
 */
#include "report/RenameReport.h"

#include "report/VerificationStatusText.h"

#include <utility>

namespace tess {

RenameReport RenameReport::fromBatch(TimePoint timestamp, std::string scanRoot,
    const std::vector<SourceFileRenamer::RenamedItem>& renamed,
    const std::vector<SourceFileRenamer::FailedItem>& failed, const std::vector<Verification>& verifications,
    std::vector<std::string> removedDirectories, std::optional<std::string> historyPath)
{
    RenameReport report;
    report.timestamp = timestamp;
    report.scanRoot = std::move(scanRoot);
    report.renamed.reserve(renamed.size());
    for (const auto& item : renamed) {
        report.renamed.push_back({item.original, item.newPath});
    }
    report.failed.reserve(failed.size());
    for (const auto& item : failed) {
        // Only the error's message is kept, so the report does not depend on the error type.
        report.failed.push_back({item.path, item.error.message});
    }
    for (const auto& verification : verifications) {
        if (verification.status != Verification::VerificationStatus::verified) {
            report.failedVerifications.push_back(verification);
        }
    }
    report.removedDirectories = std::move(removedDirectories);
    report.historyPath = std::move(historyPath);
    return report;
}

RenameReport RenameReport::fromHistoryEntry(const HistoryEntry& entry)
{
    RenameReport report;
    report.timestamp = entry.timestamp;
    report.scanRoot = entry.scanRoot;
    for (const HistoryRecord& record : entry.records) {
        // Stored metadata that failed is a shortfall the batch named (a
        // folder that did not keep its owner); the rest is not shown.
        const bool namedShortfall = record.type == HistoryRecordType::storedMetadata && record.status == HistoryRecordStatus::fail;
        // Created folders and stored metadata that succeeded are skipped here, so the switch below
        // only sees moves, removed folders and failures.
        if (record.type == HistoryRecordType::createdDirectory || (record.type == HistoryRecordType::storedMetadata && !namedShortfall)) {
            continue;
        }
        const bool moved = record.type == HistoryRecordType::file || record.type == HistoryRecordType::directory;
        switch (record.status) {
        case HistoryRecordStatus::ok:
            // An `ok` record of any other type adds nothing to the report.
            if (moved) {
                report.renamed.push_back({record.originalRelativePath, record.finalRelativePath});
            } else if (record.type == HistoryRecordType::removedDirectory) {
                report.removedDirectories.push_back(record.originalRelativePath);
            }
            break;
        case HistoryRecordStatus::fail:
            // This also takes in stored-metadata shortfalls, since those are the only
            // stored-metadata records that get this far.
            report.failed.push_back({record.originalRelativePath, record.error});
            break;
        case HistoryRecordStatus::verifyFail: {
            // The status is recovered from the stored sentence. When the sentence matches no
            // status, for example a check's own wording, the status falls back to `targetMissing`
            // and the sentence is kept as the detail.
            const std::optional<Verification::VerificationStatus> status = VerificationStatusText::failedStatusFromDescription(record.error);
            Verification verification {record.originalRelativePath, record.finalRelativePath,
                status.value_or(Verification::VerificationStatus::targetMissing)};
            // The detail is kept whenever the stored text differs from the standard wording of the
            // recovered status, so the stored sentence is not lost.
            if (!status || record.error != VerificationStatusText::description(*status)) {
                verification.detail = record.error;  // the check's own sentence, kept as written
            }
            report.failedVerifications.push_back(std::move(verification));
            break;
        }
        }
    }
    return report;
}

}  // namespace tess
