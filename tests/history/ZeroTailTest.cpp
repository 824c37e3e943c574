// A power loss can leave a file whose size reached the disk and whose last
// data did not: its end reads as zeros. Such zeros end what was recorded, as a
// cut does; damage that is no cut is refused.

#include "HistoryTestSupport.h"
#include "TempDir.h"

#include "history/HistoryFile.h"
#include "history/HistoryJournal.h"
#include "history/HistoryUndo.h"
#include "history/TransformationHistory.h"
#include "rename/SourceFileRenamer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tess {
namespace {

using test::fileBytes;
using test::TempDir;

constexpr int kItems = 300;

std::string original(int i)
{
    return "an item with a name long enough, number " + std::to_string(i);
}

std::string renamed(int i)
{
    return original(i) + " (renamed)";
}

bool present(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Where the status token of each record ends, in the bytes of a file whose
// records are all renames: a record survives zeros that start at or after it.
std::vector<std::size_t> statusEnds(const std::string& bytes)
{
    std::vector<std::size_t> ends;
    std::size_t token = 0;
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
        if (i < bytes.size() && bytes[i] != '\0') {
            continue;
        }
        if (token >= TransformationHistory::kHeaderTokenCount && (token - TransformationHistory::kHeaderTokenCount) % 5 == 3) {
            ends.push_back(i);
        }
        ++token;
    }
    return ends;
}

void writeBytes(const std::string& path, const std::string& bytes)
{
    // In place, so the file keeps its attributes (the seal).
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// A batch of kItems renames in `dir`/tree, left as a journal (killed before
// it finished) or saved as a sealed history file. Returns the file's path.
std::string recordedBatch(const TempDir& dir, bool journal)
{
    std::vector<RenameInstruction> instructions;
    for (int i = 0; i < kItems; ++i) {
        dir.writeFile("tree/" + original(i), std::to_string(i));
        instructions.push_back({original(i), renamed(i), false});
    }
    HistoryEntry entry;
    entry.timestamp = test::utcTime(2025, 3, 5, 14, 7, 9);
    entry.scanRoot = dir / "tree";
    auto recorder = HistoryJournal::begin(entry, dir / "history");
    EXPECT_TRUE(recorder.ok());
    if (!recorder.ok()) {
        return {};
    }
    const auto batch = SourceFileRenamer::renameFiles(instructions, entry.scanRoot, kAppErrorDomain, {}, {}, FileSystemOps::posix(), **recorder);
    EXPECT_EQ(batch.renamed.size(), static_cast<std::size_t>(kItems));
    const std::string journalPath = (*recorder)->path();
    if (journal) {
        return journalPath;  // killed: never finished
    }
    for (const auto& item : batch.renamed) {
        entry.records.push_back(test::record(item.original, item.newPath, HistoryRecordType::file));
    }
    const auto saved = TransformationHistory::save(entry, dir / "history");
    EXPECT_TRUE(saved.ok());
    EXPECT_TRUE((*recorder)->finish().ok());
    return saved.ok() ? *saved : std::string();
}

// Zeros over the end of a journal or of a sealed history file (its size
// kept), or zeros appended: the row says incomplete and counts the records
// before the zeros, the undo restores exactly those and says the file is
// incomplete, and the tree shows just that.
TEST(ZeroTail, ZerosWhereRecordsShouldGoEndTheRecordAsACutDoes)
{
    struct Case {
        const char* name;
        bool journal;
        std::size_t zeroed;  // bytes overwritten with zeros at the end
        std::size_t appended;  // zeros appended
    };
    const Case cases[] = {
        {"journal, last 3000 bytes zeroed", true, 3000, 0},
        {"journal, last 13 bytes zeroed", true, 13, 0},
        {"journal, 4 KiB of zeros appended", true, 0, 4096},
        {"journal, one zero appended", true, 0, 1},
        {"history file, last 4 KiB zeroed", false, 4096, 0},
        {"history file, last 2 bytes zeroed", false, 2, 0},
        {"history file, last 5 bytes zeroed", false, 5, 0},
        {"history file, 4 KiB of zeros appended", false, 0, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = recordedBatch(dir, c.journal);
        ASSERT_FALSE(path.empty());
        std::string bytes = fileBytes(path);
        const std::vector<std::size_t> ends = statusEnds(bytes);
        ASSERT_EQ(ends.size(), static_cast<std::size_t>(kItems));
        const std::size_t zerosFrom = bytes.size() - c.zeroed;
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(zerosFrom), bytes.end(), '\0');
        bytes.append(c.appended, '\0');
        writeBytes(path, bytes);
        const auto kept = static_cast<std::int64_t>(std::count_if(ends.begin(), ends.end(), [&](std::size_t end) { return end <= zerosFrom; }));
        ASSERT_GT(kept, 0);

        const auto rows = TransformationHistory::listHistories(dir / "history");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_TRUE(rows[0].incomplete);
        EXPECT_FALSE(rows[0].damaged);
        EXPECT_EQ(rows[0].interrupted, c.journal);
        EXPECT_EQ(rows[0].doneCount, kept);

        const auto loaded = HistoryFile::load(path);
        ASSERT_TRUE(loaded.ok()) << loaded.error().message;
        EXPECT_TRUE(loaded->incomplete);
        const auto undone = HistoryUndo::undoHistoryEntry(loaded->entry, dir / "tree", kAppErrorDomain);
        EXPECT_TRUE(undone.failed.empty());
        EXPECT_EQ(HistoryUndo::resultMessage(undone, loaded->incomplete),
            "Undo: " + std::to_string(kept)
                + " items restored. The history file is incomplete: renames after its last whole record are unknown and "
                  "were not undone");
        for (int i = 0; i < kItems; ++i) {
            const bool restored = i < kept;
            ASSERT_EQ(present(dir / ("tree/" + original(i))), restored) << i;
            ASSERT_EQ(present(dir / ("tree/" + renamed(i))), !restored) << i;
        }
        // The undo changed the disk; the row did not change with it.
        const auto after = TransformationHistory::listHistories(dir / "history");
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0].doneCount, kept);
    }
}

