// History files and journals the engine wrote, then damaged as a disk, a
// power loss or a tool may damage them: cut at each of their last 200
// bytes, zeros over each tail of up to 200 bytes, every bit flipped. Whatever
// is left, the list and the undo read it alike, and the undo moves no item
// and gives no folder a mode that no whole record gives; it never says it
// is complete while the tree differs from the one before the batch.

#include "HistoryTestSupport.h"
#include "TempDir.h"

#include "history/FolderOwnerRecord.h"
#include "history/HistoryFile.h"
#include "history/HistoryJournal.h"
#include "history/HistorySeal.h"
#include "history/HistoryUndo.h"
#include "history/ItemIdentityRecord.h"
#include "history/RemovedFolderRecord.h"
#include "history/TransformationHistory.h"
#include "rename/FolderStateRecorder.h"
#include "rename/SourceFileRenamer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tess {
namespace {

using test::fileBytes;
using Tree = test::TreeSnapshot;

constexpr std::size_t kTail = 200;

// The records of a batch as the rename workflow writes them: the moves, the
// failures, the failed verifications, the merged folders, the folders made,
// what merges moved (but what goes back with its made folder), the owners
// of replaced folders, what each removed folder had (from `states`, when
// given), each move preceded by its item's identity.
std::vector<HistoryRecord> recordedLikeTheWorkflow(const std::vector<RenameInstruction>& instructions,
    const SourceFileRenamer::RenameBatchResult& batch, const std::vector<SourceFileRenamer::RenameVerification>& verifications,
    const FolderStateRecorder* states = nullptr)
{
    const auto isFolder = [&](const std::string& path) {
        return std::any_of(instructions.begin(), instructions.end(),
            [&](const RenameInstruction& i) { return i.currentRelativePath == path && i.isDirectory; });
    };
    const auto type = [&](const std::string& path) { return isFolder(path) ? HistoryRecordType::directory : HistoryRecordType::file; };
    std::vector<HistoryRecord> records;
    for (const auto& moved : batch.renamed) {
        records.push_back(test::record(moved.original, moved.newPath, type(moved.original)));
    }
    for (const auto& failure : batch.failed) {
        records.push_back(test::record(failure.path, failure.path, type(failure.instructionPath()), HistoryRecordStatus::fail, failure.error.message));
    }
    for (const auto& verification : verifications) {
        records.push_back(test::record(verification.originalPath, verification.targetPath, type(verification.originalPath),
            HistoryRecordStatus::verifyFail, verification.detail));
    }
    for (const auto& merged : batch.mergedDirectories) {
        records.push_back(test::record(merged, "", HistoryRecordType::removedDirectory));
    }
    for (const auto& created : batch.createdDirectories) {
        records.push_back(test::record(created, "", HistoryRecordType::createdDirectory));
    }
    for (const auto& item : batch.mergedItems) {
        if (!item.to.empty() && (item.isDirectory || !item.intoCreatedFolder)) {
            records.push_back(test::record(item.from, item.to, HistoryRecordType::storedMetadata));
        }
    }
    records = ItemIdentityRecord::withIdentities(std::move(records), batch);
    for (const auto& folder : batch.replacedFolders) {
        records.push_back(FolderOwnerRecord::make(folder));
    }
    for (const auto& merged : batch.mergedDirectories) {
        if (const auto state = states != nullptr ? states->removedFolder(merged) : std::nullopt) {
            records.push_back(RemovedFolderRecord::make(*state));
        }
    }
    return records;
}

void walk(const std::string& root, const std::string& relative, std::map<ino_t, std::string>& files, std::vector<std::string>& folders)
{
    DIR* dir = ::opendir((root + (relative.empty() ? "" : "/" + relative)).c_str());
    ASSERT_NE(dir, nullptr);
    while (const dirent* item = ::readdir(dir)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string path = relative.empty() ? name : relative + "/" + name;
        struct stat st;
        ASSERT_EQ(::lstat((root + "/" + path).c_str(), &st), 0);
        if (S_ISDIR(st.st_mode)) {
            folders.push_back(path);
            walk(root, path, files, folders);
        } else {
            files.emplace(st.st_ino, path);
        }
    }
    ::closedir(dir);
}

mode_t modeIn(const Tree& tree, const std::string& folder)
{
    const std::string& value = tree.at(folder);
    return static_cast<mode_t>(std::stoul(value.substr(value.find(' ') + 1)));
}

// A batch made by the engine, its journal and its sealed history file.
class MutatedHistoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = m_dir / "tree";
        m_dir.writeFile("tree/a:1.txt", "a");
        m_dir.writeFile("tree/Shared/x:y", "x");
        m_dir.writeFile("tree/Shared/keep", "keep");
        m_dir.writeFile("tree/v.txt", "v");
        m_dir.writeFile("tree/Old/listed", "listed");
        m_dir.writeFile("tree/Old/extra", "extra");
        m_dir.writeFile("tree/Existing/theirs", "theirs");
        ASSERT_EQ(::chmod((m_root + "/Shared").c_str(), 0710), 0);
        ASSERT_EQ(::chmod((m_root + "/Old").c_str(), 0750), 0);
        struct stat st;
        ItemIdentity probe;
        ASSERT_EQ(FileSystemOps::posix().identify(m_root + "/v.txt", st, probe), 0);
        if (!probe.hasBirth) {
            GTEST_SKIP() << "the file system of the test folder records no birth time: items put back for each case "
                            "would no longer be the items the batch moved";
        }
        m_before = test::snapshotTree(m_root, true);
        m_dir.makeDir("new folder");
        m_newFolder = test::snapshotTree(m_dir.path(), true).at("new folder");

