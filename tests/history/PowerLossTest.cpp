// What a power loss leaves of a batch's journal: the moves may have reached
// the disk while the records of the last ones did not, and the journal's
// tail may hold whatever the disk held before (old text, random bytes) or
// zeros. Records may then be lost: the journal is read as incomplete, and
// no undo of it calls itself complete or says items are at their original
// names that the disk does not show there.

#include "HistoryTestSupport.h"
#include "TempDir.h"

#include "history/HistoryFile.h"
#include "history/HistoryJournal.h"
#include "history/HistoryUndo.h"
#include "history/TransformationHistory.h"
#include "rename/SourceFileRenamer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <unistd.h>

namespace tess {
namespace {

using test::fileBytes;
using test::TempDir;

const std::string kIncomplete
    = ". The history file is incomplete: renames after its last whole record are unknown and were not undone";

// A batch of a -> a-new, b -> b-new run with its journal in `dir`, the
// journal left behind (the batch never finished). Returns its path.
std::string journalOfABatch(const TempDir& dir, const std::string& bootId)
{
    dir.writeFile("tree/a", "a");
    dir.writeFile("tree/b", "b");
    HistoryEntry header;
    header.timestamp = test::utcTime(2025, 3, 5, 14, 7, 9);
    header.scanRoot = dir / "tree";
    auto journal = HistoryJournal::begin(header, dir / "history", bootId);
    EXPECT_TRUE(journal.ok());
    if (!journal.ok()) {
        return {};
    }
    const auto batch = SourceFileRenamer::renameFiles(
        {{"a", "a-new", false}, {"b", "b-new", false}}, header.scanRoot, kAppErrorDomain, {}, {}, FileSystemOps::posix(), **journal);
    EXPECT_EQ(batch.renamed.size(), 2u);
    return (*journal)->path();
}

void replaceBytes(const std::string& path, const std::string& bytes)
{
    ASSERT_EQ(::unlink(path.c_str()), 0);
    std::ofstream(path, std::ios::binary) << bytes;
}

// The moves reached the disk, the records of the second did not: read by a
// later boot, the journal may lack records of steps that were taken. Read
// in the boot that wrote it (the batch's process was killed), every step
// taken was recorded first.
TEST(PowerLoss, AJournalLeftUnsettledByAnEarlierBootMayHaveLostRecords)
{
    for (const bool earlierBoot : {true, false}) {
        SCOPED_TRACE(earlierBoot ? "an earlier boot" : "this boot");
        TempDir dir;
        const std::string path = journalOfABatch(dir, earlierBoot ? "an-earlier-boot" : HistoryJournal::currentBootId());
        ASSERT_FALSE(path.empty());
        // Up to the write that announces the move of b: whole writes only.
        const std::string bytes = fileBytes(path);
        const std::size_t lost = bytes.find(std::string("\0b-new\0\0SM\0ok\0identity before", 29));
        ASSERT_NE(lost, std::string::npos);
        replaceBytes(path, bytes.substr(0, lost));

        const auto rows = TransformationHistory::listHistories(dir / "history");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_TRUE(rows[0].interrupted);
        EXPECT_EQ(rows[0].incomplete, earlierBoot);
        EXPECT_EQ(rows[0].doneCount, 1);
        const auto loaded = HistoryFile::load(path);
        ASSERT_TRUE(loaded.ok()) << loaded.error().message;
        EXPECT_EQ(loaded->incomplete, earlierBoot);
        const auto undone = HistoryUndo::undoHistoryEntry(loaded->entry, dir / "tree", kAppErrorDomain);
        EXPECT_EQ(HistoryUndo::resultMessage(undone, loaded->incomplete),
            earlierBoot ? "Undo: 1 item restored" + kIncomplete : "Undo complete: 1 item restored");
        EXPECT_TRUE(dir.exists("tree/a"));
        EXPECT_TRUE(dir.exists("tree/b-new"));
        // The first reading settled the journal: later ones say the same.
        const auto again = TransformationHistory::listHistories(dir / "history");
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0].incomplete, earlierBoot);
        EXPECT_GT(fileBytes(path).size(), lost);
    }
}

