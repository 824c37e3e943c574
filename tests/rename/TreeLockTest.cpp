#include "rename/TreeLock.h"

#include "ChildProgram.h"
#include "TempDir.h"
#include "rename/TreeLockMarker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tess::test {
namespace {

using namespace std::chrono_literals;
using ::testing::MatchesRegex;

// Accounts of no one, as the daemon tests use; CI runs as root.
constexpr uid_t kOther = 4343;
constexpr gid_t kOtherGroup = 4343;

constexpr const char* kWait = ". Wait until it has finished, then retry.";

// The sentence part "(process 123)" of a holder in another process.
constexpr const char* kProcess = " \\(process [0-9]+\\)";

std::string realPath(const std::string& path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : path;
}

// A regular expression that matches `text` exactly.
std::string literal(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

std::set<std::string> entries(const std::string& folder)
{
    std::set<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        out.insert(entry.path().filename().string());
    }
    return out;
}

// Another Tessaline: a process of its own, of this account or of `uid`,
// optionally on a file system that keeps no locks.
class LockChild {
public:
    LockChild(const TempDir& dir, uid_t uid, gid_t gid, bool withoutFileLocks = false)
    {
        const std::string home = dir / ("home-" + std::to_string(uid) + (withoutFileLocks ? "-nolocks" : ""));
        std::filesystem::create_directories(home);
        ::chmod(home.c_str(), 0777);
        ChildProgram::Environment environment {{"HOME", home}, {"XDG_STATE_HOME", home}, {"XDG_DATA_HOME", home},
            {"XDG_CONFIG_HOME", home}, {"PATH", "/usr/bin:/bin"}};
        std::string asan = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
        if (withoutFileLocks) {
            environment["LD_PRELOAD"] = NO_FILE_LOCKS;
            // The shim comes before the sanitizer's runtime in the list.
            asan += std::string(asan.empty() ? "" : ":") + "verify_asan_link_order=0";
        }
        if (!asan.empty()) {
            environment["ASAN_OPTIONS"] = asan;
        }
        for (const char* sanitizer : {"LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(sanitizer)) {
                environment[sanitizer] = value;
            }
        }
        m_program = std::make_unique<ChildProgram>(TREE_LOCK_CHILD,
            std::vector<std::string> {std::to_string(uid), std::to_string(gid)}, environment);
    }

    // "held", "unheld\t<note>" or "refused\t<message>".
    std::string lock(const std::string& root, const std::vector<std::string>& folders = {})
    {
        std::string request = "lock\t" + ChildProgram::escape(root);
        for (const std::string& folder : folders) {
            request += "\t" + ChildProgram::escape(folder);
        }
        return ask(request);
    }
    std::string release() { return ask("release"); }
    std::string root() { return ask("root"); }
    void kill() { m_program->kill(); }

private:
    std::string ask(const std::string& request)
    {
        const std::optional<std::vector<std::string>> lines = m_program->ask(request, 60s);
        if (!lines || lines->size() != 1) {
            return "no answer";
        }
        const std::string& line = lines->front();
        const std::size_t tab = line.find('\t');
        return tab == std::string::npos ? line : line.substr(0, tab + 1) + ChildProgram::unescape(line.substr(tab + 1));
    }

