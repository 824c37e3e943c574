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

// The start (the NUL before it) and the type of each record of a history file.
std::vector<std::pair<std::size_t, std::string>> recordsOf(const std::string& bytes)
{
    std::vector<std::pair<std::size_t, std::string>> records;
    std::size_t token = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\0') {
            continue;
        }
        ++token;
        if (token < TransformationHistory::kHeaderTokenCount) {
            continue;
        }
        const std::size_t field = (token - TransformationHistory::kHeaderTokenCount) % 5;
        if (field == 0) {
            records.emplace_back(i, std::string());
        } else if (field == 3) {
            records.back().second = bytes.substr(start, i - start);
        }
        start = i + 1;
    }
    return records;
}

// The renames of a history file without a seal that zeros from `zerosFrom`
// leave: those before the last record with anything but NULs before the
// zeros, which the zeros may have shortened.
std::int64_t keptByZeros(const std::string& bytes, std::size_t zerosFrom)
{
    std::size_t run = zerosFrom;
    while (run > 0 && bytes[run - 1] == '\0') {
        --run;
    }
    std::vector<std::pair<std::size_t, std::string>> records = recordsOf(bytes);
    while (!records.empty() && records.back().first >= run) {
        records.pop_back();
    }
    if (!records.empty()) {
        records.pop_back();  // the one the zeros may have shortened
    }
    return std::count_if(records.begin(), records.end(), [](const auto& record) { return record.second == "F"; });
}

// The renames of a journal in its writes that end before `zerosFrom`: each
// write ends in a checksum record, and only whole writes are read.
std::int64_t keptByJournal(const std::string& bytes, std::size_t zerosFrom)
{
    std::int64_t renames = 0;
    std::int64_t kept = 0;
    std::vector<std::string> fields;
    std::string token;
    std::size_t index = 0;
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
        if (i < bytes.size() && bytes[i] != '\0') {
            token += bytes[i];
            continue;
        }
        if (index++ >= TransformationHistory::kHeaderTokenCount) {
            fields.push_back(token);
        }
        token.clear();
        if (fields.size() < 5) {
            continue;
        }
        renames += fields[2] == "F" && fields[3] == "ok" ? 1 : 0;
        if (fields[2] == "SM" && fields[4].starts_with("sum ") && i <= zerosFrom) {
            kept = renames;
        }
        fields.clear();
    }
    return kept;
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

// Zeros over the end of a journal or of a history file (its size kept), or
// zeros appended. A journal is read up to its last write that checks; a
// history file without its seal (a copy) up to the records before the last
// one the zeros may have shortened: the row says incomplete and counts those,
// the undo restores exactly those and says the file is incomplete, and the
// tree shows just that. A sealed file whose bytes no longer match its seal is
// damaged and nothing is undone; zeros after what its seal covers are no part
// of it.
TEST(ZeroTail, ZerosWhereRecordsShouldGoEndTheRecordAsACutDoes)
{
    enum class File { journal,
        copy,
        sealed };
    struct Case {
        const char* name;
        File file;
        std::size_t zeroed;  // bytes overwritten with zeros at the end
        std::size_t appended;  // zeros appended
    };
    const Case cases[] = {
        {"journal, last 3000 bytes zeroed", File::journal, 3000, 0},
        {"journal, last 13 bytes zeroed", File::journal, 13, 0},
        {"journal, 4 KiB of zeros appended", File::journal, 0, 4096},
        {"journal, one zero appended", File::journal, 0, 1},
        {"history file without its seal, last 4 KiB zeroed", File::copy, 4096, 0},
        {"history file without its seal, last 2 bytes zeroed", File::copy, 2, 0},
        {"history file without its seal, last 5 bytes zeroed", File::copy, 5, 0},
        {"history file without its seal, 4 KiB of zeros appended", File::copy, 0, 4096},
        {"sealed history file, last 5 bytes zeroed", File::sealed, 5, 0},
        {"sealed history file, 4 KiB of zeros appended", File::sealed, 0, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string path = recordedBatch(dir, c.file == File::journal);
        ASSERT_FALSE(path.empty());
        std::string bytes = fileBytes(path);
        const std::size_t zerosFrom = bytes.size() - c.zeroed;
        const std::int64_t kept = c.file == File::journal ? keptByJournal(bytes, zerosFrom) : keptByZeros(bytes, zerosFrom);
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(zerosFrom), bytes.end(), '\0');
        bytes.append(c.appended, '\0');
        if (c.file == File::copy) {
            ASSERT_EQ(::unlink(path.c_str()), 0);
            std::ofstream(path, std::ios::binary) << bytes;
        } else {
            writeBytes(path, bytes);
        }
        const test::TreeSnapshot before = test::snapshotTree(dir / "tree");

        const auto rows = TransformationHistory::listHistories(dir / "history");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].interrupted, c.file == File::journal);
        const auto loaded = HistoryFile::load(path);
        if (c.file == File::sealed && c.zeroed > 0) {
            EXPECT_TRUE(rows[0].damaged);
            EXPECT_FALSE(loaded.ok());
            EXPECT_EQ(test::snapshotTree(dir / "tree"), before);
            continue;
        }
        const bool whole = c.file == File::sealed;
        const std::int64_t expected = whole ? kItems : kept;
        ASSERT_GT(expected, 0);
        EXPECT_EQ(rows[0].incomplete, !whole);
        EXPECT_FALSE(rows[0].damaged);
        EXPECT_EQ(rows[0].doneCount, expected);

        ASSERT_TRUE(loaded.ok()) << loaded.error().message;
        EXPECT_EQ(loaded->incomplete, !whole);
        const auto undone = HistoryUndo::undoHistoryEntry(loaded->entry, dir / "tree", kAppErrorDomain);
        EXPECT_TRUE(undone.failed.empty());
        EXPECT_EQ(HistoryUndo::resultMessage(undone, loaded->incomplete),
            whole ? "Undo complete: " + std::to_string(kItems) + " items restored"
                  : "Undo: " + std::to_string(expected)
                    + " items restored. The history file is incomplete: renames after its last whole record are "
                      "unknown and were not undone");
        for (int i = 0; i < kItems; ++i) {
            const bool restored = i < expected;
            ASSERT_EQ(present(dir / ("tree/" + original(i))), restored) << i;
            ASSERT_EQ(present(dir / ("tree/" + renamed(i))), !restored) << i;
        }
        // The undo changed the disk; the row did not change with it.
        const auto after = TransformationHistory::listHistories(dir / "history");
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0].doneCount, expected);
    }
}

