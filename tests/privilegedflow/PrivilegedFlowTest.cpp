// The privileged rename end to end, as a user without the rights meets it:
// an administrator (not root) renames for NTFS with "Use privileged helper"
// on, through the real view model in a process of that user, the real
// daemon (its test build, as root) on a private socket and bus, and polkit
// simulated; then undoes the batch. The tree mixes the user's folders with
// root's. Each row checks every item's owner, group, mode and content after
// the rename and after the undo, what the results say, and how often polkit
// was asked. Root only: the daemon must run as root and the tree needs
// root's folders (CI runs as root).

#include "ChildProgram.h"
#include "DaemonProcess.h"
#include "PolkitAuthority.h"
#include "PolkitMock.h"
#include "PrivateBus.h"
#include "TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <map>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tess::test {
namespace {

using namespace std::chrono_literals;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr uid_t kTester = 4242;
// Another administrator who shares the tester's tree.
constexpr uid_t kOtherUser = 4243;
// The tester's group and the daemon's administrators' group in this test.
constexpr const char* kAdminGroup = "nogroup";

const std::string kRefusal = "Not authorized: the system's policy does not allow this operation";
const std::string kUnreachable = "XPC call failed: Failed to create XPC proxy connection to helper tool";
const std::string kTimedOut = "XPC call failed: XPC call timed out waiting for helper response";

// One item of a tree: root's or the tester's, with its mode; files hold
// their content.
struct Item {
    std::string path;
    bool root = false;  // owned by root:root, else by the tester and the administrators' group
    mode_t mode = 0755;
    std::optional<std::string> content;  // a file; none: a folder
    bool adminGroup = false;  // root's, in the administrators' group (root:nogroup)
};
using Tree = std::vector<Item>;

Item folder(std::string path, bool root, mode_t mode)
{
    return {std::move(path), root, mode, std::nullopt};
}

Item file(std::string path, bool root, mode_t mode, std::string content)
{
    return {std::move(path), root, mode, std::move(content)};
}

gid_t adminGroup()
{
    const group* found = ::getgrnam(kAdminGroup);
    return found != nullptr ? found->gr_gid : 65534;
}

// A folder of root's in the administrators' group.
Item adminFolder(std::string path, mode_t mode)
{
    return {std::move(path), true, mode, std::nullopt, true};
}

uid_t uidOf(const Item& item)
{
    return item.root ? 0 : kTester;
}

gid_t gidOf(const Item& item)
{
    return item.root && !item.adminGroup ? 0 : adminGroup();
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// An owner that is neither root's nor the tester's reads as neither.
std::string describe(bool folder, uid_t uid, gid_t gid, mode_t mode, const std::string& content)
{
    char octal[8];
    std::snprintf(octal, sizeof octal, "%o", static_cast<unsigned>(mode & 07777));
    const bool root = uid == 0 && gid == 0;
    const bool tester = uid == kTester && gid == adminGroup();
    std::string text = std::string(folder ? "folder " : "file ") + (root ? "root " : "tester ") + octal + (folder ? "" : " " + content);
    if (!root && !tester) {
        text += " owned by " + std::to_string(uid) + ":" + std::to_string(gid);
    }
    return text;
}

// Every item below `folder`, as `describe` writes it.
std::map<std::string, std::string> snapshot(const std::string& folder)
{
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat st { };
        const std::string path = entry.path().string();
        if (::lstat(path.c_str(), &st) != 0) {
            ADD_FAILURE() << path << ": " << std::strerror(errno);
            continue;
        }
        out[std::filesystem::relative(entry.path(), folder).string()]
            = describe(S_ISDIR(st.st_mode), st.st_uid, st.st_gid, st.st_mode, S_ISDIR(st.st_mode) ? "" : readAll(path));
    }
    return out;
}

std::map<std::string, std::string> expected(const Tree& tree)
{
    std::map<std::string, std::string> out;
    for (const Item& item : tree) {
        out[item.path] = describe(!item.content, uidOf(item), gidOf(item), item.mode, item.content.value_or(""));
    }
    return out;
}

void make(const std::string& root, const Tree& tree)
{
    for (const Item& item : tree) {
        const std::string path = root + "/" + item.path;
        if (item.content) {
            std::ofstream(path, std::ios::binary) << *item.content;
        } else {
            ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
        }
        ASSERT_EQ(::lchown(path.c_str(), uidOf(item), gidOf(item)), 0) << path;
        ASSERT_EQ(::chmod(path.c_str(), item.mode), 0) << path;
    }
}

// What the view model answered: "key<TAB>value" lines.
struct Answer {
    std::multimap<std::string, std::string> fields;

    std::string at(const std::string& key) const
    {
        const auto found = fields.find(key);
        return found == fields.end() ? std::string() : found->second;
    }
    std::vector<std::string> all(const std::string& key) const
    {
        std::vector<std::string> out;
        for (auto [it, end] = fields.equal_range(key); it != end; ++it) {
            out.push_back(it->second);
        }
        return out;
    }
};

Answer answerOf(const std::vector<std::string>& lines)
{
    Answer answer;
    for (const std::string& line : lines) {
        const auto tab = line.find('\t');
        answer.fields.emplace(line.substr(0, tab), tab == std::string::npos ? std::string() : ChildProgram::unescape(line.substr(tab + 1)));
    }
    return answer;
}

std::optional<Answer> ask(ChildProgram& child, const std::string& request, std::chrono::milliseconds limit = 120s)
{
    const std::optional<std::vector<std::string>> lines = child.ask(request, limit);
    return lines ? std::optional(answerOf(*lines)) : std::nullopt;
}

// The answer to the request the child was told last.
std::optional<Answer> awaitAnswer(ChildProgram& child, std::chrono::milliseconds limit = 120s)
{
    const std::optional<std::vector<std::string>> lines = child.answer(limit);
    return lines ? std::optional(answerOf(*lines)) : std::nullopt;
}

enum class Daemon { running,
    stopsAfterTheBatchFirstCall,
    absent };

struct Row {
    const char* name;
    Tree before;
    // The tree after the rename; where the batch's order decides what is
    // done first, each tree it may leave.
    std::vector<Tree> afterRename;
    std::string renameMessage;
    std::string undoMessage;
    Daemon daemon = Daemon::running;
    int polkitYes = -1;  // checks polkit authorises before it says no; -1: every one
    // The undo gives the tree back; else it changes nothing, and says what it did not restore.
    bool undoRestores = true;
    // What every failure of the rename and of the undo names at its end; empty: no daemon reply to name.
    std::string reply = {};
    // polkit's checks during the rename and during the undo; none: at least one each.
    std::optional<int> renameChecks = std::nullopt;
    std::optional<int> undoChecks = std::nullopt;
    // The tree after the undo when it is neither `before` nor the tree after the rename.
    std::optional<Tree> afterUndo = std::nullopt;
    // polkit answers its first check after this many seconds (and then says yes to every check).
    int polkitDelay = 0;
    // How long the view model waits for each privileged call; 0: as it does.
    int callSeconds = 0;
    // A call runs out while polkit decides: the daemon drops that request,
    // and the tree stays as the undo left it once the daemon has ended.
    bool dropsARequest = false;
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

class PrivilegedFlowTest : public ::testing::TestWithParam<Row> {
protected:
    static void SetUpTestSuite() { s_bus = new PrivateBus(); }
    static void TearDownTestSuite()
    {
        delete s_bus;
        s_bus = nullptr;
    }

