// Runs one recorded rename batch, and kills itself with SIGKILL at a chosen
// file-system change, so that a test can look at what a killed batch left.
//
//   history_batch_child ROOT HISTORY_FOLDER INSTRUCTIONS KILL_AT WHEN
//
// INSTRUCTIONS holds (current, target, "0"/"1" for a folder) triples, each
// token ended by a NUL. KILL_AT counts the changes (moves, folders made or
// removed, files removed) from 0; -1 never kills. WHEN is "before" (the
// change is not made) or "after" (made, then killed); "end" kills after the
// whole batch, before its history file is saved; "unrecorded" runs the batch
// without a journal. An optional sixth argument "nochown" refuses every
// change of owner (as for a user without the helper). Prints the number of
// changes made to stdout when it is not killed.
//
// With INSTRUCTIONS "undo=FILE", it undoes the batch of that history file
// instead, journalled as the application's undo is.

#include "history/HistoryFile.h"
#include "history/HistoryJournal.h"
#include "history/HistoryUndo.h"
#include "history/RemovedFolderRecord.h"
#include "history/TransformationHistory.h"
#include "rename/FolderStateRecorder.h"
#include "rename/PosixFileSystemOps.h"
#include "rename/SourceFileRenamer.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace tess;

class KillingFileSystem : public PosixFileSystemOps {
public:
    KillingFileSystem(long killAt, bool after, bool refuseOwners)
        : m_killAt(killAt)
        , m_after(after)
        , m_refuseOwners(refuseOwners)
    {
    }

    int renameNoReplace(const std::string& from, const std::string& to) override
    {
        return change([&] { return PosixFileSystemOps::renameNoReplace(from, to); });
    }
    int makeDirectory(const std::string& path, mode_t mode) override
    {
        return change([&] { return PosixFileSystemOps::makeDirectory(path, mode); });
    }
    int removeDirectory(const std::string& path) override
    {
        return change([&] { return PosixFileSystemOps::removeDirectory(path); });
    }
    int removeFile(const std::string& path) override
    {
        return change([&] { return PosixFileSystemOps::removeFile(path); });
    }

    int changeOwner(const std::string& path, uid_t owner, gid_t group) override
    {
        return m_refuseOwners ? EPERM : PosixFileSystemOps::changeOwner(path, owner, group);
    }

    long changes() const { return m_changes; }

private:
    template <class Fn>
    int change(Fn fn)
    {
        const bool killNow = m_changes++ == m_killAt;
        if (killNow && !m_after) {
            std::raise(SIGKILL);
        }
        const int result = fn();
        if (killNow) {
            std::raise(SIGKILL);
        }
        return result;
    }

    long m_killAt;
    bool m_after;
    bool m_refuseOwners;
    long m_changes = 0;
};

std::vector<RenameInstruction> readInstructions(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    std::vector<std::string> tokens;
    std::size_t start = 0;
    for (std::size_t nul = text.find('\0'); nul != std::string::npos; nul = text.find('\0', start)) {
        tokens.push_back(text.substr(start, nul - start));
        start = nul + 1;
    }
    std::vector<RenameInstruction> out;
    for (std::size_t i = 0; i + 2 < tokens.size(); i += 3) {
        out.push_back({tokens[i], tokens[i + 1], tokens[i + 2] == "1"});
    }
    return out;
}

std::vector<HistoryRecord> recordsOf(const std::vector<RenameInstruction>& instructions,
    const SourceFileRenamer::RenameBatchResult& batch)
{
    std::vector<HistoryRecord> records;
    const auto typeOf = [&](const std::string& path) {
        for (const RenameInstruction& instruction : instructions) {
            if (instruction.currentRelativePath == path) {
                return instruction.isDirectory ? HistoryRecordType::directory : HistoryRecordType::file;
            }
        }
        return HistoryRecordType::file;
    };
    for (const auto& pair : batch.renamed) {
        records.push_back({pair.original, pair.newPath, typeOf(pair.original), HistoryRecordStatus::ok, {}});
    }
    for (const auto& failure : batch.failed) {
        records.push_back({failure.path, failure.path, typeOf(failure.path), HistoryRecordStatus::fail, failure.error.message});
    }
    for (const std::string& folder : batch.mergedDirectories) {
        records.push_back({folder, {}, HistoryRecordType::removedDirectory, HistoryRecordStatus::ok, {}});
    }
    for (const std::string& folder : batch.createdDirectories) {
        records.push_back({folder, {}, HistoryRecordType::createdDirectory, HistoryRecordStatus::ok, {}});
    }
    // What a merge into a folder that was there before moved along, or emptied and removed.
    for (const auto& item : batch.mergedItems) {
        if (!item.intoCreatedFolder) {
            records.push_back({item.from, item.to, item.to.empty() ? HistoryRecordType::removedDirectory : HistoryRecordType::storedMetadata,
                HistoryRecordStatus::ok, {}});
        }
    }
    return records;
}