        // "Shared" is replaced by "Shared_", made for the file moved into it:
        // the history keeps the mode of "Shared". "Old" is merged into
        // "Existing", which was there before: the merge moves "extra" along
        // ("SM" with its identity) and removes "Old", whose owner, group,
        // mode and times the history keeps, as it does for "Shared".
        // v.txt first: the record of its move is not the last whole one
        // when the record after the moves is cut off.
        const std::vector<RenameInstruction> instructions {{"v.txt", "v_.txt", false}, {"a:1.txt", "a_1.txt", false},
            {"Shared/x:y", "Shared_/x_y", false}, {"Old/listed", "Existing/listed", false}, {"Shared", "Shared_", true},
            {"Old", "Existing", true}};
        HistoryEntry entry;
        entry.timestamp = test::utcTime(2025, 3, 5, 14, 7, 9);
        entry.scanRoot = m_root;
        auto journal = HistoryJournal::begin(entry, m_dir / "history");
        ASSERT_TRUE(journal.ok()) << journal.error().message;
        FolderStateRecorder states(**journal, m_root, FileSystemOps::posix());
        const auto batch = SourceFileRenamer::renameFiles(instructions, m_root, kAppErrorDomain, {}, {}, FileSystemOps::posix(), states);
        ASSERT_EQ(batch.renamed.size(), 4u);
        ASSERT_EQ(batch.replacedFolders.size(), 1u);
        ASSERT_EQ(std::set<std::string>(batch.mergedDirectories.begin(), batch.mergedDirectories.end()),
            (std::set<std::string> {"Shared", "Old"}));
        ASSERT_TRUE(states.removedFolder("Old"));
        // Another program takes the renamed v_.txt away and puts its own
        // file there before the batch's verification.
        ASSERT_EQ(::rename((m_root + "/v_.txt").c_str(), (m_root + "/v moved.txt").c_str()), 0);
        m_dir.writeFile("tree/v_.txt", "another program's");
        const auto failed = SourceFileRenamer::verifyBatch(instructions, m_root, batch);
        ASSERT_EQ(failed.size(), 1u);
        for (const HistoryRecord& record : recordedLikeTheWorkflow({}, {}, failed)) {
            ASSERT_TRUE((*journal)->append(record).ok());
        }
        ASSERT_TRUE((*journal)->markComplete().ok());
        m_journal = fileBytes((*journal)->path());

        entry.records = recordedLikeTheWorkflow(instructions, batch, failed, &states);
        const auto saved = TransformationHistory::save(entry, m_dir / "history");
        ASSERT_TRUE(saved.ok()) << saved.error().message;
        m_history = fileBytes(*saved);
        char seal[128];
        const ssize_t length = ::getxattr(saved->c_str(), HistorySeal::kAttribute, seal, sizeof seal);
        ASSERT_GT(length, 0);
        m_seal.assign(seal, static_cast<std::size_t>(length));
        ASSERT_EQ(::unlink(saved->c_str()), 0);
        ASSERT_TRUE((*journal)->finish().ok());

