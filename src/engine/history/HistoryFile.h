#pragma once

#include "core/Error.h"
#include "history/HistoryEntry.h"
#include "rename/FileSystemOps.h"

#include <cstddef>
#include <string>
#include <sys/stat.h>

namespace tess {

// Reads one entry of the history list for a report or an undo, by the rules
// every reading follows (HistoryReader): a history file, up to its last whole
// record when it may have been cut short, or the journal of an interrupted
// batch, settled against the disk (HistoryJournal). A damaged file is an
// error: nothing is undone from it.
class HistoryFile {
public:
    HistoryFile() = delete;

    struct Loaded {
        HistoryEntry entry;
        // A journal: the batch never finished; the entry holds what it did.
        bool interrupted = false;
        // The file may have been cut short after it was written, or records
        // of a journal lost: what they held is unknown, so an undo cannot
        // restore it.
        bool incomplete = false;
    };

    // `fs` is what a journal's open steps are checked with.
    static Result<Loaded> load(const std::string& path, FileSystemOps& fs = FileSystemOps::posix());

    // Every byte of the open file `fd` from its start (whatever its offset),
    // retrying after EINTR; `sizeHint` is what to reserve.
    static Result<std::string> readAll(int fd, std::size_t sizeHint = 0);

    // Opens `path` with `flags` (and never blocking: a pipe or a device could
    // block or never end) when it is a regular file, with its status; the
    // error otherwise (EINVAL for anything but a regular file).
    static Result<int> openRegular(const std::string& path, int flags, struct stat& status);
};

}  // namespace tess
