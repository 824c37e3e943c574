#include "DamagedIndex.h"

#include "RawDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

namespace tess::test {

namespace {

constexpr const char* kIndex = "idx_scan_root_issues";

std::string checkOf(const std::string& path, const std::string& pragma)
{
    RawDatabase raw(path, RawDatabase::Mode::readOnly);
    std::string joined;
    for (const std::string& answer : raw.column(pragma)) {
        joined += (joined.empty() ? "" : "; ") + answer;
    }
    return joined;
}

// Makes the index partial (`where`) or whole again (empty) in the stored
// schema; the next connection reads it so.
void declareIndex(const std::string& path, const std::string& sql)
{
    RawDatabase raw(path);
    raw.exec("PRAGMA writable_schema = ON");
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw.handle(), "UPDATE sqlite_master SET sql = ? WHERE name = ?", -1, &statement, nullptr), SQLITE_OK);
    // SQLITE_TRANSIENT has SQLite copy the text; kIndex is a string literal that lives as long as
    // the program, so SQLITE_STATIC suffices for it.
    sqlite3_bind_text(statement, 1, sql.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, kIndex, -1, SQLITE_STATIC);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
    sqlite3_finalize(statement);
    raw.exec("PRAGMA writable_schema = OFF");
}

void dropEntries(const std::string& path)
{
    std::string declared;
    std::int64_t rows = 0;
    {
        RawDatabase raw(path);
        // at(0) throws when no schema row has that name.
        declared = raw.column(std::string("SELECT sql FROM sqlite_master WHERE name = '") + kIndex + "'").at(0);
        rows = raw.integer("SELECT MAX(id) FROM file_index");
    }
    // With MAX(id) = 9, the index is declared with WHERE id <= 3. The REINDEX then builds entries
    // for ids 1 to 3 only, and restoring the whole declaration leaves ids 4 to 9 without entries.
    ASSERT_GE(rows, 3) << "too few rows to leave some out";
    declareIndex(path, declared + " WHERE id <= " + std::to_string(rows / 3));
    // A fresh connection, so that REINDEX reads the partial declaration just written.
    RawDatabase(path).exec(std::string("REINDEX ") + kIndex);
    declareIndex(path, declared);
}

void makeEntryStale(const std::string& path)
{
    std::string declared;
    std::int64_t row = 0;
    {
        RawDatabase raw(path);
        declared = raw.column(std::string("SELECT sql FROM sqlite_master WHERE name = '") + kIndex + "'").at(0);
        // With MAX(id) = 9 this picks row 4; the assertion below needs MAX(id) of at least 2.
        row = raw.integer("SELECT MAX(id) FROM file_index") / 2;
    }
    ASSERT_GE(row, 1) << "too few rows";
    declareIndex(path, declared + " WHERE id <> " + std::to_string(row));
    // The index excludes this row while the UPDATE runs, so its entry keeps the old path while the
    // row gains a trailing '~'.
    RawDatabase(path).exec("UPDATE file_index SET relative_path = relative_path || '~' WHERE id = " + std::to_string(row));
    declareIndex(path, declared);
}

struct LeafPages {
    std::int64_t pageSize = 0;
    std::vector<std::string> numbers;
};

// The leaf pages of the b-tree `tree`, after moving everything from the
// write-ahead log into the file itself.
LeafPages leafPagesOf(const std::string& path, const std::string& tree)
{
    RawDatabase raw(path);
    // Leaving WAL mode moves the log's pages into the file, so the offsets computed from dbstat
    // match the bytes read with fstream.
    raw.exec("PRAGMA journal_mode = DELETE");
    return {raw.integer("PRAGMA page_size"), raw.column("SELECT pageno FROM dbstat WHERE name = '" + tree + "' AND pagetype = 'leaf' ORDER BY pageno")};
}