    void SetUp() override
    {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "the daemon runs as root and the tree holds root's folders";
        }
        ASSERT_FALSE(s_bus->address().empty()) << "dbus-daemon did not start";
        ASSERT_EQ(::chmod(m_dir.path().c_str(), 0755), 0);
        for (const char* folder : {"home", "home/.config", "home/.local", "home/.local/share", "home/.local/state", "tree"}) {
            m_dir.makeDir(folder);
            ASSERT_EQ(::lchown((m_dir / folder).c_str(), kTester, adminGroup()), 0);
        }
        ASSERT_EQ(::chmod((m_dir / "home").c_str(), 0700), 0);
        m_dir.makeDir("roothome");
        m_dir.writeFile("passwd", "root:x:0:0:root:" + (m_dir / "roothome") + ":/bin/sh\ntester:x:4242:" + std::to_string(adminGroup()) + ":tester:" + (m_dir / "home") + ":/bin/sh\nother:x:4243:" + std::to_string(adminGroup()) + ":other:" + (m_dir / "home2") + ":/bin/sh\n");
    }

    // Simulated polkit (answering yes `row.polkitYes` times, or always),
    // then the daemon on its socket, unless the row has none.
    void startDaemon(const Row& row)
    {
        m_polkit = std::make_unique<PolkitMock>(s_bus->address());
        ASSERT_TRUE(m_polkit->running()) << "the simulated polkitd did not start";
        ASSERT_TRUE(m_polkit->setAllowed({PolkitAuthority::kAction}));
        if (row.polkitYes >= 0) {
            ASSERT_TRUE(m_polkit->refuseAfter(row.polkitYes));
        }
        if (row.polkitDelay > 0) {
            // Its first check is answered `polkitDelay` seconds later, every check says yes.
            ASSERT_TRUE(m_polkit->addTemplate(PRIVILEGED_FLOW_LATE_POLKIT, "delay", row.polkitDelay));
        }
        if (row.daemon == Daemon::absent) {
            return;
        }
        DaemonProcess::Environment environment {
            {"TESSALINE_HELPER_SOCKET", socket()},
            {"DBUS_SYSTEM_BUS_ADDRESS", s_bus->address()},
            {"TESSALINE_HELPER_PASSWD_FILE", m_dir / "passwd"},
            {"TESSALINE_HELPER_ADMIN_GROUP", kAdminGroup},
            {"TESSALINE_DISKIMAGE_TOOL", m_dir / "no-such-tool"},
            {"TESSALINE_HELPER_ROOT_LOG", m_dir / "root.log"},
        };
        if (row.daemon == Daemon::stopsAfterTheBatchFirstCall) {
            // Between the checks and the change of its first rename, removal
            // or attribute copy, the daemon is told to stop; it finishes that
            // request and has closed its socket before it goes on.
            m_dir.writeFile("stop-daemon", "#!/bin/sh\nkill -TERM $PPID\nwhile [ -S '" + socket() + "' ]; do sleep 0.01; done\n");
            ASSERT_EQ(::chmod((m_dir / "stop-daemon").c_str(), 0755), 0);
            environment["TESSALINE_HELPER_CHECKPOINT"] = m_dir / "stop-daemon";
        }
        m_daemonEnvironment = environment;
        ASSERT_NO_FATAL_FAILURE(restartDaemon());
    }

    void restartDaemon()
    {
        m_daemon = std::make_unique<DaemonProcess>(m_daemonEnvironment);
        ASSERT_TRUE(m_daemon->start(socket())) << "the daemon did not start";
    }

    // The view model in a process of the tester's (or of `uid`, whose home
    // is the folder `homeName`).
    std::unique_ptr<ChildProgram> startViewModel(int callSeconds = 0, uid_t uid = kTester, const char* homeName = "home", int maxDepth = 0)
    {
        const std::string home = m_dir / homeName;
        ChildProgram::Environment environment {
            {"HOME", home},
            {"XDG_CONFIG_HOME", home + "/.config"},
            {"XDG_DATA_HOME", home + "/.local/share"},
            {"XDG_STATE_HOME", home + "/.local/state"},
            {"XDG_CACHE_HOME", home + "/.cache"},
            {"PATH", "/usr/bin:/bin"},
            {"LANG", "C.UTF-8"},
            {"QT_QPA_PLATFORM", "offscreen"},
        };
        if (callSeconds > 0) {
            environment["PRIVILEGED_FLOW_CALL_SECONDS"] = std::to_string(callSeconds);
        }
        if (maxDepth > 0) {
            environment["PRIVILEGED_FLOW_MAX_DEPTH"] = std::to_string(maxDepth);
        }
        for (const char* sanitizer : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(sanitizer)) {
                environment[sanitizer] = value;
            }
        }
        return std::make_unique<ChildProgram>(PRIVILEGED_FLOW_CHILD,
            std::vector<std::string> {std::to_string(uid), std::to_string(adminGroup()), std::to_string(adminGroup()), socket()},
            environment, home);
    }

    std::string socket() const { return m_dir / "helper.sock"; }
    std::string tree() const { return m_dir / "tree"; }