    std::unique_ptr<ChildProgram> m_program;
};

// A folder a test shares with processes of other accounts.
class SharedDir : public TempDir {
public:
    SharedDir() { ::chmod(path().c_str(), 0755); }
};

// One holder per tree, whatever holds it: a second lock in this process,
// through the same path or a link to the root, and one of another process
// of this account are each refused with a sentence that says where the
// lock is held; other trees are not affected, and once the holder lets go
// the tree is free again, with nothing of the lock left in it.
TEST(TreeLockTest, OneHolderPerTreeWhateverHoldsIt)
{
    SharedDir dir;
    dir.makeDir("tree/sub");
    dir.makeDir("other");
    ASSERT_EQ(::symlink((dir / "tree").c_str(), (dir / "link").c_str()), 0);
    const std::set<std::string> before = entries(dir / "tree");
    {
        Result<TreeLock> first = TreeLock::acquire(dir / "tree");
        ASSERT_TRUE(first.ok());
        EXPECT_TRUE(first.value().held());
        EXPECT_TRUE(first.value().note().empty());
        for (const char* path : {"tree", "link", "tree/"}) {
            Result<TreeLock> second = TreeLock::acquire(dir / path);
            ASSERT_FALSE(second.ok()) << path;
            EXPECT_EQ(second.error().message, std::string("Another rename or undo of this folder is running in this Tessaline") + kWait);
            EXPECT_EQ(second.error().domain, kAppErrorDomain);
        }
        LockChild child(dir, ::getuid(), ::getgid());
        EXPECT_THAT(child.lock(dir / "tree"),
            MatchesRegex(std::string("refused\tAnother rename or undo of this folder is running in another Tessaline of yours") + kProcess + literal(kWait)));
        EXPECT_EQ(child.lock(dir / "other"), "held");
        EXPECT_EQ(child.release(), "released");

        // A moved lock stays one lock.
        TreeLock moved = std::move(first).value();
        EXPECT_TRUE(moved.held());
        EXPECT_FALSE(TreeLock::acquire(dir / "tree").ok());
    }
    EXPECT_EQ(entries(dir / "tree"), before);
    LockChild child(dir, ::getuid(), ::getgid());
    EXPECT_EQ(child.lock(dir / "tree"), "held");
    Result<TreeLock> refused = TreeLock::acquire(dir / "tree");
    ASSERT_FALSE(refused.ok());
    EXPECT_THAT(refused.error().message,
        MatchesRegex(std::string("Another rename or undo of this folder is running in another Tessaline of yours") + kProcess + literal(kWait)));
    EXPECT_EQ(child.release(), "released");
    EXPECT_TRUE(TreeLock::acquire(dir / "tree").ok());
}

// Holds an exclusive flock on `folder` in a process of `uid` until the
// object goes away: what any account that may read a folder can take.
class FlockAsAnotherAccount {
public:
    FlockAsAnotherAccount(const std::string& folder, uid_t uid, gid_t gid)
    {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) {
            return;
        }
        m_child = ::fork();
        if (m_child == 0) {
            char byte = 0;
            ::close(ready[0]);
            ::close(release[1]);
            if (!ChildProgram::becomeUser(uid, gid, {gid})) {
                ::_exit(2);
            }
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                ::_exit(3);
            }
            byte = 1;
            if (::write(ready[1], &byte, 1) != 1) {
                ::_exit(4);
            }
            while (::read(release[0], &byte, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        char byte = 0;
        m_holding = ::read(ready[0], &byte, 1) == 1 && byte == 1;
        ::close(ready[0]);
    }
    ~FlockAsAnotherAccount()
    {
        ::close(m_release);
        ::waitpid(m_child, nullptr, 0);
    }
    bool holding() const { return m_holding; }

private:
    pid_t m_child = -1;
    int m_release = -1;
    bool m_holding = false;
};

// An account that may read a tree but not write it cannot stop its owner:
// its flock on the root folder means nothing to the lock, and it cannot
// make the lock's entry; its own lock keeps out no one and says so.
TEST(TreeLockTest, AnAccountThatMayOnlyReadATreeCannotHoldIt)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs a second account";
    }
    SharedDir dir;
    dir.writeFile("tree/a", "a");
    ASSERT_EQ(::chmod((dir / "tree").c_str(), 0755), 0);

