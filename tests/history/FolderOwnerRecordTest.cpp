// The owner, group and mode of a folder the rename made another folder in
// place of: kept in the history in a record other readers skip, and given
// back by the undo to the folder it makes again, through the helper where
// this process may not; where neither can, the undo names the folder and
// what it should have, and is not called complete.

#include "FaultyFileSystem.h"
#include "HistoryTestSupport.h"
#include "TempDir.h"

#include "history/FolderOwnerRecord.h"
#include "history/HistoryRecordKind.h"
#include "history/HistoryUndo.h"
#include "history/TransformationHistory.h"
#include "report/RenameReport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tess {
namespace {

using test::record;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Type = HistoryRecordType;
using Folder = SourceFileRenamer::ReplacedFolder;
using Reply = SourceFileRenamer::PrivilegedReply;

TEST(FolderOwnerRecord, IsReadBackAndSkippedByEveryOtherReader)
{
    const Folder folder {"T/S ", 0, 27, 02770};
    const HistoryRecord written = FolderOwnerRecord::make(folder);
    EXPECT_EQ(written, record("T/S ", "", Type::storedMetadata, HistoryRecordStatus::ok, "folder owner 0:27 mode 2770"));
    EXPECT_EQ(FolderOwnerRecord::read(written), folder);

    const HistoryRecord others[] = {
        record("a", "b", Type::storedMetadata),  // an item a merge moved
        record("", "", Type::storedMetadata),  // a journal's settled mark
        record("a", "", Type::storedMetadata, HistoryRecordStatus::fail, "folder owner 0:0 mode 755"),
        record("a", "", Type::createdDirectory, HistoryRecordStatus::ok, "folder owner 0:0 mode 755"),
        record("a", "", Type::storedMetadata, HistoryRecordStatus::ok, "folder owner x:0 mode 755"),
        record("a", "", Type::storedMetadata, HistoryRecordStatus::ok, "folder owner 0:0 mode 17777"),
        record("a", "", Type::storedMetadata, HistoryRecordStatus::ok, "folder owner 0:0 mode 9"),
        record("a", "", Type::storedMetadata, HistoryRecordStatus::ok, "folder owner 0:0"),
        record("a", "", Type::storedMetadata, HistoryRecordStatus::ok, "folder owner 99999999999:0 mode 755"),
        // Only the form make() writes: no leading zero, no sign, no owner -1.
        record("a", "", Type::storedMetadata, HistoryRecordStatus::ok, "folder owner 0:27 mode 02770"),
        record("a", "", Type::storedMetadata, HistoryRecordStatus::ok, "folder owner 00:27 mode 2770"),
        record("a", "", Type::storedMetadata, HistoryRecordStatus::ok, "folder owner +0:27 mode 2770"),
        record("a", "", Type::storedMetadata, HistoryRecordStatus::ok, "folder owner 4294967295:27 mode 2770"),
        record("a", "", Type::storedMetadata, HistoryRecordStatus::ok, "folder owner 0:27 mode 2770 "),
    };
    for (const HistoryRecord& other : others) {
        EXPECT_FALSE(FolderOwnerRecord::read(other)) << other.error;
        // A record that claims to be one and is not is damage to a reader.
        const bool claims = other.type == Type::storedMetadata && other.status == HistoryRecordStatus::ok
            && !other.originalRelativePath.empty() && other.error.starts_with("folder owner ");
        EXPECT_EQ(HistoryRecordKinds::classify(other).has_value(), !claims) << other.error;
    }

    // Written to a file beside a rename's records: the file reads back with
    // it, and neither the undo plan nor the report shows it.
    test::TempDir dir;
    HistoryEntry entry;
    entry.version = "1";
    entry.timestamp = std::chrono::system_clock::now();
    entry.scanRoot = dir / "tree";
    entry.operation = HistoryOperation::rename;
    entry.records = {record("T/S /f:1", "T/S/f_1", Type::file), record("T/S ", "", Type::removedDirectory),
        record("T/S", "", Type::createdDirectory), written};
    const Result<std::string> saved = TransformationHistory::save(entry, dir / "history");
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    const Result<HistoryEntry> parsed = TransformationHistory::parse(test::fileBytes(saved.value()));
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed.value().records, entry.records);
    EXPECT_EQ(FolderOwnerRecord::readAll(parsed.value().records).size(), 1u);
    for (const HistoryRecord& planned : TransformationHistory::undoPlan(parsed.value()).records) {
        EXPECT_NE(planned.type, Type::storedMetadata);
    }
    const RenameReport report = RenameReport::fromHistoryEntry(parsed.value());
    EXPECT_EQ(report.renamed.size(), 1u);
    EXPECT_TRUE(report.failed.empty());
    EXPECT_EQ(report.removedDirectories, std::vector<std::string> {"T/S "});
}

