#include "rename/TreeLockMarker.h"

#include "log/AppLogger.h"
#include "rename/AccountNames.h"
#include "rename/RenamePaths.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tess {

namespace {

constexpr std::string_view kMagic = "tessaline-lock";

// When the process `process` started (clock ticks since boot); empty where
// that cannot be read.
std::string startOf(pid_t process)
{
    std::ifstream file("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    if (!std::getline(file, line)) {
        return {};
    }
    // The name in parentheses may hold anything: the fields after it are
    // the state (3rd) ... the start time (22nd).
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) {
        return {};
    }
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    for (int index = 3; index <= 22 && fields >> field; ++index) {
        if (index == 22) {
            return field;
        }
    }
    return {};
}

const std::string& thisBoot()
{
    static const std::string boot = [] {
        std::ifstream file("/proc/sys/kernel/random/boot_id");
        std::string id;
        std::getline(file, id);
        return id.empty() ? std::string("unknown") : id;
    }();
    return boot;
}

std::string thisComputer()
{
    std::array<char, 256> name {};
    if (::gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    return name.data();
}

// The fields of a marker's text ("key=value" after the magic word).
struct Fields {
    bool tessaline = false;
    pid_t process = 0;
    std::string start;
    std::string boot;
    std::string computer;
    std::string folder;  // "device:inode" of the folder it was made in
};

Fields parse(const std::string& text)
{
    Fields out;
    std::istringstream words(text);
    std::string word;
    if (!(words >> word) || word != kMagic) {
        return out;
    }
    out.tessaline = true;
    while (words >> word) {
        const std::size_t equals = word.find('=');
        const std::string key = word.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : word.substr(equals + 1);
        if (key == "pid") {
            out.process = static_cast<pid_t>(std::atol(value.c_str()));
        } else if (key == "start") {
            out.start = value;
        } else if (key == "boot") {
            out.boot = value;
        } else if (key == "host") {
            out.computer = value;
        } else if (key == "folder") {
            out.folder = value;
        }
    }
    return out;
}

// Whether the process of a marker made on this computer, in this boot, still runs.
bool stillRuns(const Fields& fields)
{
    if (fields.process <= 0) {
        return true;  // a marker file still being written
    }
    if (::kill(fields.process, 0) != 0 && errno == ESRCH) {
        return false;
    }
    // Another process that took the number since is not the holder.
    const std::string start = startOf(fields.process);
    return start.empty() || start == fields.start;
}

std::string identityText(dev_t device, ino_t inode)
{
    return std::to_string(device) + ":" + std::to_string(inode);
}

// A marker copied along with its folder (a copy of the tree made while a
// batch ran) is no lock of the copy. Another computer numbers devices its
// own way: there the inode alone is compared.
bool madeInThisFolder(const Fields& fields, const struct stat& folder, bool sameComputer)
{
    if (fields.folder.empty()) {
        return true;
    }
    if (sameComputer) {
        return fields.folder == identityText(folder.st_dev, folder.st_ino);
    }
    return fields.folder.substr(fields.folder.find(':') + 1) == std::to_string(folder.st_ino);
}

// Who holds a marker of `owner` with `text` in `folder`; `incompleteFile`:
// a marker file made moments ago, whose text may still be on its way.
TreeLockMarker::Holder holderOf(uid_t owner, std::string text, bool incompleteFile, const struct stat& folder)
{
    using Kind = TreeLockMarker::Holder::Kind;
    TreeLockMarker::Holder holder;
    holder.owner = owner;
    const Fields fields = parse(text);
    holder.text = std::move(text);
    // A marker file is written after it is made: its start is its whole text so far.
    const bool beingWritten = incompleteFile && !fields.tessaline && std::string_view(kMagic).starts_with(holder.text);
    if (!fields.tessaline && !beingWritten) {
        return holder;  // foreign
    }
    holder.process = fields.process;
    holder.computer = fields.computer;
    holder.kind = owner == ::geteuid() ? Kind::sameAccount : Kind::otherAccount;
    if (beingWritten) {
        return holder;
    }
    if (fields.computer != thisComputer()) {
        holder.kind = Kind::otherComputer;
        holder.live = madeInThisFolder(fields, folder, false);
        return holder;
    }
    if (fields.boot != thisBoot() || !madeInThisFolder(fields, folder, true)) {
        holder.live = false;  // made before this computer last started, or in another folder
    } else if (fields.process == ::getpid()) {
        holder.kind = Kind::thisProcess;
        holder.live = fields.start == startOf(::getpid());
    } else {
        holder.live = stillRuns(fields);
    }
    return holder;
}

std::string accountText(uid_t uid)
{
    const std::string name = AccountNames::user(uid);
    return name == "?" ? "with user ID " + std::to_string(uid) : name;
}

}  // namespace

std::string TreeLockMarker::ownText(dev_t device, ino_t inode)
{
    return std::string(kMagic) + " pid=" + std::to_string(::getpid()) + " start=" + startOf(::getpid()) + " boot=" + thisBoot()
        + " host=" + thisComputer() + " folder=" + identityText(device, inode);
}