// A whole last record that is damaged (a bad token) is refused as damage
// anywhere is; only a cut is a cut. Zeros after a bad token they cannot have
// made leave it damage; a bad token the zeros may have shortened is read as a
// cut in a file without its seal, and as damage in a sealed one, whose
// checksum says what was written.
TEST(ZeroTail, ADamagedLastRecordIsRefusedNotTakenForACut)
{
    TempDir dir;
    const std::string path = recordedBatch(dir, false);
    ASSERT_FALSE(path.empty());
    const std::string bytes = fileBytes(path);
    // The last rename, before the mark the file ends with.
    const std::size_t lastType = bytes.rfind(std::string("\0F\0ok\0", 7));
    ASSERT_NE(lastType, std::string::npos);
    const std::size_t lastStatus = lastType + 2;
    const std::string unmarked = bytes.substr(0, lastType + 6);  // without the mark: cut there
    struct Case {
        const char* name;
        std::string bytes;
        bool sealed;
        std::string error;  // empty: read up to a cut
    };
    // Record 0 is the note that the file ends with a mark.
    const std::string last = std::to_string(kItems);
    const std::string badStatus = "Invalid history file format: invalid record status: 'ox' at record " + last;
    const Case cases[] = {
        {"bad status token", std::string(bytes).replace(lastStatus + 1, 2, "ox"), true, badStatus},
        {"bad type token", std::string(bytes).replace(lastType + 1, 1, "X"), true,
            "Invalid history file format: invalid record type: 'X' at record " + last},
        {"bad status token, then zeros appended", std::string(unmarked).replace(lastStatus + 1, 2, "ox") + std::string(64, '\0'),
            true, "Invalid token count: expected multiple of 5 after header, got remainder 3"},
        {"bad status token, then zeros appended, without its seal",
            std::string(unmarked).replace(lastStatus + 1, 2, "ox") + std::string(64, '\0'), false, {}},
        {"bad status token and its text, then zeros appended",
            unmarked.substr(0, lastStatus + 1) + std::string("ox\0gone\0", 8) + std::string(64, '\0'), false, badStatus},
        {"cut inside the last record", bytes.substr(0, lastStatus), true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = c.sealed ? path : dir / "history/copy.tshistory";
        if (c.sealed) {
            writeBytes(file, c.bytes);
        } else {
            std::ofstream(file, std::ios::binary) << c.bytes;
        }
        const auto row = TransformationHistory::readHeader(file);
        ASSERT_TRUE(row.has_value());
        const auto loaded = HistoryFile::load(file);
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
    std::string damagedEarly = unmarked;
    damagedEarly.replace(damagedEarly.find(std::string("\0F\0ok", 5)) + 3, 2, "ox");
    std::ofstream(dir / "history/early.tshistory", std::ios::binary) << damagedEarly + std::string(64, '\0');
    EXPECT_FALSE(HistoryFile::load(dir / "history/early.tshistory").ok());
    EXPECT_TRUE(TransformationHistory::readHeader(dir / "history/early.tshistory")->damaged);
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