struct OwnerAndMode {
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    friend bool operator==(const OwnerAndMode&, const OwnerAndMode&) = default;
};

OwnerAndMode ownerOf(const std::string& path)
{
    struct stat st { };
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return {st.st_uid, st.st_gid, static_cast<mode_t>(st.st_mode & 07777)};
}

// The rename made "S" in place of another user's "S " (4242:4343, 2770),
// moved "f:1" into it and removed "S "; "S" holds the file. The undo makes
// "S " again. Run as root: this process's refusal to give a folder away is
// injected, and the helper's work is done by the test.
TEST(FolderOwnerRecord, TheUndoGivesTheRecordedOwnerBackOrSaysItDidNot)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs to give folders to another user";
    }
    const OwnerAndMode recorded {4242, 4343, 02770};
    const struct {
        const char* name;
        bool recordKept;  // the history holds the owner record
        bool standInKept;  // "S" has the recorded owner (the rename's helper gave it)
        bool chownRefused;  // this process may not give a folder away
        bool helper;
        bool restored;  // "S " has the recorded owner after the undo
        const char* reason;  // why not, in the message
    } cases[] = {
        {"this process gives it", true, false, false, false, true, nullptr},
        {"the helper copies it from the folder that kept it", true, true, true, true, true, nullptr},
        {"no helper", true, false, true, false, false, "(Operation not permitted; the privileged helper is not in use)"},
        {"the helper has no folder to copy it from", true, false, true, true, false,
            "(the privileged helper copies them only from a folder that has them, and S belongs to root:root with mode 755)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir tree;
        tree.makeDir("S");
        tree.writeFile("S/f_1", "f");
        ASSERT_EQ(::chmod((tree / "S").c_str(), 0755), 0);
        if (c.standInKept) {
            ASSERT_EQ(::lchown((tree / "S").c_str(), recorded.uid, recorded.gid), 0);
            ASSERT_EQ(::chmod((tree / "S").c_str(), recorded.mode), 0);
        }
        HistoryEntry entry;
        entry.scanRoot = tree.path();
        entry.records = {record("S /f:1", "S/f_1", Type::file), record("S ", "", Type::removedDirectory),
            record("S", "", Type::createdDirectory)};
        if (c.recordKept) {
            entry.records.push_back(FolderOwnerRecord::make({"S ", recorded.uid, recorded.gid, recorded.mode}));
        }
        test::FaultyFileSystem fs;
        if (c.chownRefused) {
            fs.fail(test::FaultyFileSystem::Op::chown, "/S ", EPERM);
        }
        int asked = 0;
        SourceFileRenamer::PrivilegedCalls calls;
        calls.applyAttributes = [&](const std::string& from, const std::string& to) {
            ++asked;
            struct stat st { };
            ::lstat(from.c_str(), &st);
            return Reply {::lchown(to.c_str(), st.st_uid, st.st_gid) == 0 && ::chmod(to.c_str(), st.st_mode & 07777) == 0, ""};
        };
        const auto result = HistoryUndo::undoHistoryEntry(entry, tree.path(), kAppErrorDomain,
            c.helper ? calls : SourceFileRenamer::PrivilegedCalls {}, fs);
        EXPECT_TRUE(result.failed.empty());
        EXPECT_EQ(tree.readFile("S /f:1"), "f");
        EXPECT_FALSE(tree.exists("S"));
        EXPECT_EQ(asked, c.helper && c.standInKept ? 1 : 0);
        const std::string message = HistoryUndo::resultMessage(result);
        if (c.restored) {
            EXPECT_EQ(ownerOf(tree / "S "), recorded);
            EXPECT_EQ(message, "Undo complete: 2 items restored");
        } else {
            EXPECT_NE(ownerOf(tree / "S ").uid, recorded.uid);
            EXPECT_THAT(message, StartsWith("Undo: 2 items restored. 1 folder did not keep the owner, group and mode of the folder it replaces: S  belongs to root:"));
            EXPECT_THAT(message, HasSubstr(", not to 4242:4343 with mode 2770, which it had before the rename "));
            EXPECT_THAT(message, HasSubstr(c.reason));
        }
    }
}

