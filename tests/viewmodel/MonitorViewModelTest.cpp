/*
 * Drives MonitorViewModel as the window would, against real index files in temporary folders, and
 * checks what it publishes. Each test builds its model through the fixture, feeds folder choices
 * through the fake picker, and waits for background results with waitUntil, because filtering,
 * restore, scans and probes finish on later event loop turns or on the global thread pool. The
 * areas covered are the status texts, the whole path from picking a folder through filtering,
 * selecting, stopping and restarting, restore from a prepared index, startup and monitoring
 * failures, search debouncing, presets, and destination probes. Log output is checked through
 * LogCapture, and saved settings through the fixture's SettingsManager.
 */
#include "MonitorViewModelFixture.h"

#include "Gate.h"
#include "IsolatedLogEnvironment.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "model/MonitorCoordinator.h"
#include "model/SettingsManager.h"
#include "probe/FilesystemDetectorError.h"
#include "rules/FilesystemPreset.h"
#include "rules/OSPreset.h"
#include "settings/DefaultsStore.h"
#include "text/Text.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tess {
namespace {

// Registers the log environment for the whole test program; gtest owns the environment object. The
// variable exists only so the call runs during static initialisation.
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new test::IsolatedLogEnvironment);

// The counts take no singular form ("1 files indexed, 1 issues"). Zero issues reads "no issues",
// but an idle model with nothing indexed reads just "Idle". An error or a scan ignores both
// counts. Only a scanning status has progress text, and with all-zero progress that text is ""
// rather than nullopt.
TEST(MonitorViewModelTextTest, StatusAndProgressTexts)
{
    ScanProgress progress;
    progress.newFiles = 2;
    progress.filesAnalyzed = 5;
    progress.currentPhase = ScanPhase::comparing;
    ScanProgress empty;
    struct Case {
        const char* name;
        MonitoringStatus status;
        int total;
        int issues;
        std::string statusText;
        std::optional<std::string> progressText;
    };
    const std::vector<Case> cases = {
        {"idle, nothing", MonitoringStatus::idle(), 0, 0, "Idle", std::nullopt},
        {"idle, no issues", MonitoringStatus::idle(), 12, 0, "12 files indexed, no issues", std::nullopt},
        {"monitoring", MonitoringStatus::monitoring(), 12, 3, "12 files indexed, 3 issues", std::nullopt},
        {"one of one", MonitoringStatus::monitoring(), 1, 1, "1 files indexed, 1 issues", std::nullopt},
        {"monitoring, nothing", MonitoringStatus::monitoring(), 0, 0, "0 files indexed, no issues", std::nullopt},
        {"error", MonitoringStatus::error("Failed to open database: disk"), 5, 1, "Error: Failed to open database: disk", std::nullopt},
        {"scanning", MonitoringStatus::scanning(progress), 0, 0, "Comparing with database...", "2 new, 5 analyzed"},
        {"scanning, all zero", MonitoringStatus::scanning(empty), 0, 0, "Enumerating files...", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MonitorViewModel::statusTextFor(c.status, c.total, c.issues), c.statusText);
        EXPECT_EQ(MonitorViewModel::progressTextFor(c.status), c.progressText);
    }
}

