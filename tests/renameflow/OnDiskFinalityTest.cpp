// Random hostile trees renamed for real, through the model layer, under the
// destinations and the settings users change: after one rename of everything
// listed, every file is still there with its contents, a fresh scan proposes
// nothing more, no two names in a folder are one name to the destination,
// and the undo gives back the tree as it was.
#include "model/MonitorViewModel.h"

#include "EventLoopWait.h"
#include "FakeFolderPicker.h"
#include "FolderMeta.h"
#include "HostileTree.h"
#include "IsolatedLogEnvironment.h"
#include "TempDir.h"
#include "model/SettingsManager.h"
#include "rules/FilesystemPreset.h"
#include "rules/OSPreset.h"
#include "rules/TessalinePreset.h"
#include "settings/DefaultsStore.h"
#include "text/Text.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tess {
namespace {

using test::TempDir;
using test::waitUntil;
using namespace std::chrono_literals;

[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new test::IsolatedLogEnvironment);

// The FNV-1a hash of a file's bytes.
std::uint64_t checksum(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::uint64_t hash = 14695981039346656037ULL;
    for (char c; in.get(c);) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    return hash;
}

// Every item under `root` by relative path: "/" for a folder, the checksum of
// a file's bytes otherwise.
std::map<std::string, std::string> snapshot(const std::string& root)
{
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        out[entry.path().string().substr(root.size() + 1)]
            = entry.is_directory() ? std::string("/") : std::to_string(checksum(entry.path().string()));
    }
    return out;
}

std::multiset<std::string> fileChecksums(const std::map<std::string, std::string>& items)
{
    std::multiset<std::string> out;
    for (const auto& [path, value] : items) {
        if (value != "/") {
            out.insert(value);
        }
    }
    return out;
}

// The paths `before` and `after` do not hold alike, each with what it was and
// what it is ("-" for nothing).
std::vector<std::string> changedPaths(const std::map<std::string, std::string>& before,
    const std::map<std::string, std::string>& after)
{
    std::vector<std::string> out;
    const auto valueIn = [](const std::map<std::string, std::string>& items, const std::string& path) {
        const auto found = items.find(path);
        return found == items.end() ? std::string("-") : found->second;
    };
    std::set<std::string> paths;
    for (const auto* items : {&before, &after}) {
        for (const auto& [path, value] : *items) {
            paths.insert(path);
        }
    }
    for (const std::string& path : paths) {
        if (valueIn(before, path) != valueIn(after, path)) {
            out.push_back(path + ": " + valueIn(before, path) + " -> " + valueIn(after, path));
        }
    }
    return out;
}

bool isHidden(const std::string& path)
{
    return path.front() == '.' || path.find("/.") != std::string::npos;
}

// Pairs of names in one folder that the destination takes as one name, among
// the items a scan looks at (none hidden, nor inside a hidden folder).
std::vector<std::string> namesTakenAsOne(const std::map<std::string, std::string>& items, bool caseSensitive)
{
    std::map<std::pair<std::string, std::string>, std::string> seen;
    std::vector<std::string> out;
    for (const auto& [path, value] : items) {
        if (isHidden(path)) {
            continue;
        }
        const std::size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
        const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
        const std::string key = caseSensitive ? text::nfc(name) : text::caselessKey(name);
        if (const auto [at, added] = seen.emplace(std::pair(folder, key), path); !added) {
            out.push_back(at->second + " | " + path);
        }
    }
    return out;
}

struct Setting {
    std::string name;
    std::function<TransformationSettings()> make;
};

void PrintTo(const Setting& setting, std::ostream* out)
{
    *out << setting.name;
}

TransformationSettings fileServer()
{
    return TessalinePreset::crossPlatformFileServer().settings;
}

TransformationSettings withRows(TransformationSettings settings, const std::vector<TranslationEntry>& rows)
{
    for (const TranslationEntry& row : rows) {
        settings.translationTable.entries.push_back(row);
    }
    return settings;
}