// An undo that could not give "S " its owner (no helper, or the person said
// no) keeps "S", which has it, and names both; every later undo compares
// "S " with its record, even though "S " is already there, and the helper
// copies the owner from "S" before "S" is removed.
TEST(FolderOwnerRecord, AnUndoRunAgainGivesBackTheOwnerAnEarlierOneCouldNot)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs to give folders to another user";
    }
    const OwnerAndMode recorded {4242, 4343, 02770};
    test::TempDir tree;
    tree.makeDir("S");
    tree.writeFile("S/f_1", "f");
    ASSERT_EQ(::lchown((tree / "S").c_str(), recorded.uid, recorded.gid), 0);
    ASSERT_EQ(::chmod((tree / "S").c_str(), recorded.mode), 0);
    HistoryEntry entry;
    entry.scanRoot = tree.path();
    entry.records = {record("S /f:1", "S/f_1", Type::file), record("S ", "", Type::removedDirectory),
        record("S", "", Type::createdDirectory), FolderOwnerRecord::make({"S ", recorded.uid, recorded.gid, recorded.mode})};
    test::FaultyFileSystem fs;
    fs.fail(test::FaultyFileSystem::Op::chown, "/S ", EPERM);  // as a user would
    int asked = 0;
    SourceFileRenamer::PrivilegedCalls helper;
    helper.applyAttributes = [&](const std::string& from, const std::string& to) {
        ++asked;
        struct stat st { };
        ::lstat(from.c_str(), &st);
        return Reply {::lchown(to.c_str(), st.st_uid, st.st_gid) == 0 && ::chmod(to.c_str(), st.st_mode & 07777) == 0, ""};
    };
    SourceFileRenamer::PrivilegedCalls refusing;
    refusing.applyAttributes = [&](const std::string&, const std::string&) {
        ++asked;
        return Reply {false, "Not authorized", true, false, true};
    };

    // Refused: the file is back, "S " is this process's, "S" stays.
    for (const SourceFileRenamer::PrivilegedCalls& calls : {SourceFileRenamer::PrivilegedCalls {}, refusing}) {
        const auto first = HistoryUndo::undoHistoryEntry(entry, tree.path(), kAppErrorDomain, calls, fs);
        EXPECT_EQ(tree.readFile("S /f:1"), "f");
        EXPECT_NE(ownerOf(tree / "S ").uid, recorded.uid);
        EXPECT_EQ(ownerOf(tree / "S"), recorded);
        ASSERT_EQ(first.failed.size(), 1u);
        EXPECT_EQ(first.failed[0].path, "S");
        EXPECT_THAT(first.failed[0].error.message, StartsWith("Not removed: S, which the rename made, was kept: it holds the owner, group and mode S  had"));
        EXPECT_THAT(HistoryUndo::resultMessage(first), StartsWith("Undo: "));
        EXPECT_THAT(HistoryUndo::resultMessage(first), HasSubstr(". 1 folder did not keep the owner, group and mode of the folder it replaces: S  belongs to root:"));
    }
    EXPECT_EQ(asked, 1);  // refused once: "S " was already there for the second run

    // With the helper: "S " takes the owner from "S", then "S" goes.
    const auto second = HistoryUndo::undoHistoryEntry(entry, tree.path(), kAppErrorDomain, helper, fs);
    EXPECT_TRUE(second.failed.empty());
    EXPECT_TRUE(second.foldersNotKept.empty());
    EXPECT_EQ(ownerOf(tree / "S "), recorded);
    EXPECT_FALSE(tree.exists("S"));
    EXPECT_EQ(HistoryUndo::resultMessage(second),
        "Undo: nothing restored — every item is already at its original name; gave 1 folder back the owner, group and mode it "
        "had before the rename; removed 1 empty folder the rename had created");

    // Nothing is left to give back.
    const auto third = HistoryUndo::undoHistoryEntry(entry, tree.path(), kAppErrorDomain, helper, fs);
    EXPECT_TRUE(third.failed.empty());
    EXPECT_EQ(third.ownersGivenBack, 0u);
    EXPECT_EQ(asked, 2);
}

