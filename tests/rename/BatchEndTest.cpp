// What a batch settles before it ends: the folders it made for items that
// then did not move into them are removed again (through the helper where
// this process may not) and their records withdrawn, or named when they
// stay; and every failure names its item where the batch left it.

#include "FaultyFileSystem.h"
#include "RenameTestSupport.h"

#include "rename/MoveLog.h"

#include <cerrno>
#include <filesystem>
#include <gmock/gmock.h>
#include <unistd.h>

namespace tess::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Op = FaultyFileSystem::Op;
using Reply = SourceFileRenamer::PrivilegedReply;
using Calls = SourceFileRenamer::PrivilegedCalls;
using Step = BatchRecorder::Step;

// Keeps the folder steps it is told of, as "+folder" (announced) and
// "-folder" (withdrawn).
class FolderSteps : public BatchRecorder {
public:
    Status willDo(Step step, const std::string& from, const std::string&) override
    {
        if (step == Step::createFolder) {
            steps.push_back("+" + from);
        }
        return {};
    }
    Status didFail(Step step, const std::string& from, const std::string&, const std::string&) override
    {
        if (step == Step::createFolder) {
            steps.push_back("-" + from);
        }
        return {};
    }
    void checkpoint() override { }

    std::vector<std::string> steps;
};

class BatchEndTest : public RenamerTest { };