TransformationSettings withNameLimit(std::int64_t limit)
{
    TransformationSettings settings = fileServer();
    settings.maxFilenameLength = limit;
    settings.maxFolderNameLength = limit;
    return settings;
}

TransformationSettings ntfsShortening()
{
    TransformationSettings settings = TransformationSettings::make(FilesystemPreset::ntfs, false, {OSPreset::windows});
    settings.smartPathShortening = true;
    return settings;
}

TransformationSettings withDepth(std::int64_t depth)
{
    TransformationSettings settings = fileServer();
    settings.maxPathDepth = depth;
    settings.maxPathLength = 120;
    settings.smartPathShortening = true;
    return settings;
}

const std::vector<Setting>& settingsToTry()
{
    static const std::vector<Setting> all = {
        {"FileServer", fileServer},
        {"StrictShellSafe", [] { return TessalinePreset::strictShellSafe().settings; }},
        {"Fat", [] { return TransformationSettings::make(FilesystemPreset::fat, false, {}); }},
        {"NtfsWindows", [] { return TransformationSettings::make(FilesystemPreset::ntfs, false, {OSPreset::windows}); }},
        {"SmbNoClient", [] { return TransformationSettings::make(FilesystemPreset::smb, false, {}); }},
        {"S3", [] { return TransformationSettings::make(FilesystemPreset::s3, true, {}); }},
        {"RowsToHyphen", [] { return withRows(fileServer(), {{"_", "-"}, {" ", "-"}}); }},
        {"RowsToUnderscore", [] { return withRows(fileServer(), {{"-", "_"}, {" ", "_"}}); }},
        {"RowsToSpace", [] { return withRows(fileServer(), {{"_", " "}, {"-", " "}}); }},
        {"RowsDeleting", [] { return withRows(fileServer(), {{"_", ""}, {" ", ""}}); }},
        {"NameLimit8", [] { return withNameLimit(8); }},
        {"NameLimit32", [] { return withNameLimit(32); }},
        {"StripTrailingDigits",
            [] {
                TransformationSettings settings = fileServer();
                settings.stripTrailingCharacters = {" ", ".", "_", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
                return settings;
            }},
        {"NtfsSmartShortening", ntfsShortening},
        {"NtfsSmartShorteningRowsToHyphen", [] { return withRows(ntfsShortening(), {{"_", "-"}, {" ", "-"}}); }},
        {"Depth1", [] { return withDepth(1); }},
        {"Depth3", [] { return withDepth(3); }},
        {"Depth6", [] { return withDepth(6); }},
    };
    return all;
}

// A model on a real tree, renaming for real.
class OnDiskRename : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "test_renameflow";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) {
            s_app = std::make_unique<QCoreApplication>(argc, argv);
        }
    }
    static void TearDownTestSuite() { s_app.reset(); }

    void TearDown() override { test::drainThreadPool(); }

    void use(const TransformationSettings& settings)
    {
        m_settings.updateSettings([&](AppSettings& app) {
            app.preferences.activeSettings = settings;
            app.preferences.lastDestinationConfig = DestinationConfig::presetFilesystem(
                settings.selectedFilesystem.value_or(FilesystemPreset::fat), settings.isCaseSensitive);
        });
    }

    // A model on `folder` that scanned it, with its index in `data`.
    std::unique_ptr<MonitorViewModel> scannedModel(const std::string& folder, const std::string& data)
    {
        auto picker = std::make_shared<test::FakeFolderPicker>();
        picker->answers.push_back(folder);
        MonitorViewModel::Dependencies dependencies;
        dependencies.settingsManager = &m_settings;
        dependencies.dataFolder = data;
        dependencies.folderPicker = picker;
        dependencies.notificationCenter = &m_center;
        auto model = std::make_unique<MonitorViewModel>(std::move(dependencies));
        model->selectSourceFolder();
        model->startMonitoring();
        EXPECT_TRUE(waitForScan(*model)) << model->statusText();
        return model;
    }

    static bool waitForScan(const MonitorViewModel& model)
    {
        return waitUntil(
            [&] {
                return model.monitoringStatus().kind() == MonitoringStatus::Kind::monitoring && model.lastScanSummary().has_value()
                    && !model.isRenaming() && model.issueFiles().size() == static_cast<std::size_t>(model.issueCount());
            },
            60s);
    }

    // Selects the rows of `model` that `chosen` answers true for.
    static void select(MonitorViewModel& model, const std::function<bool(const IndexedFile&)>& chosen)
    {
        ItemIdSet ids;
        for (const IndexedFile& item : model.issueFiles()) {
            if (chosen(item)) {
                ids.insert(item.id);
            }
        }
        model.setSelectedFileIDs(ids);
    }

    // Runs a rename or undo started by `start` to its end.
    static void runBatch(MonitorViewModel& model, const std::function<void()>& start)
    {
        model.setShowRenameResult(false);
        start();
        ASSERT_TRUE(waitUntil([&] { return !model.isRenaming(); }, 60s));
    }

    // The rows a first scan of `folder` proposes to rename.
    std::vector<std::string> proposedByAFreshScan(const std::string& folder)
    {
        TempDir data;
        const std::unique_ptr<MonitorViewModel> model = scannedModel(folder, data.path());
        std::vector<std::string> out;
        for (const IndexedFile& item : model->issueFiles()) {
            if (item.needsRename) {
                out.push_back(item.relativePath + " -> " + item.proposedRename.value_or(""));
            }
        }
        model->stopMonitoring();
        test::drainThreadPool();
        return out;
    }

    static std::unique_ptr<QCoreApplication> s_app;
    TempDir m_dir;
    SettingsManager m_settings {std::make_shared<DefaultsStore>(m_dir / "defaults.plist")};
    NotificationCenter m_center;
};
std::unique_ptr<QCoreApplication> OnDiskRename::s_app;

