/*
 * Tests the folder merge of SourceFileRenamer. moveRemainingContents and mergeFolder move each
 * entry of a source folder into a target folder, merge folders found on both sides, and stop at
 * the first entry that cannot be placed, keeping what was already moved. FaultyFileSystem fails
 * one chosen operation on one path with a given errno. LogCapture checks what was logged, and
 * ListRecorder checks which steps were announced before they were made. Two smaller checks cover
 * which errors count as permission errors and the order in which collectSubdirectories reports
 * folders.
 */
#include "FaultyFileSystem.h"
#include "RenameTestSupport.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <gmock/gmock.h>
#include <unistd.h>

namespace tess::test {
namespace {

using ::testing::ElementsAre;
using Op = FaultyFileSystem::Op;

// Gives every test a merge of the fixture's "src" into its "dst", so a test only needs to set up
// files and faults.
class MergeTest : public RenamerTest {
public:
    using RenamerTest::write;

protected:
    // By default the merge uses the real POSIX operations and an empty privileged callable, so a
    // refused move has no fallback.
    bool merge(FileSystemOps& fs = FileSystemOps::posix(), const SourceFileRenamer::PrivilegedRename& privileged = {})
    {
        return SourceFileRenamer::moveRemainingContents(at("src"), at("dst"), fs, privileged);
    }
};

// A .DS_Store on both sides is no conflict: the target's copy is kept, the source's is dropped,
// and the merge still succeeds.
TEST_F(MergeTest, MetadataFiles)
{
    write("src/.DS_Store", "source copy");
    write("dst/.DS_Store", "target copy");
    EXPECT_TRUE(merge());
    EXPECT_FALSE(exists("src/.DS_Store"));
    EXPECT_EQ(read("dst/.DS_Store"), "target copy");

    // Removing the target's copy makes the second merge find .DS_Store only in the source, so this
    // time it is moved.
    write("src/.DS_Store", "source copy");
    ::unlink(at("dst/.DS_Store").c_str());
    // Clearing the log first means lines()[0] can only be this merge's own INFO line.
    LogCapture::clear();
    EXPECT_TRUE(merge());
    EXPECT_EQ(read("dst/.DS_Store"), "source copy");
    EXPECT_GE(LogCapture::find("moveRemainingContents: moved .DS_Store to target directory"), 0);
    EXPECT_EQ(LogCapture::lines()[0].level, "INFO");
}

// "sub" and "inner" exist on both sides. Their contents are combined, the emptied source
// subfolders are removed, but "src" itself stays.
TEST_F(MergeTest, FoldersOnBothSidesAreMergedRecursively)
{
    write("src/sub/inner/a", "a");
    write("dst/sub/b", "b");
    write("dst/sub/inner/c", "c");
    EXPECT_TRUE(merge());
    EXPECT_EQ(read("dst/sub/inner/a"), "a");
    EXPECT_FALSE(exists("src/sub"));
    EXPECT_TRUE(exists("src"));
}

TEST_F(MergeTest, ConflictsStopTheMerge)
{
    struct Case {
        bool sourceIsFolder;
        bool targetIsFolder;
    };
    // Folder against folder is left out because that pair merges instead of conflicting, as the
    // test above shows.
    for (const Case& c : {Case {false, false}, Case {true, false}, Case {false, true}}) {
        TempDir scratch;
        scratch.writeFile("src/a", "moved first");
        c.sourceIsFolder ? scratch.makeDir("src/x") : scratch.writeFile("src/x", "s");
        c.targetIsFolder ? scratch.makeDir("dst/x") : scratch.writeFile("dst/x", "t");
        LogCapture::clear();
        // Runs with the default file system and no privileged fallback.
        EXPECT_FALSE(SourceFileRenamer::moveRemainingContents(scratch / "src", scratch / "dst"));
        EXPECT_TRUE(scratch.exists("dst/a"));  // entries before the conflict stay moved
        EXPECT_TRUE(scratch.exists("src/x"));
        EXPECT_GE(LogCapture::find("❌ moveRemainingContents: conflict — x exists in both source and target"), 0);
    }
}

// An empty source merges successfully. A source that cannot be listed fails without logging
// anything, which is why the log is cleared just before.
TEST_F(MergeTest, UnreadableAndEmptySources)
{
    makeDir("src");
    makeDir("dst");
    EXPECT_TRUE(merge());
    FaultyFileSystem fs;
    fs.fail(Op::list, "/src", EACCES);
    LogCapture::clear();
    EXPECT_FALSE(merge(fs));
    EXPECT_TRUE(LogCapture::lines().empty());
}

// Only a permission error reaches the privileged callable. EXDEV fails straight away, while EACCES
// is retried through the callable, which here performs the real rename.
TEST_F(MergeTest, MoveFailuresAndThePrivilegedFallback)
{
    write("src/a", "a");
    makeDir("dst");
    FaultyFileSystem fs;
    fs.fail(Op::rename, "/src/a", EXDEV);
    // Counts how many times the privileged fallback was asked.
    int asked = 0;
    auto privileged = [&](const std::string& from, const std::string& to) {
        ++asked;
        return SourceFileRenamer::PrivilegedReply {::rename(from.c_str(), to.c_str()) == 0, "refused"};
    };
    EXPECT_FALSE(merge(fs, privileged));
    EXPECT_EQ(asked, 0);
    EXPECT_GE(LogCapture::find("❌ moveRemainingContents: failed to move a: Invalid cross-device link"), 0);

    FaultyFileSystem denied;
    denied.fail(Op::rename, "/src/a", EACCES);
    EXPECT_TRUE(merge(denied, privileged));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(read("dst/a"), "a");

    write("src/b", "b");
    // The same faulty file system now also refuses "b". The refusing callable's text "no" has to
    // appear in the log.
    denied.fail(Op::rename, "/src/b", EACCES);
    auto refusing = [](const std::string&, const std::string&) { return SourceFileRenamer::PrivilegedReply {false, "no"}; };
    EXPECT_FALSE(merge(denied, refusing));
    EXPECT_GE(LogCapture::find("❌ moveRemainingContents: privileged move failed for b: no"), 0);
}

// Only EACCES and EPERM from the POSIX domain count as permission errors; the same EACCES code in
// the app domain does not.
TEST(PermissionErrorTest, OnlyAccessAndPermissionErrors)
{
    EXPECT_TRUE(SourceFileRenamer::isPermissionError(SourceFileRenamer::posixError(EACCES)));
    EXPECT_TRUE(SourceFileRenamer::isPermissionError(SourceFileRenamer::posixError(EPERM)));
    for (int error : {ENOENT, ENOSPC, EXDEV, EROFS, EEXIST})
        EXPECT_FALSE(SourceFileRenamer::isPermissionError(SourceFileRenamer::posixError(error))) << error;
    EXPECT_FALSE(SourceFileRenamer::isPermissionError(Error {kAppErrorDomain, EACCES, "x"}));
}

class SubdirectoryTest : public RenamerTest { };

// Expects a pre-order walk sorted by name, with hidden folders included. The symlink "c" pointing
// at "a", and the plain file, are not reported.
TEST_F(SubdirectoryTest, PreOrderWithoutLinks)
{
    makeDir("b/y");
    makeDir("a/x");
    makeDir(".hidden");
    write("a/file");
    ASSERT_EQ(::symlink(at("a").c_str(), at("c").c_str()), 0);
    std::vector<std::string> found;
    SourceFileRenamer::collectSubdirectories(root(), found);
    EXPECT_THAT(found, ElementsAre(at(".hidden"), at("a"), at("a/x"), at("b"), at("b/y")));
}

}  // namespace
}  // namespace tess::test