// A whole last record that is damaged (a bad token, the size and the seal
// as written) is refused as damage anywhere is; only a cut is a cut.
TEST(ZeroTail, ADamagedLastRecordIsRefusedNotTakenForACut)
{
    TempDir dir;
    const std::string path = recordedBatch(dir, false);
    ASSERT_FALSE(path.empty());
    const std::string bytes = fileBytes(path);
    const std::size_t lastStatus = bytes.rfind(std::string("\0ok", 3));
    ASSERT_NE(lastStatus, std::string::npos);
    const std::size_t lastType = bytes.rfind(std::string("\0F\0", 3));
    struct Case {
        const char* name;
        std::string bytes;
        std::string error;  // empty: read up to a cut
    };
    const std::string last = std::to_string(kItems - 1);
    const Case cases[] = {
        {"bad status token", std::string(bytes).replace(lastStatus + 1, 2, "ox"),
            "Invalid history file format: invalid record status: 'ox' at record " + last},
        {"bad type token", std::string(bytes).replace(lastType + 1, 1, "X"),
            "Invalid history file format: invalid record type: 'X' at record " + last},
        {"bad status token, then zeros appended", std::string(bytes).replace(lastStatus + 1, 2, "ox") + std::string(64, '\0'), {}},
        {"bad status token and its text, then zeros appended",
            bytes.substr(0, lastStatus + 1) + std::string("ox\0gone\0", 8) + std::string(64, '\0'),
            "Invalid history file format: invalid record status: 'ox' at record " + last},
        {"cut inside the last record", bytes.substr(0, lastStatus), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path, c.bytes);
        const auto row = TransformationHistory::readHeader(path);
        ASSERT_TRUE(row.has_value());
        const auto loaded = HistoryFile::load(path);
        if (c.error.empty()) {
            ASSERT_TRUE(loaded.ok()) << loaded.error().message;
            EXPECT_TRUE(loaded->incomplete);
            EXPECT_EQ(loaded->entry.records.size(), static_cast<std::size_t>(kItems - 1));
            EXPECT_FALSE(row->damaged);
            EXPECT_TRUE(row->incomplete);
            continue;
        }
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.error().message, c.error);
        EXPECT_TRUE(row->damaged);
    }
    // Damage before the zeros is damage still.
    std::string damagedEarly = bytes;
    damagedEarly.replace(damagedEarly.find(std::string("\0ok", 3)) + 1, 2, "ox");
    writeBytes(path, damagedEarly + std::string(64, '\0'));
    EXPECT_FALSE(HistoryFile::load(path).ok());
    EXPECT_TRUE(TransformationHistory::readHeader(path)->damaged);
}

// A journal whose settlement cannot be appended to it (here: its tail was
// lost, so nothing may be written after it) counts the same after its undo
// put the items back, which on disk looks like steps never taken.
TEST(ZeroTail, AJournalThatCannotBeSettledInPlaceCountsTheSameAfterItsUndo)
{
    TempDir dir;
    dir.writeFile("tree/a", "a");
    dir.writeFile("tree/b", "b");
    HistoryEntry header;
    header.timestamp = test::utcTime(2025, 3, 5, 14, 7, 9);
    header.scanRoot = dir / "tree";
    auto journal = HistoryJournal::begin(header, dir / "history");
    ASSERT_TRUE(journal.ok());
    const auto batch = SourceFileRenamer::renameFiles(
        {{"a", "a-new", false}, {"b", "b-new", false}}, header.scanRoot, kAppErrorDomain, {}, {}, FileSystemOps::posix(), **journal);
    ASSERT_EQ(batch.renamed.size(), 2u);
    const std::string path = (*journal)->path();
    journal = Error {};  // killed before it finished: its last step is open
    writeBytes(path, fileBytes(path) + std::string(512, '\0'));
    const std::string written = fileBytes(path);

    const auto before = TransformationHistory::listHistories(dir / "history");
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].doneCount, 2);
    const auto loaded = HistoryFile::load(path);
    ASSERT_TRUE(loaded.ok());
    const auto undone = HistoryUndo::undoHistoryEntry(loaded->entry, header.scanRoot, kAppErrorDomain);
    EXPECT_EQ(HistoryUndo::restoredCount(undone), 2u);
    EXPECT_TRUE(present(dir / "tree/a") && present(dir / "tree/b"));

    const auto after = TransformationHistory::listHistories(dir / "history");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].doneCount, 2);
    EXPECT_EQ(fileBytes(path), written);  // the damaged file is kept as it was found
}

}  // namespace
}  // namespace tess
