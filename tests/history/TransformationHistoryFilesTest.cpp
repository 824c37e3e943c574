/*
 * Checks how history files are found, summarized, saved and deleted on disk. Each test fills a
 * temporary folder, either with hand-built NUL-separated tokens or with entries saved through
 * TransformationHistory::save. It then checks that readHeader rows, the order and filtering of
 * listHistories, and HistoryFile::load all agree. Tests whose expected file names depend on the
 * local clock set TZ to UTC first. One test swaps in a HistoryFileOps whose exclusive rename and
 * link calls always fail, to show that saving still claims a free name without overwriting.
 */
#include "HistoryTestSupport.h"
#include "TempDir.h"
#include "TestEnvironment.h"

#include "history/HistoryFile.h"
#include "history/HistoryFileOps.h"
#include "history/TransformationHistory.h"
#include "history/TransformationHistoryError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <dirent.h>
#include <set>
#include <sys/stat.h>

namespace tess {
namespace {

using test::record;
using test::tokens;
using test::utcTime;
using Type = HistoryRecordType;
using Status_ = HistoryRecordStatus;

// Lists the entry names other than "." and "..", so a test can check exactly which files a save
// left behind, including any stray temporary file. A folder that cannot be opened gives an empty
// set, not a failure.
std::set<std::string> namesIn(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* item = readdir(dir)) {
            const std::string name = item->d_name;
            if (name != "." && name != "..")
                names.insert(name);
        }
        // closedir is reached only when opendir succeeded, so each opened handle is released
        // exactly once.
        closedir(dir);
    }
    return names;
}

// Builds a one-record entry stamped 2025-03-05 14:07:09.120 UTC. Under TZ=UTC and the default
// root, save names it 2025-03-05_140709_photos.tshistory: the milliseconds are dropped and only
// the last path component is used.
HistoryEntry sampleEntry(std::string scanRoot = "/srv/photos")
{
    HistoryEntry entry;
    entry.timestamp = utcTime(2025, 3, 5, 14, 7, 9, 120);
    entry.scanRoot = std::move(scanRoot);
    entry.records = {record("a", "b", Type::file)};
    return entry;
}

// Builds the six header tokens: magic, version, timestamp, scan root, operation and an empty
// parent id. No NUL follows the last token, so a file holding only this has no records.
std::string header(std::string_view timestamp, std::string_view version = "1")
{
    return tokens({"TSHISTORY", version, timestamp, "/srv/photos", "rename", ""});
}