        m_after = test::snapshotTree(m_root, true);
        std::map<ino_t, std::string> files;
        std::vector<std::string> folders;
        walk(m_root, "", files, folders);
        for (const auto& [inode, path] : files) {
            m_inodes.emplace(path, inode);
        }
        makeUndoJournal(entry);
        if (HasFatalFailure()) {
            return;
        }
        m_ready = true;
    }

    // The journal of an undo of the whole batch, left behind as by an undo
    // killed after its last step; the tree is then put back as the batch
    // left it.
    void makeUndoJournal(const HistoryEntry& undone)
    {
        HistoryEntry header;
        header.timestamp = test::utcTime(2025, 3, 5, 15, 0, 0);
        header.scanRoot = m_root;
        header.operation = HistoryOperation::undo;
        header.parentHistoryID = TransformationHistory::makeFileName(undone.timestamp, undone.scanRoot);
        auto journal = HistoryJournal::begin(header, m_dir / "history");
        ASSERT_TRUE(journal.ok()) << journal.error().message;
        const auto undo = HistoryUndo::undoHistoryEntry(undone, m_root, kAppErrorDomain, SourceFileRenamer::PrivilegedCalls {},
            FileSystemOps::posix(), journal->get());
        ASSERT_FALSE(undo.renamed.empty());
        ASSERT_FALSE(undo.mergeRestored.empty());
        m_undoJournal = fileBytes((*journal)->path());
        const auto read = HistoryJournal::parseJournal(m_undoJournal);
        ASSERT_TRUE(read.ok()) << read.error().message;
        ASSERT_EQ(read->operation, HistoryOperation::undo);
        ASSERT_TRUE((*journal)->finish().ok());
        putBack();
    }

    enum class Kind { sealed,
        copy,
        journal,
        undoJournal };

    // Writes `bytes` as a file of `kind`, lists it, loads it and undoes what
    // it holds; checks what the undo did and puts the tree back as the batch
    // left it.
    void check(Kind kind, const std::string& bytes)
    {
        const bool journal = kind == Kind::journal || kind == Kind::undoJournal;
        const std::string file = m_dir / (journal ? "history/case.tsjournal" : "history/case.tshistory");
        ::unlink((m_dir / "history/case.tsjournal").c_str());
        ::unlink((m_dir / "history/case.tshistory").c_str());
        std::ofstream(file, std::ios::binary) << bytes;
        if (kind == Kind::sealed) {
            ASSERT_EQ(::setxattr(file.c_str(), HistorySeal::kAttribute, m_seal.data(), m_seal.size(), 0), 0);
        }
        const auto rows = TransformationHistory::listHistories(m_dir / "history");
        const auto loaded = HistoryFile::load(file);
        // One rule: a file is listed as damaged exactly when its undo is refused.
        ASSERT_LE(rows.size(), 1u);
        if (rows.size() == 1) {
            EXPECT_EQ(rows[0].damaged, !loaded.ok());
            EXPECT_EQ(rows[0].incomplete, loaded.ok() && loaded->incomplete);
        } else {
            EXPECT_FALSE(loaded.ok());
            // Only a file whose header is not whole is left out of the list.
            EXPECT_FALSE(bytes.starts_with(std::string("TSHISTORY\0"
                                                       "1\0",
                             12))
                && bytes.size() > 200);
        }
        // An undo is not undone: what it holds is only listed and counted.
        // The undo of an entry read before is the same on the same tree.
        if (kind == Kind::undoJournal || !loaded.ok() || !m_undone.insert(TransformationHistory::serialize(loaded->entry) + (loaded->incomplete ? "1" : "0")).second) {
            return;
        }
        const auto undone = HistoryUndo::undoHistoryEntry(loaded->entry, m_root, kAppErrorDomain);
        const std::string message = HistoryUndo::resultMessage(undone, loaded->incomplete);
        const Tree now = test::snapshotTree(m_root, true);
        for (const auto& [path, value] : now) {
            const auto before = m_before.find(path);
            const auto after = m_after.find(path);
            // A folder made again whose record was lost with the tail has
            // the mode a new folder gets.
            const bool given = (before != m_before.end() && before->second == value) || (after != m_after.end() && after->second == value)
                || (before != m_before.end() && value == m_newFolder);
            EXPECT_TRUE(given) << path << " holds " << value << "; undo: " << message;
        }
        EXPECT_EQ(now.at("v_.txt"), m_after.at("v_.txt")) << message;
        EXPECT_TRUE(!message.starts_with("Undo complete") || now == m_before) << message;
        putBack();
    }

    // Every file back where the batch left it (the same items: the undo's
    // identity check must find them), the folders as the batch left them.
    void putBack()
    {
        std::map<ino_t, std::string> files;
        std::vector<std::string> folders;
        walk(m_root, "", files, folders);
        for (const auto& [path, inode] : m_inodes) {
            const auto found = files.find(inode);
            ASSERT_NE(found, files.end()) << path;
            if (found->second != path) {
                const std::string parent = path.find('/') == std::string::npos ? std::string() : path.substr(0, path.rfind('/'));
                if (!parent.empty()) {
                    ::mkdir((m_root + "/" + parent).c_str(), modeIn(m_after, parent));
                }
                ASSERT_EQ(::rename((m_root + "/" + found->second).c_str(), (m_root + "/" + path).c_str()), 0) << path;
            }
        }
        std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
        for (const std::string& folder : folders) {
            if (m_after.count(folder) == 0) {
                ASSERT_EQ(::rmdir((m_root + "/" + folder).c_str()), 0) << folder;
            }
        }
        for (const auto& [path, value] : m_after) {
            if (value.starts_with("D ")) {
                ::mkdir((m_root + "/" + path).c_str(), 0700);
                ASSERT_EQ(::chmod((m_root + "/" + path).c_str(), modeIn(m_after, path)), 0);
            }
        }
        ASSERT_EQ(test::snapshotTree(m_root, true), m_after);
    }

    const std::string& bytesOf(Kind kind) const
    {
        return kind == Kind::journal ? m_journal : kind == Kind::undoJournal ? m_undoJournal
                                                                             : m_history;
    }

    test::TempDir m_dir;
    std::string m_root;
    Tree m_before;
    Tree m_after;
    std::string m_newFolder;  // what a folder made without a mode to give shows
    std::map<std::string, ino_t> m_inodes;
    std::string m_history;
    std::string m_seal;
    std::string m_journal;
    std::string m_undoJournal;
    std::set<std::string> m_undone;  // the entries whose undo was checked
    bool m_ready = false;
};

