// A batch and an undo work by path under their root: once that path no
// longer names the folder the tree lock holds (moved away, or another
// folder put in its place), they take no further step and say why, item by
// item and in one sentence for the result; the folder now at the path is
// never touched.

#include "FaultyFileSystem.h"
#include "RenameTestSupport.h"

#include "history/HistoryUndo.h"
#include "rename/RootGuard.h"
#include "rename/TreeLock.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <map>
#include <sstream>

namespace tess::test {
namespace {

using ::testing::ElementsAre;

// Keeps the moves it is told of, as "from -> to".
class Moves : public BatchRecorder {
public:
    Status willDo(Step, const std::string&, const std::string&) override { return {}; }
    Status willMove(Step, const std::string& from, const std::string& to, const ItemIdentity&) override
    {
        moves.push_back(from + " -> " + to);
        return {};
    }
    Status didFail(Step, const std::string&, const std::string&, const std::string&) override { return {}; }
    void checkpoint() override { }

    std::vector<std::string> moves;
};

// The real file system, which runs `afterFirstMove` once, right after the
// first move it makes.
class FirstMoveHook : public FaultyFileSystem {
public:
    int renameNoReplace(const std::string& from, const std::string& to) override
    {
        const int result = FaultyFileSystem::renameNoReplace(from, to);
        if (result == 0 && afterFirstMove) {
            std::exchange(afterFirstMove, {})();
        }
        return result;
    }
    std::function<void()> afterFirstMove;
};

// Every item below `folder`, by relative path ("/" for a folder, "@" for
// the tree lock's entry, else the bytes).
std::map<std::string, std::string> contents(const std::string& folder)
{
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string relative = std::filesystem::relative(entry.path(), folder).string();
        if (entry.is_symlink()) {
            out[relative] = "@";
        } else if (entry.is_directory()) {
            out[relative] = "/";
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            out[relative] = bytes.str();
        }
    }
    return out;
}

class RootGuardTest : public RenamerTest {
protected:
    // What happens to the root right after the first move.
    struct Change {
        const char* name;
        bool copyPutInPlace;  // else it is only moved away
        const char* clause;
    };
    static constexpr Change kChanges[] = {
        {"moved away", false, "was moved away"},
        {"replaced by a copy", true, "was replaced by another item"},
    };