    void run(const Row& row);
    void retryAfterARefusal(const Tree& before, const std::vector<std::string>& rows, const std::string& refused,
        const std::function<void(const std::vector<std::string>&)>& checkRefused, const std::string& renamed, const Tree& after);

    // How the first of two undos of one rename stops short.
    enum class FirstUndo { polkitSaysNo,
        daemonGone,
        daemonHangsUp,
        endedAtThePrompt };
    void undoTwice(FirstUndo first, const std::string& firstMessage, const std::string& firstRow, const std::string& secondMessage);

    static PrivateBus* s_bus;
    TempDir m_dir;
    DaemonProcess::Environment m_daemonEnvironment;
    std::unique_ptr<PolkitMock> m_polkit;
    std::unique_ptr<DaemonProcess> m_daemon;
};

PrivateBus* PrivilegedFlowTest::s_bus = nullptr;

void PrivilegedFlowTest::run(const Row& row)
{
    ASSERT_NO_FATAL_FAILURE(make(tree(), row.before));
    const auto before = snapshot(tree());
    ASSERT_EQ(before, expected(row.before));
    ASSERT_NO_FATAL_FAILURE(startDaemon(row));
    std::unique_ptr<ChildProgram> viewModel = startViewModel(row.callSeconds);
    ASSERT_TRUE(viewModel->started());

    const std::optional<Answer> opened = ask(*viewModel, "open " + ChildProgram::escape(tree()));
    ASSERT_TRUE(opened) << "the view model did not answer";
    EXPECT_EQ(opened->at("helperReady"), row.daemon == Daemon::absent ? "no" : "yes");
    ASSERT_EQ(opened->at("scanned"), "yes");

    const int checksBefore = m_polkit->checkCount();
    const std::optional<Answer> renamed = ask(*viewModel, "rename");
    ASSERT_TRUE(renamed) << "the rename did not finish";
    const int checksInRename = m_polkit->checkCount() - checksBefore;
    const auto afterRename = snapshot(tree());
    std::vector<std::map<std::string, std::string>> acceptable;
    for (const Tree& tree : row.afterRename) {
        acceptable.push_back(expected(tree));
    }
    EXPECT_THAT(acceptable, ::testing::Contains(afterRename));
    EXPECT_EQ(renamed->at("message"), row.renameMessage);
    const std::string history = renamed->at("history");
    ASSERT_FALSE(history.empty());

    const std::optional<Answer> undone = ask(*viewModel, "undo " + ChildProgram::escape(history));
    ASSERT_TRUE(undone) << "the undo did not finish";
    const int checksInUndo = m_polkit->checkCount() - checksBefore - checksInRename;
    const auto afterUndo = row.afterUndo ? expected(*row.afterUndo) : row.undoRestores ? before
                                                                                       : afterRename;
    EXPECT_EQ(snapshot(tree()), afterUndo);
    EXPECT_EQ(undone->at("message"), row.undoMessage);
    if (row.dropsARequest) {
        // Once the daemon has ended (its log written out), nothing more can
        // change: the request was dropped, never carried out. The user handed
        // over the home folder, so the line is in the user's log.
        EXPECT_EQ(m_daemon->terminate(), 0);
        const std::string log = readAll(m_dir / "home/.local/state/quenby/Tessaline-helper.log");
        EXPECT_THAT(log, HasSubstr("] [ERROR] Dropped the request: the client closed its connection "));
        EXPECT_THAT(log, HasSubstr(" (apply attributes for uid 4242, pid "));
        EXPECT_EQ(snapshot(tree()), afterUndo);
    }
    if (!row.undoRestores) {
        // It names each item it left where the rename put it.
        EXPECT_EQ(undone->all("failed").size(), opened->all("row").size() - renamed->all("failed").size());
    }

    for (const Answer* answer : {&*renamed, &*undone}) {
        // The report opened later from the history says what this one says,
        // and names every folder that did not keep its owner.
        EXPECT_EQ(answer->all("historyFailed"), answer->all("failed"));
        if (answer->at("message").find(" did not keep the owner, group and mode") != std::string::npos) {
            EXPECT_THAT(answer->all("failed"), ::testing::Contains(HasSubstr("\tThis folder did not keep the owner, group and mode")));
        }
        for (const std::string& failure : answer->all("failed")) {
            EXPECT_THAT(failure, Not(HasSubstr("conflicting contents")));
            if (!row.reply.empty()) {
                EXPECT_THAT(failure, EndsWith("(" + row.reply + ")"));
            }
        }
    }
    // While a privileged call waits for the daemon, the progress says so.
    const std::size_t rowCount = opened->all("row").size();
    const std::string renaming = "Renaming " + std::to_string(rowCount) + (rowCount == 1 ? " item…" : " items…");
    EXPECT_EQ(renamed->all("progress").front(), renaming);
    EXPECT_EQ(renamed->all("progress").size() > 1, checksInRename > 0);
    if (checksInRename > 0) {
        EXPECT_THAT(renamed->all("progress"), ::testing::Contains(renaming + " Waiting for authorization…"));
    }
    EXPECT_EQ(undone->all("progress").front(), "Undoing rename…");
    if (checksInUndo > 0) {
        EXPECT_THAT(undone->all("progress"), ::testing::Contains("Undoing rename… Waiting for authorization…"));
    }
    if (row.renameChecks) {
        EXPECT_EQ(checksInRename, *row.renameChecks);
    } else {
        EXPECT_GT(checksInRename, 0);
    }
    if (row.undoChecks) {
        EXPECT_EQ(checksInUndo, *row.undoChecks);
    } else {
        EXPECT_GT(checksInUndo, 0);
    }
}