TEST_F(MutatedHistoryTest, CutsAndZerosAtTheEndNeverMisleadTheUndo)
{
    ASSERT_TRUE(m_ready);
    for (const Kind kind : {Kind::sealed, Kind::copy, Kind::journal, Kind::undoJournal}) {
        const std::string& bytes = bytesOf(kind);
        ASSERT_GT(bytes.size(), kTail);
        // The whole file first: everything the batch moved goes back but the
        // item another program put in v_.txt's place.
        check(kind, bytes);
        for (std::size_t k = 1; k <= kTail; ++k) {
            SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + ": " + std::to_string(k) + " bytes at the end");
            check(kind, bytes.substr(0, bytes.size() - k));
            std::string zeroed = bytes;
            std::fill(zeroed.end() - static_cast<std::ptrdiff_t>(k), zeroed.end(), '\0');
            check(kind, zeroed);
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

TEST_F(MutatedHistoryTest, EveryFlippedBitIsDamageOrALostTail)
{
    ASSERT_TRUE(m_ready);
    // A file without its seal has no checksum to show a changed bit: only
    // the sealed file and the journal are protected.
    for (const Kind kind : {Kind::sealed, Kind::journal, Kind::undoJournal}) {
        const std::string& bytes = bytesOf(kind);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            for (int bit = 0; bit < 8; ++bit) {
                SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + ": byte " + std::to_string(i) + " bit " + std::to_string(bit));
                std::string flipped = bytes;
                flipped[i] = static_cast<char>(flipped[i] ^ (1 << bit));
                check(kind, flipped);
                if (HasFatalFailure()) {
                    return;
                }
            }
        }
    }
}

