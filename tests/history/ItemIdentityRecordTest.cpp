// The identity of each item a batch moved, as its journal and history file
// keep it, and the rule by which the undo tells that item from any other.

#include "HistoryTestSupport.h"

#include "history/HistoryRecordKind.h"
#include "history/ItemIdentityRecord.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tess {
namespace {

const ItemIdentity kBorn {2049, 1234567, S_IFREG, true, 1'700'000'000, 123'456'789, 42, 1'700'000'100, 5};

TEST(ItemIdentityRecord, IsWrittenInOneFormAndReadBackOnlyInIt)
{
    const HistoryRecord written = ItemIdentityRecord::make("dir/a b.txt", kBorn, true);
    EXPECT_EQ(written, test::record("dir/a b.txt", "", HistoryRecordType::storedMetadata, HistoryRecordStatus::ok, "identity after dev 2049 ino 1234567 kind f birth 1700000000.123456789 size 42 change 1700000100.000000005"));
    const auto read = ItemIdentityRecord::read(written);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->path, "dir/a b.txt");
    EXPECT_EQ(read->identity, kBorn);
    EXPECT_TRUE(read->readAfterMove);
    EXPECT_EQ(HistoryRecordKinds::classify(written), HistoryRecordKind::itemIdentity);

    ItemIdentity folder {7, 8, S_IFDIR};
    folder.changeSeconds = -5;  // before 1970
    const HistoryRecord before = ItemIdentityRecord::make("d", folder, false);
    EXPECT_EQ(before.error, "identity before dev 7 ino 8 kind d birth - size 0 change -5.000000000");
    ASSERT_TRUE(ItemIdentityRecord::read(before));
    EXPECT_EQ(ItemIdentityRecord::read(before)->identity, folder);
    EXPECT_FALSE(ItemIdentityRecord::read(before)->readAfterMove);

    // Any other text that starts as an identity is none: a record the reader
    // takes for damage, never an identity the undo would trust.
    std::vector<std::string> others;
    for (std::size_t size = std::string_view("identity ").size(); size < written.error.size(); ++size) {
        others.push_back(written.error.substr(0, size));  // cut anywhere
    }
    for (const std::string& text : {
             std::string("identity after dev 2049 ino 01234567 kind f birth - size 42 change 1.000000005"),
             std::string("identity after dev +2049 ino 1234567 kind f birth - size 42 change 1.000000005"),
             std::string("identity after dev 2049 ino 1234567 kind x birth - size 42 change 1.000000005"),
             std::string("identity after dev 2049 ino 1234567 kind f birth - size -42 change 1.000000005"),
             std::string("identity after dev 2049 ino 1234567 kind f birth - size 42 change 1.0000000050"),
             std::string("identity after dev 2049 ino 1234567 kind f birth - size 42 change 1.5"),
             std::string("identity after  dev 2049 ino 1234567 kind f birth - size 42 change 1.000000005"),
             std::string("identity during dev 2049 ino 1234567 kind f birth - size 42 change 1.000000005"),
             std::string("identity after dev 2049 ino 99999999999999999999 kind f birth - size 42 change 1.000000005"),
         }) {
        others.push_back(text);
    }
    for (const std::string& text : others) {
        SCOPED_TRACE(text);
        const HistoryRecord other = test::record("a", "", HistoryRecordType::storedMetadata, HistoryRecordStatus::ok, text);
        EXPECT_FALSE(ItemIdentityRecord::read(other));
        EXPECT_FALSE(HistoryRecordKinds::classify(other));
    }
    // The same text in another shape of record is no identity (nor damage).
    EXPECT_FALSE(ItemIdentityRecord::read(test::record("a", "b", HistoryRecordType::storedMetadata, HistoryRecordStatus::ok, written.error)));
    EXPECT_FALSE(ItemIdentityRecord::read(test::record("a", "", HistoryRecordType::file, HistoryRecordStatus::ok, written.error)));
}

// Where both readings have a birth time it decides. Where they do not (a
// file system that hands a freed inode number to the next item at once), a
// file must also keep its size and the change time read after the move; a
// reading from before the move (whose change time the move changed) compares
// the size alone; a folder, whose size and change time follow its contents,
// its device, inode and kind.
TEST(ItemIdentityRecord, TheUndoTellsTheMovedItemFromAnyOther)
{
    const auto with = [](ItemIdentity identity, auto change) {
        change(identity);
        return identity;
    };
    const ItemIdentity noBirth = with(kBorn, [](ItemIdentity& i) { i.hasBirth = false; });
    const ItemIdentity folder = with(noBirth, [](ItemIdentity& i) { i.kind = S_IFDIR; });
    struct Case {
        const char* name;
        ItemIdentity recorded;
        bool readAfterMove;
        ItemIdentity now;
        bool same;
    };
    const Case cases[] = {
        {"the same reading", kBorn, true, kBorn, true},
        {"written to since, birth time kept", kBorn, true, with(kBorn, [](ItemIdentity& i) { i.size = 7, i.changeSeconds += 9; }), true},
        {"the inode number handed to a new item", kBorn, true, with(kBorn, [](ItemIdentity& i) { ++i.birthNanoseconds; }), false},
        {"another inode", kBorn, true, with(kBorn, [](ItemIdentity& i) { ++i.inode; }), false},
        {"another device", kBorn, true, with(kBorn, [](ItemIdentity& i) { ++i.device; }), false},
        {"a folder in its place", kBorn, true, with(kBorn, [](ItemIdentity& i) { i.kind = S_IFDIR; }), false},
        {"no birth time: unchanged", noBirth, true, noBirth, true},
        {"no birth time: an item of another size", noBirth, true, with(noBirth, [](ItemIdentity& i) { ++i.size; }), false},
        {"no birth time: changed since the move", noBirth, true, with(noBirth, [](ItemIdentity& i) { ++i.changeNanoseconds; }), false},
        {"no birth time, read before the move: the move's change", noBirth, false,
            with(noBirth, [](ItemIdentity& i) { ++i.changeSeconds; }), true},
        {"no birth time, read before the move: another size", noBirth, false, with(noBirth, [](ItemIdentity& i) { ++i.size; }), false},
        {"birth time in one reading only", kBorn, true, with(noBirth, [](ItemIdentity& i) { ++i.changeSeconds; }), false},
        {"a folder whose contents changed", folder, true, with(folder, [](ItemIdentity& i) { i.size = 4096, ++i.changeSeconds; }), true},
        {"a folder of another inode", folder, true, with(folder, [](ItemIdentity& i) { ++i.inode; }), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.recorded.isStillTheRecordedItem(c.now, c.readAfterMove), c.same);
    }
}

}  // namespace
}  // namespace tess