    const FlockAsAnotherAccount reader(dir / "tree", kOther, kOtherGroup);
    ASSERT_TRUE(reader.holding());
    {
        Result<TreeLock> owner = TreeLock::acquire(dir / "tree");
        ASSERT_TRUE(owner.ok()) << owner.error().message;
        EXPECT_TRUE(owner.value().held());
    }
    LockChild child(dir, kOther, kOtherGroup);
    EXPECT_EQ(child.lock(dir / "tree"),
        "unheld\tNo lock was kept in this folder, as you may not create items in it: a rename or undo of it started meanwhile in "
        "another Tessaline was not kept apart from this one");
    Result<TreeLock> owner = TreeLock::acquire(dir / "tree");
    ASSERT_TRUE(owner.ok()) << owner.error().message;
    EXPECT_TRUE(owner.value().held());
}

// Two accounts that may both write a tree keep each other out, and the
// refusal names the account and process that holds it.
TEST(TreeLockTest, AccountsThatMayWriteOneTreeKeepEachOtherOut)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs a second account";
    }
    SharedDir dir;
    dir.writeFile("tree/a", "a");
    ASSERT_EQ(::chown((dir / "tree").c_str(), 0, kOtherGroup), 0);
    ASSERT_EQ(::chmod((dir / "tree").c_str(), 0775), 0);

    LockChild other(dir, kOther, kOtherGroup);
    ASSERT_EQ(other.lock(dir / "tree"), "held");
    Result<TreeLock> refused = TreeLock::acquire(dir / "tree");
    ASSERT_FALSE(refused.ok());
    EXPECT_THAT(refused.error().message,
        MatchesRegex(std::string("Another rename or undo of this folder is running in a Tessaline of the account with user ID 4343")
            + kProcess + literal(kWait)));
    EXPECT_EQ(other.release(), "released");
    {
        Result<TreeLock> owner = TreeLock::acquire(dir / "tree");
        ASSERT_TRUE(owner.ok());
        EXPECT_THAT(other.lock(dir / "tree"),
            MatchesRegex(std::string("refused\tAnother rename or undo of this folder is running in a Tessaline of the account root")
                + kProcess + literal(kWait)));
    }
    EXPECT_EQ(other.lock(dir / "tree"), "held");
}