// Root's folders are 0755 or less: the user may read them (or not even
// that), never change them.
std::vector<Row> rows()
{
    // Three of root's folders in root's P, each renamed whole by the daemon;
    // which goes first is the selection's order.
    const Tree threeFolders = {folder("P", true, 0755), folder("P/x ", true, 0755), folder("P/y ", true, 0755), folder("P/z ", true, 0755)};
    std::vector<Tree> oneRenamed;
    for (const char* name : {"x", "y", "z"}) {
        Tree renamed = threeFolders;
        for (Item& item : renamed) {
            if (item.path == std::string("P/") + name + " ") {
                item.path.pop_back();
            }
        }
        oneRenamed.push_back(renamed);
    }
    return {
        {
            "a root-owned folder renamed",
            {folder("R ", true, 0755), file("R /f:.txt", true, 0640, "f"), file("R /keep.txt", true, 0644, "k"), folder("R /s", true, 0775),
                file("R /s/h?.txt", true, 0600, "h")},
            {{folder("R", true, 0755), file("R/f_.txt", true, 0640, "f"), file("R/keep.txt", true, 0644, "k"), folder("R/s", true, 0775),
                file("R/s/h_.txt", true, 0600, "h")}},
            "5 items renamed successfully",
            "Undo complete: 5 items restored",
        },
        {
            "a user folder inside a root-owned folder renamed",
            {folder("P", true, 0755), folder("P/u ", false, 0700), file("P/u /g:.txt", false, 0600, "g"), file("P/u /k.txt", false, 0644, "k")},
            {{folder("P", true, 0755), folder("P/u", false, 0700), file("P/u/g_.txt", false, 0600, "g"), file("P/u/k.txt", false, 0644, "k")}},
            "3 items renamed successfully",
            "Undo complete: 3 items restored",
        },
        {
            "a root-owned folder inside a user folder inside a renamed folder",
            {folder("A ", false, 0755), folder("A /b", false, 0750), folder("A /b/R", true, 0755), file("A /b/R/f?", true, 0644, "f")},
            {{folder("A", false, 0755), folder("A/b", false, 0750), folder("A/b/R", true, 0755), file("A/b/R/f_", true, 0644, "f")}},
            "4 items renamed successfully",
            "Undo complete: 4 items restored",
        },
        {
            // The first folder is renamed; polkit refuses the second, and
            // the third is not asked for. The undo asks once more: no.
            "polkit says no after its first check",
            threeFolders,
            oneRenamed,
            "1 renamed, 2 failed",
            "Undo: 0 restored, 1 failed",
            Daemon::running,
            1,
            false,
            kRefusal,
            2,
            1,
        },
        {
            "the daemon stops after the batch's first call",
            threeFolders,
            oneRenamed,
            "1 renamed, 2 failed",
            "Undo: 0 restored, 1 failed",
            Daemon::stopsAfterTheBatchFirstCall,
            -1,
            false,
            kUnreachable,
            1,
            0,
        },
        {
            // A folder of root's deep in the user's renamed folders: its
            // items stay, so its parent cannot be merged into the folder
            // made for the parent's new name; the file moved there goes
            // back, and the folders made for them ("u/v", "u/v/w") are
            // removed: the parent stays whole. The grandparent's merge
            // moves it whole, under its old name, into the renamed folder.
            // The undo moves it back whole.
            "the daemon absent",
            {folder("u ", false, 0755), folder("u /v ", false, 0755), folder("u /v /w ", true, 0755), file("u /v /w /f\t.txt", true, 0644, "f"),
                file("u /v /w /g.txt", true, 0644, "g"), file("u /v /x.txt", false, 0644, "x")},
            {{folder("u", false, 0755), folder("u/v ", false, 0755), file("u/v /x.txt", false, 0644, "x"), folder("u/v /w ", true, 0755),
                file("u/v /w /f\t.txt", true, 0644, "f"), file("u/v /w /g.txt", true, 0644, "g")}},
            "1 renamed, 5 failed",
            "Undo complete: 1 item restored",
            Daemon::absent,
            -1,
            true,
            {},
            0,
            0,
        },
        {
            // The first check is answered after longer than the 10 s a
            // call was once given: the batch waits, and everything is done
            // and recorded by the time it ends.
            "polkit answers late",
            {folder("P", true, 0755), file("P/a\t1.txt", false, 0644, "a"), file("P/b\t2.txt", false, 0644, "b")},
            {{folder("P", true, 0755), file("P/a1.txt", false, 0644, "a"), file("P/b2.txt", false, 0644, "b")}},
            "2 items renamed successfully",
            "Undo complete: 2 items restored",
            Daemon::running,
            -1,
            true,
            {},
            2,
            2,
            std::nullopt,
            12,
        },
        {
            // Root's sticky shared folder and root's folder of the
            // administrators' group, each holding a user's file to rename:
            // the folders made for the files cannot be root's, and the
            // rename says so. The undo makes the originals again, cannot
            // give them root's owner either, and says so instead of
            // "complete".
            "root's folders renamed without the daemon",
            {folder("S ", true, 01777), file("S /f:.txt", false, 0644, "f"), adminFolder("G ", 02770), file("G /g:.txt", false, 0644, "g")},
            {{folder("S", false, 01777), file("S/f_.txt", false, 0644, "f"), folder("G", false, 02770), file("G/g_.txt", false, 0644, "g")}},
            "4 items renamed successfully. 2 folders did not keep the owner, group and mode of the folders they replace: "
            "S belongs to 4242:nogroup with mode 1777, not to root:root with mode 1777 as S  did (Operation not permitted; the privileged helper is not in use); "
            "G belongs to 4242:nogroup with mode 2770, not to root:nogroup with mode 2770 as G  did (Operation not permitted; the privileged helper is not in use)",
            "Undo: 4 items restored. 2 folders did not keep the owner, group and mode of the folders they replace: "
            "S  belongs to 4242:nogroup with mode 1777, not to root:root with mode 1777, which it had before the rename (Operation not permitted; the privileged helper is not in use); "
            "G  belongs to 4242:nogroup with mode 2770, not to root:nogroup with mode 2770, which it had before the rename (Operation not permitted; the privileged helper is not in use)",
            Daemon::absent,
            -1,
            true,
            {},
            0,
            0,
            Tree {folder("S ", false, 01777), file("S /f:.txt", false, 0644, "f"), folder("G ", false, 02770), file("G /g:.txt", false, 0644, "g")},
        },
        {
            // The same folders with the daemon up: the person answers the
            // first question, for the first attribute copy, only after the
            // view model stopped waiting. The daemon drops that request; the
            // rename says the folders did not keep their owners. The undo
            // cannot give root's owners back either (the daemon copies them
            // only from a folder that has them): it names them and is not
            // called complete.
            "the first attribute copy times out",
            {folder("S ", true, 01777), file("S /f:.txt", false, 0644, "f"), adminFolder("G ", 02770), file("G /g:.txt", false, 0644, "g")},
            {{folder("S", false, 01777), file("S/f_.txt", false, 0644, "f"), folder("G", false, 02770), file("G/g_.txt", false, 0644, "g")}},
            "4 items renamed successfully. 2 folders did not keep the owner, group and mode of the folders they replace: "
            "S belongs to 4242:nogroup with mode 1777, not to root:root with mode 1777 as S  did ("
                + kTimedOut + "); "
                              "G belongs to 4242:nogroup with mode 2770, not to root:nogroup with mode 2770 as G  did ("
                + kTimedOut + ")",
            "Undo: 4 items restored. 2 folders did not keep the owner, group and mode of the folders they replace: "
            "S  belongs to 4242:nogroup with mode 1777, not to root:root with mode 1777, which it had before the rename "
            "(the privileged helper copies them only from a folder that has them, and S belongs to 4242:nogroup with mode 1777); "
            "G  belongs to 4242:nogroup with mode 2770, not to root:nogroup with mode 2770, which it had before the rename "
            "(the privileged helper copies them only from a folder that has them, and G belongs to 4242:nogroup with mode 2770)",
            Daemon::running,
            -1,
            true,
            {},
            1,
            0,
            Tree {folder("S ", false, 01777), file("S /f:.txt", false, 0644, "f"), folder("G ", false, 02770), file("G /g:.txt", false, 0644, "g")},
            6,
            2,
            true,
        },
    };
}