void changeIndexKey(const std::string& path)
{
    const LeafPages leaves = leafPagesOf(path, kIndex);
    ASSERT_GE(leaves.numbers.size(), 2U) << "too few rows";
    const std::vector<std::string> relativePaths = RawDatabase(path, RawDatabase::Mode::readOnly).column("SELECT relative_path FROM file_index");
    // Takes the middle leaf. Pages are numbered from 1: with leaves {4,7,9} and 4096-byte pages,
    // page 7 starts at byte 24576.
    const auto offset = static_cast<std::streamoff>((std::stoll(leaves.numbers[leaves.numbers.size() / 2]) - 1) * leaves.pageSize);
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    std::string page(static_cast<std::size_t>(leaves.pageSize), '\0');
    file.seekg(offset);
    file.read(page.data(), leaves.pageSize);
    for (const std::string& relativePath : relativePaths) {
        // Paths of at most 2 bytes are skipped. Flipping the low bit of the second-to-last byte
        // keeps the page's length and cell layout, so only the key's content changes.
        if (const std::size_t at = page.find(relativePath); at != std::string::npos && relativePath.size() > 2) {
            const std::size_t changed = at + relativePath.size() - 2;  // stays ASCII: the names are
            page[changed] = static_cast<char>(page[changed] ^ 0x01);
            file.seekp(offset);
            file.write(page.data(), leaves.pageSize);
            ASSERT_TRUE(file.good());
            return;
        }
    }
    FAIL() << "no relative path found in the page";
}

}  // namespace

void copyLeafPage(const std::string& path, const std::string& tree)
{
    const LeafPages found = leafPagesOf(path, tree);
    const std::vector<std::string>& leaves = found.numbers;
    const std::int64_t pageSize = found.pageSize;
    ASSERT_GE(leaves.size(), 3U) << "too few rows for a page to copy";
    const auto offsetOf = [&](const std::string& page) { return static_cast<std::streamoff>((std::stoll(page) - 1) * pageSize); };
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    std::string bytes(static_cast<std::size_t>(pageSize), '\0');
    // With leaves {10,11,12}, page 11 is written over page 12.
    file.seekg(offsetOf(leaves[leaves.size() - 2]));
    file.read(bytes.data(), pageSize);
    file.seekp(offsetOf(leaves.back()));
    file.write(bytes.data(), pageSize);
    ASSERT_TRUE(file.good());
}

const char* nameOf(HiddenDamage damage)
{
    switch (damage) {
    case HiddenDamage::missingIndexEntries:
        return "index entries missing";
    case HiddenDamage::copiedIndexPage:
        return "index page copied over another";
    case HiddenDamage::staleIndexEntry:
        return "index entry stale";
    case HiddenDamage::changedIndexKey:
        return "index key changed";
    }
    return "?";
}

std::vector<HiddenDamage> allHiddenDamages()
{
    return {HiddenDamage::missingIndexEntries, HiddenDamage::copiedIndexPage, HiddenDamage::staleIndexEntry, HiddenDamage::changedIndexKey};
}

void damageUnseen(const std::string& path, HiddenDamage damage)
{
    switch (damage) {
    case HiddenDamage::missingIndexEntries:
        dropEntries(path);
        break;
    case HiddenDamage::copiedIndexPage:
        copyLeafPage(path, kIndex);
        break;
    case HiddenDamage::staleIndexEntry:
        makeEntryStale(path);
        break;
    case HiddenDamage::changedIndexKey:
        changeIndexKey(path);
        break;
    }
    // Both checks open their own connections after the damage is done; the damage's name labels
    // any failure.
    EXPECT_EQ(quickCheckOf(path), "ok") << nameOf(damage);
    EXPECT_NE(integrityCheckOf(path), "ok") << nameOf(damage);
}

std::string quickCheckOf(const std::string& path)
{
    return checkOf(path, "PRAGMA quick_check");
}

std::string integrityCheckOf(const std::string& path)
{
    return checkOf(path, "PRAGMA integrity_check");
}

}  // namespace tess::test
