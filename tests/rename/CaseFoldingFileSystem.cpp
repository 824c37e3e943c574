/*
 * Simulates a volume that ignores case but preserves it, on top of the real file system. Each
 * override passes its paths through resolve and then calls the plain POSIX operation.
 * renameNoReplace also counts moves, so a test can make exactly one of them fail.
 */
#include "CaseFoldingFileSystem.h"

#include <cerrno>
#include <strings.h>
#include <vector>

namespace tess::test {

// Splits the path on '/'. An absolute path gives an empty first component, which adds nothing, and
// separators are put back only from the second component on. For example, "/tmp/A" with only "a"
// on disk becomes "/tmp/a". A name with an exact match, or in a folder that cannot be listed,
// stays as given.
std::string CaseFoldingFileSystem::resolve(const std::string& path, bool keepLast)
{
    std::string resolved;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string name = path.substr(start, slash - start);
        const bool last = slash == path.size();
        std::string chosen = name;
        if (!name.empty() && !(last && keepLast)) {
            std::vector<DirEntry> entries;
            if (PosixFileSystemOps::listDirectory(resolved.empty() ? "/" : resolved, entries) == 0) {
                bool exact = false;
                for (const auto& entry : entries)
                    exact = exact || entry.name == name;
                for (const auto& entry : entries) {
                    if (!exact && ::strcasecmp(entry.name.c_str(), name.c_str()) == 0) {
                        chosen = entry.name;
                        break;
                    }
                }
            }
        }
        if (start > 0)
            resolved += '/';
        resolved += chosen;
        start = slash + 1;
    }
    return resolved;
}

int CaseFoldingFileSystem::lstat(const std::string& path, struct stat& out)
{
    return PosixFileSystemOps::lstat(resolve(path), out);
}

int CaseFoldingFileSystem::identify(const std::string& path, struct stat& out, ItemIdentity& identity)
{
    return PosixFileSystemOps::identify(resolve(path), out, identity);
}

int CaseFoldingFileSystem::listDirectory(const std::string& path, std::vector<DirEntry>& out)
{
    return PosixFileSystemOps::listDirectory(resolve(path), out);
}

int CaseFoldingFileSystem::realPath(const std::string& path, std::string& out)
{
    return PosixFileSystemOps::realPath(resolve(path), out);
}

int CaseFoldingFileSystem::renameNoReplace(const std::string& from, const std::string& to)
{
    // The counter counts every call, including failed ones. A failRename of 0 never matches,
    // because the count starts at 1.
    if (++renames == failRename)
        return failError;
    struct stat st;
    // Any case variant of the target counts as taken, so moving onto "B" when "b" exists gives
    // EEXIST instead of a second entry.
    if (PosixFileSystemOps::lstat(resolve(to), st) == 0)
        return EEXIST;
    // The target's last component keeps the caller's spelling, since it names the entry being
    // created.
    return PosixFileSystemOps::renameNoReplace(resolve(from), resolve(to, true));
}

}  // namespace tess::test