TEST_F(MonitorViewModelTest, WholeRoadFromPickingAFolderToAnalysisAfterARestart)
{
    test::LogCapture log;
    MonitorViewModel& model = scannedModel();
    // The picker records each title and button it was asked with, in order.
    ASSERT_EQ(m_picker->asked.front(), std::make_pair(std::string("Select a source folder to scan"), std::string("Select")));
    EXPECT_EQ(model.sourcePath(), m_tree.path());
    EXPECT_EQ(model.issueCount(), 3);
    EXPECT_EQ(model.statusText(), std::to_string(model.totalIndexed()) + " files indexed, 3 issues");
    EXPECT_TRUE(model.hasResults());
    EXPECT_EQ(m_settings->settings().preferences.lastSourcePath, m_tree.path());
    // Starting with no destination saved stores one derived from the FAT settings written in
    // SetUp.
    EXPECT_EQ(m_settings->settings().preferences.lastDestinationConfig, DestinationConfig::presetFilesystem(FilesystemPreset::fat, false));
    EXPECT_EQ(log.count("INFO", "MonitorViewModel: Monitoring started for " + m_tree.path()), 1);

    // Filters and search.
    model.setItemTypeFilter(ItemTypeFilter::directoriesOnly);
    // Filtering runs after the call returns, hence the wait. Only folder:x is a directory among
    // the three issues.
    ASSERT_TRUE(waitUntil([&] { return model.filteredIssueCount() == 1; }));
    EXPECT_EQ(model.filteredIssue(0).relativePath, "folder:x");
    model.setItemTypeFilter(ItemTypeFilter::all);
    ASSERT_TRUE(waitUntil([&] { return model.filteredIssueCount() == 3; }));
    // The search ignores case: "WHAT" matches "sub/what?.txt".
    model.setSearchText("WHAT");
    ASSERT_TRUE(waitUntil([&] { return model.filteredIssueCount() == 1; }));
    EXPECT_EQ(model.filteredIssue(0).relativePath, "sub/what?.txt");

    // Tri-state selection, with an id hidden by the filter.
    const std::int64_t hidden = model.issueFiles().front().id == model.filteredIssue(0).id ? model.issueFiles().back().id
                                                                                           : model.issueFiles().front().id;
    model.setSelectedFileIDs({model.filteredIssue(0).id, hidden});
    // The tri-state counts only visible rows, so it is checked although a hidden id is also
    // selected. Deselecting in the filter then keeps the hidden id.
    EXPECT_EQ(model.selectAllState(), CheckboxState::checked);
    model.deselectAllInFilter();
    EXPECT_EQ(model.selectedFileIDs(), (ItemIdSet {hidden}));
    EXPECT_EQ(model.selectAllState(), CheckboxState::unchecked);

    bool stopped = false;
    QObject::connect(&model, &MonitorViewModel::monitoringStopped, [&stopped] { stopped = true; });
    // Stopping closes the database but keeps the list that was shown.
    model.stopMonitoring();
    ASSERT_TRUE(waitUntil([&] { return stopped; }));
    EXPECT_FALSE(model.hasDatabase());
    EXPECT_EQ(model.issueFiles().size(), 3U);

    // A restart restores the last results, then analyses them again.
    quit();
    MonitorViewModel& restarted = makeModel();
    waitForRestore();
    EXPECT_EQ(restarted.issueFiles().size(), 3U);
    EXPECT_EQ(restarted.issueCount(), 3);
    EXPECT_TRUE(restarted.lastAnalysisTime().has_value());
    EXPECT_FALSE(restarted.isMonitoring());

    std::vector<MonitoringStatus> statuses;
    std::vector<int> totals;
    QObject::connect(&restarted, &MonitorViewModel::monitoringStatusChanged, [&] { statuses.push_back(restarted.monitoringStatus()); });
    QObject::connect(&restarted, &MonitorViewModel::totalIndexedChanged, [&] { totals.push_back(restarted.totalIndexed()); });
    // A selection made before the analysis must be cleared by it, which the wait below also
    // checks.
    restarted.setSelectedFileIDs({restarted.issueFiles().front().id});
    // The analysis progress must start at or after this moment.
    const auto before = std::chrono::system_clock::now();
    restarted.analyzeFromDatabase();
    ASSERT_TRUE(waitUntil([&] {
        return restarted.monitoringStatus().kind() == MonitoringStatus::Kind::monitoring && restarted.selectedFileIDs().empty()
            && restarted.filteredIssueCount() == 3;
    }));
    ASSERT_FALSE(statuses.empty());
    // The first status published is already the analysing phase: analysis from the database starts
    // a scan without going through the earlier phases.
    ASSERT_TRUE(statuses.front().isScanning());
    EXPECT_EQ(statuses.front().progress().currentPhase, ScanPhase::analyzing);
    EXPECT_GE(statuses.front().progress().startTime, before);
    EXPECT_EQ(restarted.issueFiles().size(), 3U);
    // The new coordinator's counts at subscription (0) were not applied;
    // every later send is, also of an equal value.
    ASSERT_FALSE(totals.empty());
    EXPECT_EQ(std::count(totals.begin(), totals.end(), 0), 0);
    ASSERT_NE(restarted.coordinator(), nullptr);
    int issueSends = 0;
    QObject::connect(&restarted, &MonitorViewModel::issueCountChanged, [&issueSends] { ++issueSends; });
    // Re-sending the current value directly through the coordinator still reaches the model's own
    // signal once.
    emit restarted.coordinator()->issueCountChanged(restarted.issueCount());
    EXPECT_EQ(issueSends, 1);
    restarted.stopMonitoring();
}