    // Moves the root away (to "moved" beside it), and puts a copy of it in
    // its place where `change` says; returns what the copy holds.
    std::map<std::string, std::string> apply(const Change& change) const
    {
        const std::string moved = dir() / "moved";
        std::filesystem::rename(root(), moved);
        if (!change.copyPutInPlace) {
            return {};
        }
        std::filesystem::copy(moved, root(), std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
        return contents(root());
    }

    // A fresh root holding `items` ("name/" for a folder, else a file
    // holding its first letter).
    void freshRoot(std::initializer_list<std::string> items) const
    {
        std::filesystem::remove_all(dir() / "moved");
        std::filesystem::remove_all(root());
        makeDir("");
        for (const std::string& item : items) {
            item.ends_with('/') ? makeDir(item) : write(item, item.substr(item.rfind('/') + 1, 1));
        }
    }

    // A run under the guard, on the lock of the root, whose root changes as
    // `change` says right after the first move.
    struct Run {
        Run(const RootGuardTest& test, const Change& change, RootGuard::Operation operation)
            : lock(TreeLock::acquire(test.root()))
            , guard(inner, lock.value(), operation)
        {
            fs.afterFirstMove = [this, &test, &change] { copy = test.apply(change); };
        }
        Result<TreeLock> lock;
        Moves inner;
        RootGuard guard;
        FirstMoveHook fs;
        std::map<std::string, std::string> copy;  // the copy put in the root's place
    };
};

TEST_F(RootGuardTest, ABatchStopsWhereItsRootNoLongerNamesTheLockedFolder)
{
    for (const Change& change : kChanges) {
        SCOPED_TRACE(change.name);
        freshRoot({"a:1", "b:1", "d/c:1", "e:1/"});
        Run run(*this, change, RootGuard::Operation::rename);
        RootGuard& guard = run.guard;

        const SourceFileRenamer::RenameBatchResult batch = SourceFileRenamer::renameFiles(
            {file("a:1", "a_1"), file("b:1", "b_1"), file("d/c:1", "d/c_1"), folder("e:1", "e_1")}, root(), kAppErrorDomain, {}, run.fs,
            &guard);

        ASSERT_EQ(batch.renamed.size(), 1u);
        EXPECT_EQ(batch.renamed[0].newPath, "a_1");
        EXPECT_THAT(run.inner.moves, ElementsAre("a:1 -> a_1"));
        const std::string stop = "the folder " + root() + " " + change.clause + " while the rename ran";
        std::vector<std::string> failed;
        for (const SourceFileRenamer::FailedItem& failure : batch.failed) {
            failed.push_back(failure.path);
            EXPECT_EQ(failure.error.message, "Not renamed: " + stop + ", and the batch stopped before this item.");
            EXPECT_EQ(failure.error.domain, kAppErrorDomain);
        }
        EXPECT_THAT(failed, ElementsAre("b:1", "d/c:1", "e:1"));
        EXPECT_EQ(guard.resultSentence(),
            "The folder " + root() + " " + change.clause + " while the rename ran; the rest was not renamed");
        EXPECT_FALSE(guard.rootHeld());
        // The lock's entry went with its folder.
        EXPECT_EQ(contents(dir() / "moved"), (std::map<std::string, std::string> {{".tessaline.lock", "@"}, {"a_1", "a"}, {"b:1", "b"}, {"d", "/"}, {"d/c:1", "c"}, {"e:1", "/"}}));
        if (change.copyPutInPlace) {
            EXPECT_EQ(contents(root()), run.copy);
            // The copy, with the lock's entry copied along, is another
            // tree: a batch on it runs, apart from the stopped one.
            Result<TreeLock> onTheCopy = TreeLock::acquire(root());
            ASSERT_TRUE(onTheCopy.ok()) << onTheCopy.error().message;
            EXPECT_TRUE(onTheCopy.value().held());
        } else {
            EXPECT_FALSE(std::filesystem::exists(root()));
        }
    }
}

TEST_F(RootGuardTest, AnUndoStopsWhereItsRootNoLongerNamesTheLockedFolder)
{
    for (const Change& change : kChanges) {
        SCOPED_TRACE(change.name);
        freshRoot({"a_1", "b_1", "c_1"});
        HistoryEntry entry;
        entry.scanRoot = root();
        for (const char* name : {"a", "b", "c"}) {
            entry.records.push_back({name + std::string(":1"), name + std::string("_1"), HistoryRecordType::file, HistoryRecordStatus::ok, ""});
        }
        Run run(*this, change, RootGuard::Operation::undo);

        const HistoryUndo::UndoResult undo = HistoryUndo::undoHistoryEntry(entry, root(), kAppErrorDomain, {}, run.fs, &run.guard);

        ASSERT_EQ(undo.renamed.size(), 1u);
        const std::string restored = undo.renamed[0].newPath;
        ASSERT_EQ(undo.failed.size(), 2u);
        for (const SourceFileRenamer::FailedItem& failure : undo.failed) {
            EXPECT_EQ(failure.error.message, "Not renamed: the folder " + root() + " " + change.clause + " while the undo ran, and the batch stopped before this item.");
        }
        EXPECT_EQ(HistoryUndo::resultMessage(undo), "Undo: 1 restored, 2 failed");
        EXPECT_EQ(run.guard.resultSentence(),
            "The folder " + root() + " " + change.clause + " while the undo ran; the rest was not undone");
        const std::map<std::string, std::string> moved = contents(dir() / "moved");
        EXPECT_EQ(moved.size(), 4u);
        EXPECT_EQ(moved.count(restored), 1u);
        if (change.copyPutInPlace) {
            EXPECT_EQ(contents(root()), run.copy);
        }
    }
}

// Nothing changes while the root stays where it was: the guard passes every
// step on, and says nothing. A root moved once every step is taken stops
// only what would read it by path afterwards (the verification).
TEST_F(RootGuardTest, ABatchWhoseRootStaysRunsWhole)
{
    write("a:1", "a");
    write("d/c:1", "c");
    Result<TreeLock> lock = TreeLock::acquire(root());
    ASSERT_TRUE(lock.ok());
    Moves inner;
    RootGuard guard(inner, lock.value(), RootGuard::Operation::rename);
    const SourceFileRenamer::RenameBatchResult batch = SourceFileRenamer::renameFiles(
        {file("a:1", "a_1"), file("d/c:1", "d_1/c_1"), folder("d", "d_1")}, root(), kAppErrorDomain, {}, FileSystemOps::posix(), &guard);
    EXPECT_TRUE(batch.failed.empty());
    EXPECT_THAT(inner.moves, ElementsAre("a:1 -> a_1", "d/c:1 -> d_1/c_1"));
    EXPECT_TRUE(guard.rootHeld());
    EXPECT_EQ(guard.resultSentence(), "");
    EXPECT_EQ(contents(root()), (std::map<std::string, std::string> {{".tessaline.lock", "@"}, {"a_1", "a"}, {"d_1", "/"}, {"d_1/c_1", "c"}}));

    std::filesystem::rename(root(), dir() / "moved");
    EXPECT_FALSE(guard.rootHeld());
    EXPECT_EQ(guard.resultSentence(), "The folder " + root() + " was moved away as the rename ended, so its renames were not verified");
}

}  // namespace
}  // namespace tess::test
