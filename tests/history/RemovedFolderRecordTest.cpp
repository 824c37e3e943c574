// What a folder a batch removed had (owner, group, mode, times): kept in the
// history in a record other readers skip, written to the journal before the
// folder goes, and given back by the undo to the folder it makes again.

#include "FaultyFileSystem.h"
#include "HistoryTestSupport.h"
#include "TempDir.h"

#include "history/HistoryFile.h"
#include "history/HistoryJournal.h"
#include "history/HistoryRecordKind.h"
#include "history/HistoryUndo.h"
#include "history/RemovedFolderRecord.h"
#include "history/TransformationHistory.h"
#include "rename/FolderStateRecorder.h"
#include "report/RenameReport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tess {
namespace {

using test::record;
using Type = HistoryRecordType;

TEST(RemovedFolderRecord, IsReadBackAndSkippedByEveryOtherReader)
{
    const RemovedFolder folder {"a/b/c", 65534, 27, 02700, {1600000000, 5}, {-86400, 999999999}};
    const HistoryRecord written = RemovedFolderRecord::make(folder);
    EXPECT_EQ(written,
        record("a/b/c", "", Type::storedMetadata, HistoryRecordStatus::ok,
            "removed folder 65534:27 mode 2700 times 1600000000.000000005 -86400.999999999"));
    EXPECT_EQ(RemovedFolderRecord::read(written), folder);
    EXPECT_EQ(HistoryRecordKinds::classify(written), HistoryRecordKind::removedFolderState);
    EXPECT_TRUE(HistoryRecordKinds::isNote(HistoryRecordKind::removedFolderState));

    // Only the form make() writes; a record that claims to be one and is not
    // is damage to a reader.
    for (const char* text : {"removed folder 0:0 mode 755", "removed folder 0:0 mode 755 times 1.000000000",
             "removed folder 0:0 mode 0755 times 1.000000000 2.000000000", "removed folder +0:0 mode 755 times 1.000000000 2.000000000",
             "removed folder 0:0 mode 755 times 1.5 2.000000000", "removed folder 0:0 mode 755 times 1.1000000000 2.000000000",
             "removed folder 0:0 mode 17777 times 1.000000000 2.000000000", "removed folder 4294967295:0 mode 755 times 1.000000000 2.000000000",
             "removed folder 0:0 mode 755 times 1.000000000 2.000000000 ", "removed folder x:0 mode 755 times 1.000000000 2.000000000"}) {
        const HistoryRecord claimed = record("a", "", Type::storedMetadata, HistoryRecordStatus::ok, text);
        EXPECT_FALSE(RemovedFolderRecord::read(claimed)) << text;
        EXPECT_FALSE(HistoryRecordKinds::classify(claimed).has_value()) << text;
    }
    // Not such a record at all.
    for (const HistoryRecord& other : {record("a", "b", Type::storedMetadata, HistoryRecordStatus::ok, written.error),
             record("a", "", Type::storedMetadata, HistoryRecordStatus::fail, written.error),
             record("a", "", Type::removedDirectory, HistoryRecordStatus::ok, written.error)}) {
        EXPECT_FALSE(RemovedFolderRecord::read(other));
    }

    // Beside a rename's records in a file: it reads back, and neither the
    // undo plan nor the report nor the row's count shows it.
    test::TempDir dir;
    HistoryEntry entry;
    entry.version = "1";
    entry.timestamp = std::chrono::system_clock::now();
    entry.scanRoot = dir / "tree";
    entry.operation = HistoryOperation::rename;
    entry.records = {record("a/b/c/f", "a/f", Type::file), record("a/b/c", "", Type::removedDirectory), written};
    const Result<std::string> saved = TransformationHistory::save(entry, dir / "history");
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    const Result<HistoryEntry> parsed = TransformationHistory::parse(test::fileBytes(saved.value()));
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed.value().records, entry.records);
    for (const HistoryRecord& planned : TransformationHistory::undoPlan(parsed.value()).records) {
        EXPECT_NE(planned.type, Type::storedMetadata);
    }
    const RenameReport report = RenameReport::fromHistoryEntry(parsed.value());
    EXPECT_EQ(report.renamed.size(), 1u);
    EXPECT_TRUE(report.failed.empty());
    EXPECT_EQ(TransformationHistory::doneCount(parsed.value()), 2);
}