TEST(TransformationHistoryFiles, HeaderCountsRecordsAndUserFacingOnes)
{
    test::TempDir dir;
    // Five records of five tokens each: original path, new path, type, status and error text.
    const std::string records = tokens({"a", "b", "F", "fail", "why", "c", "", "CD", "ok", "", "m", "", "SM", "ok", "",
        "o", "", "RD", "ok", "", "p", "q", "D", "verify-fail", "Target missing"});
    // One NUL joins the header's last token to the first record, giving 6 + 25 tokens.
    dir.writeFile("mixed.tshistory", header("2025-01-31T09:05:07.250Z") + std::string(1, '\0') + records);
    // empty-fields.tshistory holds three records, as emptyFieldsEntry in the format test shows.
    // The added NUL makes one surplus token, which leaves a remainder the parser refuses.
    dir.writeFile("surplus.tshistory", test::readDataFile("empty-fields.tshistory") + std::string(1, '\0'));
    dir.writeFile("v2.tshistory", header("2025-01-31T09:05:07.250Z", "2"));
    dir.writeFile("empty.tshistory", "");
    dir.writeFile("foreign.tshistory", tokens({"NOTHISTORY", "1", "2025-01-31T09:05:07.250Z", "/r", "rename", ""}));
    dir.writeFile("badtime.tshistory", header("soon"));
    // The year 2263 lies outside what HistoryTimestamp::parse accepts, so this header is complete
    // yet unreadable.
    dir.writeFile("far.tshistory", header("2263-01-01T00:00:00.0Z"));

    const auto mixed = TransformationHistory::readHeader(dir / "mixed.tshistory");
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->id, "mixed");
    EXPECT_EQ(mixed->url, dir / "mixed.tshistory");
    EXPECT_EQ(mixed->timestamp, utcTime(2025, 1, 31, 9, 5, 7, 250));
    EXPECT_EQ(mixed->scanRoot, "/srv/photos");
    EXPECT_EQ(mixed->operation, HistoryOperation::rename);
    // recordCount counts all five records, whatever their type or status.
    EXPECT_EQ(mixed->recordCount, 5);
    EXPECT_EQ(mixed->userFacingCount, 3);  // F (failed too), RD and D; never CD or SM

    // A surplus token does not keep the file from the list, though the
    // parser refuses it. The file is not what was written: read as one that
    // may have been cut, without its last record, which the undo leaves too.
    const auto surplus = TransformationHistory::readHeader(dir / "surplus.tshistory");
    ASSERT_TRUE(surplus);
    // Of the three records, the last is dropped as possibly cut, leaving 2. Only one of those two
    // counts as user-facing: the file rename, not the created directory.
    EXPECT_EQ(surplus->recordCount, 2);
    EXPECT_TRUE(surplus->incomplete);
    EXPECT_EQ(surplus->userFacingCount, 1);
    // load agrees with the row: it succeeds and keeps the same two records.
    const auto surplusLoaded = HistoryFile::load(dir / "surplus.tshistory");
    ASSERT_TRUE(surplusLoaded.ok());
    EXPECT_EQ(surplusLoaded->entry.records.size(), 2u);

    // A whole header makes a history file: one this program cannot read (a
    // version it does not know, a date that is none) is listed as damaged.
    for (const char* name : {"v2.tshistory", "badtime.tshistory", "far.tshistory"}) {
        SCOPED_TRACE(name);
        const auto row = TransformationHistory::readHeader(dir / name);
        ASSERT_TRUE(row);
        EXPECT_TRUE(row->damaged);
        // readHeader still returns a row for each of these files, but load refuses every one.
        EXPECT_FALSE(HistoryFile::load(dir / name).ok());
    }
    EXPECT_FALSE(mixed->damaged);
    // An empty file, a wrong magic token or a missing file gives no row at all, unlike a damaged
    // file.
    EXPECT_FALSE(TransformationHistory::readHeader(dir / "empty.tshistory"));
    EXPECT_FALSE(TransformationHistory::readHeader(dir / "foreign.tshistory"));
    EXPECT_FALSE(TransformationHistory::readHeader(dir / "missing.tshistory"));
}

// The parser, the list and the loading agree on what is text: a file whose
// text is not UTF-8 is listed as damaged and refused, and one that ends
// inside a character may have been cut there.
TEST(TransformationHistoryFiles, HeaderAndParserAgreeOnUtf8OfEveryTextToken)
{
    // Text tokens must be UTF-8; path tokens hold raw bytes.
    const std::string head = "TSHISTORY" + std::string(1, '\0') + "1" + std::string(1, '\0') + "2025-01-31T09:05:07.250Z"
        + std::string(1, '\0');
    // Builds a one-record file from the given scan root, parent id, original path and error text.
    // The root and path are path tokens that may hold any bytes. The parent id and error are text
    // tokens that must be UTF-8.
    const auto file = [&](std::string_view root, std::string_view parent, std::string_view path, std::string_view error) {
        return head + std::string(root) + std::string(1, '\0') + "rename" + std::string(1, '\0') + std::string(parent)
            + std::string(1, '\0') + tokens({path, "b", "F", "fail", error});
    };
    // A two-byte character split across the header reader's 64 KiB reads.
    const std::string longError = std::string(65536 - file("/r", "", "a", "").size() - 1, 'e') + "\xC3\xA9";
    // whole: parse succeeds and load keeps the record. cut: the row is incomplete and load keeps
    // nothing. damaged: the row is damaged and load fails.
    enum class Read { whole,
        cut,
        damaged };
    const struct {
        const char* name;
        std::string bytes;
        Read read;
    } cases[] = {
        {"all text valid", file("/r", "p\xC3\xA9re", "a", "caf\xC3\xA9"), Read::whole},
        {"raw bytes in paths", file("/r\xFF", "", "a\xFF\xC0", ""), Read::whole},
        {"error with a stray byte", file("/r", "", "a", "bad\xFF"), Read::damaged},
        {"error ends inside a sequence", file("/r", "", "a", "cut\xE2\x82"), Read::cut},
        {"error with a surrogate", file("/r", "", "a", "\xED\xA0\x80"), Read::damaged},
        {"error with an overlong slash", file("/r", "", "a", "\xC0\xAF"), Read::damaged},
        {"error above U+10FFFF", file("/r", "", "a", "\xF4\x90\x80\x80"), Read::damaged},
        {"parent id with a stray byte", file("/r", "\xC3", "a", ""), Read::damaged},
        {"parent id with a four-byte character", file("/r", "\xF0\x9F\x98\x80", "a", ""), Read::whole},
        {"character across two reads", file("/r", "", "a", longError), Read::whole},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.writeFile("case.tshistory", c.bytes);
        // Only a whole file passes the strict parser; a cut file fails parse but still loads.
        EXPECT_EQ(TransformationHistory::parse(c.bytes).ok(), c.read == Read::whole);
        const auto row = TransformationHistory::readHeader(dir / "case.tshistory");
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(row->damaged, c.read == Read::damaged);
        EXPECT_EQ(row->incomplete, c.read == Read::cut);
        // Every case, the damaged ones included, stays in the listing.
        EXPECT_EQ(TransformationHistory::listHistories(dir.path()).size(), 1u);
        const auto loaded = HistoryFile::load(dir / "case.tshistory");
        ASSERT_EQ(loaded.ok(), c.read != Read::damaged);
        if (loaded.ok()) {
            // A cut inside the only record's error text leaves zero records.
            EXPECT_EQ(loaded->entry.records.size(), c.read == Read::whole ? 1u : 0u);
        }
    }
}

