/*
 * Implements the index tests' helpers: a log watcher that polls the captured log until a line
 * shows up or five seconds pass, a builder of closed index files this run holds no verdict on, a
 * masker of the header's change counters, a lister of damaged files kept aside, the open-index
 * fixture and a result builder. makeIndex relies on FileIndexDatabase closing without a
 * write-ahead log and on IndexVerdictCache forgetting the file's identity, so that the next open
 * checks it.
 */
#include "IndexTestSupport.h"

#include "IsolatedLogEnvironment.h"
#include "index/IndexVerdictCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <thread>

namespace tess::test {

namespace {

// Every index test runs with HOME and the XDG folders in a temporary
// folder (the database tests never touch the real home, nor does the log),
// and with debug logging on so DEBUG lines can be checked.
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new IsolatedLogEnvironment);

// Bounds every wait of LogWatcher, both waitFor and waitForTimedLine.
constexpr auto kLogTimeout = std::chrono::seconds(5);

}  // namespace

LogWatcher::LogWatcher() = default;

std::string LogWatcher::logged() const
{
    return m_capture.text();
}

bool LogWatcher::waitFor(std::string_view text) const
{
    // Work queued on a database queue may log a little later than the call
    // that queued it returns.
    return m_capture.waitFor(text, kLogTimeout);
}

bool LogWatcher::waitForTimedLine(std::string_view prefix, int decimals) const
{
    // Checks the text after one occurrence of the prefix; with decimals 3, "12.345s" matches,
    // while "12.34s", ".345s" and "12.3456s" do not.
    const auto matchesAt = [&](const std::string& text, std::size_t at) {
        std::size_t i = at + prefix.size();
        const std::size_t digitsStart = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0) {
            ++i;
        }
        if (i == digitsStart || i >= text.size() || text[i] != '.') {
            return false;
        }
        for (int d = 0; d < decimals; ++d) {
            if (++i >= text.size() || std::isdigit(static_cast<unsigned char>(text[i])) == 0) {
                return false;
            }
        }
        // The character right after the last decimal must be "s", so a span with more decimals
        // than asked fails here.
        return ++i < text.size() && text[i] == 's';
    };
    const auto deadline = std::chrono::steady_clock::now() + kLogTimeout;
    // Re-reads the whole log every 10 ms; the do-while reads it at least once even when the
    // deadline has already passed.
    do {
        const std::string text = logged();
        // Every occurrence is tried, since an earlier line may carry the prefix without a
        // well-formed span.
        for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
            if (matchesAt(text, at)) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

void makeIndex(const std::string& path, int rows)
{
    auto opened = FileIndexDatabase::open(path);
    ASSERT_TRUE(opened.ok());
    std::vector<FileTransformationResult> results;
    // Fifty files per folder: i = 123 gives "folder 2/" followed by 60 "n" and "123".
    for (int i = 0; i < rows; ++i) {
        results.push_back(makeResult("/r", "folder " + std::to_string(i / 50) + "/" + std::string(60, 'n') + std::to_string(i)));
    }
    ASSERT_TRUE(opened.value()->upsertFiles(results, "/r", atSeconds(5)));
    opened.value()->close();
    // The file alone must hold every row, so that its bytes and its identity describe the whole
    // index.
    ASSERT_FALSE(std::filesystem::exists(path + "-wal"));
    // As an earlier run left it: this run holds no verdict on it.
    IndexVerdictCache::shared().forget(IndexVerdictCache::FileState::of(path).identity());
}

std::string withoutChangeCounters(std::string bytes)
{
    // Four bytes at each offset are zeroed; a text too short to reach an offset keeps those bytes.
    for (const std::size_t at : {std::size_t {24}, std::size_t {92}}) {
        if (bytes.size() >= at + 4) {
            bytes.replace(at, 4, 4, '\0');
        }
    }
    return bytes;
}

std::vector<std::string> keptAside(const TempDir& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename();
        // Only the main files count; sorting makes the order independent of the directory's
        // listing.
        if (name.starts_with("tessaline.db.damaged-") && !name.ends_with("-wal") && !name.ends_with("-shm")) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

void OpenIndexTest::SetUp()
{
    auto opened = FileIndexDatabase::open(databasePath());
    ASSERT_TRUE(opened.ok());
    m_db = opened.value();
}

FileTransformationResult makeResult(const std::string& root, const std::string& relativePath, bool isDirectory,
    std::vector<FileTransformationIssue> issues, std::string finalRelativePath)
{
    FileTransformationResult result;
    result.originalFile = FileItem {root + "/" + relativePath, isDirectory};
    result.originalRelativePath = relativePath;
    // An empty final path means the file keeps its name, so needsRename is then false.
    result.finalRelativePath = finalRelativePath.empty() ? relativePath : finalRelativePath;
    result.transformations = std::move(issues);
    result.needsRename = result.finalRelativePath != relativePath;
    return result;
}

}  // namespace tess::test
