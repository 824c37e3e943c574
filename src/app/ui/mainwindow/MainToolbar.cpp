/*
 * Builds the main window's toolbar: a source-folder menu button, a preset menu button, Scan,
 * Analyze and Rename between two flexible spaces, then a More menu and an Advanced toggle.
 * `refresh` turns a `MainWindowState::Snapshot` into a `ToolbarState` and stores it in `m_state`.
 * The click handlers read that state to decide what a click does, so a click always acts on the
 * last refreshed state. The source menu is rebuilt only when the source changes. The preset menu
 * is rebuilt from the model each time it opens. Keyboard focus is parked before a refresh disables
 * the focused button and given back afterwards.
 */
#include "ui/mainwindow/MainToolbar.h"

#include "model/MonitorCoordinator.h"
#include "model/MonitorViewModel.h"
#include "ui/widgets/ActionTitle.h"
#include "ui/widgets/ReturnActivates.h"
#include "ui/widgets/Symbol.h"
#include "ui/widgets/Workspace.h"

#include <QAction>
#include <QActionGroup>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMainWindow>
#include <QMenu>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

namespace tess {

namespace {

// The widest text of the source and preset buttons, in pixels.
constexpr int kMenuTitleWidth = 160;

// The expanding width pushes neighbours apart, so the two spacers centre the command group between
// the menus and More.
QWidget* flexibleSpace(QWidget* parent)
{
    auto* spacer = new QWidget(parent);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return spacer;
}

// The action starts with no text. `refresh` fills in its title, icon and help through
// `applyButton`.
QAction* addCommand(QToolBar& bar, const char* name)
{
    auto* action = bar.addAction(QString());
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

// Copies all four parts of a button state on each refresh, so a command's look and enabled state
// always match the last snapshot.
void applyButton(QAction& action, const MainWindowState::ButtonState& state)
{
    action.setText(actionTitle(state.title.toStdString()));
    action.setIcon(symbol::icon(state.symbol));
    action.setToolTip(state.help);
    action.setEnabled(state.enabled);
}

}  // namespace

// The window is the QObject parent, so the toolbar controller is deleted with the window. The
// `Actions` callbacks are moved in and called by the More menu.
MainToolbar::MainToolbar(QMainWindow& window, MonitorViewModel& model, Workspace& workspace, Actions actions)
    : QObject(&window)
    , m_model(model)
    , m_workspace(workspace)
    , m_actions(std::move(actions))
{
    m_toolBar = window.addToolBar(QStringLiteral("Main"));
    m_toolBar->setObjectName(QStringLiteral("mainToolBar"));
    // Fixed in place, and its view toggle is hidden, so the toolbar cannot be moved, floated or
    // switched off from the window's context menu.
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolBar->setIconSize(QSize(20, 20));
    m_toolBar->toggleViewAction()->setVisible(false);

    m_sourceButton = new QToolButton(m_toolBar);
    m_sourceButton->setObjectName(QStringLiteral("sourceToolButton"));
    m_sourceButton->setPopupMode(QToolButton::InstantPopup);
    m_sourceButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_sourceMenu = new QMenu(m_sourceButton);
    m_sourceMenu->setObjectName(QStringLiteral("sourceMenu"));
    m_sourceButton->setMenu(m_sourceMenu);
    m_toolBar->addWidget(m_sourceButton);

    m_presetButton = new QToolButton(m_toolBar);
    m_presetButton->setObjectName(QStringLiteral("presetToolButton"));
    m_presetButton->setPopupMode(QToolButton::InstantPopup);
    m_presetButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_presetButton->setIcon(symbol::icon("slider.horizontal.3"));
    m_presetMenu = new QMenu(m_presetButton);
    m_presetMenu->setObjectName(QStringLiteral("presetMenu"));
    m_presetButton->setMenu(m_presetMenu);
    // The preset list is read from the model each time the menu opens, so it never shows stale
    // presets.
    connect(m_presetMenu, &QMenu::aboutToShow, this, &MainToolbar::rebuildPresetMenu);
    m_toolBar->addWidget(m_presetButton);

    m_toolBar->addWidget(flexibleSpace(m_toolBar));
    m_scan = addCommand(*m_toolBar, "actionScan");
    connect(m_scan, &QAction::triggered, this, &MainToolbar::runScan);
    m_analyze = addCommand(*m_toolBar, "actionAnalyze");
    connect(m_analyze, &QAction::triggered, this, &MainToolbar::runAnalyze);
    m_rename = addCommand(*m_toolBar, "actionRename");
    connect(m_rename, &QAction::triggered, this, [this] {
        // Reads the enabled state of the last refresh, so a disabled Rename never opens the
        // confirmation.
        if (m_state.rename.enabled) {
            m_model.setShowRenameConfirmation(true);
        }
    });
    m_toolBar->addWidget(flexibleSpace(m_toolBar));

    auto* more = new QToolButton(m_toolBar);
    more->setObjectName(QStringLiteral("moreToolButton"));
    more->setPopupMode(QToolButton::InstantPopup);
    more->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    more->setText(QStringLiteral("More"));
    more->setIcon(symbol::icon("ellipsis.circle"));
    buildMoreMenu(*more);
    m_toolBar->addWidget(more);

    m_advanced = addCommand(*m_toolBar, "actionAdvanced");
    m_advanced->setText(QStringLiteral("Advanced"));
    m_advanced->setIcon(symbol::icon("sidebar.squares.right"));
    // Advanced toggles the model flag and does not only set it, so a second click closes the
    // settings again.
    connect(m_advanced, &QAction::triggered, this,
        [this] { m_model.setShowAdvancedSettings(!m_model.showAdvancedSettings()); });

    // Every item takes the keyboard in the Tab order and acts on Space and
    // Return; the toolbar makes the buttons of its actions refuse focus.
    for (QAction* command : {m_scan, m_analyze, m_rename, m_advanced}) {
        // The cast relies on the toolbar having made a QToolButton for each added action.
        auto* button = qobject_cast<QToolButton*>(m_toolBar->widgetForAction(command));
        // "actionScan" gives "scanToolButton".
        button->setObjectName(command->objectName().mid(6, 1).toLower() + command->objectName().mid(7) + QStringLiteral("ToolButton"));
        // Tab focus lets keyboard users reach the button, while a mouse click does not move the
        // focus.
        button->setFocusPolicy(Qt::TabFocus);
        ReturnActivates::install(*button);
    }
    for (QToolButton* menuButton : {m_sourceButton, m_presetButton, more}) {
        ReturnActivates::install(*menuButton);
    }
}

void MainToolbar::buildMoreMenu(QToolButton& button)
{
    auto* menu = new QMenu(&button);
    menu->setObjectName(QStringLiteral("moreMenu"));
    menu->setToolTipsVisible(true);  // why Export Report is disabled
    m_export = menu->addAction(symbol::icon("square.and.arrow.up"), QStringLiteral("Export Report"));
    m_export->setObjectName(QStringLiteral("actionExportReport"));
    connect(m_export, &QAction::triggered, this, [this] { m_actions.exportReport(); });
    QAction* history = menu->addAction(symbol::icon("clock.arrow.circlepath"), QStringLiteral("History"));
    history->setObjectName(QStringLiteral("actionHistory"));
    connect(history, &QAction::triggered, this, [this] { m_actions.showHistory(); });
    menu->addSeparator();
    QAction* help = menu->addAction(symbol::icon("questionmark.circle"), QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("actionHelp"));
    connect(help, &QAction::triggered, this, [this] { m_actions.showHelpWindow(); });
    QAction* online = menu->addAction(symbol::icon("globe"), QStringLiteral("Online Help"));
    online->setObjectName(QStringLiteral("actionOnlineHelp"));
    connect(online, &QAction::triggered, this, [this] {
        // An invalid address opens nothing.
        const QUrl url(QString::fromLatin1(kOnlineHelpAddress));
        if (url.isValid()) {
            m_workspace.openUrl(url);
        }
    });
    QAction* settings = menu->addAction(symbol::icon("gear"), QStringLiteral("Settings"));
    settings->setObjectName(QStringLiteral("actionMoreSettings"));
    connect(settings, &QAction::triggered, this, [this] { m_actions.showSettings(); });
    menu->addSeparator();
    QAction* about = menu->addAction(symbol::icon("info.circle"), QStringLiteral("About Tessaline"));
    about->setObjectName(QStringLiteral("actionMoreAbout"));
    connect(about, &QAction::triggered, this, [this] { m_actions.showAbout(); });
    button.setMenu(menu);
}

void MainToolbar::refresh(const MainWindowState::Snapshot& snapshot)
{
    const MainWindowState::ToolbarState state = MainWindowState::toolbarState(snapshot);
    // The comparison must run before `m_state` is overwritten. An empty menu forces the first
    // build, since the menu starts with no entries.
    const bool sourceChanged = state.sourceHelp != m_state.sourceHelp || m_sourceMenu->isEmpty();
    m_state = state;
    // Parking must happen before the buttons are disabled below. Otherwise Qt would already have
    // moved the focus elsewhere.
    parkKeyboard(state);

    const QFontMetrics sourceMetrics(m_sourceButton->font());
    m_sourceButton->setText(actionTitle(
        sourceMetrics.elidedText(state.sourceTitle, Qt::ElideMiddle, kMenuTitleWidth).toStdString()));
    m_sourceButton->setToolTip(Qt::convertFromPlainText(state.sourceHelp));
    m_sourceButton->setAccessibleName(state.sourceAccessibleName);
    m_sourceButton->setAccessibleDescription(state.sourceHelp);
    m_sourceButton->setEnabled(state.sourceEnabled);
    if (sourceChanged) {
        if (state.sourceHasFolder) {
            // With a folder chosen, `sourceHelp` is used as the folder's path to get the system
            // folder icon. The symbol is the fallback when none is found.
            const QIcon folderIcon = QFileIconProvider().icon(QFileInfo(state.sourceHelp));
            m_sourceButton->setIcon(folderIcon.isNull() ? symbol::icon("folder") : folderIcon);
        } else {
            m_sourceButton->setIcon(symbol::icon("folder"));
        }
        // The menu is rebuilt after the icon is set, because its first entry copies the button's
        // icon.
        rebuildSourceMenu(state);
    }

    // Long names are shortened so the toolbar keeps every item on screen,
    // never " (Modified)" after them; the tooltip holds the whole title.
    const QFontMetrics metrics(m_presetButton->font());
    // `presetButtonSuffix` is assumed to end `presetButtonTitle`. Only the name before it is
    // elided, to the width the suffix leaves. If the suffix measures 70 pixels, the name gets 90
    // and the suffix is appended whole.
    const QString name = state.presetButtonTitle.chopped(state.presetButtonSuffix.size());
    const int nameWidth = kMenuTitleWidth - metrics.horizontalAdvance(state.presetButtonSuffix);
    m_presetButton->setText(
        actionTitle((metrics.elidedText(name, Qt::ElideRight, nameWidth) + state.presetButtonSuffix).toStdString()));
    m_presetButton->setToolTip(Qt::convertFromPlainText(state.presetTitle + u'\n' + state.presetButtonTitle));
    m_presetButton->setAccessibleName(state.presetAccessibleName);
    m_presetMenu->setTitle(state.presetTitle);
    m_presetButton->setEnabled(state.presetEnabled);
    applyButton(*m_scan, state.scan);
    applyButton(*m_analyze, state.analyze);
    applyButton(*m_rename, state.rename);
    m_export->setEnabled(state.exportEnabled);
    m_export->setToolTip(state.exportHelp);
    m_advanced->setToolTip(state.advancedHelp);
    // Runs after every enabled state is set, so a parked button that became enabled again can take
    // the focus back.
    returnKeyboard();
}

void MainToolbar::parkKeyboard(const MainWindowState::ToolbarState& state)
{
    // Only a button that has the focus and is about to be disabled is parked. Others are left
    // alone.
    const QWidget* focus = m_toolBar->window()->focusWidget();
    const std::pair<QWidget*, bool> buttons[] = {
        {m_toolBar->widgetForAction(m_scan), state.scan.enabled},
        {m_toolBar->widgetForAction(m_analyze), state.analyze.enabled},
        {m_toolBar->widgetForAction(m_rename), state.rename.enabled},
        {m_sourceButton, state.sourceEnabled},
        {m_presetButton, state.presetEnabled},
    };
    for (const auto& [button, enabled] : buttons) {
        // `widgetForAction` can give null, and null never matches the focus widget.
        if (button != nullptr && button == focus && !enabled) {
            // Qt would move the keyboard on to the next control, where the
            // next Return acts on something else; it waits here instead.
            m_keyboardReturn = button;
            button->clearFocus();
        }
    }
}

void MainToolbar::returnKeyboard()
{
    QWidget* button = m_keyboardReturn.data();
    // While the parked button is still disabled, it stays parked for a later refresh.
    if (button == nullptr || !button->isEnabled()) {
        return;
    }
    // Cleared before focusing, so the button is given back at most once.
    m_keyboardReturn = nullptr;
    // Unless the user put the keyboard somewhere meanwhile.
    if (m_toolBar->window()->focusWidget() == nullptr) {
        button->setFocus(Qt::OtherFocusReason);
    }
}

void MainToolbar::rebuildSourceMenu(const MainWindowState::ToolbarState& state)
{
    m_sourceMenu->clear();
    // The scan state is checked at click time, not at build time, so a scan started after the menu
    // was built blocks choosing a folder.
    const auto chooseFolder = [this] {
        if (!m_model.monitoringStatus().isScanning()) {
            m_model.selectSourceFolder();
        }
    };
    QAction* current = m_sourceMenu->addAction(m_sourceButton->icon(), actionTitle(state.sourceTitle.toStdString()));
    current->setObjectName(QStringLiteral("sourceCurrentAction"));
    // "Choose…" does what it says; the folder's name is a title, not an entry
    // that acts.
    current->setEnabled(state.sourceCurrentEntryChooses);
    // Only the "Choose…" form of the first entry is connected. A folder-name title stays disabled
    // and inert.
    if (state.sourceCurrentEntryChooses) {
        connect(current, &QAction::triggered, this, chooseFolder);
    }
    m_sourceMenu->addSeparator();
    QAction* choose = m_sourceMenu->addAction(QStringLiteral("Choose Folder…"));
    choose->setObjectName(QStringLiteral("sourceChooseAction"));
    connect(choose, &QAction::triggered, this, chooseFolder);
    // With no folder, the menu offers only the first entry and Choose Folder, since reveal and
    // clear would have nothing to act on.
    if (!state.sourceHasFolder) {
        return;
    }
    QAction* reveal = m_sourceMenu->addAction(QStringLiteral("Show in File Manager"));
    reveal->setObjectName(QStringLiteral("sourceRevealAction"));
    connect(reveal, &QAction::triggered, this, [this] {
        // The path is read at click time and may be gone by then, in which case nothing opens.
        if (const auto& path = m_model.sourcePath()) {
            m_workspace.openUrl(Workspace::fileUrl(*path));
        }
    });
    QAction* clear = m_sourceMenu->addAction(QStringLiteral("Clear"));
    clear->setObjectName(QStringLiteral("sourceClearAction"));
    connect(clear, &QAction::triggered, this, [this] { m_model.resetSourceSelection(); });
}

void MainToolbar::rebuildPresetMenu()
{
    // Clearing drops the previous entries, so each opening lists presets, checks and dividers
    // fresh from the model.
    m_presetMenu->clear();
    auto* group = new QActionGroup(m_presetMenu);
    group->setExclusive(true);
    for (const auto& entry : MainWindowState::presetMenuEntries(
             m_model.availablePresets(), m_model.activePresetName(), m_model.activePresetId())) {
        switch (entry.kind) {
        case MainWindowState::PresetMenuEntry::Kind::divider:
            m_presetMenu->addSeparator();
            break;
        case MainWindowState::PresetMenuEntry::Kind::advanced: {
            QAction* advanced = m_presetMenu->addAction(symbol::icon("slider.horizontal.3"), entry.title);
            advanced->setObjectName(QStringLiteral("presetAdvancedAction"));
            connect(advanced, &QAction::triggered, this,
                [this] { m_model.setShowAdvancedSettings(!m_model.showAdvancedSettings()); });
            break;
        }
        case MainWindowState::PresetMenuEntry::Kind::preset: {
            QAction* action = m_presetMenu->addAction(actionTitle(entry.title.toStdString()));
            action->setCheckable(true);
            action->setChecked(entry.checked);
            group->addAction(action);
            // A preset entry carries an id. It is copied into the handler, so a click applies the
            // preset listed, whatever the model holds later.
            const Uuid id = *entry.id;
            connect(action, &QAction::triggered, this, [this, id] { m_model.applyPreset(id); });
            break;
        }
        }
    }
}

void MainToolbar::runScan()
{
    // The action was chosen by the last refresh. The coordinator cases do nothing while the model
    // has no coordinator.
    switch (m_state.scanAction) {
    case MainWindowState::ScanAction::stopAnalysis:
        if (MonitorCoordinator* coordinator = m_model.coordinator()) {
            coordinator->stopAnalysis();
        }
        break;
    case MainWindowState::ScanAction::scanNow:
        if (MonitorCoordinator* coordinator = m_model.coordinator()) {
            coordinator->scanNow();
        }
        break;
    case MainWindowState::ScanAction::startMonitoring:
        m_model.startMonitoring();
        break;
    }
}

void MainToolbar::runAnalyze()
{
    // Same scheme as `runScan`: the last refresh picks the action, and the coordinator calls are
    // skipped when there is no coordinator.
    switch (m_state.analyzeAction) {
    case MainWindowState::AnalyzeAction::stopAnalysis:
        if (MonitorCoordinator* coordinator = m_model.coordinator()) {
            coordinator->stopAnalysis();
        }
        break;
    case MainWindowState::AnalyzeAction::reanalyze:
        if (MonitorCoordinator* coordinator = m_model.coordinator()) {
            coordinator->reanalyze();
        }
        break;
    case MainWindowState::AnalyzeAction::analyzeFromDatabase:
        m_model.analyzeFromDatabase();
        break;
    }
}

}  // namespace tess