TEST(TransformationHistoryFiles, ListingKeepsReadableHistoryFilesNewestFirst)
{
    test::TempDir dir;
    dir.writeFile("older.tshistory", header("2025-01-01T00:00:00.000Z"));
    dir.writeFile("newer.tshistory", header("2025-06-01T00:00:00.000Z"));
    dir.writeFile("same-b.tshistory", header("2025-03-01T00:00:00.000Z"));
    dir.writeFile("same-a.tshistory", header("2025-03-01T00:00:00.000Z"));
    dir.writeFile("version2.tshistory", header("2025-02-01T00:00:00.000Z", "2"));
    dir.writeFile("notes.txt", header("2025-07-01T00:00:00.000Z"));
    dir.writeFile("upper.TSHISTORY", header("2025-07-01T00:00:00.000Z"));
    dir.writeFile(".hidden.tshistory", header("2025-07-01T00:00:00.000Z"));
    dir.writeFile("broken.tshistory", "TSHISTORY");
    dir.makeDir("folder.tshistory");

    std::vector<std::string> ids;
    for (const auto& summary : TransformationHistory::listHistories(dir.path()))
        ids.push_back(summary.id);
    // Rows are ordered by header timestamp, newest first, and equal timestamps by id ascending
    // (same-a before same-b). The damaged version2 keeps its place by date. Excluded are other
    // extensions, the upper-case extension, a hidden name, a header of one token and a directory.
    EXPECT_EQ(ids, (std::vector<std::string> {"newer", "same-a", "same-b", "version2", "older"}));

    // A folder that does not exist gives an empty list rather than an error.
    EXPECT_TRUE(TransformationHistory::listHistories(dir / "does-not-exist").empty());
}

TEST(TransformationHistoryFiles, SaveCreatesTheFolderAndWritesTheSerializedEntry)
{
    // The file name uses local time (see FileNameFollowsTheLocalTimeZone), so TZ is pinned to keep
    // the expected name fixed.
    test::ScopedEnv tz("TZ", std::string("UTC"));
    test::TempDir dir;
    // None of these three folder levels exists yet; save must create them all.
    const std::string folder = dir / "deep/er/history";
    const HistoryEntry entry = sampleEntry();

    const Result<std::string> saved = TransformationHistory::save(entry, folder);
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ(*saved, folder + "/2025-03-05_140709_photos.tshistory");
    // The saved bytes are exactly fileContent(entry), and parsing them gives back an equal entry,
    // so the two agree.
    EXPECT_EQ(dir.readFile("deep/er/history/2025-03-05_140709_photos.tshistory"), TransformationHistory::fileContent(entry));
    const Result<HistoryEntry> back = TransformationHistory::parse(dir.readFile("deep/er/history/2025-03-05_140709_photos.tshistory"));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, entry);
}

