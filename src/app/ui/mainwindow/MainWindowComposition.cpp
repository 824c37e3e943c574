/*
 * Builds the main window from the shared Services. fillMainWindow fills the menu bar and adds the
 * F10 action. It then fills a ContentView::Dependencies with model settings, a folder picker, a
 * save panel, a helper-readiness check and view factories, makes the view, and finally stores it
 * in services.content. The factories and preference callbacks are lambdas that run later, so they
 * capture references into the caller's services and read them at call time. applyStyle,
 * connectShellActions and applyAppearance are separate application-wide steps that share no state
 * with the window.
 */
#include "ui/mainwindow/MainWindowComposition.h"

#include "index/FileIndexDatabase.h"
#include "log/AppLogger.h"
#include "model/HelperStatusManager.h"
#include "model/MonitorViewModel.h"
#include "model/PreferencesManager.h"
#include "model/SettingsManager.h"
#include "plist/NotificationCenter.h"
#include "ui/help/AboutView.h"
#include "ui/history/HistoryListView.h"
#include "ui/history/RenameReportView.h"
#include "ui/issuelist/FileListView.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/QtFolderPicker.h"
#include "ui/mainwindow/QtReportSavePanel.h"
#include "ui/mainwindow/ShellActions.h"
#include "ui/mainwindow/WindowManager.h"
#include "ui/settings/AdvancedSettingsView.h"
#include "ui/settings/SettingsView.h"
#include "ui/widgets/FocusRingStyle.h"
#include "ui/widgets/ReadingOrder.h"
#include "ui/widgets/ScreenFit.h"
#include "ui/widgets/Theme.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace tess::MainWindowComposition {

namespace {

// What the settings sheet needs: the store, the login item, the theme, the
// logger, and when the index may be deleted (monitoring stopped and every
// queued write done).
PreferencesManager::Dependencies preferencesDependencies(const Services& services)
{
    PreferencesManager::Dependencies deps;
    deps.settings = &services.settings;
    deps.loginItem = &services.loginItem;
    deps.notifications = &services.notifications;
    // Captures the address of the caller's WindowManager pointer rather than its value, so the
    // pointer is read when a theme is applied; it is dereferenced without a check and must be set
    // by then.
    deps.applyTheme = [windows = &services.windows](AppSettings::AppearanceMode mode) { (*windows)->applyTheme(mode); };
    deps.setDebugEnabled = [](bool enabled) { AppLogger::shared().setDebugEnabled(enabled); };
    deps.databasePath = [] { return FileIndexDatabase::defaultPath(); };
    // Reads the content view through its QPointer at call time: no view yet, or a destroyed one,
    // counts as stopped, the same as a view whose index is released.
    deps.monitoringStopped = [content = &services.content] {
        const ContentView* view = content->data();
        return view == nullptr || view->isIndexReleased();
    };
    return deps;
}

// The sheets and panes the content view makes on demand.
void addViewFactories(ContentView::Dependencies& deps, const Services& services, std::shared_ptr<ReportSavePanel> savePanel)
{
    Workspace& workspace = services.workspace;
    // Each issue list forwards its rename requests to the model it was made for; the connection's
    // context object is the model, so it ends when the model is destroyed.
    deps.makeIssueList = [&workspace](MonitorViewModel& model, QWidget* parent) {
        auto* list = new FileListView(model, workspace, parent);
        QObject::connect(list, &FileListView::renameRequested, &model,
            [&model](const std::vector<FileTransformationResult>& results) { model.renameFiles(results); });
        return list;
    };
    deps.makeAdvancedPane = [](MonitorViewModel& model, QWidget* parent) { return new AdvancedSettingsView(model, parent); };
    // Copies the Services struct, but its reference members still point at the caller's objects,
    // so those must outlive every settings sheet made here.
    deps.makeSettingsSheet = [services](QWidget* parent) {
        return new SettingsView(preferencesDependencies(services), services.helperStatus, services.updates, parent);
    };
    deps.makeAboutView = [&workspace](std::function<void()> close) { return new AboutView(std::move(close), workspace); };
    // Every history sheet shares the one save panel made in fillMainWindow; the lambda's
    // shared_ptr keeps it alive as long as the factory exists.
    deps.makeHistorySheet = [savePanel, &workspace](MonitorViewModel& model, QWidget* parent) {
        return new HistoryListView(model, *savePanel, workspace, parent);
    };
    deps.showHelpWindow = [windows = &services.windows] { (*windows)->showHelpWindow(); };
    deps.makeRenameReportSheet = [&workspace](const RenameReport& report, std::function<void()> onExport, QWidget* parent) {
        return new RenameReportView(report, std::move(onExport), workspace, parent);
    };
}

// F10 opens the menu bar's first menu, from which the arrow keys reach the
// others; a menu bar the desktop shows itself (a global menu) gets the same
// menu at the window's corner.
void addMenuKey(QMainWindow& window)
{
    auto* openMenu = new QAction(QStringLiteral("Open Menu"), &window);
    openMenu->setObjectName(QStringLiteral("actionOpenMenu"));
    openMenu->setShortcut(QKeySequence(Qt::Key_F10));
    openMenu->setShortcutContext(Qt::WindowShortcut);
    window.addAction(openMenu);
    QObject::connect(openMenu, &QAction::triggered, &window, [&window] {
        QMenuBar* bar = window.menuBar();
        QAction* first = bar->actions().value(0);
        // Does nothing when the menu bar has no actions or its first action carries no menu.
        if (first == nullptr || first->menu() == nullptr) {
            return;
        }
        // A native bar cannot be activated from inside the window, so its first menu pops up at
        // the window's top-left corner in screen coordinates; the in-window bar instead opens it
        // by making that action active.
        if (bar->isNativeMenuBar()) {
            first->menu()->popup(window.mapToGlobal(QPoint(0, 0)));
        } else {
            bar->setActiveAction(first);
        }
    });
}

}  // namespace