namespace tess::test {
namespace {

// Keeps every announcement, as a journal would; refuses from the
// `refuseFrom`-th on (-1: never).
class ListRecorder : public BatchRecorder {
public:
    // One announcement. withdrawn marks an entry added by didFail after the step it announced
    // failed.
    struct Entry {
        Step step;
        std::string from;
        std::string to;
        bool withdrawn = false;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // Withdrawn entries count toward the limit too. For example, with refuseFrom = 1 the first
    // announcement is kept and the second returns ENOSPC without being stored.
    Status willDo(Step step, const std::string& from, const std::string& to) override
    {
        if (refuseFrom >= 0 && static_cast<int>(entries.size()) >= refuseFrom)
            return Error {kAppErrorDomain, ENOSPC, "No space left on device"};
        entries.push_back({step, from, to});
        return {};
    }
    Status didFail(Step step, const std::string& from, const std::string& to, const std::string&) override
    {
        entries.push_back({step, from, to, true});
        return {};
    }
    // A checkpoint has nothing to flush here.
    void checkpoint() override { }

    int refuseFrom = -1;
    std::vector<Entry> entries;
};

using Step = BatchRecorder::Step;
using Stop = SourceFileRenamer::MergeOutcome::Stop;
using Merged = SourceFileRenamer::MergedItem;

// "sub" exists in the target, so its contents are merged. The emptied "src/sub" is announced for
// removal, with an empty target, only after "src/sub/b" has moved.
TEST_F(MergeTest, EveryMoveAndEveryEmptiedSubfolderIsAnnouncedBeforeItIsMade)
{
    write("src/a", "a");
    write("src/sub/b", "b");
    write("dst/sub/c", "c");
    ListRecorder recorder;
    const auto outcome = SourceFileRenamer::mergeFolder(at("src"), at("dst"), root(), FileSystemOps::posix(), {}, &recorder);
    EXPECT_TRUE(outcome.ok());
    EXPECT_EQ(changesOnly(outcome.changes), (std::vector<Merged> {{"src/a", "dst/a"}, {"src/sub/b", "dst/sub/b"}, {"src/sub", ""}}));
    expectIdentitiesOfMoved(outcome.changes);
    EXPECT_EQ(recorder.entries, (std::vector<ListRecorder::Entry> {{Step::mergeMove, "src/a", "dst/a"}, {Step::mergeMove, "src/sub/b", "dst/sub/b"}, {Step::mergeRemoveFolder, "src/sub", ""}}));
    EXPECT_EQ(read("dst/sub/b"), "b");
    EXPECT_FALSE(exists("src/sub"));
}

TEST_F(MergeTest, AStoppedMergeSaysWhyAndKeepsWhatItMovedBefore)
{
    struct Case {
        const char* name;
        std::function<void(MergeTest&, FaultyFileSystem&, ListRecorder&)> setUp;
        Stop stop;
        const char* stoppedAt;
        int error;
        std::vector<ListRecorder::Entry> recorded;
    };
    // Each case gives the kind of stop, the entry it stopped at, its errno, and the announcements
    // expected. A refused move is announced and then withdrawn; an unlisted source announces
    // nothing.
    const std::vector<Case> cases {
        {"a real conflict", [](MergeTest& t, FaultyFileSystem&, ListRecorder&) { t.write("dst/b", "theirs"); }, Stop::conflict, "b", 0,
            {{Step::mergeMove, "src/a", "dst/a"}}},
        {"a move the folder refuses (immutable)", [](MergeTest&, FaultyFileSystem& fs, ListRecorder&) { fs.fail(Op::rename, "/src/b", EPERM); },
            Stop::moveFailed, "b", EPERM,
            {{Step::mergeMove, "src/a", "dst/a"}, {Step::mergeMove, "src/b", "dst/b"}, {Step::mergeMove, "src/b", "dst/b", true}}},
        {"a folder that cannot be listed", [](MergeTest&, FaultyFileSystem& fs, ListRecorder&) { fs.fail(Op::list, "/src", EACCES); },
            Stop::unlisted, "src", EACCES, {}},
        {"a step that cannot be recorded", [](MergeTest&, FaultyFileSystem&, ListRecorder& recorder) { recorder.refuseFrom = 1; },
            Stop::notRecorded, "b", ENOSPC, {{Step::mergeMove, "src/a", "dst/a"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilds "src" and "dst" for each case, so one case's moves or faults cannot leak into
        // the next.
        std::filesystem::remove_all(at("src"));
        std::filesystem::remove_all(at("dst"));
        write("src/a", "a");
        write("src/b", "b");
        makeDir("dst");
        FaultyFileSystem fs;
        ListRecorder recorder;
        c.setUp(*this, fs, recorder);
        const auto outcome = SourceFileRenamer::mergeFolder(at("src"), at("dst"), root(), fs, {}, &recorder);
        EXPECT_EQ(outcome.stop, c.stop);
        EXPECT_EQ(outcome.name, c.stoppedAt);
        EXPECT_EQ(outcome.error.code, c.error);
        EXPECT_EQ(recorder.entries, c.recorded);
        // Every stop except an unlisted source happens after "a" has already moved, and that move
        // stays in the target.
        const bool movedFirst = c.stop != Stop::unlisted;
        EXPECT_EQ(exists("dst/a"), movedFirst);
        const std::vector<Merged> expected = movedFirst ? std::vector<Merged> {{"src/a", "dst/a"}} : std::vector<Merged> {};
        EXPECT_EQ(changesOnly(outcome.changes), expected);
        // "b" never leaves the source in any of the cases.
        EXPECT_EQ(read("src/b"), "b");
    }
}

}  // namespace
}  // namespace tess::test
