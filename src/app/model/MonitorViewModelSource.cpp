// MonitorViewModel: the choice of the source folder and of the destination,
// and the probe of a destination folder.

#include "model/MonitorViewModel.h"

#include "model/MonitorCoordinator.h"
#include "model/SettingsManager.h"
#include "rules/IllegalCharacterEntries.h"
#include "rules/TranslationTable.h"

namespace tess {

// --- Source and destination ---------------------------------------------------------

void MonitorViewModel::selectSourceFolder()
{
    // Without a picker the call does nothing; the picker answers through the callback, with no
    // path when the choice is cancelled.
    if (!m_folderPicker) {
        return;
    }
    // The callback can come after the model is destroyed: the QPointer is then null and the choice
    // is dropped.
    const QPointer<MonitorViewModel> self(this);
    m_folderPicker->chooseFolder("Select a source folder to scan", "Select", [self](const std::optional<std::string>& chosen) {
        if (self && chosen) {
            self->useSourceFolder(*chosen);
        }
    });
}

void MonitorViewModel::useSourceFolder(const std::string& path)
{
    // A running monitor is stopped first, so its coordinator and database stop working on the old
    // folder before anything is reset.
    if (m_isMonitoring) {
        stopMonitoring();
    }
    // Advancing the source generation makes a restore or start still in flight for the previous
    // folder find a different generation when it lands.
    advanceSourceGeneration();
    resetResults();
    setSourcePath(path);
    // Saving the path lets the next start-up restore this folder.
    m_settingsManager->updateSettings([&path](AppSettings& settings) { settings.preferences.lastSourcePath = path; });
    m_settingsManager->saveSettings();
}

void MonitorViewModel::clearShownList()
{
    // An empty file list, with empty lookup indexes and filter result under the current criteria,
    // replaces the shown rows; the selection, counts and last analysis time are cleared with it.
    setIssueList(PreparedIssueList {std::make_shared<const std::vector<IndexedFile>>(), std::make_shared<const LookupIndexes>(),
        FilterResult {}, filterCriteria()});
    m_selectedFileIDs.clear();
    emit selectedFileIDsChanged();
    setIssueCount(0);
    setTotalIndexed(0);
    setLastAnalysisTime(std::nullopt);
}

void MonitorViewModel::resetResults()
{
    // The results generation moves on and held deliveries are dropped before the list is cleared,
    // the same steps stopMonitoring takes.
    ++m_resultsGeneration;
    dropHeldDeliveries();
    clearShownList();
    setLastScanSummary(std::nullopt);
    m_searchText.clear();
    emit searchTextChanged();
    setMissingSourcePath(std::nullopt);
    setScanShortfall(false, {});
}

void MonitorViewModel::resetSourceSelection()
{
    if (m_isMonitoring) {
        stopMonitoring();
    }
    advanceSourceGeneration();
    setSourcePath(std::nullopt);
    resetResults();
    // With the saved path removed, the next start-up has no folder to restore.
    m_settingsManager->updateSettings([](AppSettings& settings) { settings.preferences.lastSourcePath.reset(); });
    m_settingsManager->saveSettings();
}

// The probe's config turns off space trimming and clears target systems, the encoding override and
// every length and depth limit; only the test folder name, the test file content and the error
// domain are set. It is called on the worker without the model, so it reads no model state.
FileTransformationConfig MonitorViewModel::probeConfig()
{
    FileTransformationConfig config;
    config.removeLeadingSpaces = false;
    config.removeTrailingSpaces = false;
    config.targetOperatingSystems.clear();
    config.encodingOverride.reset();
    config.limitFileNameLength.reset();
    config.limitFolderNameLength.reset();
    config.flattenPathsOverDepth.reset();
    config.overrideOSPathLength.reset();
    config.testFolderName = "FileTransform_Test_Data";
    config.testFileContent = "File transformation capability test";
    config.errorDomain = kAppErrorDomain;
    return config;
}

void MonitorViewModel::selectDestinationToTest()
{
    if (!m_folderPicker) {
        return;
    }
    const QPointer<MonitorViewModel> self(this);
    m_folderPicker->chooseFolder("Select the destination folder to test", "Test", [self](const std::optional<std::string>& chosen) {
        if (self && chosen) {
            self->probeDestination(*chosen);
        }
    });
}

void MonitorViewModel::probeDestination(const std::string& folder)
{
    setIsDetectingFilesystem(true);
    setProbeErrorMessage(std::nullopt);
    // Each probe takes a new generation: when an earlier probe's result lands after a later probe
    // has started, the numbers differ and that result is dropped, so only the last chosen folder's
    // detection is shown.
    const Generation generation = ++m_probeGeneration;
    const QPointer<MonitorViewModel> self(this);
    runInBackground([self, generation, prober = m_prober, folder] {
        // The result is held in a shared pointer so the main-thread callback can carry it by copy.
        auto result = std::make_shared<Result<FilesystemDetector::Detection>>(prober(probeConfig(), folder));
        postToMain(self, [generation, folder, result](MonitorViewModel* model) {
            if (model == nullptr || generation != model->m_probeGeneration) {
                return;  // a later probe was started
            }
            model->setIsDetectingFilesystem(false);
            // On success the folder becomes the pending probe path that applyDetectedDestination
            // needs; on failure the detection is cleared and the error is shown.
            if (result->ok()) {
                model->setDetection(result->value().capabilities, result->value().summary);
                model->setPendingProbePath(folder);
            } else {
                model->setDetection(std::nullopt, std::nullopt);
                model->setProbeErrorMessage(result->error().message);
            }
        });
    });
}

void MonitorViewModel::applyDetectedDestination()
{
    // Both are set only after a successful probe; without them there is nothing to apply.
    if (!m_pendingProbePath || !m_detectedCapabilities) {
        return;
    }
    const FilesystemCapabilities capabilities = *m_detectedCapabilities;
    const std::string folder = *m_pendingProbePath;
    // Case sensitivity goes into both case fields, and the folder name limit takes the detected
    // maximum file name length.
    TransformationSettings settings = m_activeSettings;
    settings.selectedCaseSensitive = capabilities.isCaseSensitive;
    settings.isCaseSensitive = capabilities.isCaseSensitive;
    settings.targetEncoding = capabilities.encodingCapability;
    settings.maxFilenameLength = capabilities.maxFilenameLength;
    settings.maxFolderNameLength = capabilities.maxFilenameLength;
    settings.maxPathDepth = capabilities.maxPathDepth;
    settings.maxPathLength = capabilities.maxPathLength;
    // The current rules first; an existing rule for a character wins.
    settings.translationTable.entries = TranslationTable::mergeEntries(
        TranslationTable::copyEntries(illegalCharacterTranslationEntries(capabilities.illegalCharacters)), settings.translationTable.entries);
    // The selected preset filesystem is cleared after the settings are set, and the destination
    // then becomes the probed physical folder.
    setActiveSettings(settings);
    updateActiveSettings([](TransformationSettings& active) { active.selectedFilesystem.reset(); });
    setDestinationConfig(DestinationConfig::physicalFolder(folder));
    // With the pending path cleared, a second call returns at the guard above, so the same
    // detection is not applied twice.
    setPendingProbePath(std::nullopt);
}

void MonitorViewModel::setDestinationConfig(const DestinationConfig& destination)
{
    m_destinationConfig = destination;
    emit destinationConfigChanged();
    // A preset destination makes any probed detection stale, so it is cleared; a physical folder
    // keeps it.
    if (destination.type() == DestinationConfig::ConfigType::presetFilesystem) {
        setDetection(std::nullopt, std::nullopt);
    }
    // Only a running coordinator is told; while stopped, only the stored config changes.
    if (m_isMonitoring && m_coordinator) {
        m_coordinator->updateDestination(destination);
    }
}

// After this, applyDetectedDestination finds no pending path and does nothing.
void MonitorViewModel::clearDetectedCapabilities()
{
    setPendingProbePath(std::nullopt);
    setDetection(std::nullopt, std::nullopt);
}

void MonitorViewModel::clearProbeErrorMessage()
{
    setProbeErrorMessage(std::nullopt);
}

}  // namespace tess