class OnDiskFinality : public OnDiskRename, public ::testing::WithParamInterface<Setting> {
protected:
    // The hostile tree of a seed made on disk, each file with its own
    // contents, what it held then, and a model that scanned it.
    struct ScannedTree {
        TempDir data;
        TempDir tree;
        std::map<std::string, std::string> before;
        std::unique_ptr<MonitorViewModel> model;
    };
    std::unique_ptr<ScannedTree> scannedHostileTree(unsigned seed, std::size_t items)
    {
        auto out = std::make_unique<ScannedTree>();
        std::size_t fileNumber = 0;
        for (const auto& [path, isDirectory] : test::HostileTree(seed, 255, 3000).generate(items)) {
            if (isDirectory) {
                out->tree.makeDir(path);
            } else {
                out->tree.writeFile(path, "file " + std::to_string(fileNumber++));
            }
        }
        out->before = snapshot(out->tree.path());
        out->model = scannedModel(out->tree.path(), out->data.path());
        return out;
    }

    // Undoes the batch `report` tells of once the scan it asked for is over.
    static void undo(MonitorViewModel& model, const RenameReport& report)
    {
        ASSERT_TRUE(report.historyPath.has_value());
        ASSERT_TRUE(waitForScan(model));
        runBatch(model, [&] { model.undoRename(*report.historyPath); });
    }
};

// A few hundred items per tree keep a row within seconds; fixed seeds make a
// failure repeat.
constexpr std::size_t kItemsPerTree = 500;
const std::vector<unsigned> kSeeds = {11, 56};
constexpr std::size_t kItemsPerPartialTree = 1200;
const std::vector<unsigned> kPartialSeeds = {4, 10, 16};

