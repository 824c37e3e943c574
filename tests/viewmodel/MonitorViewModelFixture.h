/*
 * Sets up the view model tests: one QCoreApplication per suite, a fresh settings file per test
 * (FAT with Windows rules), and a source tree whose scan is expected to report three issues.
 * makeModel wires the model to the fixture's fakes and folders, and scannedModel drives it through
 * picking the tree, starting and waiting for the results. quit ends a model the way quitting the
 * application does, so a later makeModel restores from the index that was left behind.
 * prepareIndex writes an index file directly, without any scan.
 */
#pragma once

// The view model's test fixture: an application object, isolated settings,
// a tree with three issues, fakes for the pickers and the probe.

#include "model/MonitorViewModel.h"
#include "model/ReportSavePanel.h"

#include "EventLoopWait.h"
#include "FakeFolderPicker.h"
#include "Gate.h"
#include "IsolatedLogEnvironment.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "index/FileIndexDatabase.h"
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

using test::TempDir;
using namespace std::chrono_literals;

using test::settle;
using test::waitUntil;

// Returns a result for root/relative; with an issue, the final path gains a trailing "_" and
// carries one PathTooLong {300, 255} issue that needs a rename, otherwise the result keeps its
// path and has no transformations.
[[maybe_unused]] FileTransformationResult resultOf(const std::string& root, const std::string& relative, bool withIssue)
{
    FileTransformationResult result;
    result.originalFile = FileItem {root + "/" + relative, false};
    result.originalRelativePath = relative;
    result.finalRelativePath = relative;
    if (withIssue) {
        result.finalRelativePath = relative + "_";
        result.transformations = {FileTransformationIssue::PathTooLong {300, 255}};
        result.needsRename = true;
    }
    return result;
}

class MonitorViewModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Static because QCoreApplication keeps references to argc and argv, which must stay valid
        // while the application exists.
        static int argc = 1;
        static char name[] = "test_viewmodel";
        static char* argv[] = {name, nullptr};
        s_app = std::make_unique<QCoreApplication>(argc, argv);
    }

    static void TearDownTestSuite() { s_app.reset(); }

    void SetUp() override
    {
        // The settings live in a plist inside this test's own m_dir, so no test sees settings
        // another test saved.
        m_settings = std::make_unique<SettingsManager>(std::make_shared<DefaultsStore>(m_dir / "defaults.plist"));
        m_settings->updateSettings([](AppSettings& settings) {
            settings.preferences.activeSettings = TransformationSettings::make(FilesystemPreset::fat, false, {OSPreset::windows});
        });
        m_tree.writeFile("bad:name.txt");
        m_tree.writeFile("ok.txt");
        m_tree.writeFile("sub/what?.txt");
        m_tree.makeDir("folder:x");
    }

    // Runs quit() so the model is gone, queued index writes have run and pool work has finished
    // before the fixture's members, the temporary folders among them, are destroyed.
    void TearDown() override { quit(); }

    // Ends the model as quitting the application does: the model goes, then
    // the writes every index still has queued run (what the quit waits
    // for), and the background work ends. A model made afterwards reads
    // the index as the last one left it.
    void quit()
    {
        m_model.reset();
        FileIndexDatabase::waitForAllDatabases();
        drain();
    }

    static void drain() { test::drainThreadPool(); }

    // An empty dataFolder means m_data. The new model is built before the assignment destroys any
    // previous one, so tests that need the old model gone first call quit() or reset m_model.
    MonitorViewModel& makeModel(std::string dataFolder = {})
    {
        MonitorViewModel::Dependencies dependencies;
        dependencies.settingsManager = m_settings.get();
        dependencies.dataFolder = dataFolder.empty() ? m_data.path() : dataFolder;
        dependencies.folderPicker = m_picker;
        // The prober, opener and save panel are taken when the model is made, so a test that
        // replaces one does so before calling makeModel.
        dependencies.prober = m_prober;
        dependencies.notificationCenter = &m_center;
        dependencies.directoryOpener = m_opener;
        dependencies.rename.savePanel = m_savePanel;
        m_model = std::make_unique<MonitorViewModel>(std::move(dependencies));
        return *m_model;
    }

    void waitForRestore()
    {
        // Inside a void helper, ASSERT_TRUE only returns from the helper, and the test goes on
        // after a failure.
        ASSERT_TRUE(waitUntil([this] { return !m_model->isRestoringSession(); }));
        drain();
    }

    // A model that scanned the tree and shows its results.
    MonitorViewModel& scannedModel()
    {
        MonitorViewModel& model = makeModel();
        m_picker->answers.push_back(m_tree.path());
        model.selectSourceFolder();
        model.startMonitoring();
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a void function and
        // this one returns a reference.
        EXPECT_TRUE(waitUntil([&] {
            return model.monitoringStatus().kind() == MonitoringStatus::Kind::monitoring && model.issueFiles().size() == 3
                && model.totalIndexed() > 0 && model.filteredIssueCount() == 3;
        }));
        return model;
    }

    // Requires withIssues to be between 1 and total; it divides total by withIssues.
    void prepareIndex(std::size_t total, std::size_t withIssues)
    {
        auto opened = FileIndexDatabase::open(m_data / FileIndexDatabase::kFileName);
        ASSERT_TRUE(opened.ok());
        std::vector<FileTransformationResult> results;
        for (std::size_t i = 0; i < total; ++i) {
            // Names out of order, so the restored order is the index's.
            const std::size_t n = (i * 37) % total;
            // With total 120 and withIssues 7, the step is 17, so n = 0, 17, …, 102 get an issue
            // (f1000.txt, f1017.txt, …). n = 119 is excluded, because 119 / 17 = 7 is not below 7.
            results.push_back(resultOf(m_tree.path(), "f" + std::to_string(1000 + n) + ".txt", n % (total / withIssues) == 0 && n / (total / withIssues) < withIssues));
        }
        opened.value()->upsertFiles(results, m_tree.path(), std::chrono::system_clock::now());
        const std::int64_t record = opened.value()->startScanRecord(m_tree.path(), "Manual");
        opened.value()->finishScanRecord(record, static_cast<std::int64_t>(total), 0, 0, 0, static_cast<std::int64_t>(withIssues), "completed");
        // The index is closed so the model opens it alone.
        opened.value()->close();
    }

    static std::unique_ptr<QCoreApplication> s_app;
    TempDir m_dir;
    TempDir m_data;
    TempDir m_tree;
    std::unique_ptr<SettingsManager> m_settings;
    std::shared_ptr<test::FakeFolderPicker> m_picker = std::make_shared<test::FakeFolderPicker>();
    MonitorViewModel::DestinationProber m_prober;
    NotificationCenter m_center;
    DirectoryWalker::DirectoryOpener m_opener;  // empty: the real file system
    std::shared_ptr<ReportSavePanel> m_savePanel;
    std::unique_ptr<MonitorViewModel> m_model;
};

std::unique_ptr<QCoreApplication> MonitorViewModelTest::s_app;

}  // namespace
}  // namespace tess