// A tail that is not whole writes (a power loss kept the journal's size, not
// its data): whatever it holds, the journal is read up to its last whole
// write, and is incomplete.
TEST(PowerLoss, ATailOfOldDataIsNoRecord)
{
    std::mt19937 random(59);
    std::string randomBytes(300, '\0');
    for (char& c : randomBytes) {
        c = static_cast<char>(random() % 256);
    }
    std::string oldText;
    while (oldText.size() < 300) {
        oldText += "line of a text file that held these clusters before\n";
    }
    oldText.resize(300);
    struct Case {
        const char* name;
        std::string tail;
    };
    const Case cases[] = {{"old text", oldText}, {"random bytes", randomBytes}, {"zeros", std::string(300, '\0')}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = journalOfABatch(dir, HistoryJournal::currentBootId());
        ASSERT_FALSE(path.empty());
        std::string bytes = fileBytes(path);
        // The last 300 bytes (the move of b and after) hold the tail.
        ASSERT_GT(bytes.size(), 600u);
        bytes.replace(bytes.size() - 300, 300, c.tail);
        replaceBytes(path, bytes);

        const auto rows = TransformationHistory::listHistories(dir / "history");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_TRUE(rows[0].incomplete);
        EXPECT_FALSE(rows[0].damaged);
        const auto loaded = HistoryFile::load(path);
        ASSERT_TRUE(loaded.ok()) << loaded.error().message;
        EXPECT_TRUE(loaded->incomplete);
        const auto undone = HistoryUndo::undoHistoryEntry(loaded->entry, dir / "tree", kAppErrorDomain);
        EXPECT_FALSE(HistoryUndo::resultMessage(undone, loaded->incomplete).starts_with("Undo complete"));
        EXPECT_TRUE(undone.failed.empty());
        // Only what whole writes recorded went back.
        EXPECT_EQ(dir.exists("tree/a"), rows[0].doneCount >= 1);
        EXPECT_TRUE(dir.exists("tree/b-new"));
    }
}

// Records that are all zeros hold nothing to undo: the undo restores nothing
// and says the file is incomplete, never that the items are back.
TEST(PowerLoss, NothingIsAtItsOriginalNameUnlessTheDiskShowsIt)
{
    TempDir dir;
    dir.writeFile("tree/a-new", "a");
    HistoryEntry entry;
    entry.timestamp = test::utcTime(2025, 3, 5, 14, 7, 9);
    entry.scanRoot = dir / "tree";
    entry.records = {test::record("a", "a-new", HistoryRecordType::file)};
    const auto saved = TransformationHistory::save(entry, dir / "history");
    ASSERT_TRUE(saved.ok());
    std::string bytes = fileBytes(*saved);
    const std::size_t header = TransformationHistory::serialize({entry.version, entry.timestamp, entry.scanRoot, entry.operation, {}, {}}).size();
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(header), bytes.end(), '\0');
    replaceBytes(*saved, bytes);  // a copy without its seal

    const auto rows = TransformationHistory::listHistories(dir / "history");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].incomplete);
    EXPECT_EQ(rows[0].doneCount, 0);
    const auto loaded = HistoryFile::load(*saved);
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    EXPECT_TRUE(loaded->entry.records.empty());
    const auto undone = HistoryUndo::undoHistoryEntry(loaded->entry, dir / "tree", kAppErrorDomain);
    EXPECT_EQ(HistoryUndo::resultMessage(undone, loaded->incomplete), "Undo: nothing restored" + kIncomplete);
    EXPECT_TRUE(dir.exists("tree/a-new"));

    // The same of a journal.
    TempDir other;
    const std::string path = journalOfABatch(other, HistoryJournal::currentBootId());
    std::string journal = fileBytes(path);
    std::fill(journal.begin() + static_cast<std::ptrdiff_t>(header), journal.end(), '\0');
    replaceBytes(path, journal);
    const auto journalRows = TransformationHistory::listHistories(other / "history");
    ASSERT_EQ(journalRows.size(), 1u);
    EXPECT_TRUE(journalRows[0].incomplete);
    EXPECT_EQ(journalRows[0].doneCount, 0);
    const auto journalLoaded = HistoryFile::load(path);
    ASSERT_TRUE(journalLoaded.ok());
    const auto journalUndone = HistoryUndo::undoHistoryEntry(journalLoaded->entry, other / "tree", kAppErrorDomain);
    EXPECT_EQ(HistoryUndo::resultMessage(journalUndone, journalLoaded->incomplete), "Undo: nothing restored" + kIncomplete);
    EXPECT_TRUE(other.exists("tree/a-new") && other.exists("tree/b-new"));
}

}  // namespace
}  // namespace tess
