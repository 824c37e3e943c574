#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace tess {

// The index files whose full integrity check passed in this run, each with
// the state the file was in then, moved on by the writes of this process
// alone. A file found in a state recorded here needs no check: nothing but
// this process's own committed writes has changed it since a check passed,
// as far as SQLite and the file system can tell.
//
// Thread-safe; one instance per process (shared()).
class IndexVerdictCache {
public:
    // What the file system and SQLite's file headers show of an index file
    // and its -wal: which file it is (device and inode), its size and times,
    // the change counters of its header and the header of its write-ahead
    // log (whose salts change whenever the log starts again). Another
    // writer changes at least one of them; a writer that leaves size, times
    // and headers as they were goes unseen, apart from the connections that
    // SQLite's data_version reports (see FileIndexDatabase).
    struct FileState {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = -1;
        std::int64_t modified = 0;  // nanoseconds since 1970
        std::int64_t changed = 0;  // inode change time, nanoseconds since 1970
        std::array<unsigned char, 8> counters {};  // header bytes 24 to 27 and 92 to 95
        std::int64_t walSize = -1;  // -1: no -wal
        // Not its inode change time: every connection that opens the -wal as
        // root gives it the database file's owner again, which changes that.
        std::int64_t walModified = 0;
        std::array<unsigned char, 32> walHeader {};

        // Zeros (device and inode 0) when there is no file at `path`.
        static FileState of(const std::string& path);
        bool exists() const { return inode != 0 || device != 0; }
        std::pair<std::uint64_t, std::uint64_t> identity() const { return {device, inode}; }
        friend bool operator==(const FileState&, const FileState&) = default;
    };

    static IndexVerdictCache& shared();

    // True when a check passed on the file in exactly `state`.
    bool hasPassed(const FileState& state) const;
    // A check passed on the file in `state` (the state it reached through
    // this process's writes since the check read it).
    void recordPassed(const FileState& state);
    // This process's writes moved the file from `before` to `after`: a
    // verdict held for `before` now holds for `after`. True when one was.
    bool advance(const FileState& before, const FileState& after);
    // How many times the verdict of the file `state` names was recorded or
    // moved on; absent while none is held for it.
    std::optional<std::uint64_t> updatesOf(const FileState& state) const;
    // The verdict of the file is no longer known (another writer changed
    // it, or it was found damaged).
    void forget(std::pair<std::uint64_t, std::uint64_t> identity);

private:
    struct Entry {
        FileState state;
        std::uint64_t updates = 0;
    };

    mutable std::mutex m_lock;
    std::map<std::pair<std::uint64_t, std::uint64_t>, Entry> m_entries;  // by identity
};

}  // namespace tess