// The undo of the batch in `file`, journalled in `history` as the
// application's undo is; its history file is saved unless it is killed.
int undo(const std::string& root, const std::string& history, const std::string& file, KillingFileSystem& fs, bool killAtEnd)
{
    const Result<HistoryFile::Loaded> loaded = HistoryFile::load(file);
    if (!loaded) {
        std::fprintf(stderr, "%s\n", loaded.error().message.c_str());
        return 3;
    }
    HistoryEntry entry;
    entry.timestamp = std::chrono::system_clock::now();
    entry.scanRoot = loaded->entry.scanRoot;
    entry.operation = HistoryOperation::undo;
    const std::string name = file.substr(file.rfind('/') + 1);
    entry.parentHistoryID = name.substr(0, name.rfind('.'));
    auto journal = HistoryJournal::begin(entry, history);
    if (!journal) {
        std::fprintf(stderr, "%s\n", journal.error().message.c_str());
        return 3;
    }
    const HistoryUndo::UndoResult undone
        = HistoryUndo::undoHistoryEntry(loaded->entry, root, kAppErrorDomain, SourceFileRenamer::PrivilegedCalls {}, fs, journal->get());
    if (killAtEnd) {
        std::raise(SIGKILL);
    }
    for (const auto& pair : undone.renamed) {
        entry.records.push_back({pair.original, pair.newPath, HistoryRecordType::file, HistoryRecordStatus::ok, {}});
    }
    for (const std::string& folder : undone.recreatedDirectories) {
        entry.records.push_back({folder, {}, HistoryRecordType::createdDirectory, HistoryRecordStatus::ok, {}});
    }
    if (!(*journal)->markComplete() || !TransformationHistory::save(entry, history) || !(*journal)->finish()) {
        return 4;
    }
    std::printf("%ld\n", fs.changes());
    return undone.failed.empty() ? 0 : 5;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: history_batch_child ROOT HISTORY INSTRUCTIONS KILL_AT before|after|end [nochown]\n");
        return 2;
    }
    const std::string root = argv[1];
    const std::string history = argv[2];
    const std::string when = argv[5];
    KillingFileSystem fs(std::strtol(argv[4], nullptr, 10), when == "after", argc == 7 && std::string(argv[6]) == "nochown");
    if (const std::string undoing = argv[3]; undoing.starts_with("undo=")) {
        return undo(root, history, undoing.substr(5), fs, when == "end");
    }
    const std::vector<RenameInstruction> instructions = readInstructions(argv[3]);

    HistoryEntry entry;
    entry.timestamp = std::chrono::system_clock::now();
    entry.scanRoot = root;
    entry.operation = HistoryOperation::rename;
    auto journal = HistoryJournal::begin(entry, history);
    if (!journal) {
        std::fprintf(stderr, "%s\n", journal.error().message.c_str());
        return 3;
    }
    // "unrecorded" runs the batch without its journal, for comparing times.
    // What each folder it removes had is recorded before it goes.
    FolderStateRecorder recorder(**journal, root, fs);
    const auto batch = when == "unrecorded"
        ? SourceFileRenamer::renameFiles(instructions, root, kAppErrorDomain, {}, {}, fs)
        : SourceFileRenamer::renameFiles(instructions, root, kAppErrorDomain, {}, {}, fs, recorder);
    if (when == "end") {
        std::raise(SIGKILL);
    }
    entry.records = recordsOf(instructions, batch);
    for (const HistoryRecord& removed : std::vector<HistoryRecord>(entry.records)) {
        const auto state = recorder.removedFolder(removed.originalRelativePath);
        if (removed.type == HistoryRecordType::removedDirectory && state) {
            entry.records.push_back(RemovedFolderRecord::make(*state));
        }
    }
    // And each subfolder a merge emptied into a folder the batch made, as the application does.
    for (const auto& item : batch.mergedItems) {
        const auto state = item.intoCreatedFolder && item.to.empty() ? recorder.removedFolder(item.from) : std::nullopt;
        if (state) {
            entry.records.push_back(RemovedFolderRecord::make(*state));
        }
    }
    if (!TransformationHistory::save(entry, history) || !(*journal)->finish()) {
        return 4;
    }
    std::printf("%ld\n", fs.changes());
    return batch.failed.empty() ? 0 : 5;
}