// A folder emptied by a move and removed after: the journal holds, before
// the removal, what the folder had before the move changed its times; the
// undo of the journal makes it again with them.
TEST(RemovedFolderRecord, TheJournalHoldsWhatAFolderHadBeforeTheBatchChangedIt)
{
    test::TempDir dir;
    dir.makeDir("tree");
    const std::string root = dir / "tree";
    dir.writeFile("tree/p/f:1", "f");
    ASSERT_EQ(::chmod((root + "/p").c_str(), 0750), 0);
    const timespec times[2] = {{1400000000, 1}, {1500000000, 2}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root + "/p").c_str(), times, 0), 0);

    HistoryEntry header;
    header.timestamp = std::chrono::system_clock::now();
    header.scanRoot = root;
    auto journal = HistoryJournal::begin(header, dir / "history");
    ASSERT_TRUE(journal.ok()) << journal.error().message;
    FolderStateRecorder recorder(**journal, root, FileSystemOps::posix());
    const auto batch = SourceFileRenamer::renameFiles({{"p/f:1", "f_1", false}}, root, kAppErrorDomain, {}, FileSystemOps::posix(), &recorder);
    ASSERT_TRUE(batch.failed.empty());
    const auto cleanup = SourceFileRenamer::cleanupEmptyDirectories(root + "/p", root, FileSystemOps::posix(), {}, &recorder);
    ASSERT_EQ(cleanup.removedDirectories.size(), 1u);
    const std::optional<RemovedFolder> state = recorder.removedFolder("p");
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->mode, 0750u);
    EXPECT_EQ(state->modified.tv_sec, 1500000000);
    EXPECT_EQ(state->modified.tv_nsec, 2);
    EXPECT_FALSE(recorder.removedFolder("f_1").has_value());

    // Killed here: its journal is what is undone.
    const Result<HistoryFile::Loaded> loaded = HistoryFile::load((*journal)->path());
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    EXPECT_EQ(RemovedFolderRecord::readAll(loaded->entry.records).count("p"), 1u);
    const HistoryUndo::UndoResult undone = HistoryUndo::undoHistoryEntry(loaded->entry, root, kAppErrorDomain);
    EXPECT_TRUE(undone.failed.empty());
    EXPECT_EQ(HistoryUndo::resultMessage(undone), "Undo complete: 2 items restored");
    struct stat st { };
    ASSERT_EQ(::lstat((root + "/p").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 2);
    EXPECT_EQ(dir.readFile("tree/p/f:1"), "f");
}

// Where this process may not give the folder its owner back, nothing else
// can: no folder has it for the helper to copy. The undo names the folder
// and is not complete.
TEST(RemovedFolderRecord, AFolderThatCannotGetItsOwnerBackIsNamed)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs a folder of another user";
    }
    const struct {
        const char* name;
        bool helper;
        const char* reason;
    } cases[] = {
        {"no helper", false, "(Operation not permitted; the privileged helper is not in use)"},
        {"the helper has nothing to copy from", true, "(the privileged helper copies them only from a folder that has them, and none is left)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir tree;
        tree.writeFile("f_1", "f");
        HistoryEntry entry;
        entry.scanRoot = tree.path();
        entry.records = {record("d/f:1", "f_1", Type::file), record("d", "", Type::removedDirectory),
            RemovedFolderRecord::make({"d", 4242, 4343, 0700, {1600000000, 0}, {1600000000, 0}})};
        test::FaultyFileSystem fs;
        fs.fail(test::FaultyFileSystem::Op::chown, "/d", EPERM);
        int asked = 0;
        SourceFileRenamer::PrivilegedCalls calls;
        calls.applyAttributes = [&asked](const std::string&, const std::string&) {
            ++asked;
            return SourceFileRenamer::PrivilegedReply {true, ""};
        };
        const auto undone = HistoryUndo::undoHistoryEntry(entry, tree.path(), kAppErrorDomain, c.helper ? calls : SourceFileRenamer::PrivilegedCalls {}, fs);
        EXPECT_EQ(asked, 0);
        EXPECT_EQ(tree.readFile("d/f:1"), "f");
        const std::string message = HistoryUndo::resultMessage(undone);
        EXPECT_THAT(message, ::testing::StartsWith("Undo: 2 items restored. 1 folder did not keep the owner, group and mode of the folder it replaces: d belongs to root:"));
        EXPECT_THAT(message, ::testing::HasSubstr(", not to 4242:4343 with mode 700, which it had before the rename "));
        EXPECT_THAT(message, ::testing::EndsWith(c.reason));
    }
}

}  // namespace
}  // namespace tess