std::optional<TreeLockMarker::Holder> TreeLockMarker::read(int folder, const char* name)
{
    struct stat status;
    if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    struct stat where { };
    if (folder == AT_FDCWD ? ::stat(RenamePaths::parent(name).c_str(), &where) != 0 : ::fstat(folder, &where) != 0) {
        return std::nullopt;
    }
    const auto holder = [&where](uid_t owner, std::string text, bool incompleteFile) {
        return holderOf(owner, std::move(text), incompleteFile, where);
    };
    std::array<char, 512> buffer {};
    if (S_ISLNK(status.st_mode)) {
        const ssize_t length = ::readlinkat(folder, name, buffer.data(), buffer.size());
        if (length < 0) {
            return errno == ENOENT ? std::nullopt : std::optional(holder(status.st_uid, {}, false));
        }
        return holder(status.st_uid, std::string(buffer.data(), static_cast<std::size_t>(length)), false);
    }
    if (!S_ISREG(status.st_mode)) {
        return holder(status.st_uid, {}, false);
    }
    const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? std::nullopt : std::optional(holder(status.st_uid, {}, false));
    }
    const ssize_t length = ::read(fd, buffer.data(), buffer.size());
    ::close(fd);
    // A marker file's text is written right after the file is made.
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const bool fresh = now.tv_sec - status.st_mtim.tv_sec < 60;
    return holder(status.st_uid, length > 0 ? std::string(buffer.data(), static_cast<std::size_t>(length)) : std::string(), fresh);
}

int TreeLockMarker::make(int folder, const std::string& text)
{
    if (::symlinkat(text.c_str(), folder, kName) == 0) {
        return 0;
    }
    const int error = errno;
    if (error != EPERM && error != ENOSYS && error != EOPNOTSUPP) {
        return error;
    }
    // No links on this file system: a file made only where none is.
    const int fd = ::openat(folder, kName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return errno;
    }
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const int writeError = written ? 0 : errno == 0 ? EIO
                                                    : errno;
    ::close(fd);
    if (!written) {
        ::unlinkat(folder, kName, 0);
    }
    return writeError;
}

void TreeLockMarker::removeStale(int folder, const std::string& stale)
{
    const std::string aside = std::string(kName) + ".stale." + std::to_string(::getpid());
    if (::renameat(folder, kName, folder, aside.c_str()) != 0) {
        return;  // gone meanwhile: another process took it over
    }
    const std::optional<Holder> moved = read(folder, aside.c_str());
    if (!moved || moved->text == stale) {
        ::unlinkat(folder, aside.c_str(), 0);
        return;
    }
    // Another process took the stale marker over just before: its marker
    // goes back, unless a third made one meanwhile.
    if (::renameat2(folder, aside.c_str(), folder, kName, RENAME_NOREPLACE) == 0) {
        return;
    }
    if ((errno == EINVAL || errno == ENOSYS) && ::linkat(folder, aside.c_str(), folder, kName, 0) == 0) {
        ::unlinkat(folder, aside.c_str(), 0);
        return;
    }
    TESS_LOG_ERROR("❌ Tree lock: the lock of another rename could not be put back in place (" + moved->text + ")");
    ::unlinkat(folder, aside.c_str(), 0);
}

int TreeLockMarker::place(int folder, const std::string& text, Holder& holder)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int error = make(folder, text);
        if (error != EEXIST) {
            return error;
        }
        std::optional<Holder> there = read(folder, kName);
        if (!there) {
            continue;  // removed meanwhile
        }
        holder = std::move(*there);
        if (holder.live) {
            return EEXIST;
        }
        TESS_LOG_INFO("Tree lock: taking over the lock of a rename that no longer runs (" + holder.text + ")");
        removeStale(folder, holder.text);
    }
    return EEXIST;  // markers keep coming and going: the last one seen holds it
}

void TreeLockMarker::remove(int folder, const std::string& text)
{
    const std::optional<Holder> there = read(folder, kName);
    if (there && there->text == text) {
        ::unlinkat(folder, kName, 0);
    }
}

std::optional<TreeLockMarker::Holder> TreeLockMarker::liveHolderAt(const std::string& path)
{
    std::optional<Holder> holder = read(AT_FDCWD, RenamePaths::join(path, kName).c_str());
    if (holder && !holder->live) {
        return std::nullopt;
    }
    return holder;
}

std::string TreeLockMarker::describe(const Holder& holder)
{
    const std::string process = holder.process > 0 ? " (process " + std::to_string(holder.process) + ")" : std::string();
    switch (holder.kind) {
    case Holder::Kind::thisProcess:
        return "in this Tessaline";
    case Holder::Kind::sameAccount:
        return "in another Tessaline of yours" + process;
    case Holder::Kind::otherAccount:
        return "in a Tessaline of the account " + accountText(holder.owner) + process;
    case Holder::Kind::otherComputer:
        return "in a Tessaline on the computer " + holder.computer + ", of the account " + accountText(holder.owner);
    case Holder::Kind::foreign:
        break;
    }
    return "in another program";
}

}  // namespace tess