TEST(TransformationHistoryFiles, SaveNeverReplacesAFileOfTheSameSecond)
{
    test::ScopedEnv tz("TZ", std::string("UTC"));
    test::TempDir dir;
    HistoryEntry first = sampleEntry();
    HistoryEntry second = sampleEntry();
    second.records.push_back(record("c", "d", Type::file));
    HistoryEntry third = sampleEntry();
    third.operation = HistoryOperation::undo;

    // The capture is created before the saves, so it records their log lines.
    const test::LogCapture log;
    const auto a = TransformationHistory::save(first, dir.path());
    const auto b = TransformationHistory::save(second, dir.path());
    const auto c = TransformationHistory::save(third, dir.path());
    // All three entries share the same second and scan root, so they compete for one name and
    // receive -2 and -3 in call order. The third differs only in operation, which shows the
    // operation plays no part in the name.
    ASSERT_TRUE(a.ok() && b.ok() && c.ok());
    EXPECT_EQ(*a, dir / "2025-03-05_140709_photos.tshistory");
    EXPECT_EQ(*b, dir / "2025-03-05_140709_photos-2.tshistory");
    EXPECT_EQ(*c, dir / "2025-03-05_140709_photos-3.tshistory");
    EXPECT_EQ(dir.readFile("2025-03-05_140709_photos.tshistory"), TransformationHistory::fileContent(first));
    EXPECT_EQ(dir.readFile("2025-03-05_140709_photos-2.tshistory"), TransformationHistory::fileContent(second));
    // No temporary file is left behind.
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string> {"2025-03-05_140709_photos.tshistory", "2025-03-05_140709_photos-2.tshistory", "2025-03-05_140709_photos-3.tshistory"}));
    EXPECT_EQ(TransformationHistory::listHistories(dir.path()).size(), 3u);
    // The log line names only the file, not the folder, and gives the record count.
    EXPECT_TRUE(log.contains("History saved: 2025-03-05_140709_photos.tshistory (1 records)\n")) << log.text();
    EXPECT_TRUE(log.contains("History saved: 2025-03-05_140709_photos-2.tshistory (2 records)\n"));
}

// The calls of a history folder on exFAT through FUSE or some network
// shares: no RENAME_NOREPLACE, no hard links.
class NoExclusiveMoveFiles : public HistoryFileOps {
public:
    // Fails every no-replace rename with EINVAL and counts each call, so save must fall back to
    // another way of claiming a name.
    int renameNoReplace(const std::string&, const std::string&) override
    {
        ++renames;
        return EINVAL;
    }
    // Refuses hard links with EPERM and counts each call, closing the second exclusive route as
    // well.
    int link(const std::string&, const std::string&) override
    {
        ++links;
        return EPERM;
    }
    int renames = 0;
    int links = 0;
};

TEST(TransformationHistoryFiles, SaveWorksWhereNeitherANoReplaceRenameNorALinkExists)
{
    test::ScopedEnv tz("TZ", std::string("UTC"));
    test::TempDir dir;
    // A file already holds the first name, so both saves must step past it without touching it.
    dir.writeFile("2025-03-05_140709_photos.tshistory", "someone else's file");
    NoExclusiveMoveFiles files;
    HistoryEntry second = sampleEntry();
    second.records.push_back(record("c", "d", Type::file));

    const auto a = TransformationHistory::save(sampleEntry(), dir.path(), files);
    const auto b = TransformationHistory::save(second, dir.path(), files);
    ASSERT_TRUE(a.ok()) << a.error().message;
    ASSERT_TRUE(b.ok()) << b.error().message;
    // Both counters rising shows save tried each unsupported call before falling back.
    EXPECT_GT(files.renames, 0);
    EXPECT_GT(files.links, 0);
    // Saved under the next free names; the file that was there is untouched.
    EXPECT_EQ(*a, dir / "2025-03-05_140709_photos-2.tshistory");
    EXPECT_EQ(*b, dir / "2025-03-05_140709_photos-3.tshistory");
    EXPECT_EQ(dir.readFile("2025-03-05_140709_photos.tshistory"), "someone else's file");
    EXPECT_EQ(dir.readFile("2025-03-05_140709_photos-2.tshistory"), TransformationHistory::fileContent(sampleEntry()));
    EXPECT_EQ(dir.readFile("2025-03-05_140709_photos-3.tshistory"), TransformationHistory::fileContent(second));
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string> {"2025-03-05_140709_photos.tshistory", "2025-03-05_140709_photos-2.tshistory", "2025-03-05_140709_photos-3.tshistory"}));
    const auto listed = TransformationHistory::listHistories(dir.path());
    // The pre-written file has no header, so only the two saved files are listed.
    ASSERT_EQ(listed.size(), 2u);
    // The file written through the fallback path reads as complete.
    EXPECT_FALSE(listed[0].incomplete);
}

