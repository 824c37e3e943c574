// Writing a batch's journal (reading and settling one:
// HistoryJournalReading.cpp).

#include "history/HistoryJournal.h"

#include "core/AtomicFile.h"
#include "history/FolderOwnerRecord.h"
#include "history/HistoryRecordKind.h"
#include "history/ItemIdentityRecord.h"
#include "history/RemovedFolderRecord.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>

namespace tess {

namespace {

// Bounds how many sequence suffixes begin tries before it gives up with EEXIST.
constexpr unsigned kMaxNameAttempts = 10000;

Error journalError(int code, const std::string& what)
{
    return Error {kAppErrorDomain, code, what + ": " + std::strerror(code)};
}

// A record that could not be written: the reason alone, which the renamer
// puts into its own sentence.
Error writeError(int code)
{
    return Error {kAppErrorDomain, code, std::strerror(code)};
}

// Both kinds of folder removal share removedDirectory. A merge move and a merge removal into a
// made folder share storedMetadata.
HistoryRecordType typeOf(BatchRecorder::Step step)
{
    switch (step) {
    case BatchRecorder::Step::moveFile:
        return HistoryRecordType::file;
    case BatchRecorder::Step::moveFolder:
        return HistoryRecordType::directory;
    case BatchRecorder::Step::createFolder:
        return HistoryRecordType::createdDirectory;
    case BatchRecorder::Step::removeFolder:
    case BatchRecorder::Step::mergeRemoveFolder:
        return HistoryRecordType::removedDirectory;
    case BatchRecorder::Step::mergeMove:
    case BatchRecorder::Step::mergeRemoveFolderIntoCreated:
        return HistoryRecordType::storedMetadata;
    }
    return HistoryRecordType::file;
}

// The journal's name: the history file's name with the journal extension.
std::string journalName(const HistoryEntry& header, unsigned sequence)
{
    std::string name = TransformationHistory::makeFileName(header.timestamp, header.scanRoot);
    // Cuts the history extension and its dot off the end, so the journal shares the history file's
    // stem.
    name.resize(name.size() - TransformationHistory::kExtension.size() - 1);
    // Sequence 1 keeps the plain stem; later attempts add "-2", "-3" and so on, so batches with
    // the same timestamp and root get distinct journals.
    if (sequence > 1) {
        name += "-" + std::to_string(sequence);
    }
    return name + "." + std::string(HistoryJournal::kExtension);
}

}  // namespace

bool HistoryJournal::locksUnsupported(int error)
{
    // These are the errors flock gives when the file system lacks locks; each of them lets the
    // caller go on unlocked.
    return error == ENOLCK || error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

const std::string& HistoryJournal::currentBootId()
{
    // The id is read once per process into a function-local static; a failed read leaves the text
    // empty.
    static const std::string id = [] {
        std::string text;
        std::ifstream("/proc/sys/kernel/random/boot_id") >> text;
        return text;
    }();
    return id;
}

// m_size starts at the length of the header write, which is the offset that write() truncates back
// to after a failure.
HistoryJournal::HistoryJournal(int fd, std::string path, std::uint64_t size, HistoryChecksum chain)
    : m_fd(fd)
    , m_path(std::move(path))
    , m_size(size)
    , m_chain(chain)
    , m_lastSync(std::chrono::steady_clock::now())  // begin() synced the header
{
}

HistoryJournal::~HistoryJournal()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

Result<std::unique_ptr<HistoryJournal>> HistoryJournal::begin(const HistoryEntry& header,
    const std::optional<std::string>& folder, const std::string& bootId)
{
    const std::string directory = folder ? *folder : TransformationHistory::historyDirectory();
    const std::string notCreated = "The batch's history could not be created in " + directory;
    if (const int error = TransformationHistory::makeHistoryDirectory(directory); error != 0) {
        return journalError(error, notCreated);
    }
    HistoryEntry headerOnly = header;
    // The header is serialized without records, since each record goes into a later write with its
    // own checksum.
    headerOnly.records.clear();
    std::string content = TransformationHistory::serialize(headerOnly);
    HistoryChecksum chain;
    chain.add(content);
    const HistoryRecord boot = HistoryRecordKinds::bootRecord(bootId);
    // The boot record ends the first write, and its checksum covers the header and the boot record
    // together.
    appendWrite(content, chain, &boot, 1);
    for (unsigned sequence = 1; sequence <= kMaxNameAttempts; ++sequence) {
        const std::string path = directory + "/" + journalName(header, sequence);
        // O_EXCL makes the name new, O_APPEND puts every write at the end, O_NOFOLLOW refuses a
        // symlink, and mode 0600 keeps the file to its owner.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno == EEXIST) {
            continue;
        }
        if (fd < 0) {
            return journalError(errno, notCreated);
        }
        // The exclusive lock lasts as long as m_fd stays open, which is how isLive sees the batch
        // running.
        const bool locked = ::flock(fd, LOCK_EX) == 0 || locksUnsupported(errno);
        if (!locked || !AtomicFile::writeAll(fd, content) || ::fsync(fd) != 0) {
            // writeAll can fail with errno at 0, in which case EIO is reported.
            const int error = errno != 0 ? errno : EIO;
            ::close(fd);
            ::unlink(path.c_str());
            return journalError(error, notCreated);
        }
        // Syncing the folder makes the new name durable before the batch's first step.
        AtomicFile::syncFolder(directory);
        // The journal takes ownership of fd; finish or the destructor closes it.
        return std::unique_ptr<HistoryJournal>(new HistoryJournal(fd, path, content.size(), chain));
    }
    return journalError(EEXIST, notCreated);
}

void HistoryJournal::appendWrite(std::string& out, HistoryChecksum& chain, const HistoryRecord* records, std::size_t count)
{
    // The checksum record covers the previous chain plus this write's records. The chain then also
    // absorbs the checksum record itself, so the next write's checksum covers it too.
    const std::size_t start = out.size();
    for (std::size_t i = 0; i < count; ++i) {
        TransformationHistory::appendRecord(out, records[i]);
    }
    chain.add(std::string_view(out).substr(start));
    const std::size_t sum = out.size();
    TransformationHistory::appendRecord(out, HistoryRecordKinds::checksumRecord(chain.value()));
    chain.add(std::string_view(out).substr(sum));
}

Status HistoryJournal::write(std::initializer_list<HistoryRecord> records)
{
    // After finish, m_fd is -1 and every write fails with EBADF.
    if (m_fd < 0) {
        return writeError(EBADF);
    }
    m_buffer.clear();
    // The write works on a copy of the chain, so a failed write leaves m_chain matching the bytes
    // on disk.
    HistoryChecksum chain = m_chain;
    appendWrite(m_buffer, chain, records.begin(), records.size());
    if (Status written = AtomicFile::writeAll(m_fd, m_buffer); !written) {
        // A write cut by a full disk must not look like one.
        const int error = errno != 0 ? errno : EIO;
        // Truncating to m_size removes whatever part of the failed write reached the file.
        if (::ftruncate(m_fd, static_cast<off_t>(m_size)) != 0) {
            // The reader does not take a write whose checksum is cut.
        }
        return writeError(error);
    }
    // Size and chain advance only after a full write, so they stay equal to what the file holds.
    m_size += m_buffer.size();
    m_chain = chain;
    m_unsynced += records.size();
    // Reaching kSyncEvery records only asks for a sync, which sync() still defers if the last one
    // was under kSyncInterval ago. The counter stays high, so each later write asks again.
    if (m_unsynced >= kSyncEvery) {
        sync(false);
    }
    return {};
}

Status HistoryJournal::willDo(Step step, const std::string& from, const std::string& to)
{
    // This is an announcement: status ok, no error text. A matching fail record from didFail
    // withdraws it.
    return write({{from, to, typeOf(step), HistoryRecordStatus::ok, {}}});
}

Status HistoryJournal::willMove(Step step, const std::string& from, const std::string& to, const ItemIdentity& item)
{
    // One write: the move is never on disk without the item it moves.
    return write({ItemIdentityRecord::make(to, item, false), {from, to, typeOf(step), HistoryRecordStatus::ok, {}}});
}

void HistoryJournal::didMove(const std::string& to, const ItemIdentity& item)
{
    // Nothing is returned, so a failed write here does not stop a move that has already happened.
    if (!write({ItemIdentityRecord::make(to, item, true)})) {
        // The identity read before the move stands in for it.
    }
}

Status HistoryJournal::willReplaceFolder(const ReplacedFolder& folder)
{
    return write({FolderOwnerRecord::make(folder)});
}

Status HistoryJournal::willRemoveFolder(const RemovedFolder& folder)
{
    return write({RemovedFolderRecord::make(folder)});
}

Status HistoryJournal::didFail(Step step, const std::string& from, const std::string& to, const std::string& error)
{
    return write({{from, to, typeOf(step), HistoryRecordStatus::fail, error}});
}

void HistoryJournal::checkpoint()
{
    sync(false);
}

void HistoryJournal::sync(bool force)
{
    const auto now = std::chrono::steady_clock::now();
    // Nothing happens after finish or when nothing is unsynced. Otherwise only force overrides the
    // interval.
    if (m_fd < 0 || m_unsynced == 0 || (!force && now - m_lastSync < kSyncInterval)) {
        return;
    }
    ::fdatasync(m_fd);
    m_unsynced = 0;
    // The time is taken after fdatasync returns, so a slow sync pushes the next one further out.
    m_lastSync = std::chrono::steady_clock::now();
}

Status HistoryJournal::append(const HistoryRecord& record)
{
    return write({record});
}

Status HistoryJournal::markComplete()
{
    // If the mark cannot be written, the error is returned and nothing is synced. Once it is
    // written, it is synced at once regardless of the interval.
    if (Status written = write({HistoryRecordKinds::settledMark()}); !written) {
        return written;
    }
    sync(true);
    return {};
}

Status HistoryJournal::finish()
{
    // Closing releases the lock. Setting m_fd to -1 makes later writes fail and stops the
    // destructor from closing the descriptor again.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // A journal that is already gone (ENOENT) counts as removed, so calling finish twice succeeds.
    if (::unlink(m_path.c_str()) != 0 && errno != ENOENT) {
        return journalError(errno, "The batch's journal could not be removed");
    }
    AtomicFile::syncFolder(AtomicFile::folderOf(m_path));
    return {};
}

bool HistoryJournal::isLive(const std::string& path)
{
    // Any failure to open, including a missing file or a symlink, reads as not live.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    // The journal is live only when a non-blocking shared lock is refused with EWOULDBLOCK,
    // meaning another descriptor holds the exclusive lock. A file system without locks therefore
    // reads as not live.
    const bool live = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return live;
}

}  // namespace tess
