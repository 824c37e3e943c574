/*
 * Remembers which index files passed a check, one entry per file identity, each holding a
 * FileState snapshot and a count of updates. A snapshot combines the file's stat data, two
 * counters from the SQLite header, and the size, time and header of its -wal file. A verdict holds
 * only while a fresh snapshot equals the stored one. advance carries the verdict across a change
 * the caller made itself. One mutex guards the process-wide instance.
 */
#include "index/IndexVerdictCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>

namespace tess {

namespace {

// Gives nanoseconds as one 64-bit integer, so two times compare with a single equality.
std::int64_t nanoseconds(const timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(time.tv_nsec);
}

// Reads `size` bytes at `offset` of the file open as `fd`; the bytes that
// cannot be read stay zero.
void readAt(int fd, unsigned char* into, std::size_t size, off_t offset)
{
    // A file that failed to open (-1) or a short read leaves the zeroed bytes as they are, so an
    // unreadable header still compares equal to an earlier unreadable one.
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t got = ::pread(fd, into, size, offset);
    }
}

class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::string& path)
        : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW))
    {
    }
    ~ReadOnlyFile()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace

IndexVerdictCache::FileState IndexVerdictCache::FileState::of(const std::string& path)
{
    FileState state;
    struct stat info { };
    // A path that cannot be stat'ed gives a default snapshot.
    if (::stat(path.c_str(), &info) != 0) {
        return state;
    }
    state.device = static_cast<std::uint64_t>(info.st_dev);
    state.inode = static_cast<std::uint64_t>(info.st_ino);
    state.size = static_cast<std::int64_t>(info.st_size);
    state.modified = nanoseconds(info.st_mtim);
    state.changed = nanoseconds(info.st_ctim);
    {
        const ReadOnlyFile file(path);
        // These are the SQLite header's file change counter (offset 24) and version-valid-for
        // number (offset 92).
        readAt(file.fd(), state.counters.data(), 4, 24);
        readAt(file.fd(), state.counters.data() + 4, 4, 92);
    }
    const std::string wal = path + "-wal";
    // Without a -wal file the WAL fields keep their defaults.
    if (::stat(wal.c_str(), &info) == 0) {
        state.walSize = static_cast<std::int64_t>(info.st_size);
        state.walModified = nanoseconds(info.st_mtim);
        const ReadOnlyFile file(wal);
        readAt(file.fd(), state.walHeader.data(), state.walHeader.size(), 0);
    }
    return state;
}

IndexVerdictCache& IndexVerdictCache::shared()
{
    static IndexVerdictCache cache;
    return cache;
}

bool IndexVerdictCache::hasPassed(const FileState& state) const
{
    std::lock_guard lock(m_lock);
    const auto entry = m_entries.find(state.identity());
    // A verdict needs an existing file and a stored snapshot that matches in every field.
    return state.exists() && entry != m_entries.end() && entry->second.state == state;
}

void IndexVerdictCache::recordPassed(const FileState& state)
{
    if (!state.exists()) {
        return;
    }
    std::lock_guard lock(m_lock);
    // operator[] creates the entry on first use; the update count rises with each record.
    Entry& entry = m_entries[state.identity()];
    entry.state = state;
    ++entry.updates;
}

bool IndexVerdictCache::advance(const FileState& before, const FileState& after)
{
    std::lock_guard lock(m_lock);
    const auto entry = m_entries.find(before.identity());
    // The stored snapshot must equal `before`, so a change nobody recorded in between keeps the
    // verdict from carrying over.
    if (!before.exists() || entry == m_entries.end() || !(entry->second.state == before)) {
        return false;
    }
    if (after.identity() != before.identity()) {
        m_entries.erase(entry);  // the file at the path is another one now
        return false;
    }
    entry->second.state = after;
    ++entry->second.updates;
    return true;
}

// Gives nullopt when nothing is stored. Two calls that give different counts show that a record or
// an advance happened in between.
std::optional<std::uint64_t> IndexVerdictCache::updatesOf(const FileState& state) const
{
    std::lock_guard lock(m_lock);
    const auto entry = m_entries.find(state.identity());
    if (entry == m_entries.end()) {
        return std::nullopt;
    }
    return entry->second.updates;
}

void IndexVerdictCache::forget(std::pair<std::uint64_t, std::uint64_t> identity)
{
    std::lock_guard lock(m_lock);
    m_entries.erase(identity);
}

}  // namespace tess