TEST(TransformationHistoryFiles, LongNamesStayWithinTheByteLimitWithASuffix)
{
    test::TempDir dir;
    std::string emoji;
    // 50 characters of 4 bytes each make a 200-byte stem before any prefix, suffix or extension.
    for (int i = 0; i < 50; ++i)
        emoji += "\xF0\x9F\x98\x80";
    const HistoryEntry entry = sampleEntry("/srv/" + emoji);
    // Twelve saves in the same second push the suffix up to -12. The stem must shrink to make room
    // for it, not the extension.
    for (int i = 0; i < 12; ++i) {
        const auto saved = TransformationHistory::save(entry, dir.path());
        ASSERT_TRUE(saved.ok()) << saved.error().message;
    }
    const std::set<std::string> names = namesIn(dir.path());
    EXPECT_EQ(names.size(), 12u);
    for (const std::string& name : names) {
        EXPECT_LE(name.size(), TransformationHistory::kMaxFileNameBytes) << name;
        // Each name still ends in the full extension, so any cut falls in the stem.
        EXPECT_EQ(name.substr(name.size() - 10), ".tshistory");
    }
}

TEST(TransformationHistoryFiles, SaveReportsAFolderThatCannotBeCreated)
{
    test::TempDir dir;
    // A regular file sits where a folder must be created, so creating history beneath it fails.
    dir.writeFile("occupied", "a file, not a folder");
    const auto saved = TransformationHistory::save(sampleEntry(), dir / "occupied/history");
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().domain, TransformationHistoryError::kDomain);
    // The error code holds the Kind as an integer in the TransformationHistoryError domain.
    EXPECT_EQ(saved.error().code, static_cast<std::int64_t>(TransformationHistoryError::Kind::directoryCreationFailed));
    EXPECT_EQ(saved.error().message, "Failed to create history directory: " + (dir / "occupied/history"));
}

TEST(TransformationHistoryFiles, DefaultFolderIsHistoryInTheDataFolder)
{
    test::IsolatedHome home;
    // With no folder given, save and listHistories use this folder under the isolated data home.
    const std::string expectedFolder = home.dataHome() + "/app.quenby.Tessaline/history";
    EXPECT_EQ(TransformationHistory::historyDirectory(), expectedFolder);
    // In a fresh home the folder does not exist yet, and listing it gives nothing.
    EXPECT_TRUE(TransformationHistory::listHistories().empty());

    const auto saved = TransformationHistory::save(sampleEntry());
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    // rfind with position 0 returns 0 only when the saved path starts with the folder and a slash.
    EXPECT_EQ(saved->rfind(expectedFolder + "/", 0), 0u);
    const auto listed = TransformationHistory::listHistories();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].url, *saved);
    EXPECT_EQ(listed[0].recordCount, 1);
}

TEST(TransformationHistoryFiles, DeleteRemovesTheFileAndReportsFailures)
{
    test::TempDir dir;
    const auto saved = TransformationHistory::save(sampleEntry(), dir.path());
    ASSERT_TRUE(saved.ok());
    const test::LogCapture log;
    // The log line names only the file, the part after the last slash.
    EXPECT_TRUE(TransformationHistory::deleteHistory(*saved).ok());
    EXPECT_TRUE(log.contains("History deleted: " + saved->substr(saved->rfind('/') + 1) + "\n")) << log.text();
    EXPECT_TRUE(TransformationHistory::listHistories(dir.path()).empty());

    const Status again = TransformationHistory::deleteHistory(*saved);
    ASSERT_FALSE(again.ok());
    // Deleting again fails, and the code carries the errno value ENOENT.
    EXPECT_EQ(again.error().code, ENOENT);
}

}  // namespace
}  // namespace tess
