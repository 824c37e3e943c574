// A renamed folder stays whole when its merge into the folder the batch made
// for its new name fails: what the batch moved there goes back, its steps
// are withdrawn from the record, and a retry renames the whole folder.

#include "FaultyFileSystem.h"
#include "RenameTestSupport.h"
#include "history/HistoryUndo.h"
#include "history/ItemIdentityRecord.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <gmock/gmock.h>
#include <map>
#include <sys/stat.h>
#include <tuple>

namespace tess::test {
namespace {

using ::testing::IsEmpty;
using Op = FaultyFileSystem::Op;
using Step = BatchRecorder::Step;

// The steps a batch announced and did not withdraw.
class NetSteps : public BatchRecorder {
public:
    using Key = std::tuple<Step, std::string, std::string>;
    Status willDo(Step step, const std::string& from, const std::string& to) override
    {
        ++m_count[{step, from, to}];
        return {};
    }
    Status didFail(Step step, const std::string& from, const std::string& to, const std::string&) override
    {
        if (--m_count[{step, from, to}] == 0) {
            m_count.erase({step, from, to});
        }
        return {};
    }
    void checkpoint() override { }

    std::map<Key, int> net() const { return m_count; }

private:
    std::map<Key, int> m_count;
};

class WholeFolderTest : public RenamerTest {
protected:
    // Every item below the root: folders as "/", files as their content.
    std::map<std::string, std::string> tree() const
    {
        std::map<std::string, std::string> out;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root())) {
            const std::string relative = std::filesystem::relative(entry.path(), root()).string();
            out[relative] = entry.is_directory() ? "/" : read(relative);
        }
        return out;
    }