// "d/x:y" is to move to "n/m/x_y" and "d/keep:1" to "n/keep_1"; the batch
// makes "n" and "n/m", and "d/x:y" may not move. What is left of the two
// folders depends on what else moved in and on who may remove them.
TEST_F(BatchEndTest, FoldersMadeForItemsThatDidNotMoveAreRemovedBeforeTheBatchEnds)
{
    enum class Helper { absent,
        removes,
        refuses };
    const Reply refused {false, "Not authorized: the system's policy does not allow this operation", true, false, true};
    const struct {
        const char* name;
        bool keepMoves;  // "d/keep:1" is in the batch and moves into "n"
        bool rmdirRefused;  // this process may not remove "n/m"
        Helper helper;
        std::vector<std::string> created;  // left at the end
        std::vector<std::string> left;  // named as empty folders left
        std::vector<std::string> steps;
    } cases[] = {
        {"both removed", false, false, Helper::absent, {}, {}, {"+n", "+n/m", "-n/m", "-n"}},
        {"the one holding a moved item stays", true, false, Helper::absent, {"n"}, {}, {"+n", "+n/m", "-n/m"}},
        {"the helper removes what this process may not", false, true, Helper::removes, {}, {}, {"+n", "+n/m", "-n/m", "-n"}},
        {"without the helper it is named", false, true, Helper::absent, {"n", "n/m"}, {"n/m"}, {"+n", "+n/m"}},
        {"a refusal is named", false, true, Helper::refuses, {"n", "n/m"}, {"n/m"}, {"+n", "+n/m"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(root());
        std::filesystem::create_directory(root());
        write("d/x:y", "x");
        write("d/keep:1", "k");
        FaultyFileSystem fs;
        fs.fail(Op::rename, "/d/x:y", EACCES);
        if (c.rmdirRefused) {
            fs.fail(Op::rmdir, "/n/m", EACCES);
        }
        Calls calls;
        calls.removeDirectory = [&](const std::string& path) {
            if (c.helper == Helper::refuses) {
                return refused;
            }
            return Reply {::rmdir(path.c_str()) == 0, "done"};
        };
        std::vector<RenameInstruction> batch = {file("d/x:y", "n/m/x_y")};
        if (c.keepMoves) {
            batch.push_back(file("d/keep:1", "n/keep_1"));
        }
        FolderSteps recorder;
        const auto result = SourceFileRenamer::renameFiles(batch, root(), kAppErrorDomain,
            c.helper == Helper::absent ? Calls {} : calls, fs, &recorder);
        ASSERT_EQ(result.failed.size(), 1u);
        EXPECT_EQ(result.failed[0].path, "d/x:y");
        EXPECT_EQ(std::vector<std::string>(result.createdDirectories.begin(), result.createdDirectories.end()), c.created);
        for (const std::string folder : {"n", "n/m"}) {
            EXPECT_EQ(exists(folder), std::count(c.created.begin(), c.created.end(), folder) != 0) << folder;
        }
        std::vector<std::string> left;
        for (const auto& folder : result.emptyFoldersLeft) {
            left.push_back(folder.folder);
            EXPECT_FALSE(folder.reason.empty());
            if (c.helper == Helper::refuses) {
                EXPECT_EQ(folder.reason, refused.message);
            }
        }
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(recorder.steps, c.steps);
        if (!c.left.empty()) {
            EXPECT_EQ(SourceFileRenamer::describeFoldersLeft(result.emptyFoldersLeft),
                "1 empty folder the rename made could not be removed: n/m (" + result.emptyFoldersLeft[0].reason + ")");
        }
    }
}

// A folder made in place of a renamed folder that the batch then merged and
// removed is the renamed folder, even when empty: it stays.
TEST_F(BatchEndTest, AnEmptyFolderThatReplacesTheFolderItWasMadeForStays)
{
    // "k_1" is made for "o/f:1", which cannot move; the empty "k:1" then
    // merges into it and is removed: "k_1" is the renamed "k:1".
    makeDir("k:1");
    write("o/f:1", "f");
    FaultyFileSystem fs;
    fs.fail(Op::rename, "/o/f:1", EACCES);
    const auto result = SourceFileRenamer::renameFiles({file("o/f:1", "k_1/f_1"), folder("k:1", "k_1")}, root(),
        kAppErrorDomain, Calls {}, fs, nullptr);
    EXPECT_THAT(result.mergedDirectories, ElementsAre("k:1"));
    EXPECT_TRUE(exists("k_1"));
    EXPECT_FALSE(exists("k:1"));
    EXPECT_EQ(result.createdDirectories.count("k_1"), 1u);
    EXPECT_THAT(result.emptyFoldersLeft, IsEmpty());
}

// A failure names its item by the path it has when the batch ends: a folder
// above it renamed (or merged) later in the batch took it along.
TEST_F(BatchEndTest, AFailureNamesItsItemWhereTheBatchLeftIt)
{
    write("A /B /f:1", "f");
    write("A /B /g:2", "g");
    write("D /j:4", "j");
    FaultyFileSystem fs;
    // Each file's own move fails once.
    fs.fail(Op::rename, "/A /B /f:1", EACCES, 1);
    fs.fail(Op::rename, "/D /j:4", EACCES, 1);
    const auto result = SourceFileRenamer::renameFiles({file("A /B /f:1", "A/B/f_1"), file("A /B /g:2", "A/B/g_2"),
                                                           file("D /j:4", "D /j_4"), folder("A /B ", "A/B"), folder("A ", "A"), folder("D ", "D")},
        root(), kAppErrorDomain, Calls {}, fs, nullptr);
    ASSERT_EQ(result.failed.size(), 2u);
    // "A /B " merged into the "A/B" that "g_2" was moved to, and took "f:1" along.
    EXPECT_EQ(read("A/B/f:1"), "f");
    EXPECT_EQ(result.failed[0].path, "A/B/f:1");
    EXPECT_EQ(result.failed[0].plannedPath, "A /B /f:1");
    EXPECT_EQ(result.failed[0].instructionPath(), "A /B /f:1");
    // "D " renamed whole took the file that could not move along.
    EXPECT_EQ(read("D/j:4"), "j");
    EXPECT_EQ(result.failed[1].path, "D/j:4");
    EXPECT_EQ(result.failed[1].plannedPath, "D /j:4");
}

// A move whose privileged call timed out and that the helper made later,
// while the batch went on, counts as done: the disk decides, not the time-out.
TEST_F(BatchEndTest, AMoveTheHelperMadeAfterItsTimeOutCountsAsDone)
{
    write("d/a:1", "a");
    write("d/b:2", "b");
    write("d/c:3", "c");
    FaultyFileSystem fs;
    fs.fail(Op::rename, "", EACCES);
    int calls = 0;
    Calls helper;
    helper.rename = [&](const std::string& from, const std::string& to) {
        ++calls;
        if (calls == 1) {
            return Reply {false, "XPC call failed: XPC call timed out waiting for helper response", false, true};
        }
        if (calls == 2) {
            // The first request is carried out only now.
            EXPECT_EQ(::rename(at("d/a:1").c_str(), at("d/a_1").c_str()), 0);
        }
        return Reply {::rename(from.c_str(), to.c_str()) == 0, ""};
    };
    FolderSteps recorder;
    const auto result = SourceFileRenamer::renameFiles({file("d/a:1", "d/a_1"), file("d/b:2", "d/b_2"), file("d/c:3", "d/c_3")},
        root(), kAppErrorDomain, helper, fs, &recorder);
    EXPECT_THAT(result.failed, IsEmpty());
    EXPECT_EQ(originals(result), (std::vector<std::string> {"d/b:2", "d/c:3", "d/a:1"}));
    EXPECT_EQ(result.renamedIdentities.size(), 3u);
    EXPECT_EQ(read("d/a_1"), "a");
    EXPECT_THAT(SourceFileRenamer::verifyBatch({file("d/a:1", "d/a_1"), file("d/b:2", "d/b_2"), file("d/c:3", "d/c_3")}, root(), result),
        IsEmpty());
}

TEST(MoveLog, AnItemIsFollowedThroughTheMovesOfItselfAndTheFoldersAboveIt)
{
    MoveLog log;
    EXPECT_EQ(log.whereNow("a/b"), "a/b");
    log.record("a/b/c", "a/b/c2");
    log.record("a/b", "a/b2");
    log.record("x", "y");
    log.record("a", "a2");
    log.record("a2/b2/c2/f", "a2/f");
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        {"a/b/c/d", "a2/b2/c2/d"},
        {"a/b/c", "a2/b2/c2"},
        {"a/b/c2", "a2/b2/c2"},  // "a/b/c" is no folder of "a/b/c2", "a/b" is
        {"a/bb/c", "a2/bb/c"},  // "a/b" is no folder of "a/bb"
        {"a/b/c/f", "a2/f"},  // at "a2/b2/c2/f" once its folders moved, then moved itself
        {"a2/b2/c2/f", "a2/f"},
        {"x", "y"},
        {"xy", "xy"},
        {"z/a", "z/a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(log.whereNow(c.before), c.after) << c.before;
    }
}

}  // namespace
}  // namespace tess::test
