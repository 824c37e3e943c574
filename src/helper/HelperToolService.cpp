/*
 * Carries out the daemon's client requests: handle() checks the argument count for the selector
 * and sends each request to one method. A request that acts as root goes the same way each time:
 * its request line is logged, its paths are checked (by admit() or by the method itself),
 * forbidden paths are refused, and authorize() asks polkit and has the action's line written to
 * root's record. Only then does the method act through descriptors of folders opened without
 * following links, or run the disk-image program through ChildProcess. Client arguments reach logs
 * and replies only through shown(). m_userHome is shared under m_mutex, m_stopping is read by the
 * children's stop callback, and m_checkpoint, when set, runs between the last check and the
 * action.
 */
#include "HelperToolService.h"

#include "ChildProcess.h"
#include "DiskImageOutput.h"
#include "FolderAttributes.h"
#include "LogText.h"
#include "PathRules.h"
#include "SafePath.h"
#include "Utf8.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

#ifndef TESSALINE_DISKIMAGE_PATH
// Default program path when the build defines none; installedDiskImageTool() returns it, while the
// program actually run is m_diskImageTool from the constructor.
#define TESSALINE_DISKIMAGE_PATH "/usr/local/libexec/tessaline-diskimage"
#endif

namespace tess {

namespace {

// Only the name shown in log lines and replies, whatever path m_diskImageTool holds.
constexpr const char* kToolName = "tessaline-diskimage";

// Joins two shown paths for log lines, e.g. "/a" and "/b" give "/a → /b".
std::string arrow(const std::string& from, const std::string& to)
{
    return from + " \u2192 " + to;
}

// A client's argument as the log shows it.
std::string shown(const std::string& argument)
{
    // LogText::clip with its default limit: every client argument in a log line or reply goes
    // through here, so a huge path cannot fill an entry.
    return LogText::clip(argument);
}

// The child's standard error is passed on only as well-formed UTF-8; anything else becomes the
// fixed text.
std::string errorText(const std::string& standardError)
{
    return Utf8::isWellFormed(standardError) ? standardError : "unknown error";
}

// The disk-image program's error text as a reply and the log repeat it: the
// client's argument in it cut as everywhere else, the whole text at most
// LogText::kMessageLimit bytes.
std::string toolErrorText(const std::string& standardError, const std::string& argument)
{
    // Falls back to "unknown error" first, so the search below runs only on text that is
    // well-formed.
    std::string text = errorText(standardError);
    const std::string cut = shown(argument);
    // Only when clipping shortened the argument is there anything to replace.
    if (cut.size() < argument.size()) {
        // The search resumes just past the inserted cut text, so it never rescans what it
        // inserted; the cut text is shorter than the argument and cannot contain it again.
        for (auto at = text.find(argument); at != std::string::npos; at = text.find(argument, at + cut.size())) {
            text.replace(at, argument.size(), cut);
        }
    }
    // After replacing, the whole text is cut again, because the program may add long text of its
    // own.
    return LogText::clip(text, LogText::kMessageLimit);
}

std::string utcNow()
{
    auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    // Zero-initialised so that a failed gmtime_r leaves defined fields.
    std::tm utc {};
    ::gmtime_r(&now, &utc);
    char text[32];
    // The format yields "YYYY-MM-DDTHH:MM:SSZ", 20 characters, well within the buffer; strftime's
    // returned length excludes the terminator.
    std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text, length);
}

// The folder at `path`, open for reading (so that its attributes can be
// read and set through the descriptor); no component, the last included,
// may be a symbolic link.
UniqueFd openExistingFolder(const std::string& path, SafePath::Failure& failure)
{
    // False here as elsewhere means that missing folders are not made, so a missing folder fails
    // with Kind::failed.
    UniqueFd located = SafePath::openFolder(path, false, failure);
    if (!located.valid()) {
        return {};
    }
    // Opened relative to the located descriptor, so the folder read is the one that was checked
    // even if the path changes meanwhile; O_DIRECTORY makes a non-folder fail.
    UniqueFd opened(::openat(located.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened.valid()) {
        // The failure gets errno and the path, and the invalid descriptor is returned with it.
        failure = {SafePath::Failure::Kind::failed, errno, path};
    }
    return opened;
}

// Whether the folder of which `item` is the statx is the root of a mount
// (also of a bind mount within one file system); `parentStatus` is the fstat
// of the folder holding it.
bool isMountPoint(const struct statx& item, const struct stat& parentStatus)
{
    // The mount-root attribute counts only when the kernel says in the mask that it reports it;
    // this catches bind mounts that share the parent's device number.
    if ((item.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (item.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) {
        return true;
    }
    // Otherwise only a device differing from the parent's marks a mount; a folder that passes both
    // tests is treated as ordinary.
    return makedev(item.stx_dev_major, item.stx_dev_minor) != parentStatus.st_dev;
}

std::string withoutTrailingSlashes(std::string path)
{
    // Stops at one character, so "/" stays "/"; "/home/ann//" becomes "/home/ann", and inner
    // double slashes are left alone.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

}  // namespace

HelperToolService::HelperToolService(HelperLogger& logger, std::shared_ptr<AccountLookups> accounts, std::string diskImageTool,
    std::chrono::milliseconds childTimeLimit, std::chrono::milliseconds handOverLimit)
    : m_logger(logger)
    , m_accounts(std::move(accounts))
    , m_diskImageTool(std::move(diskImageTool))
    , m_childTimeLimit(childTimeLimit)
    , m_handOverLimit(handOverLimit)
{
    // The banner is logged while the service is built, so it is queued ahead of any client's
    // lines.
    logBanner();
}

std::string HelperToolService::installedDiskImageTool()
{
    return TESSALINE_DISKIMAGE_PATH;
}

void HelperToolService::logBanner()
{
    // logFixedText writes without escaping, so the two newlines really break the file before the
    // rule of 113 '=' that opens each run; log() would escape them.
    m_logger.logFixedText("\n\n" + std::string(113, '='), "INFO");
    m_logger.log("Helper tool started and listening for connections", "INFO");
    m_logger.log("Build: " + utcNow(), "INFO");
    m_logger.log(std::string("Version: ") + kVersion, "INFO");
    m_logger.log(std::string(80, '='), "INFO");
    m_logger.log("Waiting for main app to initialize with user home directory", "INFO");
}

std::optional<std::string> HelperToolService::userHome() const
{
    // initializeForUser writes m_userHome on a request's thread, so reads take the same lock and
    // return a copy.
    std::lock_guard lock(m_mutex);
    return m_userHome;
}

HelperReply HelperToolService::handle(const HelperRequest& request, ClientSession& client)
{
    const auto& args = request.arguments;
    // The count is checked against the selector's table before any args[i] is read, so the indexes
    // below are in range.
    if (args.size() != HelperSelectors::info(request.selector).argumentCount) {
        return {false, "Malformed request", {}};
    }
    switch (request.selector) {
    case HelperSelector::testConnection:
        return testConnection(client);
    case HelperSelector::getVersion:
        return getVersion(client);
    case HelperSelector::initializeForUser:
        return initializeForUser(args[0], client);
    case HelperSelector::createDirectory:
        return createDirectory(args[0], client);
    case HelperSelector::renameFile:
        return renameFile(args[0], args[1], client);
    case HelperSelector::mountDiskImage:
        return mountDiskImage(args[0], client);
    case HelperSelector::unmountDiskImage:
        return unmountDiskImage(args[0], client);
    case HelperSelector::applyAttributes:
        return applyAttributes(args[0], args[1], client);
    case HelperSelector::removeDirectory:
        return removeDirectory(args[0], client);
    }
    // Reached only for a selector value outside the enumerators listed in the switch.
    return {false, "Malformed request", {}};
}

HelperReply HelperToolService::refuse(ClientSession& client, const std::string& text)
{
    // The same text goes to the log as a refusal and to the client as the reply.
    client.refuse(text);
    return {false, text, {}};
}

HelperReply HelperToolService::refusePath(const std::string& path, ClientSession& client)
{
    return refuse(client, "Path is not absolute: " + shown(path));
}

HelperReply HelperToolService::refuseForbidden(const std::string& path, ClientSession& client)
{
    // A forbidden path is described through SafePath's own wording, with error 0 and the cut path.
    return refuse(client, SafePath::Failure {SafePath::Failure::Kind::forbidden, 0, shown(path)}.describe());
}

Outcome HelperToolService::authorize(ClientSession& client, const std::string& what)
{
    const PeerContext& peer = client.peer();
    // Log-only suffix, e.g. " (rename for uid 1000, pid 4242)"; replies never carry the uid or
    // pid.
    const std::string about = " (" + what + " for uid " + std::to_string(peer.uid) + ", pid " + std::to_string(peer.pid) + ")";
    // The callback lets the check see whether the session was given up while it waits.
    auto decision = client.authority().check(peer, client.fd(), [&client] { return client.whyGivenUp().has_value(); });
    // Nothing is done for a client that has gone: it could no longer learn
    // what was done, and would record the request as failed. Nor for one
    // whose connection the daemon gave up; that client hears why.
    const std::optional<std::string> givenUp = decision.clientGone || decision.authorized ? client.whyGivenUp() : std::nullopt;
    if (decision.clientGone || givenUp) {
        const std::string why = givenUp.value_or("the client closed its connection");
        // The wording says whether the client left during polkit's decision or after an approval.
        const std::string when = decision.clientGone ? "while polkit was deciding" : "before the request was carried out";
        client.drop("Dropped the request: " + why + " " + when + about);
        return Failure {"Not carried out: " + why};
    }
    if (decision.authorized) {
        // Nothing is done as root without its line on root's record.
        if (Outcome recorded = client.authorized(); !recorded) {
            const std::string text = "Not carried out: the line of this request could not be written to root's record (" + recorded.reason() + ")";
            client.log(text + about, "ERROR");
            return Failure {text};
        }
        return Outcome::success();
    }
    // The reply is the prefix plus polkit's reason; only the log gets the uid and pid.
    std::string text = std::string(kNotAuthorizedPrefix) + decision.reason;
    client.refuse(text + about);
    return Failure {text};
}

HelperToolService::Admitted HelperToolService::admit(std::initializer_list<const std::string*> paths, ClientSession& client,
    const std::string& what, Components components)
{
    Admitted admitted;
    for (const std::string* path : paths) {
        // Only absolute paths are checked for dot components here; a relative path reaches
        // standardize(), and a path that cannot be standardized is refused as not absolute.
        // `components` chooses the rule passed to hasDotComponent.
        if (PathRules::isAbsolute(*path) && PathRules::hasDotComponent(*path, components == Components::noDots)) {
            admitted.refusal = refuse(client, "Refused a path with a \".\" or \"..\" component: " + shown(*path));
            // The first bad path ends admission; admitted.paths then holds only the paths before
            // it and must not be used.
            return admitted;
        }
        auto standardized = PathRules::standardize(*path);
        if (!standardized) {
            admitted.refusal = refusePath(*path, client);
            return admitted;
        }
        admitted.paths.push_back(std::move(*standardized));
    }
    // Forbidden paths are tested on the standardized forms, and only once every path has passed
    // the shape checks.
    for (const std::string& path : admitted.paths) {
        if (SafePath::isForbidden(path)) {
            admitted.refusal = refuseForbidden(path, client);
            return admitted;
        }
    }
    // Polkit is asked last, so nobody is asked to authorize a request that would be refused
    // anyway; authorize() has already logged the outcome.
    if (Outcome authorized = authorize(client, what); !authorized) {
        admitted.refusal = HelperReply {false, authorized.reason(), {}};
    }
    return admitted;
}

HelperReply HelperToolService::fail(ClientSession& client, const std::string& logText, const std::string& replyText)
{
    // The log text names the operation and path; the reply may be shorter.
    client.log(logText, "ERROR");
    return {false, replyText, {}};
}

HelperReply HelperToolService::failAt(ClientSession& client, const std::string& logPrefix, const SafePath::Failure& failure,
    const std::string& replyPrefix)
{
    // A copy, so the caller's failure keeps its full path while log and reply show the cut one.
    SafePath::Failure shownFailure = failure;
    shownFailure.at = shown(failure.at);
    return fail(client, logPrefix + shownFailure.describe(), replyPrefix + shownFailure.describe());
}

HelperReply HelperToolService::failFolder(ClientSession& client, const std::string& logPrefix, const SafePath::Failure& failure)
{
    // Only Kind::failed gets the "Not an existing folder" wording; links, forbidden paths and
    // others keep SafePath's description.
    if (failure.kind != SafePath::Failure::Kind::failed) {
        return failAt(client, logPrefix, failure);
    }
    // e.g. ENOENT gives "Not an existing folder: /x (No such file or directory)", used for both
    // log and reply.
    const std::string text = "Not an existing folder: " + shown(failure.at) + " (" + std::strerror(failure.error) + ")";
    return fail(client, logPrefix + text, text);
}

ChildProcess::Options HelperToolService::childOptions() const
{
    ChildProcess::Options options;
    options.timeLimit = m_childTimeLimit;
    // Lets a running child be stopped as the helper exits; ChildProcess then reports it as
    // stopped, which childFailure() checks.
    options.stopRequested = [this] { return m_stopping.load(); };
    return options;
}

std::string HelperToolService::timedOut(const std::string& verb) const
{
    // %g drops needless digits: 30000 ms gives "30" and 1500 ms "1.5", so the text reads "stopped
    // after 30 s without an answer".
    auto seconds = std::chrono::duration_cast<std::chrono::duration<double>>(m_childTimeLimit).count();
    char limit[32];
    std::snprintf(limit, sizeof limit, "%g", seconds);
    return std::string(kToolName) + " " + verb + " failed: stopped after " + limit + " s without an answer";
}

HelperReply HelperToolService::testConnection(ClientSession& client)
{
    // Connection tests need no authorization and are logged through logConnectionTest rather than
    // as requests.
    client.logConnectionTest("testHelperConnection called");
    return {true, "Helper tool is responding correctly", {}};
}

HelperReply HelperToolService::getVersion(ClientSession& client)
{
    client.logConnectionTest("getHelperVersion called");
    return {true, kVersion, std::string("Version ") + kVersion};
}

HelperReply HelperToolService::initializeForUser(const std::string& userHome, ClientSession& client)
{
    // Only the caller's own home is accepted: the log is written there as
    // root. The account's lookup and the log's folder share one bound.
    using Status = AccountLookups::Answer::Status;
    // The clock starts before the lookup, so lookup and hand-over share one bound: a lookup that
    // takes 2 s of a 5 s limit leaves the hand-over 3 s.
    const auto start = std::chrono::steady_clock::now();
    const AccountLookups::Answer found = m_accounts->lookUp(client.peer().uid);
    // These three statuses mean no answer was had; any other status that is not found falls to the
    // ownership refusal below.
    if (found.status == Status::timedOut || found.status == Status::displaced || found.status == Status::stopped) {
        const std::string why = found.status == Status::timedOut
            ? "no answer within " + LogText::seconds(m_accounts->limit())
            : found.status == Status::displaced ? "too many lookups waiting"
                                                : "the daemon is stopping";
        return refuse(client, "The account of the calling user could not be looked up (" + why + ")");
    }
    const UserAccount& account = found.account;
    // Trailing slashes are ignored on both sides, so "/home/ann/" matches "/home/ann"; an account
    // without a home is always refused.
    if (found.status != Status::found || account.home.empty() || withoutTrailingSlashes(userHome) != withoutTrailingSlashes(account.home)) {
        return refuse(client, "The home folder does not belong to the calling user: " + shown(userHome));
    }
    {
        // Stored as the client wrote it; the logger below gets the account's own home, trimmed.
        std::lock_guard lock(m_mutex);
        m_userHome = userHome;
    }
    // A hand-over that misses the shared deadline refuses the request with the logger's reason.
    if (Outcome handedOver = m_logger.setUserHome(withoutTrailingSlashes(account.home), account.uid, account.gid, start + m_handOverLimit);
        !handedOver) {
        return refuse(client, "The home folder was not handed over within " + LogText::seconds(m_handOverLimit) + ": " + handedOver.reason());
    }
    // Logged only after a successful hand-over.
    client.logHandOver({"=== Helper Initialized ===", "User home: " + shown(userHome), "Global log: ~/.local/state/quenby/Tessaline-helper.log"});
    return {true, {}, {}};
}

HelperReply HelperToolService::createDirectory(const std::string& path, ClientSession& client)
{
    // Logged before any check, so refused requests also appear with their cut path.
    client.request("Request to create directory: " + shown(path));
    Admitted admitted = admit({&path}, client, "create directory", Components::noParent);
    if (admitted.refusal) {
        return *admitted.refusal;
    }
    const std::string& p = admitted.paths.front();

    auto failed = [&](const SafePath::Failure& failure) { return failAt(client, "Failed to create directory " + shown(p) + ": ", failure); };
    const std::string name = SafePath::lastComponent(p);
    SafePath::Failure failure;
    // The parent is first opened without making folders, to learn whether the target already
    // exists.
    UniqueFd parent = SafePath::openFolder(PathRules::parent(p), false, failure);
    if (parent.valid()) {
        // The last component too is looked at, not followed.
        struct stat info { };
        // An empty last component counts as already existing, and nothing is made.
        if (name.empty() || ::fstatat(parent.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            // fstatat does not follow links, so a symbolic link at the name, even one to a folder,
            // is "a file" here.
            if (!name.empty() && !S_ISDIR(info.st_mode)) {
                return {false, "A file already exists at the target directory path", {}};
            }
            client.log("Directory already exists at " + shown(p), "DEBUG");
            return {true, {}, {}};
        }
    } else if (failure.kind != SafePath::Failure::Kind::failed) {
        return failed(failure);
    } else {
        parent = SafePath::openFolder(PathRules::parent(p), true, failure);
        if (!parent.valid()) {
            return failed(failure);
        }
    }
    // The requested mode 0777 is reduced by the daemon's umask.
    if (::mkdirat(parent.get(), name.c_str(), 0777) != 0) {
        int error = errno;
        struct stat info { };
        // EEXIST counts as success only when a folder, not a link or file, is now at the name,
        // e.g. one made by a concurrent request.
        bool folder = error == EEXIST && ::fstatat(parent.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
        if (!folder) {
            return failed(SafePath::Failure {SafePath::Failure::Kind::failed, error, p});
        }
    }
    client.log("Successfully created directory: " + shown(p), "INFO");
    return {true, {}, {}};
}

HelperReply HelperToolService::renameFile(const std::string& sourcePath, const std::string& destinationPath, ClientSession& client)
{
    client.request("Request to rename: " + arrow(shown(sourcePath), shown(destinationPath)));
    // Rename does its own checks instead of admit(): its paths are not standardized, so a ".."
    // component is kept and resolved as written.
    for (const std::string* path : {&sourcePath, &destinationPath}) {
        if (!PathRules::isAbsolute(*path)) {
            return refusePath(*path, client);
        }
    }
    for (const std::string* path : {&sourcePath, &destinationPath}) {
        if (SafePath::isForbidden(*path)) {
            return refuseForbidden(*path, client);
        }
    }
    if (Outcome authorized = authorize(client, "rename"); !authorized) {
        return {false, authorized.reason(), {}};
    }

    const std::string logPrefix = "Failed to rename " + shown(sourcePath) + ": ";
    auto failed = [&](const std::string& text, const std::string& logged) { return fail(client, logPrefix + logged, text); };
    auto failedAt = [&](const SafePath::Failure& failure) { return failAt(client, logPrefix, failure); };

    // The item itself is renamed, so a symbolic link counts as existing; the
    // folders above it are opened without following any link.
    const std::string sourceName = SafePath::lastComponent(sourcePath);
    SafePath::Failure failure;
    // A source parent that cannot be opened with Kind::failed is reported below as a missing
    // source.
    UniqueFd sourceFolder = SafePath::openFolder(PathRules::parent(sourcePath), false, failure);
    if (!sourceFolder.valid() && failure.kind != SafePath::Failure::Kind::failed) {
        return failedAt(failure);
    }
    struct stat info { };
    // Not following links means a dangling link still counts as an existing source.
    if (!sourceFolder.valid() || sourceName.empty() || ::fstatat(sourceFolder.get(), sourceName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return {false, "Source file does not exist: " + shown(sourcePath), {}};
    }

    // The parent as written: "/a/x/../b" needs /a/x. Missing folders are made.
    const std::string destinationName = SafePath::lastComponent(destinationPath);
    // True here: missing folders above the destination are made.
    UniqueFd destinationFolder = SafePath::openFolder(PathRules::parent(destinationPath), true, failure);
    if (!destinationFolder.valid()) {
        if (failure.kind != SafePath::Failure::Kind::failed) {
            return failedAt(failure);
        }
        // For a failure to make the folders, log and reply both get the same prefix and
        // description.
        const std::string text = "Failed to create parent directory: ";
        return failAt(client, text, failure, text);
    }

    // The checkpoint runs after every check and before the rename; when unset, nothing runs
    // between them.
    if (m_checkpoint) {
        m_checkpoint(sourcePath, destinationPath);
    }

    // Never replace an existing item. Whatever happened to the paths since
    // the checks, the rename acts in the folders that were opened.
    int result = ::renameat2(sourceFolder.get(), sourceName.c_str(), destinationFolder.get(), destinationName.c_str(), RENAME_NOREPLACE);
    // EINVAL or ENOSYS means RENAME_NOREPLACE is not supported here; the fallback refuses with
    // EEXIST when something is already at the destination name.
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        if (::fstatat(destinationFolder.get(), destinationName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            errno = EEXIST;
        } else {
            // errno is cleared so that strerror below describes renameat's own result.
            errno = 0;
            result = ::renameat(sourceFolder.get(), sourceName.c_str(), destinationFolder.get(), destinationName.c_str());
        }
    }
    if (result != 0) {
        const std::string text = std::strerror(errno);
        return failed(text, text);
    }
    client.log("Successfully renamed: " + arrow(shown(sourcePath), shown(destinationPath)), "INFO");
    return {true, {}, {}};
}

HelperReply HelperToolService::mountDiskImage(const std::string& path, ClientSession& client)
{
    // Mount standardizes its path itself; the request line shows the standardized path when there
    // is one, otherwise the raw argument.
    auto standardized = PathRules::standardize(path);
    if (!standardized) {
        client.request("Request to mount disk image with ownership: " + shown(path));
        return refusePath(path, client);
    }
    const std::string& p = *standardized;
    client.request("Request to mount disk image with ownership: " + shown(p));
    if (SafePath::isForbidden(p)) {
        return refuseForbidden(p, client);
    }
    if (Outcome authorized = authorize(client, "mount"); !authorized) {
        return {false, authorized.reason(), {}};
    }

    SafePath::Failure failure;
    // As for rename: only a non-Kind::failed open failure is reported as such; a missing folder
    // becomes "Disk image not found".
    UniqueFd folder = SafePath::openFolder(PathRules::parent(p), false, failure);
    if (!folder.valid() && failure.kind != SafePath::Failure::Kind::failed) {
        return failAt(client, "", failure);
    }
    struct stat info { };
    const std::string name = SafePath::lastComponent(p);
    if (!folder.valid() || name.empty() || ::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return {false, "Disk image not found: " + shown(p), {}};
    }

    // "-plist" makes the standard output parseable by DiskImageOutput; the image path is the
    // standardized one.
    auto child = ChildProcess::run({m_diskImageTool, "attach", p, "-owners", "on", "-nobrowse", "-plist"}, childOptions());
    if (auto failedChild = childFailure(child, "attach", p, client)) {
        // Cleanup runs only for a child that was launched but did not exit on its own (stopped at
        // the time limit, at exit, or by a signal); a normal non-zero exit gets none.
        if (child.launched && !child.exitedNormally) {
            cleanUpAfterAttach(p, client);
        }
        return *failedChild;
    }
    // The program's output is parsed only after a normal exit with code 0.
    auto parsed = DiskImageOutput::parse(child.standardOutput);
    switch (parsed.outcome) {
    case DiskImageOutput::Outcome::unreadable:
        return fail(client, std::string("Failed to parse ") + kToolName + " plist output",
            std::string("Failed to parse mount point from ") + kToolName + " output");
    case DiskImageOutput::Outcome::noMountPoint:
        return fail(client, std::string("No mount point found in ") + kToolName + " output", "Image attached but no mount point found");
    case DiskImageOutput::Outcome::mounted:
        break;
    }
    client.log("Successfully mounted " + shown(p) + " at " + shown(parsed.mountPoint) + " with ownership enabled", "INFO");
    // On success the reply's text is the mount point itself.
    return {true, parsed.mountPoint, {}};
}

HelperReply HelperToolService::unmountDiskImage(const std::string& mountPoint, ClientSession& client)
{
    client.request("Request to unmount disk image at: " + shown(mountPoint));
    // Unmount checks only that the path is absolute; the mount point goes to the program as given.
    if (!PathRules::isAbsolute(mountPoint)) {
        return refusePath(mountPoint, client);
    }
    if (SafePath::isForbidden(mountPoint)) {
        return refuseForbidden(mountPoint, client);
    }
    if (Outcome authorized = authorize(client, "unmount"); !authorized) {
        return {false, authorized.reason(), {}};
    }

    ChildProcess::Options options = childOptions();
    // Detach's output is not read, so it is not captured.
    options.captureStdout = false;
    auto child = ChildProcess::run({m_diskImageTool, "detach", mountPoint, "-quiet", "-force"}, options);
    if (auto failedChild = childFailure(child, "detach", mountPoint, client)) {
        return *failedChild;
    }
    client.log("Successfully unmounted: " + shown(mountPoint), "INFO");
    return {true, {}, {}};
}

HelperReply HelperToolService::applyAttributes(const std::string& templatePath, const std::string& targetPath, ClientSession& client)
{
    client.request("Request to apply attributes: " + arrow(shown(templatePath), shown(targetPath)));
    Admitted admitted = admit({&templatePath, &targetPath}, client, "apply attributes", Components::noDots);
    if (admitted.refusal) {
        return *admitted.refusal;
    }
    // In admit()'s order: first the template, then the target.
    const std::string* templateFolder = &admitted.paths[0];
    const std::string* targetFolder = &admitted.paths[1];

    const std::string logPrefix = "Failed to apply attributes " + arrow(shown(*templateFolder), shown(*targetFolder)) + ": ";
    SafePath::Failure failure;
    // Both folders are opened without following links, and one failure object serves both; each is
    // checked at once.
    UniqueFd source = openExistingFolder(*templateFolder, failure);
    if (!source.valid()) {
        return failFolder(client, logPrefix, failure);
    }
    UniqueFd target = openExistingFolder(*targetFolder, failure);
    if (!target.valid()) {
        return failFolder(client, logPrefix, failure);
    }
    struct stat templateStatus { };
    // fstat on the open descriptor, so the status is that of the folder that was opened.
    if (::fstat(source.get(), &templateStatus) != 0) {
        return failFolder(client, logPrefix, {SafePath::Failure::Kind::failed, errno, *templateFolder});
    }

    if (m_checkpoint) {
        m_checkpoint(*templateFolder, *targetFolder);
    }

    // Owner, group and mode decide the reply: a stand-in with another owner
    // or mode than its original is a failure. ACLs, attributes and times are
    // copied as far as the file systems allow, and what was not is named.
    const FolderAttributes::Outcome outcome = FolderAttributes::apply(source.get(), templateStatus, target.get());
    // A required failure (owner, group or mode) fails the whole request with its errno text.
    if (outcome.requiredFailure) {
        const std::string text = "Failed to set " + outcome.requiredFailure->what + " of " + shown(*targetFolder) + ": "
            + std::strerror(outcome.requiredFailure->error);
        return fail(client, logPrefix + text, text);
    }
    if (!outcome.notCopied.empty()) {
        std::string steps;
        // Joined with "; ": steps described as A and B give "A; B".
        for (const auto& step : outcome.notCopied) {
            steps += (steps.empty() ? "" : "; ") + step.describe();
        }
        client.log("Applied attributes in part: " + arrow(shown(*templateFolder), shown(*targetFolder)) + "; not copied: " + steps, "ERROR");
        // Partial copies still succeed: the reply names what was missing, while the log records it
        // as an ERROR.
        return {true, "Owner, group and mode were applied, but not: " + steps, {}};
    }
    client.log("Successfully applied attributes: " + arrow(shown(*templateFolder), shown(*targetFolder)), "INFO");
    return {true, {}, {}};
}

HelperReply HelperToolService::removeDirectory(const std::string& path, ClientSession& client)
{
    client.request("Request to remove directory: " + shown(path));
    Admitted admitted = admit({&path}, client, "remove directory", Components::noDots);
    if (admitted.refusal) {
        return *admitted.refusal;
    }
    const std::string& p = admitted.paths.front();

    const std::string logPrefix = "Failed to remove directory " + shown(p) + ": ";
    auto failed = [&](const std::string& text, const std::string& logged) { return fail(client, logPrefix + logged, text); };
    const std::string mountPoint = "Refused to remove a mount point: ";
    const std::string name = SafePath::lastComponent(p);
    // An empty last component is refused with the mount-point text before any folder is opened.
    if (name.empty()) {
        return failed(mountPoint + shown(p), mountPoint + shown(p));
    }
    SafePath::Failure failure;
    UniqueFd parent = SafePath::openFolder(PathRules::parent(p), false, failure);
    if (!parent.valid()) {
        return failFolder(client, logPrefix, failure);
    }
    // The folder itself is looked at, not followed.
    struct statx item { };
    struct stat parentStatus { };
    // AT_NO_AUTOMOUNT keeps an automount point from being triggered; the parent's fstat gives the
    // device for isMountPoint().
    if (::statx(parent.get(), name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &item) != 0
        || ::fstat(parent.get(), &parentStatus) != 0) {
        return failFolder(client, logPrefix, {SafePath::Failure::Kind::failed, errno, p});
    }
    if (S_ISLNK(item.stx_mode)) {
        // A link is refused with ELOOP and a non-folder with ENOTDIR, both worded by failFolder.
        return failFolder(client, logPrefix, {SafePath::Failure::Kind::link, ELOOP, p});
    }
    if (!S_ISDIR(item.stx_mode)) {
        return failFolder(client, logPrefix, {SafePath::Failure::Kind::failed, ENOTDIR, p});
    }
    if (isMountPoint(item, parentStatus)) {
        return failed(mountPoint + shown(p), mountPoint + shown(p));
    }

    if (m_checkpoint) {
        // The checkpoint gets the path and an empty second argument, there being no second path.
        m_checkpoint(p, {});
    }

    // Only an empty folder, in the folder that was checked: rmdir refuses a
    // folder with anything in it, and a link put in its place meanwhile.
    if (::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) != 0) {
        const std::string text = std::strerror(errno);
        return failed(text, text);
    }
    client.log("Successfully removed directory: " + shown(p), "INFO");
    return {true, {}, {}};
}

void HelperToolService::cleanUpAfterAttach(const std::string& image, ClientSession& client) const
{
    ChildProcess::Options options;
    // While the helper stops, cleanup gets one second rather than the full limit; it has no stop
    // callback, so the flag cannot end it early.
    options.timeLimit = m_stopping ? std::chrono::milliseconds(1000) : m_childTimeLimit;
    auto cleanup = ChildProcess::run({m_diskImageTool, "cleanup", image}, options);
    if (!cleanup.succeeded()) {
        // The reason is chosen in order: time limit, launch error, then the program's error text
        // with the image path cut.
        const std::string why = cleanup.timedOut ? "stopped without an answer"
            : !cleanup.launched                  ? cleanup.launchError
                                                 : toolErrorText(cleanup.standardError, image);
        client.log(std::string(kToolName) + " cleanup failed: " + why, "ERROR");
    }
}

std::optional<HelperReply> HelperToolService::childFailure(const ChildProcess::Result& child, const std::string& verb,
    const std::string& argument, ClientSession& client) const
{
    // Checked in order, first match wins: time limit, stop at exit, failed launch, then abnormal
    // exit or non-zero code.
    if (child.timedOut) {
        std::string text = timedOut(verb);
        return fail(client, text, text);
    }
    if (child.stopped) {
        std::string text = std::string(kToolName) + " " + verb + " failed: stopped as the helper exits";
        return fail(client, text, text);
    }
    if (!child.launched) {
        // The detach names its verb in the log only.
        std::string logged = std::string("Failed to launch ") + kToolName + (verb == "detach" ? " detach" : "") + ": " + child.launchError;
        return fail(client, logged, std::string("Failed to launch ") + kToolName + ": " + child.launchError);
    }
    // Covers death by a signal as well as a non-zero exit code; the program's standard error
    // becomes the text.
    if (!child.exitedNormally || child.exitCode != 0) {
        std::string text = std::string(kToolName) + " " + verb + " failed: " + toolErrorText(child.standardError, argument);
        return fail(client, text, text);
    }
    // No failure: the caller goes on to use the child's output.
    return std::nullopt;
}

}  // namespace tess