    // "X " renamed to "X", as an analysis proposes it: every item below it
    // is renamed along, "f:" also cleaned.
    void SetUp() override
    {
        write("X /A/f:", "f");
        write("X /A/k", "k");
        write("X /R/g", "g");
    }
    static std::vector<RenameInstruction> batch()
    {
        return {file("X /A/f:", "X/A/f_"), file("X /A/k", "X/A/k"), file("X /R/g", "X/R/g"), folder("X /A", "X/A"),
            folder("X /R", "X/R"), folder("X ", "X")};
    }
    static std::vector<std::string> failedPaths(const SourceFileRenamer::RenameBatchResult& result)
    {
        std::vector<std::string> out;
        for (const auto& failure : result.failed) {
            out.push_back(failure.path);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

// "X /R/g" may not move: the merges of "X /R" and of "X " fail. Everything
// the batch moved into "X" goes back, "X" is removed, nothing is recorded
// as done, and the items that went back say why. With the item free to
// move, the retry gives one folder "X" holding everything.
TEST_F(WholeFolderTest, ARefusedMergeLeavesTheFolderWholeAndARetryRenamesItWhole)
{
    const auto before = tree();
    FaultyFileSystem refusing;
    refusing.fail(Op::rename, "/X /R/g", EACCES);
    NetSteps steps;
    const auto result = SourceFileRenamer::renameFiles(batch(), root(), kAppErrorDomain, {}, refusing, &steps);

    EXPECT_EQ(tree(), before);
    EXPECT_THAT(result.renamed, IsEmpty());
    EXPECT_THAT(result.mergedItems, IsEmpty());
    EXPECT_THAT(result.mergedDirectories, IsEmpty());
    EXPECT_THAT(result.createdDirectories, IsEmpty());
    EXPECT_THAT(result.splitFolders, IsEmpty());
    EXPECT_THAT(steps.net(), IsEmpty());
    EXPECT_EQ(failedPaths(result), (std::vector<std::string> {"X ", "X /A", "X /A/f:", "X /A/k", "X /R", "X /R/g"}));
    for (const auto& failure : result.failed) {
        if (failure.path.starts_with("X /A")) {
            EXPECT_EQ(failure.error.message,
                "Not renamed: its folder X  could not be merged into X, the folder the rename made for it, so the rename moved back "
                "everything it had moved there and the folder stays whole. Solve the folder's failure, then retry.");
        }
    }

    NetSteps retrySteps;
    const auto retry = SourceFileRenamer::renameFiles(batch(), root(), kAppErrorDomain, {}, FileSystemOps::posix(), &retrySteps);
    EXPECT_THAT(retry.failed, IsEmpty());
    EXPECT_EQ(tree(), (std::map<std::string, std::string> {{"X", "/"}, {"X/A", "/"}, {"X/A/f_", "f"}, {"X/A/k", "k"}, {"X/R", "/"}, {"X/R/g", "g"}}));
    EXPECT_EQ(retry.mergedDirectories, (std::vector<std::string> {"X /A", "X /R", "X "}));
}

// What cannot go back stays where the batch put it, still recorded as
// renamed, and the result names the folder as split; nothing is lost.
TEST_F(WholeFolderTest, WhatCannotGoBackIsNamedAsASplitFolder)
{
    FaultyFileSystem refusing;
    refusing.fail(Op::rename, "/X /R/g", EACCES);
    refusing.fail(Op::rename, "/X/A/f_", EACCES);  // its move back
    NetSteps steps;
    const auto result = SourceFileRenamer::renameFiles(batch(), root(), kAppErrorDomain, {}, refusing, &steps);

    EXPECT_EQ(tree(), (std::map<std::string, std::string> {{"X ", "/"}, {"X /A", "/"}, {"X /A/k", "k"}, {"X /R", "/"}, {"X /R/g", "g"}, {"X", "/"}, {"X/A", "/"}, {"X/A/f_", "f"}}));
    ASSERT_EQ(result.renamed.size(), 1U);
    EXPECT_EQ(result.renamed[0].original, "X /A/f:");
    EXPECT_EQ(result.renamedIdentities.size(), 1U);
    EXPECT_TRUE(steps.net().count({Step::moveFile, "X /A/f:", "X/A/f_"}));
    EXPECT_TRUE(steps.net().count({Step::createFolder, "X/A", ""}));
    ASSERT_EQ(result.splitFolders.size(), 1U);
    EXPECT_EQ(result.splitFolders[0].folder, "X ");
    EXPECT_EQ(result.splitFolders[0].into, "X");
    EXPECT_EQ(result.splitFolders[0].itemsLeft, 1U);
    EXPECT_THAT(SourceFileRenamer::describeSplitFolders(result.splitFolders),
        ::testing::StartsWith("1 folder is in two parts: X  (1 item stays in X, which the rename made for it: Permission denied. "));
    EXPECT_THAT(SourceFileRenamer::describeSplitFolders(result.splitFolders),
        ::testing::EndsWith(". Undo this rename from History to make it whole again"));
}

// Items renamed before and after a folder whose merge went back keep their
// own identities, each read of the item at its new name: the history written
// from the batch names every moved item as it is, and the undo moves each
// one back.
TEST_F(WholeFolderTest, ItemsRenamedBesideAMergeThatWentBackKeepTheirOwnIdentitiesAndAreUndone)
{
    write("B:", "b");
    write("Z:", "z");
    const auto before = tree();
    std::vector<RenameInstruction> instructions = batch();
    instructions.insert(instructions.begin(), file("B:", "B_"));
    instructions.push_back(file("Z:", "Z_"));
    FaultyFileSystem refusing;
    refusing.fail(Op::rename, "/X /R/g", EACCES);
    const auto result = SourceFileRenamer::renameFiles(instructions, root(), kAppErrorDomain, {}, refusing, nullptr);

    ASSERT_EQ(originals(result), (std::vector<std::string> {"B:", "Z:"}));
    ASSERT_EQ(result.renamedIdentities.size(), 2U);
    ASSERT_EQ(result.movedIdentities.size(), 2U);
    for (std::size_t i = 0; i < result.renamed.size(); ++i) {
        SCOPED_TRACE(result.renamed[i].newPath);
        struct stat status;
        ItemIdentity now;
        ASSERT_EQ(FileSystemOps::posix().identify(at(result.renamed[i].newPath), status, now), 0);
        EXPECT_TRUE(result.renamedIdentities[i].matches(now));
        ASSERT_TRUE(result.movedIdentities[i]);
        EXPECT_TRUE(result.movedIdentities[i]->isStillTheRecordedItem(now, true));
    }

    HistoryEntry entry;
    entry.scanRoot = root();
    for (const auto& item : result.renamed) {
        entry.records.push_back({item.original, item.newPath, HistoryRecordType::file, HistoryRecordStatus::ok, ""});
    }
    entry.records = ItemIdentityRecord::withIdentities(std::move(entry.records), result);
    const auto undone = HistoryUndo::undoHistoryEntry(entry, root(), kAppErrorDomain);
    EXPECT_EQ(HistoryUndo::resultMessage(undone), "Undo complete: 2 items restored");
    EXPECT_EQ(tree(), before);
}

}  // namespace
}  // namespace tess::test