// "S", the folder that stood in for "S ", is gone (an earlier undo removed
// it) and "S " is there without its owner: it is compared with its record
// all the same. This process gives the owner back where it may; where it may
// not, nothing has it for the helper to copy, and the undo names "S ".
TEST(FolderOwnerRecord, AFolderWhoseStandInIsGoneIsStillComparedWithItsRecord)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs to give folders to another user";
    }
    const OwnerAndMode recorded {4242, 4343, 02770};
    for (const bool chownRefused : {false, true}) {
        SCOPED_TRACE(chownRefused ? "this process may not give it" : "this process gives it");
        test::TempDir tree;
        tree.writeFile("S /f:1", "f");
        const timespec times[2] = {{1500000000, 0}, {1500000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (tree / "S ").c_str(), times, 0), 0);
        HistoryEntry entry;
        entry.scanRoot = tree.path();
        entry.records = {record("S /f:1", "S/f_1", Type::file), record("S ", "", Type::removedDirectory),
            record("S", "", Type::createdDirectory), FolderOwnerRecord::make({"S ", recorded.uid, recorded.gid, recorded.mode})};
        test::FaultyFileSystem fs;
        if (chownRefused) {
            fs.fail(test::FaultyFileSystem::Op::chown, "/S ", EPERM);
        }
        SourceFileRenamer::PrivilegedCalls helper;
        helper.applyAttributes = [](const std::string&, const std::string&) { return Reply {true, ""}; };
        const auto result = HistoryUndo::undoHistoryEntry(entry, tree.path(), kAppErrorDomain, helper, fs);
        EXPECT_TRUE(result.failed.empty());
        const std::string message = HistoryUndo::resultMessage(result);
        if (chownRefused) {
            EXPECT_NE(ownerOf(tree / "S ").uid, recorded.uid);
            EXPECT_THAT(message, StartsWith("Undo: nothing restored — every item is already at its original name. 1 folder did not keep"));
            EXPECT_THAT(message, HasSubstr("(the privileged helper copies them only from a folder that has them, and none is left)"));
        } else {
            EXPECT_EQ(ownerOf(tree / "S "), recorded);
            EXPECT_EQ(message,
                "Undo: nothing restored — every item is already at its original name; gave 1 folder back the owner, group and mode it "
                "had before the rename");
        }
        // Its times are not recorded: they stay as they were.
        struct stat st { };
        ASSERT_EQ(::lstat((tree / "S ").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
    }
}

}  // namespace
}  // namespace tess
