// The view model as an unprivileged user runs it: started as root, this
// program becomes the user named by its arguments before anything else,
// then drives the real MonitorViewModel (and the real daemon status, which
// pings the daemon) on requests read line by line from its standard input:
//
//   open <folder>   select the folder, scan it for NTFS; answers the rows
//   rename          rename every row; answers the result
//   undo <file>     undo the batch of that history file; answers the result
//   rows            answers the rows of the last scan
//   history         answers the history list: one "entry" per row, with its
//                   operation, "interrupted" or "finished", its count and file
//
// A result holds each progress label the batch showed, in order, the
// failures of its report, and those of the report read back from its
// history file, as the history list opens it.
//
// Answers are "key<TAB>value" lines (values escaped as ChildProgram does),
// ended by a line ".". Arguments: uid gid groups (comma-separated) socket.
// PRIVILEGED_FLOW_CALL_SECONDS, where set, is how long each privileged call
// waits for the daemon; PRIVILEGED_FLOW_MAX_DEPTH, where set, is the
// destination's depth limit (deeper items are flattened).

#include "ChildProgram.h"
#include "EventLoopWait.h"
#include "FakeFolderPicker.h"
#include "FakeServiceManager.h"
#include "history/HistoryFile.h"
#include "history/TransformationHistory.h"
#include "model/HelperStatusManager.h"
#include "model/MonitorViewModel.h"
#include "model/SettingsManager.h"
#include "plist/NotificationCenter.h"
#include "report/RenameReport.h"
#include "rules/FilesystemPreset.h"
#include "rules/OSPreset.h"
#include "settings/DefaultsStore.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tess::test::ChildProgram;