TEST_P(OnDiskFinality, OneRenameKeepsEveryFileAndGivesFinalNamesTheDestinationKeepsApart)
{
    const TransformationSettings settings = GetParam().make();
    use(settings);
    for (const unsigned seed : kSeeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::unique_ptr<ScannedTree> scanned = scannedHostileTree(seed, kItemsPerTree);
        const TempDir& tree = scanned->tree;
        const auto& before = scanned->before;
        MonitorViewModel* const model = scanned->model.get();
        ASSERT_FALSE(model->selectableIDsInFilter().empty());
        model->setSelectedFileIDs(ItemIdSet(model->selectableIDsInFilter().begin(), model->selectableIDsInFilter().end()));
        runBatch(*model, [&] { model->renameSelected(); });
        ASSERT_TRUE(model->renameReport().has_value());
        const RenameReport report = *model->renameReport();
        EXPECT_TRUE(report.failed.empty()) << report.failed.size() << " failed, first " << report.failed.front().path << ": "
                                           << report.failed.front().error;

        const auto after = snapshot(tree.path());
        EXPECT_EQ(fileChecksums(after), fileChecksums(before)) << "a file was lost or changed";
        EXPECT_EQ(namesTakenAsOne(after, settings.isCaseSensitive), std::vector<std::string>());
        EXPECT_EQ(proposedByAFreshScan(tree.path()), std::vector<std::string>());

        ASSERT_NO_FATAL_FAILURE(undo(*model, report));
        EXPECT_EQ(snapshot(tree.path()), before) << "the undo did not give back the tree";
        model->stopMonitoring();
        test::drainThreadPool();
    }
}

// A random half of the list, as a user picks rows: the rename refuses what
// would take a name an item left out still holds, the folder merges of the
// chosen folders move along what they hold, chosen or not, and a merge into
// a folder the batch made that fails moves back what the batch had put
// there. Whatever it did, nothing is lost and the undo gives back the tree
// as it was.
TEST_P(OnDiskFinality, AnyHalfOfTheListRenamedIsGivenBackWholeByTheUndo)
{
    use(GetParam().make());
    for (const unsigned seed : kPartialSeeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::unique_ptr<ScannedTree> scanned = scannedHostileTree(seed, kItemsPerPartialTree);
        MonitorViewModel* const model = scanned->model.get();
        std::mt19937 random(seed);
        std::bernoulli_distribution chosen(0.5);
        ItemIdSet half;
        for (const std::int64_t id : model->selectableIDsInFilter()) {
            if (chosen(random)) {
                half.insert(id);
            }
        }
        ASSERT_FALSE(half.empty());
        model->setSelectedFileIDs(half);
        runBatch(*model, [&] { model->renameSelected(); });
        ASSERT_TRUE(model->renameReport().has_value());
        const RenameReport report = *model->renameReport();
        EXPECT_FALSE(report.renamed.empty());
        EXPECT_EQ(fileChecksums(snapshot(scanned->tree.path())), fileChecksums(scanned->before)) << "a file was lost or changed";

        ASSERT_NO_FATAL_FAILURE(undo(*model, report));
        EXPECT_EQ(changedPaths(scanned->before, snapshot(scanned->tree.path())), std::vector<std::string>())
            << model->renameResultMessage();
        model->stopMonitoring();
        test::drainThreadPool();
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, OnDiskFinality, ::testing::ValuesIn(settingsToTry()),
    [](const ::testing::TestParamInfo<Setting>& setting) { return setting.param.name; });

}  // namespace
}  // namespace tess

namespace tess {
namespace {

// Listing a folder moves its access time.
test::FolderMeta withoutAccessTime(test::FolderMeta meta)
{
    meta.accessed = {};
    return meta;
}

// A private folder of another user whose name smart shortening cuts for a
// file deep inside it. Renaming everything listed moves it whole: nothing
// stays behind under the long name, and the folder under the short one has
// the owner, mode and times the private one had. Where only the deep file is
// chosen, the folders made on its way stand in for those it leaves and are no
// wider open than they were.
TEST_F(OnDiskRename, AShortenedPrivateFolderOfAnotherUserKeepsItsOwnerModeAndContents)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a folder to another user needs root";
    }
    constexpr uid_t kOwner = 1234;
    constexpr gid_t kGroup = 2345;
    const std::string top(100, 'a');
    const std::string middle = top + "/" + std::string(100, 'b');
    const std::string deepFile = middle + "/" + std::string(60, 'c') + "/report_2.txt";
    TransformationSettings settings = TransformationSettings::make(FilesystemPreset::ntfs, false, {OSPreset::windows});
    settings.smartPathShortening = true;
    use(settings);

