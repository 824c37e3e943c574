/*
 * Wraps the POSIX operations so tests can make chosen calls fail. Before delegating, each
 * operation asks injected, which counts the call and returns an errno from the first matching
 * fixed rule or from a seeded random draw; 0 means the real call goes ahead. The immutable,
 * append-only, read-only volume and ACL queries read public fields instead of the disk. Rules and
 * counts persist for the object's lifetime, so the rules must be added before the code under test
 * runs.
 */
#include "FaultyFileSystem.h"

namespace tess::test {

void FaultyFileSystem::fail(Op op, std::string pathSuffix, int error, int times)
{
    // Rules are kept in the order added, and injected uses the first one that matches.
    m_rules.push_back({op, std::move(pathSuffix), error, times});
}

void FaultyFileSystem::failRandomly(unsigned seed, double probability, std::map<Op, std::vector<int>> errors)
{
    // Reseeding makes the draws repeat for the same seed and the same sequence of calls.
    m_random.seed(seed);
    m_probability = probability;
    m_randomErrors = std::move(errors);
}

int FaultyFileSystem::calls(Op op) const
{
    auto it = m_calls.find(op);
    return it == m_calls.end() ? 0 : it->second;
}

int FaultyFileSystem::injected(Op op, const std::string& path)
{
    // Every call is counted, whether or not a fault is injected.
    ++m_calls[op];
    for (auto& rule : m_rules) {
        // A rule with remaining at 0 is used up. A negative count is never decremented, so such a
        // rule matches without limit.
        if (rule.op != op || rule.remaining == 0)
            continue;
        // The rule matches by path suffix: "/d/x:y" matches ".../d/x:y" but not ".../dd/x:y", and
        // an empty suffix matches every path.
        if (path.size() < rule.suffix.size() || path.compare(path.size() - rule.suffix.size(), rule.suffix.size(), rule.suffix) != 0)
            continue;
        if (rule.remaining > 0)
            --rule.remaining;
        return rule.error;
    }
    auto it = m_randomErrors.find(op);
    // Random faults apply only to operations given a non-empty error list; other operations use up
    // no draws.
    if (it != m_randomErrors.end() && !it->second.empty()) {
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        if (chance(m_random) < m_probability) {
            // Once the chance draw falls below the probability, one of the listed errors is picked
            // uniformly.
            std::uniform_int_distribution<std::size_t> pick(0, it->second.size() - 1);
            return it->second[pick(m_random)];
        }
    }
    return 0;
}

int FaultyFileSystem::lstat(const std::string& path, struct stat& out)
{
    if (int e = injected(Op::lstat, path))
        return e;
    return PosixFileSystemOps::lstat(path, out);
}

int FaultyFileSystem::identify(const std::string& path, struct stat& out, ItemIdentity& identity)
{
    // identify shares the lstat rules, so a rule on Op::lstat also fails identity lookups.
    if (int e = injected(Op::lstat, path))
        return e;
    return PosixFileSystemOps::identify(path, out, identity);
}

int FaultyFileSystem::renameNoReplace(const std::string& from, const std::string& to)
{
    // Only the source path is matched, so a rule for a move names the item's old path.
    if (int e = injected(Op::rename, from))
        return e;
    return PosixFileSystemOps::renameNoReplace(from, to);
}

int FaultyFileSystem::makeDirectory(const std::string& path, mode_t mode)
{
    if (int e = injected(Op::mkdir, path))
        return e;
    return PosixFileSystemOps::makeDirectory(path, mode);
}

int FaultyFileSystem::removeDirectory(const std::string& path)
{
    if (int e = injected(Op::rmdir, path))
        return e;
    return PosixFileSystemOps::removeDirectory(path);
}

int FaultyFileSystem::removeFile(const std::string& path)
{
    if (int e = injected(Op::unlink, path))
        return e;
    return PosixFileSystemOps::removeFile(path);
}

int FaultyFileSystem::listDirectory(const std::string& path, std::vector<DirEntry>& out)
{
    if (int e = injected(Op::list, path))
        return e;
    return PosixFileSystemOps::listDirectory(path, out);
}

int FaultyFileSystem::realPath(const std::string& path, std::string& out)
{
    if (int e = injected(Op::realpath, path))
        return e;
    return PosixFileSystemOps::realPath(path, out);
}

int FaultyFileSystem::volumeIsReadOnly(const std::string&, bool& readOnly)
{
    // The answer comes from the field, not from the disk, and the call never fails.
    readOnly = readOnlyVolume;
    return 0;
}

int FaultyFileSystem::immutableFlag(const std::string& path, bool& flag)
{
    struct stat st;
    // A folder is immutable only if its exact path is in immutableFolders. Anything else,
    // including a path that cannot be read, takes the single immutable flag.
    const bool folder = PosixFileSystemOps::lstat(path, st) == 0 && S_ISDIR(st.st_mode);
    flag = folder ? immutableFolders.count(path) != 0 : immutable;
    return 0;
}

int FaultyFileSystem::appendOnlyFlag(const std::string& path, bool& flag)
{
    flag = appendOnly.count(path) != 0;
    return 0;
}

int FaultyFileSystem::canModifyEntries(const std::string& folder)
{
    if (int e = injected(Op::access, folder))
        return e;
    return PosixFileSystemOps::canModifyEntries(folder);
}

FileSystemOps::AclInfo FaultyFileSystem::extendedAcl(const std::string& path)
{
    auto it = acls.find(path);
    // A fake ACL replaces the real one only for its exact path.
    return it == acls.end() ? PosixFileSystemOps::extendedAcl(path) : it->second;
}

int FaultyFileSystem::changeOwner(const std::string& path, uid_t owner, gid_t group)
{
    if (int e = injected(Op::chown, path))
        return e;
    return PosixFileSystemOps::changeOwner(path, owner, group);
}

int FaultyFileSystem::changeMode(const std::string& path, mode_t mode)
{
    if (int e = injected(Op::chmod, path))
        return e;
    return PosixFileSystemOps::changeMode(path, mode);
}

int FaultyFileSystem::copyAcl(const std::string& from, const std::string& to, AclType type)
{
    // ACL and extended-attribute rules match the destination path, where the copy is written.
    if (int e = injected(Op::acl, to))
        return e;
    return PosixFileSystemOps::copyAcl(from, to, type);
}

int FaultyFileSystem::copyExtendedAttribute(const std::string& from, const std::string& to, const std::string& name)
{
    if (int e = injected(Op::xattr, to))
        return e;
    return PosixFileSystemOps::copyExtendedAttribute(from, to, name);
}

int FaultyFileSystem::setTimes(const std::string& path, const timespec& accessed, const timespec& modified)
{
    if (int e = injected(Op::times, path))
        return e;
    return PosixFileSystemOps::setTimes(path, accessed, modified);
}

}  // namespace tess::test