void applyStyle()
{
    // Replaces the style only when the current one is not already a FocusRingStyle, so a second
    // call keeps the existing style object.
    if (qobject_cast<FocusRingStyle*>(QApplication::style()) == nullptr) {
        QApplication::setStyle(new FocusRingStyle);
    }
    ReadingOrder::install();
    ScreenFit::fitEveryWindow();
}

void fillMainWindow(QMainWindow& window, const Services& services, ShellActions& actions)
{
    actions.fillMenuBar(*window.menuBar());
    addMenuKey(window);
    HelperStatusManager& helperStatus = services.helperStatus;
    ContentView::Dependencies deps;
    deps.model.settingsManager = &services.settings;
    deps.model.dataFolder = services.dataFolder;
    deps.model.notificationCenter = &services.notifications;
    // The picker and the save panel are parented to the window for their dialogs and are held by
    // shared_ptr, since both the model dependencies and later callbacks use them.
    auto folderPicker = std::make_shared<QtFolderPicker>(&window);
    deps.model.folderPicker = folderPicker;
    deps.model.isHelperReady = [&helperStatus] { return helperStatus.isHelperReady(); };
    auto savePanel = std::make_shared<QtReportSavePanel>(&window);
    deps.model.rename.savePanel = savePanel;
    deps.helperStatus = &helperStatus;
    deps.workspace = &services.workspace;
    deps.notifications = &services.notifications;
    deps.approvalCheckDelayMs = services.approvalCheckDelayMs;
    addViewFactories(deps, services, savePanel);
    auto* content = new ContentView(window, std::move(deps));
    // The start-folder callback goes through a QPointer, so it returns nullopt instead of touching
    // a destroyed model.
    QPointer<MonitorViewModel> model(&content->model());
    folderPicker->setStartFolder([model]() -> std::optional<std::string> {
        const MonitorViewModel* shown = model.data();
        return shown != nullptr ? shown->sourcePath() : std::nullopt;
    });
    // Stored only after the view is fully built, so monitoringStopped sees either no view or a
    // complete one.
    services.content = content;
}

void connectShellActions(ShellActions& actions, WindowManager& windows, NotificationCenter& notifications)
{
    // Each connection's context is the window manager, so all three stop when it is destroyed.
    QObject::connect(&actions, &ShellActions::aboutRequested, &windows, [&notifications] {
        notifications.post(ContentView::kShowAboutWindow);
    });
    QObject::connect(&actions, &ShellActions::settingsRequested, &windows, [&windows, &notifications] {
        // The window is shown before the settings request is posted, so the sheet has a visible
        // window to open on.
        windows.showStandaloneWindow();
        notifications.post(ContentView::kOpenSettingsSheet);
    });
    QObject::connect(&actions, &ShellActions::showMainWindowRequested, &windows, &WindowManager::showStandaloneWindow);
}

void applyAppearance(AppSettings::AppearanceMode mode)
{
    // Installed before the palette changes, so the derived roles follow this change and every
    // later one.
    theme::keepDerivedRolesInStep();
    switch (mode) {
    case AppSettings::AppearanceMode::light:
        QApplication::setPalette(theme::lightPalette());
        break;
    case AppSettings::AppearanceMode::dark:
        QApplication::setPalette(theme::darkPalette());
        break;
    case AppSettings::AppearanceMode::automatic:
        // A palette with no role set resolves against the base palette: the
        // platform theme's where there is one, Fusion's standard elsewhere.
        // Only the derived roles are then set, so the others keep following
        // the desktop's scheme.
        QApplication::setPalette(QPalette());
        // Reads back the palette resolved by the previous call and adds only the derived roles to
        // it.
        QApplication::setPalette(theme::withDerivedRoles(QApplication::palette()));
        break;
    }
}

}  // namespace tess::MainWindowComposition