    for (const bool everything : {true, false}) {
        SCOPED_TRACE(everything ? "everything listed" : "only the deep file");
        TempDir data;
        TempDir tree;
        tree.writeFile(deepFile, "deep");
        tree.writeFile(top + "/keep.txt", "keep");
        tree.writeFile(middle + "/other.txt", "other");
        for (const std::string& folder : {middle, top}) {
            ASSERT_EQ(::chown((tree / folder).c_str(), kOwner, kGroup), 0);
            ASSERT_EQ(::chmod((tree / folder).c_str(), 0700), 0);
            test::setOldTimes(tree / folder);
        }
        const test::FolderMeta topBefore = withoutAccessTime(test::metaOf(tree / top));
        const test::FolderMeta middleBefore = withoutAccessTime(test::metaOf(tree / middle));
        const auto before = snapshot(tree.path());

        const std::unique_ptr<MonitorViewModel> model = scannedModel(tree.path(), data.path());
        select(*model, [&](const IndexedFile& item) { return everything || item.relativePath == deepFile; });
        runBatch(*model, [&] { model->renameSelected(); });
        ASSERT_TRUE(model->renameReport().has_value());
        const RenameReport report = *model->renameReport();
        EXPECT_TRUE(report.failed.empty());

        const auto after = snapshot(tree.path());
        EXPECT_EQ(fileChecksums(after), fileChecksums(before));
        // The folders made for the deep file: the short names at its depths.
        std::vector<std::string> shortFolders;
        for (const auto& [path, value] : after) {
            if (value == "/" && path.rfind(top + "/", 0) != 0 && path != top) {
                shortFolders.push_back(path);
            }
        }
        ASSERT_EQ(shortFolders.size(), 3u) << "one short folder per depth";
        const test::FolderMeta shortTop = withoutAccessTime(test::metaOf(tree / shortFolders[0]));
        const test::FolderMeta shortMiddle = withoutAccessTime(test::metaOf(tree / shortFolders[1]));
        EXPECT_EQ(shortTop.uid, kOwner);
        EXPECT_EQ(shortTop.gid, kGroup);
        EXPECT_EQ(shortTop.mode, 0700);
        EXPECT_EQ(shortMiddle.uid, kOwner);
        EXPECT_EQ(shortMiddle.mode, 0700);
        if (everything) {
            EXPECT_FALSE(tree.exists(top)) << "a part of the folder stayed under its long name";
            EXPECT_EQ(shortTop, topBefore);
            EXPECT_EQ(shortMiddle, middleBefore);
            EXPECT_EQ(tree.readFile(shortFolders[0] + "/keep.txt"), "keep");
            EXPECT_EQ(tree.readFile(shortFolders[1] + "/other.txt"), "other");
            EXPECT_EQ(proposedByAFreshScan(tree.path()), std::vector<std::string>());
        } else {
            // What was not chosen stays where it was, as it was.
            EXPECT_EQ(test::metaOf(tree / top).mode, topBefore.mode);
            EXPECT_EQ(test::metaOf(tree / top).uid, kOwner);
            EXPECT_EQ(tree.readFile(top + "/keep.txt"), "keep");
            EXPECT_EQ(tree.readFile(middle + "/other.txt"), "other");
        }

        ASSERT_TRUE(report.historyPath.has_value());
        ASSERT_TRUE(waitForScan(*model));
        runBatch(*model, [&] { model->undoRename(*report.historyPath); });
        EXPECT_EQ(snapshot(tree.path()), before) << "the undo did not give back the tree";
        EXPECT_EQ(withoutAccessTime(test::metaOf(tree / top)), topBefore);
        EXPECT_EQ(withoutAccessTime(test::metaOf(tree / middle)), middleBefore);
        model->stopMonitoring();
        test::drainThreadPool();
    }
}

}  // namespace
}  // namespace tess