std::string caseName(const ::testing::TestParamInfo<Row>& info)
{
    std::string name;
    bool upper = true;
    for (const char c : std::string(info.param.name)) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
            upper = true;
            continue;
        }
        name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return name;
}

TEST_P(PrivilegedFlowTest, RenameAndUndo)
{
    run(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, PrivilegedFlowTest, ::testing::ValuesIn(rows()), caseName);

// Renames every row of `before` with polkit saying no to its first check,
// then, after the scan that follows, again with polkit saying yes to every
// check. The refused batch leaves the tree as it was, with the message
// `refused` and failures that `checkRefused` accepts, so the scan lists
// `rows` again; the second gives the message `renamed` and the tree `after`.
void PrivilegedFlowTest::retryAfterARefusal(const Tree& before, const std::vector<std::string>& rows, const std::string& refused,
    const std::function<void(const std::vector<std::string>&)>& checkRefused, const std::string& renamed, const Tree& after)
{
    Row row {"retry", before, {}, {}, {}};
    row.polkitYes = 0;
    ASSERT_NO_FATAL_FAILURE(make(tree(), row.before));
    const auto original = snapshot(tree());
    ASSERT_NO_FATAL_FAILURE(startDaemon(row));
    std::unique_ptr<ChildProgram> viewModel = startViewModel();
    ASSERT_TRUE(viewModel->started());
    const std::optional<Answer> opened = ask(*viewModel, "open " + ChildProgram::escape(tree()));
    ASSERT_TRUE(opened) << "the view model did not answer";
    EXPECT_THAT(opened->all("row"), ::testing::UnorderedElementsAreArray(rows));

    const std::optional<Answer> first = ask(*viewModel, "rename");
    ASSERT_TRUE(first) << "the rename did not finish";
    EXPECT_EQ(first->at("message"), refused);
    checkRefused(first->all("failed"));
    EXPECT_EQ(snapshot(tree()), original);
    const std::optional<Answer> rescanned = ask(*viewModel, "rows");
    ASSERT_TRUE(rescanned);
    EXPECT_THAT(rescanned->all("row"), ::testing::UnorderedElementsAreArray(rows));

    ASSERT_TRUE(m_polkit->refuseAfter(1000));
    const std::optional<Answer> second = ask(*viewModel, "rename");
    ASSERT_TRUE(second) << "the second rename did not finish";
    EXPECT_EQ(second->at("message"), renamed);
    EXPECT_EQ(snapshot(tree()), expected(after));
}

// polkit refuses the batch's first check: the folder the batch made for
// root's folder's file is removed again, so the next scan proposes the
// first names (no "_1" beside a folder left in the way), and a second
// rename, now authorised, gives them.
TEST_F(PrivilegedFlowTest, ARetryAfterARefusalProposesTheFirstNames)
{
    retryAfterARefusal({folder("A", false, 0755), folder("A/rootdir ", true, 0755), file("A/rootdir /f:.txt", true, 0644, "f")},
        {"A/rootdir \tA/rootdir", "A/rootdir /f:.txt\tA/rootdir/f_.txt"}, "0 renamed, 2 failed",
        [](const std::vector<std::string>& failures) {
            for (const std::string& failure : failures) {
                EXPECT_THAT(failure, HasSubstr("elevated privileges were not authorized"));
                EXPECT_THAT(failure, EndsWith("(" + kRefusal + ")"));
                EXPECT_THAT(failure, Not(HasSubstr("Permission denied even with elevated privileges")));
            }
        },
        "2 items renamed successfully", {folder("A", false, 0755), folder("A/rootdir", true, 0755), file("A/rootdir/f_.txt", true, 0644, "f")});
}

// polkit refuses the first check, after the user's own file was moved into
// the folder made for its folder's new name: the merge of the rest (root's
// folder) fails, the file goes back and the made folders are removed, so the
// next scan proposes the first names (no "X_1" beside a half-filled "X"),
// and the retry, now authorised, leaves one folder holding everything.
TEST_F(PrivilegedFlowTest, ARetryAfterAHalfMovedRefusedMergeLeavesOneFolder)
{
    retryAfterARefusal({folder("X ", false, 0755), folder("X /A", false, 0755), file("X /A/f:.txt", false, 0644, "f"),
                           folder("X /R", true, 0755), file("X /R/g.txt", true, 0644, "g")},
        {"X \tX", "X /A\tX/A", "X /A/f:.txt\tX/A/f_.txt", "X /R\tX/R", "X /R/g.txt\tX/R/g.txt"}, "0 renamed, 5 failed",
        [](const std::vector<std::string>& failures) {
            EXPECT_THAT(failures, ::testing::Contains(HasSubstr("so the rename moved back everything it had moved there")));
            for (const std::string& failure : failures) {
                EXPECT_THAT(failure, Not(HasSubstr("conflicting contents")));
            }
        },
        "5 items renamed successfully",
        {folder("X", false, 0755), folder("X/A", false, 0755), file("X/A/f_.txt", false, 0644, "f"), folder("X/R", true, 0755),
            file("X/R/g.txt", true, 0644, "g")});
}

// The history list as the view model's child answers it: (operation,
// "interrupted" or "finished", count) per row, newest first, and the files.
struct Listed {
    std::vector<std::string> rows;
    std::vector<std::string> files;
};

Listed listed(ChildProgram& child)
{
    Listed out;
    const std::optional<Answer> answer = ask(child, "history");
    if (!answer) {
        ADD_FAILURE() << "the view model did not list the history";
        return out;
    }
    for (const std::string& entry : answer->all("entry")) {
        const auto last = entry.rfind('\t');
        out.rows.push_back(entry.substr(0, last));
        out.files.push_back(entry.substr(last + 1));
    }
    return out;
}

// While a rename waits at polkit's prompt, a second process on the tree
// (the same user's second session, or another user of the shared tree) is
// refused with a sentence that says why and what to do, and changes
// nothing; the first, once answered, renames as it would alone.
TEST_F(PrivilegedFlowTest, ASecondProcessOnTheTreeIsRefusedWhileABatchWaitsAtThePrompt)
{
    const Tree before {folder("R ", true, 0755), file("R /f:.txt", true, 0640, "f")};
    ASSERT_NO_FATAL_FAILURE(make(tree(), before));
    for (const char* folder : {"home2", "home2/.config", "home2/.local", "home2/.local/share", "home2/.local/state"}) {
        m_dir.makeDir(folder);
        ASSERT_EQ(::lchown((m_dir / folder).c_str(), kOtherUser, adminGroup()), 0);
    }
    ASSERT_NO_FATAL_FAILURE(startDaemon(Row {"two processes", before, {}, {}, {}}));
    std::unique_ptr<ChildProgram> first = startViewModel();
    ASSERT_TRUE(first->started());
    ASSERT_TRUE(ask(*first, "open " + ChildProgram::escape(tree())));
    ASSERT_TRUE(m_polkit->simulateHang(true));
    ASSERT_TRUE(first->tell("rename"));
    ASSERT_TRUE(m_polkit->waitForHangingCall(30s)) << "the rename never asked polkit";
    const auto during = snapshot(tree());

    for (const auto& [uid, home] : {std::pair {kTester, "home"}, std::pair {kOtherUser, "home2"}}) {
        SCOPED_TRACE(std::string("a second process of ") + (uid == kTester ? "the same user" : "another user"));
        std::unique_ptr<ChildProgram> second = startViewModel(0, uid, home);
        ASSERT_TRUE(second->started());
        const std::optional<Answer> opened = ask(*second, "open " + ChildProgram::escape(tree()));
        ASSERT_TRUE(opened) << "the second view model did not answer";
        ASSERT_EQ(opened->at("scanned"), "yes");
        EXPECT_FALSE(opened->all("row").empty());
        const std::optional<Answer> refused = ask(*second, "rename");
        ASSERT_TRUE(refused) << "the second rename did not finish";
        EXPECT_EQ(refused->at("title"), "Rename Not Started");
        // The lock's sentence names who holds it (the first runs as the tester, 4242).
        EXPECT_THAT(refused->at("message"),
            ::testing::MatchesRegex(std::string("Rename not started \u2014 Another rename or undo of this folder is running in ")
                + (uid == kTester ? "another Tessaline of yours" : "a Tessaline of the account with user ID 4242")
                + " \\(process [0-9]+\\)\\. Wait until it has finished, then retry\\."));
        EXPECT_EQ(snapshot(tree()), during);
        // It left no history of its own (the first's journal is its batch's, still running).
        EXPECT_TRUE(listed(*second).rows.empty());
    }

    ASSERT_TRUE(m_polkit->simulateHang(false));
    ASSERT_TRUE(m_polkit->releaseHangingCalls());
    const std::optional<Answer> renamed = awaitAnswer(*first);
    ASSERT_TRUE(renamed) << "the first rename did not finish";
    EXPECT_EQ(renamed->at("message"), "2 items renamed successfully");
    EXPECT_EQ(snapshot(tree()), expected({folder("R", true, 0755), file("R/f_.txt", true, 0640, "f")}));
}

// Root's folders in the user's tree, each holding the user's items to
// rename: the rename (authorised) makes root's folders for the new names.
// The first undo stops short of giving root's folders back (polkit says no,
// the daemon is gone, or the application is ended while polkit asks); the
// second, authorised, gives every folder its owner back, whether it makes
// the folder or the first undo did, and only then says so.
void PrivilegedFlowTest::undoTwice(FirstUndo first, const std::string& firstMessage, const std::string& firstRow,
    const std::string& secondMessage)
{
    const Tree before {folder("R ", true, 0755), folder("R /u ", false, 0755), file("R /u /f:.txt", false, 0644, "f"),
        folder("S ", true, 01777), file("S /s:.txt", false, 0644, "s"), adminFolder("G ", 02770), file("G /g:.txt", false, 0644, "g"),
        folder("A", false, 0755), folder("A/rootdir ", true, 0755), file("A/rootdir /a:.txt", false, 0644, "a"),
        file("A/rootdir /b.txt", false, 0644, "b")};
    const Tree renamed {folder("R", true, 0755), folder("R/u", false, 0755), file("R/u/f_.txt", false, 0644, "f"), folder("S", true, 01777),
        file("S/s_.txt", false, 0644, "s"), adminFolder("G", 02770), file("G/g_.txt", false, 0644, "g"), folder("A", false, 0755),
        folder("A/rootdir", true, 0755), file("A/rootdir/a_.txt", false, 0644, "a"), file("A/rootdir/b.txt", false, 0644, "b")};
    ASSERT_NO_FATAL_FAILURE(make(tree(), before));
    const auto original = snapshot(tree());
    ASSERT_NO_FATAL_FAILURE(startDaemon(Row {"undo twice", before, {}, {}, {}}));
    std::unique_ptr<ChildProgram> viewModel = startViewModel();
    ASSERT_TRUE(viewModel->started());
    ASSERT_TRUE(ask(*viewModel, "open " + ChildProgram::escape(tree())));
    const std::optional<Answer> renaming = ask(*viewModel, "rename");
    ASSERT_TRUE(renaming) << "the rename did not finish";
    EXPECT_EQ(renaming->at("message"), "10 items renamed successfully");
    ASSERT_EQ(snapshot(tree()), expected(renamed));
    const std::string history = renaming->at("history");

    switch (first) {
    case FirstUndo::polkitSaysNo:
        ASSERT_TRUE(m_polkit->refuseAfter(0));
        break;
    case FirstUndo::daemonGone:
        ASSERT_EQ(m_daemon->terminate(), 0);
        break;
    case FirstUndo::daemonHangsUp: {
        // It stops while it serves the undo's first call, after that change.
        ASSERT_EQ(m_daemon->terminate(), 0);
        m_dir.writeFile("stop-daemon", "#!/bin/sh\nkill -TERM $PPID\nwhile [ -S '" + socket() + "' ]; do sleep 0.01; done\n");
        ASSERT_EQ(::chmod((m_dir / "stop-daemon").c_str(), 0755), 0);
        const DaemonProcess::Environment usual = m_daemonEnvironment;
        m_daemonEnvironment["TESSALINE_HELPER_CHECKPOINT"] = m_dir / "stop-daemon";
        ASSERT_NO_FATAL_FAILURE(restartDaemon());
        m_daemonEnvironment = usual;
        break;
    }
    case FirstUndo::endedAtThePrompt:
        ASSERT_TRUE(m_polkit->simulateHang(true));
        break;
    }
    if (first == FirstUndo::endedAtThePrompt) {
        // The undo asks polkit for the first of root's folders it makes
        // again; the person has not answered when the application ends.
        EXPECT_FALSE(ask(*viewModel, "undo " + ChildProgram::escape(history), 0ms));
        ASSERT_TRUE(m_polkit->waitForHangingCall(30s)) << "the undo never asked polkit";
        viewModel->kill();
        ASSERT_TRUE(m_polkit->simulateHang(false));
        ASSERT_TRUE(m_polkit->releaseHangingCalls());
        viewModel = startViewModel();
        ASSERT_TRUE(viewModel->started());
        ASSERT_TRUE(ask(*viewModel, "open " + ChildProgram::escape(tree())));
    } else {
        const std::optional<Answer> undone = ask(*viewModel, "undo " + ChildProgram::escape(history));
        ASSERT_TRUE(undone) << "the first undo did not finish";
        EXPECT_EQ(undone->at("message"), firstMessage);
        EXPECT_THAT(undone->at("message"), Not(::testing::StartsWith("Undo complete")));
        ASSERT_TRUE(m_polkit->refuseAfter(1000));
        if (first == FirstUndo::daemonGone || first == FirstUndo::daemonHangsUp) {
            m_daemon->terminate();
            ASSERT_NO_FATAL_FAILURE(restartDaemon());
        }
    }
    // The first undo is listed with what it did: in the interrupted case,
    // the folder it had made when it was ended.
    const Listed afterFirst = listed(*viewModel);
    ASSERT_EQ(afterFirst.rows.size(), 2u);
    EXPECT_EQ(afterFirst.files[1], history);
    EXPECT_EQ(afterFirst.rows[1], "rename\tfinished\t10");
    EXPECT_EQ(afterFirst.rows[0], firstRow);

    const std::optional<Answer> again = ask(*viewModel, "undo " + ChildProgram::escape(history));
    ASSERT_TRUE(again) << "the second undo did not finish";
    EXPECT_EQ(again->at("message"), secondMessage);
    EXPECT_EQ(snapshot(tree()), original);
    // Each item is counted once: by the first undo or by the second.
    const Listed afterSecond = listed(*viewModel);
    ASSERT_EQ(afterSecond.rows.size(), 3u);
    EXPECT_EQ(afterSecond.rows[0], "undo\tfinished\t" + std::to_string(10 - std::stoi(firstRow.substr(firstRow.rfind('\t') + 1))));
    EXPECT_EQ(afterSecond.rows[1], firstRow);

    // A third undo finds nothing to do, changes nothing, and says so.
    const std::optional<Answer> third = ask(*viewModel, "undo " + ChildProgram::escape(history));
    ASSERT_TRUE(third) << "the third undo did not finish";
    EXPECT_EQ(third->at("message"), "Undo: nothing restored \u2014 every item is already at its original name");
    EXPECT_TRUE(third->all("failed").empty());
    EXPECT_EQ(snapshot(tree()), original);
    const Listed afterThird = listed(*viewModel);
    ASSERT_EQ(afterThird.rows.size(), 4u);
    EXPECT_EQ(afterThird.rows[0], "undo\tfinished\t0");
}

// What the first undo says of root's folders it made again as the user's:
// each of `folders` (of "S ", "R ", "G ", "A/rootdir ") with `reason`.
std::string notKept(const std::vector<std::string>& folders, const std::string& reason)
{
    const std::map<std::string, std::string> owners {{"S ", "4242:nogroup with mode 1777, not to root:root with mode 1777"},
        {"R ", "4242:nogroup with mode 755, not to root:root with mode 755"},
        {"G ", "4242:nogroup with mode 2770, not to root:nogroup with mode 2770"},
        {"A/rootdir ", "4242:nogroup with mode 755, not to root:root with mode 755"}};
    std::string text = std::to_string(folders.size()) + " folders did not keep the owner, group and mode of the folders they replace: ";
    for (std::size_t i = 0; i < folders.size(); ++i) {
        text += (i ? "; " : "") + folders[i] + " belongs to " + owners.at(folders[i]) + ", which it had before the rename (" + reason + ")";
    }
    return text;
}

// Without the daemon the user's files in root's "A/rootdir" stay, as does
// "R/u" inside root's "R"; the folders that have root's owners stay too.
TEST_F(PrivilegedFlowTest, AnUndoAfterOneThatPolkitRefusedGivesTheOwnersBack)
{
    undoTwice(FirstUndo::polkitSaysNo, "Undo: 8 restored, 7 failed. " + notKept({"S ", "R ", "G ", "A/rootdir "}, kRefusal),
        "undo\tfinished\t8", "Undo complete: 2 items restored");
}

TEST_F(PrivilegedFlowTest, AnUndoAfterOneWithoutTheDaemonGivesTheOwnersBack)
{
    undoTwice(FirstUndo::daemonGone, "Undo: 8 restored, 7 failed. " + notKept({"S ", "R ", "G ", "A/rootdir "}, kUnreachable),
        "undo\tfinished\t8", "Undo complete: 2 items restored");
}

// The daemon gave "S " its owner before it went.
TEST_F(PrivilegedFlowTest, AnUndoAfterOneWhoseDaemonHungUpGivesTheOwnersBack)
{
    undoTwice(FirstUndo::daemonHangsUp, "Undo: 8 restored, 6 failed. " + notKept({"R ", "G ", "A/rootdir "}, kUnreachable),
        "undo\tfinished\t8", "Undo complete: 2 items restored");
}

// Ended while polkit asks for the first folder it made again: the undo is
// listed with that folder, and the next undo does the rest, counted once.
TEST_F(PrivilegedFlowTest, AnUndoAfterOneEndedAtThePromptIsListedAndFinishesTheJob)
{
    undoTwice(FirstUndo::endedAtThePrompt, "", "undo\tinterrupted\t1", "Undo complete: 9 items restored");
}

// Flattened as the administrator with the depth limit at 3: a folder deep in
// root's and another owner's folders (the user's private 0700 one, or
// root's) is emptied by the move of its file into root's "a/b" (by the
// daemon) and removed by the clean-up. The undo makes it again as it was
// (root's by the daemon) and moves the file back; where polkit refuses, the
// undo says what it did not do, and the next one, authorised, finishes the
// job and only then says it is complete. Made in a setgid folder, root's
// folder takes that folder's group and the setgid bit, which the daemon
// cannot take away (it copies owners only from a folder that has them): the
// undo names it and is not complete.
TEST_F(PrivilegedFlowTest, AFlattenedFolderComesBackAsItWasHoweverOftenTheUndoRuns)
{
    struct Case {
        const char* name;
        bool rootsFolder;  // the removed folder is root's 0755, not the user's 0700
        mode_t parentMode;  // of the folder it is in, root's in the administrators' group
        bool firstRefused;
        std::vector<std::string> messages;  // of each undo, in turn
        std::vector<std::string> firstFailures = {"a/b/notes.txt"};  // where the first undo is refused
    };
    const std::string nothingLeft = "Undo: nothing restored \u2014 every item is already at its original name";
    const std::string setgidNotKept = "1 folder did not keep the owner, group and mode of the folder it replaces: a/b/c/d/e belongs to "
                                      "root:nogroup with mode 2755, not to root:root with mode 755, which it had before the rename (the "
                                      "privileged helper copies them only from a folder that has them, and none is left)";
    const std::vector<Case> cases {
        {"the user's folder, authorised", false, 02770, false, {"Undo complete: 2 items restored", nothingLeft}},
        {"the user's folder, refused, then authorised", false, 02770, true, {"Undo: 1 restored, 1 failed", "Undo complete: 1 item restored"}},
        {"root's folder, authorised", true, 0770, false, {"Undo complete: 2 items restored", nothingLeft}},
        {"root's folder, refused, then authorised", true, 0770, true, {"Undo: 0 restored, 2 failed", "Undo complete: 2 items restored"},
            {"a/b/c/d/e", "a/b/notes.txt"}},
        {"root's folder in a setgid folder", true, 02770, false,
            {"Undo: 2 items restored. " + setgidNotKept, nothingLeft + ". " + setgidNotKept}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Tree before {folder("a", false, 0755), folder("a/b", true, 0755), folder("a/b/c", true, 0755), adminFolder("a/b/c/d", c.parentMode),
            folder("a/b/c/d/e", c.rootsFolder, c.rootsFolder ? 0755 : 0700), file("a/b/c/d/e/notes.txt", false, 0644, "n")};
        const Tree flattened {folder("a", false, 0755), folder("a/b", true, 0755), folder("a/b/c", true, 0755),
            adminFolder("a/b/c/d", c.parentMode), file("a/b/notes.txt", false, 0644, "n")};
        std::filesystem::remove_all(tree());
        m_dir.makeDir("tree");
        ASSERT_EQ(::lchown(tree().c_str(), kTester, adminGroup()), 0);
        ASSERT_NO_FATAL_FAILURE(make(tree(), before));
        const auto original = snapshot(tree());
        ASSERT_NO_FATAL_FAILURE(startDaemon(Row {"flatten", before, {}, {}, {}}));
        std::unique_ptr<ChildProgram> viewModel = startViewModel(0, kTester, "home", 3);
        ASSERT_TRUE(viewModel->started());
        const std::optional<Answer> opened = ask(*viewModel, "open " + ChildProgram::escape(tree()));
        ASSERT_TRUE(opened) << "the view model did not answer";
        EXPECT_EQ(opened->all("row"), std::vector<std::string> {"a/b/c/d/e/notes.txt\ta/b/notes.txt"});
        const std::optional<Answer> renamed = ask(*viewModel, "rename");
        ASSERT_TRUE(renamed) << "the rename did not finish";
        EXPECT_EQ(renamed->at("message"), "2 items renamed successfully");
        EXPECT_EQ(snapshot(tree()), expected(flattened));

        ASSERT_TRUE(m_polkit->refuseAfter(c.firstRefused ? 0 : 1000));
        for (std::size_t i = 0; i < c.messages.size(); ++i) {
            const std::optional<Answer> undone = ask(*viewModel, "undo " + ChildProgram::escape(renamed->at("history")));
            ASSERT_TRUE(undone) << "undo " << i + 1 << " did not finish";
            EXPECT_EQ(undone->at("message"), c.messages[i]) << "undo " << i + 1;
            if (c.firstRefused && i == 0) {
                std::vector<std::string> failed;
                for (const std::string& failure : undone->all("failed")) {
                    failed.push_back(failure.substr(0, failure.find('\t')));
                }
                EXPECT_EQ(failed, c.firstFailures);
                Tree half = flattened;
                if (!c.rootsFolder) {
                    half.push_back(folder("a/b/c/d/e", false, 0700));
                }
                EXPECT_EQ(snapshot(tree()), expected(half));
                ASSERT_TRUE(m_polkit->refuseAfter(1000));
            } else {
                const bool notKept = c.rootsFolder && (c.parentMode & S_ISGID) != 0;
                EXPECT_EQ(undone->all("failed").size(), notKept ? 1u : 0u);
                if (!notKept) {
                    EXPECT_EQ(snapshot(tree()), original);
                }
            }
        }
        viewModel.reset();
        m_daemon.reset();
        m_polkit.reset();
    }
}

}  // namespace
}  // namespace tess::test