// The index is prepared with 120 files, 7 of them with issues (see prepareIndex), and the last
// source is set to the tree so the new model restores it.
TEST_F(MonitorViewModelTest, RestoreReadsCountsOrderAndLogsTheTotal)
{
    prepareIndex(120, 7);
    m_settings->updateSettings([this](AppSettings& settings) { settings.preferences.lastSourcePath = m_tree.path(); });
    test::LogCapture log;
    MonitorViewModel& model = makeModel();
    EXPECT_TRUE(model.isRestoringSession());
    waitForRestore();
    EXPECT_EQ(model.totalIndexed(), 120);
    EXPECT_EQ(model.issueCount(), 7);
    ASSERT_EQ(model.issueFiles().size(), 7U);
    // The names are all "f" plus four digits, so text order equals numeric order, while
    // prepareIndex inserted them shuffled.
    for (std::size_t i = 1; i < model.issueFiles().size(); ++i) {
        EXPECT_LT(model.issueFiles()[i - 1].relativePath, model.issueFiles()[i].relativePath);
    }
    EXPECT_EQ(model.filteredIssueCount(), 7U);
    // The only issue kind prepareIndex writes is PathTooLong, listed as "pathTooLong".
    EXPECT_EQ(model.availableIssueTypes(), (std::vector<std::string> {"pathTooLong"}));
    EXPECT_TRUE(model.lastAnalysisTime().has_value());
    EXPECT_TRUE(model.hasDatabase());
    // Restoring reads the index without starting a coordinator.
    EXPECT_FALSE(model.hasCoordinator());
    bool found = false;
    for (const std::string& message : log.messages()) {
        // The log names the folder by its last path component only, then a duration ending in "s",
        // so only the prefix and the last character are matched.
        const std::string expected = "MonitorViewModel: Restored 120 cached files (7 issues) for "
            + m_tree.path().substr(m_tree.path().rfind('/') + 1) + " in ";
        if (message.rfind(expected, 0) == 0 && message.back() == 's') {
            found = true;
            EXPECT_EQ(log.levelOf(message), "INFO");
        }
    }
    EXPECT_TRUE(found) << log.text();
}

// No index was prepared, so the restore finds nothing: no counts, no list, no "Restored" log, and
// the database is closed again.
TEST_F(MonitorViewModelTest, RestoreOfAnEmptyIndexChangesNothingAndClosesTheDatabase)
{
    m_settings->updateSettings([this](AppSettings& settings) { settings.preferences.lastSourcePath = m_tree.path(); });
    test::LogCapture log;
    MonitorViewModel& model = makeModel();
    waitForRestore();
    EXPECT_FALSE(model.isRestoringSession());
    EXPECT_FALSE(model.hasDatabase());
    EXPECT_EQ(model.totalIndexed(), 0);
    EXPECT_TRUE(model.issueFiles().empty());
    EXPECT_FALSE(log.contains("MonitorViewModel: Restored"));
}

// The pool is limited to one thread and filled with a task waiting on the gate, so the restore
// stays queued while another folder is picked. Once the gate opens, the late restore must leave
// the new folder's empty state untouched.
TEST_F(MonitorViewModelTest, RestoreOvertakenByAnotherFolderChangesNothing)
{
    prepareIndex(120, 7);
    m_settings->updateSettings([this](AppSettings& settings) { settings.preferences.lastSourcePath = m_tree.path(); });
    QThreadPool& pool = *QThreadPool::globalInstance();
    const int threads = pool.maxThreadCount();
    pool.setMaxThreadCount(1);
    test::Gate gate;
    pool.start([&gate] { gate.wait(); });  // the restore waits behind this
    MonitorViewModel& model = makeModel();
    EXPECT_TRUE(model.isRestoringSession());
    TempDir other;
    m_picker->answers.push_back(other.path());
    model.selectSourceFolder();
    gate.open();
    drain();
    // The global pool is shared with later tests, so its thread count is put back.
    pool.setMaxThreadCount(threads);
    EXPECT_EQ(model.sourcePath(), other.path());
    EXPECT_FALSE(model.isRestoringSession());
    EXPECT_FALSE(model.hasDatabase());
    EXPECT_EQ(model.totalIndexed(), 0);
    EXPECT_TRUE(model.issueFiles().empty());
    EXPECT_EQ(m_settings->settings().preferences.lastSourcePath, other.path());
}