std::string thisBoot()
{
    std::ifstream file("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(file, id);
    return id;
}

std::string thisComputer()
{
    std::array<char, 256> name {};
    ::gethostname(name.data(), name.size() - 1);
    return name.data();
}

// A lock whose Tessaline is gone (killed, or from before the computer last
// started) is taken over and leaves nothing behind; one of another computer
// cannot be told gone and is named, with what to do; an item of the lock's
// name that is no lock is never touched.
TEST(TreeLockTest, ALockWhoseTessalineIsGoneIsTakenOver)
{
    SharedDir dir;
    dir.writeFile("tree/a", "a");
    const std::string tree = dir / "tree";
    const std::string marker = dir / "tree/.tessaline.lock";
    {
        LockChild killed(dir, ::getuid(), ::getgid());
        ASSERT_EQ(killed.lock(tree), "held");
        killed.kill();
        ASSERT_TRUE(std::filesystem::is_symlink(marker));
        Result<TreeLock> lock = TreeLock::acquire(tree);
        ASSERT_TRUE(lock.ok()) << lock.error().message;
        EXPECT_TRUE(lock.value().held());
    }
    EXPECT_EQ(entries(tree), std::set<std::string> {"a"});

    const std::string here = " boot=" + thisBoot() + " host=" + thisComputer();
    const struct {
        const char* name;
        bool link;  // a link's text, or a file's bytes
        std::string text;
        std::string refusal;  // empty: taken over
    } rows[] = {
        {"process gone", true, "tessaline-lock pid=2147483646 start=1" + here, ""},
        {"process gone, file", false, "tessaline-lock pid=2147483646 start=1" + here, ""},
        {"another process took its number", true, "tessaline-lock pid=1 start=2" + here, ""},
        {"from before the last start", true, "tessaline-lock pid=1 start=1 boot=00000000-0000-0000-0000-000000000000 host=" + thisComputer(), ""},
        {"another computer", true, "tessaline-lock pid=12 start=3 boot=x host=nas-elsewhere",
            "Another rename or undo of this folder is running in a Tessaline on the computer nas-elsewhere, of the account root. Wait "
            "until it has finished, then retry. If Tessaline no longer runs there, delete "
                + marker + ", then retry."},
        {"not a lock", false, "my notes",
            "This folder holds an item named .tessaline.lock, the name Tessaline keeps its lock under, that is not its lock. Move or "
            "rename that item, then retry."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.link) {
            ASSERT_EQ(::symlink(row.text.c_str(), marker.c_str()), 0);
        } else {
            dir.writeFile("tree/.tessaline.lock", row.text);
        }
        {
            Result<TreeLock> lock = TreeLock::acquire(tree);
            if (row.refusal.empty()) {
                ASSERT_TRUE(lock.ok()) << lock.error().message;
                EXPECT_TRUE(lock.value().held());
                continue;  // the lock goes: nothing is left
            }
            ASSERT_FALSE(lock.ok());
            EXPECT_EQ(lock.error().message, row.refusal);
        }
        EXPECT_EQ(row.link ? std::filesystem::read_symlink(marker).string() : dir.readFile("tree/.tessaline.lock"), row.text);
        std::filesystem::remove(marker);
    }
    EXPECT_EQ(entries(tree), std::set<std::string> {"a"});
}

// A batch on a tree that holds, or lies inside, a tree another batch works
// on is refused, whoever runs the other: on a folder inside the running
// root; on the root of a running batch inside one of the folders its moves
// touch or move. A batch whose moves stay out of the inner tree runs.
TEST(TreeLockTest, NestedRootsAreKeptApart)
{
    SharedDir dir;
    dir.writeFile("tree/bulk/f", "f");
    dir.writeFile("tree/other/g", "g");
    const std::string tree = dir / "tree";
    const std::string holds = "A rename or undo of the folder " + realPath(tree) + ", which holds this folder, is running ";
    const std::string inside = "A rename or undo of the folder bulk inside this folder is running ";

    // In this process.
    {
        Result<TreeLock> outer = TreeLock::acquire(tree);
        ASSERT_TRUE(outer.ok());
        Result<TreeLock> inner = TreeLock::acquire(dir / "tree/bulk");
        ASSERT_FALSE(inner.ok());
        EXPECT_EQ(inner.error().message, holds + "in this Tessaline" + kWait);
    }
    EXPECT_EQ(entries(dir / "tree/bulk"), std::set<std::string> {"f"});
    {
        Result<TreeLock> inner = TreeLock::acquire(dir / "tree/bulk");
        ASSERT_TRUE(inner.ok());
        for (const RenameInstruction& move : {RenameInstruction {"bulk/f", "bulk/F", false}, RenameInstruction {"bulk", "Bulk", true},
                 RenameInstruction {"other/g", "bulk/g", false}}) {
            Result<TreeLock> outer = TreeLock::acquire(tree, {{"other/g", "other/G", false}, move});
            ASSERT_FALSE(outer.ok()) << move.currentRelativePath << " -> " << move.targetRelativePath;
            EXPECT_EQ(outer.error().message, inside + "in this Tessaline" + kWait);
        }
        EXPECT_EQ(entries(tree), (std::set<std::string> {"bulk", "other"}));
        Result<TreeLock> apart = TreeLock::acquire(tree, {{"other/g", "other/G", false}, {"other", "Other", true}});
        EXPECT_TRUE(apart.ok());
    }

    // In a process of another account (which may write the tree).
    if (::geteuid() != 0) {
        return;
    }
    for (const char* folder : {"tree", "tree/bulk"}) {
        ASSERT_EQ(::chown((dir / folder).c_str(), kOther, kOtherGroup), 0);
    }
    LockChild other(dir, kOther, kOtherGroup);
    ASSERT_EQ(other.lock(dir / "tree/bulk"), "held");
    Result<TreeLock> outer = TreeLock::acquire(tree, {{"bulk/f", "bulk/F", false}});
    ASSERT_FALSE(outer.ok());
    EXPECT_THAT(outer.error().message,
        MatchesRegex(literal(inside + "in a Tessaline of the account with user ID 4343") + kProcess + literal(kWait)));
    EXPECT_EQ(other.release(), "released");
    Result<TreeLock> after = TreeLock::acquire(tree, {{"bulk/f", "bulk/F", false}});
    ASSERT_TRUE(after.ok());
    EXPECT_THAT(other.lock(dir / "tree/bulk"),
        MatchesRegex("refused\t" + literal(holds + "in a Tessaline of the account root") + kProcess + literal(kWait)));
}

// Where the file system keeps no locks (every flock fails, as on NFS
// without its lock manager), batches are kept apart all the same.
TEST(TreeLockTest, AFileSystemWithoutLocksStillKeepsBatchesApart)
{
    SharedDir dir;
    dir.writeFile("tree/a", "a");
    LockChild first(dir, ::getuid(), ::getgid(), true);
    LockChild second(dir, ::getuid(), ::getgid(), true);
    ASSERT_EQ(first.lock(dir / "tree"), "held");
    EXPECT_THAT(second.lock(dir / "tree"),
        MatchesRegex(std::string("refused\tAnother rename or undo of this folder is running in another Tessaline of yours") + kProcess + literal(kWait)));
    EXPECT_FALSE(TreeLock::acquire(dir / "tree").ok());
    EXPECT_EQ(first.release(), "released");
    EXPECT_EQ(second.lock(dir / "tree"), "held");
}

// The lock holds the folder, not its path: it tells when the path no longer
// names that folder, and takes its entry from the folder wherever it went.
TEST(TreeLockTest, TheLockTellsWhenItsPathNamesAnotherFolder)
{
    SharedDir dir;
    dir.writeFile("tree/a", "a");
    const std::string tree = dir / "tree";
    {
        Result<TreeLock> lock = TreeLock::acquire(tree);
        ASSERT_TRUE(lock.ok());
        EXPECT_EQ(lock.value().rootChange(), std::nullopt);
        ASSERT_EQ(::rename(tree.c_str(), (dir / "moved").c_str()), 0);
        EXPECT_EQ(lock.value().rootChange(), "was moved away");
        dir.makeDir("tree");
        EXPECT_EQ(lock.value().rootChange(), "was replaced by another item");
        ASSERT_EQ(::rmdir(tree.c_str()), 0);
        ASSERT_EQ(::symlink((dir / "moved").c_str(), tree.c_str()), 0);
        EXPECT_EQ(lock.value().rootChange(), std::nullopt) << "a link to the folder names it";
        ASSERT_EQ(::unlink(tree.c_str()), 0);
        // Another batch on the copy put in its place is a batch on another tree.
        dir.writeFile("tree/a", "a");
        LockChild child(dir, ::getuid(), ::getgid());
        EXPECT_EQ(child.lock(tree), "held");
        EXPECT_EQ(child.release(), "released");
    }
    EXPECT_EQ(entries(dir / "moved"), std::set<std::string> {"a"});
}

// A root that cannot be opened never stops a batch on its own: the batch
// meets what is wrong with the tree itself.
TEST(TreeLockTest, ARootThatCannotBeOpenedIsNotLocked)
{
    TempDir dir;
    dir.writeFile("a file", "x");
    for (const char* path : {"missing", "a file"}) {
        Result<TreeLock> lock = TreeLock::acquire(dir / path);
        ASSERT_TRUE(lock.ok()) << path;
        EXPECT_FALSE(lock.value().held()) << path;
        EXPECT_EQ(lock.value().rootChange(), std::nullopt) << path;
    }
}

}  // namespace
}  // namespace tess::test