std::vector<gid_t> groupsFrom(const std::string& list)
{
    std::vector<gid_t> groups;
    std::stringstream in(list);
    for (std::string group; std::getline(in, group, ',');) {
        if (!group.empty()) {
            groups.push_back(static_cast<gid_t>(std::stoul(group)));
        }
    }
    return groups;
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void say(const std::string& key, const std::string& value)
{
    std::cout << key << '\t' << ChildProgram::escape(value) << '\n';
}

void done()
{
    std::cout << ".\n"
              << std::flush;
}

class Session {
public:
    explicit Session(const std::string& socket)
    {
        m_settings = std::make_unique<tess::SettingsManager>(
            std::make_shared<tess::DefaultsStore>(environment("XDG_CONFIG_HOME") + "/defaults.plist"));
        m_settings->updateSettings([](tess::AppSettings& settings) {
            settings.preferences.activeSettings
                = tess::TransformationSettings::make(tess::FilesystemPreset::ntfs, false, {tess::OSPreset::windows});
            settings.preferences.usePrivilegedHelper = true;
            if (const std::string depth = environment("PRIVILEGED_FLOW_MAX_DEPTH"); !depth.empty()) {
                settings.preferences.activeSettings.maxPathDepth = std::stoll(depth);
            }
        });
        auto services = std::make_shared<tess::test::FakeServiceManager>();
        services->setStatus(tess::ServiceStatus::enabled);
        tess::HelperStatusManager::Dependencies helper;
        helper.serviceManager = services;
        helper.socketPath = socket;
        helper.homeFolder = [] { return environment("HOME"); };
        helper.openLoginItems = [] {};
        helper.sleep = [](std::chrono::milliseconds) {};
        m_helper = std::make_unique<tess::HelperStatusManager>(std::move(helper));

        tess::MonitorViewModel::Dependencies dependencies;
        dependencies.settingsManager = m_settings.get();
        dependencies.dataFolder = environment("XDG_DATA_HOME") + "/app.quenby.Tessaline";
        dependencies.folderPicker = m_picker;
        dependencies.notificationCenter = &m_center;
        dependencies.isHelperReady = [this] { return m_helper->isHelperReady(); };
        dependencies.rename.helperSocketPath = socket;
        // A shorter wait for each privileged call, where a test makes one run out.
        if (const std::string seconds = environment("PRIVILEGED_FLOW_CALL_SECONDS"); !seconds.empty()) {
            dependencies.rename.helperTimeoutSeconds = std::stod(seconds);
        }
        m_model = std::make_unique<tess::MonitorViewModel>(std::move(dependencies));
        QObject::connect(m_model.get(), &tess::MonitorViewModel::renameStateChanged, [this] {
            const std::string& label = m_model->renameProgressLabel();
            if (m_model->isRenaming() && !label.empty() && (m_labels.empty() || m_labels.back() != label)) {
                m_labels.push_back(label);
            }
        });
    }

    ~Session()
    {
        m_model.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    void open(const std::string& folder)
    {
        bool refreshed = false;
        m_helper->refreshStatus([&refreshed] { refreshed = true; });
        tess::test::waitUntil([&] { return refreshed; });
        say("helperReady", m_helper->isHelperReady() ? "yes" : "no");
        m_picker->answers.push_back(folder);
        m_model->selectSourceFolder();
        m_model->startMonitoring();
        const bool scanned = tess::test::waitUntil([&] {
            return m_model->monitoringStatus().kind() == tess::MonitoringStatus::Kind::monitoring && m_model->lastScanSummary()
                && m_model->issueFiles().size() == static_cast<std::size_t>(m_model->issueCount());
        });
        say("scanned", scanned ? "yes" : "no");
        rows();
    }

    void rows()
    {
        for (const tess::IndexedFile& item : m_model->issueFiles()) {
            say("row", item.relativePath + "\t" + item.proposedRename.value_or(""));
        }
    }

    void rename()
    {
        tess::ItemIdSet all;
        for (const tess::IndexedFile& item : m_model->issueFiles()) {
            all.insert(item.id);
        }
        m_model->setSelectedFileIDs(all);
        m_model->renameSelected();
        finish();
    }

    void history()
    {
        for (const auto& row : tess::TransformationHistory::listHistories(environment("XDG_DATA_HOME") + "/app.quenby.Tessaline/history")) {
            say("entry", std::string(tess::rawValue(row.operation)) + "\t" + (row.interrupted ? "interrupted" : "finished") + "\t" + std::to_string(row.doneCount) + "\t" + row.url);
        }
    }

    void undo(const std::string& history)
    {
        m_model->undoRename(history);
        finish();
    }

private:
    // Waits for the batch and tells its result.
    void finish()
    {
        tess::test::waitUntil([&] { return !m_model->isRenaming(); }, 120s);
        for (const std::string& label : std::exchange(m_labels, {})) {
            say("progress", label);
        }
        say("title", m_model->renameResultTitle());
        say("message", m_model->renameResultMessage());
        if (const auto& report = m_model->renameReport()) {
            for (const auto& failure : report->failed) {
                say("failed", failure.path + "\t" + failure.error);
            }
            say("history", report->historyPath.value_or(""));
            if (report->historyPath) {
                const tess::Result<tess::HistoryFile::Loaded> loaded = tess::HistoryFile::load(*report->historyPath);
                for (const auto& failure : loaded.ok() ? tess::RenameReport::fromHistoryEntry(loaded.value().entry).failed
                                                       : std::vector<tess::RenameReport::FailedRename> {{"unreadable", ""}}) {
                    say("historyFailed", failure.path + "\t" + failure.error);
                }
            }
        }
        // The scan a batch requests runs before the next request.
        tess::test::waitUntil([&] { return m_model->monitoringStatus().kind() == tess::MonitoringStatus::Kind::monitoring; });
    }

    std::unique_ptr<tess::SettingsManager> m_settings;
    std::unique_ptr<tess::HelperStatusManager> m_helper;
    std::shared_ptr<tess::test::FakeFolderPicker> m_picker = std::make_shared<tess::test::FakeFolderPicker>();
    tess::NotificationCenter m_center;
    std::unique_ptr<tess::MonitorViewModel> m_model;
    std::vector<std::string> m_labels;  // the progress labels of the batch running
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::cerr << "usage: " << argv[0] << " uid gid groups socket\n";
        return 2;
    }
    // Before anything else runs: from here on, the user's rights only.
    if (!ChildProgram::becomeUser(static_cast<uid_t>(std::stoul(argv[1])), static_cast<gid_t>(std::stoul(argv[2])),
            groupsFrom(argv[3]))) {
        std::cerr << "could not become the user\n";
        return 3;
    }
    const std::string socket = argv[4];
    int qtArgc = 1;
    QCoreApplication application(qtArgc, argv);
    Session session(socket);
    for (std::string request; std::getline(std::cin, request);) {
        const auto space = request.find(' ');
        const std::string verb = request.substr(0, space);
        const std::string argument = space == std::string::npos ? std::string() : ChildProgram::unescape(request.substr(space + 1));
        if (verb == "open") {
            session.open(argument);
        } else if (verb == "rename") {
            session.rename();
        } else if (verb == "undo") {
            session.undo(argument);
        } else if (verb == "rows") {
            session.rows();
        } else if (verb == "history") {
            session.history();
        } else {
            say("error", "unknown request " + verb);
        }
        done();
    }
    return 0;
}