// The second case's name is made a regular file, so the saved source exists but is not a folder.
TEST_F(MonitorViewModelTest, SavedSourceThatIsGoneOrAFileIsMissing)
{
    m_tree.writeFile("plain-file");
    struct Case {
        const char* name;
        std::string path;
    };
    const std::vector<Case> cases = {{"deleted", m_tree / "deleted"}, {"a file", m_tree / "plain-file"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_settings->updateSettings([&c](AppSettings& settings) {
            settings.preferences.lastSourcePath = c.path;
            // With no saved destination, the model derives one from the active SMB settings, which
            // the check below confirms.
            settings.preferences.lastDestinationConfig.reset();
            settings.preferences.activeSettings = TransformationSettings::make(FilesystemPreset::smb, false, {});
        });
        MonitorViewModel& model = makeModel();
        EXPECT_EQ(model.missingSourcePath(), c.path);
        EXPECT_FALSE(model.sourcePath().has_value());
        EXPECT_FALSE(model.isRestoringSession());
        EXPECT_EQ(model.destinationConfig(), DestinationConfig::presetFilesystem(FilesystemPreset::smb, false));
        // Reset here so the next case's model is built only after this one is gone.
        m_model.reset();
    }
}

TEST_F(MonitorViewModelTest, StartWithoutDestinationOnlyWarns)
{
    // Clearing the filesystem leaves the model without a destination.
    m_settings->updateSettings([](AppSettings& settings) { settings.preferences.activeSettings.selectedFilesystem.reset(); });
    MonitorViewModel& model = makeModel();
    m_picker->answers.push_back(m_tree.path());
    model.selectSourceFolder();
    // Captured only after the folder is picked, so the count covers only startMonitoring's
    // warning.
    test::LogCapture log;
    model.startMonitoring();
    EXPECT_EQ(log.count("WARN", "⚠️ Cannot start monitoring: source or destination not configured"), 1);
    EXPECT_FALSE(model.isMonitoring());
    EXPECT_EQ(model.monitoringStatus(), MonitoringStatus::idle());
}

TEST_F(MonitorViewModelTest, DatabaseThatCannotBeOpenedGivesTheErrorStatus)
{
    m_dir.writeFile("not-a-folder");
    // The data folder given is a regular file, so opening the index inside it fails on the
    // background start.
    MonitorViewModel& model = makeModel(m_dir / "not-a-folder");
    m_picker->answers.push_back(m_tree.path());
    model.selectSourceFolder();
    test::LogCapture log;
    model.startMonitoring();
    // Monitoring reads as on until the background failure arrives, then turns into the error
    // status.
    EXPECT_TRUE(model.isMonitoring());
    ASSERT_TRUE(waitUntil([&] { return !model.isMonitoring(); }));
    EXPECT_EQ(model.monitoringStatus().kind(), MonitoringStatus::Kind::error);
    EXPECT_EQ(model.statusText().rfind("Error: Failed to open database: ", 0), 0U) << model.statusText();
    EXPECT_GT(model.statusText().size(), std::string("Error: Failed to open database: ").size());
    EXPECT_EQ(log.count("ERROR", "❌ MonitorViewModel: Failed to start monitoring: "), 1);
    EXPECT_FALSE(model.hasCoordinator());
}

TEST_F(MonitorViewModelTest, ResetNotificationDuringAScanStopsQuicklyAndKeepsTheList)
{
    MonitorViewModel& model = scannedModel();
    // 4000 new files in 40 folders make the second scan long enough to be caught while it is still
    // scanning.
    for (int i = 0; i < 4000; ++i) {
        m_tree.writeFile("many/d" + std::to_string(i % 40) + "/f" + std::to_string(i) + ".txt");
    }
    // A copy of the list, taken before the rescan, to compare against once the reset has stopped
    // it.
    const std::vector<IndexedFile> list = model.issueFiles();
    bool stopped = false;
    QObject::connect(&model, &MonitorViewModel::monitoringStopped, [&stopped] { stopped = true; });
    model.startMonitoring();
    ASSERT_TRUE(waitUntil([&] { return model.hasCoordinator() && model.monitoringStatus().isScanning(); }));
    const auto posted = std::chrono::steady_clock::now();
    m_center.post(MonitorViewModel::kStopMonitoringForResetNotification);
    // The notification is handled on a later event loop turn, so monitoring is still on right
    // after the post.
    EXPECT_TRUE(model.isMonitoring());  // handled on a later turn
    ASSERT_TRUE(waitUntil([&] { return !model.isMonitoring(); }));
    EXPECT_LT(std::chrono::steady_clock::now() - posted, 3s);
    ASSERT_TRUE(waitUntil([&] { return stopped; }));
    EXPECT_EQ(model.monitoringStatus(), MonitoringStatus::idle());
    EXPECT_FALSE(model.hasCoordinator());
    EXPECT_FALSE(model.hasDatabase());
    // Background work ends before the list is compared, so no late result can change it
    // afterwards.
    drain();
    EXPECT_EQ(model.issueFiles(), list);
}

TEST_F(MonitorViewModelTest, ThreeKeystrokesInsideTheDebounceFilterOnce)
{
    MonitorViewModel& model = makeModel();
    drain();  // whatever the construction started
    int passes = 0;
    QObject::connect(&model, &MonitorViewModel::filteredIssuesChanged, [&passes] { ++passes; });
    // No events run between the keystrokes, as while the user types.
    model.setSearchText("a");
    std::this_thread::sleep_for(40ms);
    model.setSearchText("ab");
    std::this_thread::sleep_for(40ms);
    model.setSearchText("abc");
    const auto lastKey = std::chrono::steady_clock::now();
    settle(60ms);
    // The check runs only if less than 140ms have passed since the last key, so a slow machine
    // that overshoots does not fail it.
    if (std::chrono::steady_clock::now() - lastKey < 140ms) {
        EXPECT_EQ(passes, 0);
    }
    ASSERT_TRUE(waitUntil([&passes] { return passes >= 1; }));
    // Time for the passes of the earlier keystrokes, had their debounce not
    // been restarted.
    settle(std::chrono::milliseconds(3 * MonitorViewModel::kSearchDebounceMilliseconds));
    drain();
    EXPECT_EQ(passes, 1);
}

TEST_F(MonitorViewModelTest, PresetModifiedFollowsTheActiveNameAndSettings)
{
    TessalinePreset mine {Uuid::random(), "Mine", TransformationSettings::make(FilesystemPreset::smb, true, {}), false};
    m_settings->updateSettings([&mine](AppSettings& settings) { settings.preferences.customPresets = {mine}; });
    MonitorViewModel& model = makeModel();
    const TessalinePreset& server = TessalinePreset::crossPlatformFileServer();
    TransformationSettings changed = server.settings;
    changed.maxPathDepth = 3;
    struct Case {
        const char* name;
        std::optional<std::string> presetName;
        TransformationSettings settings;
        bool modified;
    };
    // Modified unless the name matches a built-in or saved preset and the settings equal that
    // preset's. A missing or unknown name always counts as modified. The name is also saved as
    // given.
    const std::vector<Case> cases = {
        {"no name", std::nullopt, server.settings, true},
        {"built-in as is", server.name, server.settings, false},
        {"built-in changed", server.name, changed, true},
        {"saved preset as is", "Mine", mine.settings, false},
        {"unknown name", "Gone", server.settings, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.setActiveSettings(c.settings);
        model.setActivePresetName(c.presetName);
        EXPECT_EQ(model.isPresetModified(), c.modified);
        EXPECT_EQ(m_settings->settings().preferences.activePresetName, c.presetName);
    }
}

TEST_F(MonitorViewModelTest, SavedPresetNamedLikeABuiltInIsAppliedById)
{
    const TessalinePreset& strict = TessalinePreset::strictShellSafe();
    // A saved preset with a built-in's name but other settings: applying by id picks the saved
    // one, not the built-in.
    TessalinePreset twin {Uuid::random(), strict.name, TransformationSettings::make(FilesystemPreset::fat, true, {}), false};
    m_settings->updateSettings([&twin](AppSettings& settings) { settings.preferences.customPresets = {twin}; });
    MonitorViewModel& model = makeModel();
    ASSERT_TRUE(model.applyPreset(twin.id));
    EXPECT_EQ(model.activeSettings(), twin.settings);
    EXPECT_EQ(model.activePresetName(), strict.name);
    EXPECT_FALSE(model.isPresetModified());
    EXPECT_EQ(model.destinationConfig(), DestinationConfig::presetFilesystem(FilesystemPreset::fat, true));
    EXPECT_EQ(m_settings->settings().preferences.activeSettings, twin.settings);
    ASSERT_TRUE(model.applyPreset(strict.id));
    EXPECT_EQ(model.activeSettings(), strict.settings);
    // An id that matches no preset is refused.
    EXPECT_FALSE(model.applyPreset(Uuid::random()));
}

TEST_F(MonitorViewModelTest, SaveAsPresetRefusesUnusableNames)
{
    m_settings->updateSettings([](AppSettings& settings) {
        // The saved name in composed UTF-8 form, which the decomposed case below must match as a
        // duplicate.
        settings.preferences.customPresets = {TessalinePreset {Uuid::random(), "Caf\xC3\xA9", TransformationSettings {}, false}};
    });
    MonitorViewModel& model = makeModel();
    struct Case {
        std::string name;
        bool accepted;
    };
    // Empty or blank names, built-in names and the saved name are refused, each with a non-empty
    // message. Only "Cafe" is added, and it becomes the active, unmodified preset.
    const std::vector<Case> cases = {
        {"", false},
        {" \t ", false},
        {"Cross Platform File Server", false},
        {"Strict Shell Safe", false},
        {"Cafe\xCC\x81", false},  // the saved name, decomposed
        {"Cafe", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = m_settings->settings().preferences.customPresets.size();
        const Status status = model.saveAsPreset(c.name);
        EXPECT_EQ(status.ok(), c.accepted);
        EXPECT_EQ(m_settings->settings().preferences.customPresets.size(), before + (c.accepted ? 1 : 0));
        if (!c.accepted) {
            EXPECT_FALSE(status.error().message.empty());
        }
    }
    EXPECT_EQ(model.activePresetName(), "Cafe");
    EXPECT_FALSE(model.isPresetModified());
}

TEST_F(MonitorViewModelTest, UpdateAndDeleteActOnOnePresetById)
{
    MonitorViewModel& model = makeModel();
    model.setActiveSettings(TransformationSettings::make(FilesystemPreset::smb, true, {}));
    ASSERT_TRUE(model.saveAsPreset("Mine").ok());
    const Uuid id = m_settings->settings().preferences.customPresets.back().id;

    // updatePreset writes into the document passed in, so the change is checked on this copy, not
    // on the manager's settings.
    AppSettings document = m_settings->settings();
    model.updateActiveSettings([](TransformationSettings& settings) { settings.maxPathDepth = 4; });
    model.updatePreset(document, id);
    EXPECT_EQ(document.preferences.customPresets.back().settings.maxPathDepth, 4);
    EXPECT_EQ(document.preferences.customPresets.back().id, id);

    // Deleting the active preset falls back to the cross platform file server preset, with its
    // settings and its filesystem as the destination.
    model.deletePreset(id);
    const TessalinePreset& server = TessalinePreset::crossPlatformFileServer();
    EXPECT_TRUE(m_settings->settings().preferences.customPresets.empty());
    EXPECT_EQ(model.activePresetName(), server.name);
    EXPECT_EQ(model.activeSettings(), server.settings);
    ASSERT_TRUE(server.settings.selectedFilesystem.has_value());
    EXPECT_EQ(model.destinationConfig(),
        DestinationConfig::presetFilesystem(*server.settings.selectedFilesystem, server.settings.selectedCaseSensitive));
}

TEST_F(MonitorViewModelTest, AppliedProbeResultMergesRulesAndSavesTwice)
{
    FilesystemCapabilities capabilities;
    capabilities.isCaseSensitive = true;
    capabilities.maxFilenameLength = 143;
    capabilities.maxPathDepth = 20;
    capabilities.maxPathLength = 1000;
    capabilities.illegalCharacters = {U':', U'?'};
    capabilities.reservedNames = {"PROBED"};
    std::mutex lock;
    std::vector<FileTransformationConfig> configs;
    // The prober runs on a pool thread, so its calls are recorded under the mutex.
    m_prober = [&](const FileTransformationConfig& config, const std::string&) -> Result<FilesystemDetector::Detection> {
        std::lock_guard guard(lock);
        configs.push_back(config);
        return FilesystemDetector::Detection {capabilities, "ext4 (probed) • case-sensitive"};
    };
    MonitorViewModel& model = makeModel();
    TransformationSettings start = model.activeSettings();
    start.translationTable.entries = {TranslationEntry {":", "-"}};
    start.reservedNames = {"CON"};
    model.setActiveSettings(start);

    TempDir destination;
    m_picker->answers.push_back(destination.path());
    // Picking a destination starts the probe in the background, and the result waits under
    // pendingProbePath until it is applied.
    model.selectDestinationToTest();
    EXPECT_EQ(m_picker->asked.back(), std::make_pair(std::string("Select the destination folder to test"), std::string("Test")));
    EXPECT_TRUE(model.isDetectingFilesystem());
    ASSERT_TRUE(waitUntil([&] { return !model.isDetectingFilesystem(); }));
    EXPECT_EQ(model.pendingProbePath(), destination.path());
    EXPECT_EQ(model.detectedCapabilitiesSummary(), "ext4 (probed) • case-sensitive");
    ASSERT_EQ(configs.size(), 1U);
    EXPECT_EQ(configs[0].testFolderName, "FileTransform_Test_Data");
    EXPECT_EQ(configs[0].testFileContent, "File transformation capability test");
    EXPECT_EQ(configs[0].errorDomain, "app.quenby.Tessaline.Error");

    int stores = 0;
    int saves = 0;
    QObject::connect(&model, &MonitorViewModel::activeSettingsChanged, [&stores] { ++stores; });
    QObject::connect(m_settings.get(), &SettingsManager::settingsChanged, [&saves] { ++saves; });
    // Applying changes the active settings twice, and each change is saved, hence two signals of
    // each kind.
    model.applyDetectedDestination();
    EXPECT_EQ(stores, 2);
    EXPECT_EQ(saves, 2);
    const TransformationSettings& applied = model.activeSettings();
    // ':' already had an entry, so only '?' gets a new one, mapped to "_". Folder names take the
    // probed filename limit of 143, and the probed reserved name is not added to "CON".
    EXPECT_EQ(applied.translationTable.entries, (std::vector<TranslationEntry> {{":", "-"}, {"?", "_"}}));
    EXPECT_EQ(applied.maxFilenameLength, 143);
    EXPECT_EQ(applied.maxFolderNameLength, 143);
    EXPECT_EQ(applied.maxPathDepth, 20);
    EXPECT_TRUE(applied.isCaseSensitive);
    EXPECT_TRUE(applied.selectedCaseSensitive);
    EXPECT_FALSE(applied.selectedFilesystem.has_value());
    EXPECT_EQ(applied.reservedNames, CanonicalStringSet {"CON"});
    EXPECT_EQ(model.destinationConfig(), DestinationConfig::physicalFolder(destination.path()));
    EXPECT_FALSE(model.pendingProbePath().has_value());
    EXPECT_TRUE(model.detectedCapabilities().has_value());
    // Reloading from the plist shows that the merged settings were written to disk.
    EXPECT_EQ(SettingsManager::loadSettings(*std::make_shared<DefaultsStore>(m_dir / "defaults.plist")).preferences.activeSettings, applied);

    // A preset destination clears the capabilities.
    model.setDestinationConfig(DestinationConfig::presetFilesystem(FilesystemPreset::smb, false));
    EXPECT_FALSE(model.detectedCapabilities().has_value());
    EXPECT_FALSE(model.detectedCapabilitiesSummary().has_value());
}

TEST_F(MonitorViewModelTest, SupersededOrFailedProbes)
{
    TempDir first;
    TempDir second;
    test::Gate gate;
    m_prober = [&](const FileTransformationConfig&, const std::string& folder) -> Result<FilesystemDetector::Detection> {
        if (folder == first.path()) {
            gate.wait();
            return FilesystemDetector::Detection {FilesystemCapabilities {}, "first"};
        }
        return FilesystemDetectorError::writeAccessFailed("Read-only file system");
    };
    MonitorViewModel& model = makeModel();
    // Both probes start before either ends: the first waits on the gate, and the second fails at
    // once.
    m_picker->answers = {first.path(), second.path()};
    model.selectDestinationToTest();
    model.selectDestinationToTest();
    ASSERT_TRUE(waitUntil([&] { return !model.isDetectingFilesystem(); }));
    // The failing second probe is the one shown. Opening the gate afterwards lets the first
    // finish, and its result is dropped because a later probe replaced it.
    EXPECT_EQ(model.probeErrorMessage(), "Cannot probe destination — write access failed: Read-only file system");
    EXPECT_FALSE(model.detectedCapabilities().has_value());
    gate.open();
    drain();
    EXPECT_FALSE(model.pendingProbePath().has_value());
    EXPECT_FALSE(model.detectedCapabilities().has_value());
    EXPECT_FALSE(model.isDetectingFilesystem());
}

TEST_F(MonitorViewModelTest, RealProbeOfAVanishedFolderReportsAnError)
{
    MonitorViewModel& model = makeModel();
    // The fixture's m_prober is left as constructed, and the picked folder does not exist.
    m_picker->answers.push_back(m_dir / "vanished");
    model.selectDestinationToTest();
    ASSERT_TRUE(waitUntil([&] { return !model.isDetectingFilesystem(); }));
    ASSERT_TRUE(model.probeErrorMessage().has_value());
    EXPECT_EQ(model.probeErrorMessage()->rfind("Cannot probe destination", 0), 0U);
    EXPECT_FALSE(model.pendingProbePath().has_value());
}

TEST_F(MonitorViewModelTest, PickingAnotherFolderWhileMonitoringResetsResultsButNotFilters)
{
    MonitorViewModel& model = scannedModel();
    model.setItemTypeFilter(ItemTypeFilter::filesOnly);
    model.setSearchText("bad");
    TempDir other;
    // A nullopt answer stands for a cancelled picker.
    m_picker->answers = {std::nullopt};
    model.selectSourceFolder();  // cancelled: nothing changes
    EXPECT_TRUE(model.isMonitoring());
    m_picker->answers = {other.path()};
    // A new folder stops monitoring and clears the results and the search text, but keeps the item
    // type filter and the destination.
    model.selectSourceFolder();
    EXPECT_FALSE(model.isMonitoring());
    EXPECT_FALSE(model.hasCoordinator());
    EXPECT_TRUE(model.issueFiles().empty());
    EXPECT_EQ(model.issueCount(), 0);
    EXPECT_EQ(model.totalIndexed(), 0);
    EXPECT_TRUE(model.searchText().empty());
    EXPECT_EQ(model.itemTypeFilter(), ItemTypeFilter::filesOnly);
    EXPECT_EQ(model.destinationConfig(), DestinationConfig::presetFilesystem(FilesystemPreset::fat, false));
    EXPECT_EQ(m_settings->settings().preferences.lastSourcePath, other.path());
    // The empty filtered list arrives after background work, hence the drain.
    drain();
    EXPECT_EQ(model.filteredIssueCount(), 0U);

    // Clears both the current source and the saved one.
    model.resetSourceSelection();
    EXPECT_FALSE(model.sourcePath().has_value());
    EXPECT_FALSE(m_settings->settings().preferences.lastSourcePath.has_value());
}

TEST_F(MonitorViewModelTest, NonUtf8FolderNameKeepsItsBytes)
{
    // The name contains a byte that is not valid UTF-8 on its own; the path must pass through
    // settings and a restart byte for byte and not be reported missing.
    const std::string name = "caf\xE9-latin1";
    m_tree.makeDir(name);
    MonitorViewModel& model = makeModel();
    m_picker->answers.push_back(m_tree / name);
    model.selectSourceFolder();
    EXPECT_EQ(model.sourcePath(), m_tree / name);
    m_model.reset();
    MonitorViewModel& restarted = makeModel();
    EXPECT_EQ(restarted.sourcePath(), m_tree / name);
    EXPECT_FALSE(restarted.missingSourcePath().has_value());
    // Lets the restart's restore finish before TearDown ends the model.
    waitForRestore();
}

}  // namespace
}  // namespace tess