// The records of a file's bytes, five tokens each, after its header.
struct Records {
    std::string header;
    std::vector<std::string> records;  // each with its leading NUL

    explicit Records(const std::string& bytes)
    {
        std::size_t at = 0;
        for (int token = 0; token < 6; ++token) {
            at = bytes.find('\0', at) + (token < 5 ? 1 : 0);
        }
        header = bytes.substr(0, at);
        while (at < bytes.size()) {
            std::size_t end = at;
            for (int token = 0; token < 5 && end != std::string::npos; ++token) {
                end = bytes.find('\0', end + 1);
            }
            end = end == std::string::npos ? bytes.size() : end;
            records.push_back(bytes.substr(at, end - at));
            at = end;
        }
    }
    std::string bytes() const
    {
        std::string out = header;
        for (const std::string& record : records) {
            out += record;
        }
        return out;
    }
    std::size_t find(std::string_view text) const
    {
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (records[i].find(text) != std::string::npos) {
                return i;
            }
        }
        return records.size();
    }
};

std::string serialized(const HistoryRecord& record)
{
    std::string out;
    TransformationHistory::appendRecord(out, record);
    return out;
}

// Whole records swapped, duplicated or dropped, in the sealed history file
// and in the journals (whose checksums show each of these), and swapped or
// duplicated in the history file without its seal: the undo still does only
// what whole records give, and says "complete" only when the tree is as
// before the batch. (A whole record dropped from a file without its seal
// leaves nothing to tell it by.)
TEST_F(MutatedHistoryTest, SwappedDuplicatedAndDroppedRecordsNeverMisleadTheUndo)
{
    ASSERT_TRUE(m_ready);
    for (const Kind kind : {Kind::sealed, Kind::journal, Kind::undoJournal, Kind::copy}) {
        const Records file(bytesOf(kind));
        ASSERT_GT(file.records.size(), 10u);
        for (std::size_t i = 0; i < file.records.size(); ++i) {
            SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + ": record " + std::to_string(i));
            Records changed = file;
            changed.records.insert(changed.records.begin() + static_cast<std::ptrdiff_t>(i), file.records[i]);
            check(kind, changed.bytes());
            if (kind != Kind::copy) {
                changed = file;
                changed.records.erase(changed.records.begin() + static_cast<std::ptrdiff_t>(i));
                check(kind, changed.bytes());
            }
            if (i + 1 < file.records.size()) {
                changed = file;
                std::swap(changed.records[i], changed.records[i + 1]);
                check(kind, changed.bytes());
            }
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

// Records no batch wrote: a note on a removed folder whose numbers are out
// of range or no numbers is damage, and the file is refused; an identity
// taken from another item (as a record moved from another batch's file
// would be) keeps the undo from moving the item at that path.
TEST_F(MutatedHistoryTest, ForgedRecordsAreRefusedOrLeaveTheirItemsInPlace)
{
    ASSERT_TRUE(m_ready);
    const Records file(m_history);
    const std::size_t note = file.find("removed folder ");
    ASSERT_LT(note, file.records.size());
    const std::string& text = file.records[note];
    const std::size_t owner = text.find("removed folder ") + std::string_view("removed folder ").size();
    const std::string path = text.substr(1, text.find('\0', 1) - 1);
    for (const char* forged : {"x:0 mode 750 times 1.000000000 1.000000000", "0:0 mode 17777 times 1.000000000 1.000000000",
             "0:0 mode 9 times 1.000000000 1.000000000", "4294967296:0 mode 750 times 1.000000000 1.000000000",
             "0:0 mode 750 times 1.1000000000 1.000000000", "0:0 mode 750 times 1.000000000", "0:0 mode 750 times 1.000000000 1.000000000 "}) {
        SCOPED_TRACE(forged);
        Records changed = file;
        changed.records[note] = text.substr(0, owner) + forged;
        check(Kind::copy, changed.bytes());
        const auto loaded = HistoryFile::load(m_dir / "history/case.tshistory");
        ASSERT_FALSE(loaded.ok()) << "a note on " << path << " reading " << forged << " was acted on";
    }

    struct stat status;
    ItemIdentity another;
    ASSERT_EQ(FileSystemOps::posix().identify(m_root + "/Existing/theirs", status, another), 0);
    for (const std::string moved : {"a_1.txt", "Existing/extra"}) {
        SCOPED_TRACE(moved);
        const std::size_t identity = file.find(std::string(1, '\0') + moved + std::string(2, '\0') + "SM" + std::string(1, '\0') + "ok"
            + std::string(1, '\0') + "identity ");
        ASSERT_LT(identity, file.records.size());
        Records changed = file;
        changed.records[identity] = serialized(ItemIdentityRecord::make(moved, another, true));
        const std::string copy = m_dir / "history/case.tshistory";
        ::unlink(copy.c_str());
        std::ofstream(copy, std::ios::binary) << changed.bytes();
        const auto loaded = HistoryFile::load(copy);
        ASSERT_TRUE(loaded.ok()) << loaded.error().message;
        const auto undone = HistoryUndo::undoHistoryEntry(loaded->entry, m_root, kAppErrorDomain);
        EXPECT_TRUE(undone.leftInPlace.count(moved));
        EXPECT_TRUE(test::snapshotTree(m_root).count(moved));
        EXPECT_FALSE(HistoryUndo::resultMessage(undone).starts_with("Undo complete"));
        putBack();
    }
}

// The record that says another program's file took a renamed item's place
// comes after the record of the move. Lost with the end of the file, the
// identity kept with the move still keeps the undo from moving that file.
TEST_F(MutatedHistoryTest, TheBatchsVetoHoldsAcrossACut)
{
    ASSERT_TRUE(m_ready);
    const std::size_t veto = m_history.find(std::string("\0verify-fail\0", 13));
    ASSERT_NE(veto, std::string::npos);
    const std::size_t vetoStart = m_history.rfind('\0', m_history.rfind('\0', m_history.rfind('\0', veto - 1) - 1) - 1);
    const std::size_t dash = m_history.find("\xE2\x80\x94", veto);
    ASSERT_NE(dash, std::string::npos);
    std::string withoutVeto = m_history.substr(0, vetoStart);
    std::string zeroed = m_history;
    std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(vetoStart), zeroed.end(), '\0');
    // The whole file without that record: as if verification had passed and
    // the item had been replaced after the batch.
    const std::size_t nextRecord = m_history.find('\0', dash);
    const std::string vetoRemoved = withoutVeto + (nextRecord == std::string::npos ? std::string() : m_history.substr(nextRecord));
    struct Case {
        const char* name;
        Kind kind;
        std::string bytes;
    };
    const Case cases[] = {
        {"cut before the record", Kind::sealed, withoutVeto},
        {"cut inside its sentence, after the dash", Kind::sealed, m_history.substr(0, dash + 3)},
        {"zeros from the record on", Kind::copy, zeroed},
        {"no such record: replaced after the batch", Kind::copy, vetoRemoved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = m_dir / "history/case.tshistory";
        ::unlink(file.c_str());
        std::ofstream(file, std::ios::binary) << c.bytes;
        if (c.kind == Kind::sealed) {
            ASSERT_EQ(::setxattr(file.c_str(), HistorySeal::kAttribute, m_seal.data(), m_seal.size(), 0), 0);
        }
        const auto loaded = HistoryFile::load(file);
        ASSERT_TRUE(loaded.ok()) << loaded.error().message;
        const auto undone = HistoryUndo::undoHistoryEntry(loaded->entry, m_root, kAppErrorDomain);
        EXPECT_EQ(test::fileBytes(m_root + "/v_.txt"), "another program's");
        EXPECT_TRUE(undone.leftInPlace.count("v_.txt"));
        const auto named = std::find_if(undone.failed.begin(), undone.failed.end(), [](const auto& f) { return f.path == "v_.txt"; });
        ASSERT_NE(named, undone.failed.end());
        EXPECT_EQ(named->error.message, "Not restored: the item at v_.txt is not the one this rename moved there, so it was left in place.");
        EXPECT_TRUE(test::snapshotTree(m_root).count("a:1.txt"));
        EXPECT_FALSE(HistoryUndo::resultMessage(undone, loaded->incomplete).starts_with("Undo complete"));
        putBack();
    }
}

}  // namespace
}  // namespace tess
