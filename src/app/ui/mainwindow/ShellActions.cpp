/*
 * Creates the application-level commands once as QActions owned by this object. Each trigger
 * becomes one of this object's signals (about, settings, show main window, quit), except the
 * update check, which calls the UpdateManager directly. The same action objects are placed in the
 * menu bar, the tray menu and the list handed to windows, so enabled state and shortcuts are
 * shared wherever an action appears. `m_updates` is a reference, so the manager must outlive this
 * object.
 */
#include "ui/mainwindow/ShellActions.h"

#include "model/UpdateManager.h"
#include "ui/mainwindow/MainWindowState.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace tess {

ShellActions::ShellActions(UpdateManager& updates, QObject* parent)
    : QObject(parent)
    , m_updates(updates)
{
    m_about = new QAction(QStringLiteral("About Tessaline"), this);
    m_about->setObjectName(QStringLiteral("actionAbout"));
    // NoRole keeps the platform from moving the item into its own application menu because of its
    // text; it stays where fillMenuBar puts it.
    m_about->setMenuRole(QAction::NoRole);
    connect(m_about, &QAction::triggered, this, &ShellActions::aboutRequested);

    m_checkForUpdates = new QAction(QStringLiteral("Check for Updates..."), this);
    m_checkForUpdates->setObjectName(QStringLiteral("actionCheckForUpdates"));
    // The action starts from the manager's current state and then follows
    // canCheckForUpdatesChanged, so it is never left enabled while a check is impossible.
    m_checkForUpdates->setEnabled(updates.canCheckForUpdates());
    connect(&updates, &UpdateManager::canCheckForUpdatesChanged, m_checkForUpdates, &QAction::setEnabled);
    connect(m_checkForUpdates, &QAction::triggered, this, [this] { m_updates.checkForUpdates(); });

    m_settings = new QAction(QStringLiteral("Settings..."), this);
    m_settings->setObjectName(QStringLiteral("actionSettings"));
    m_settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // An application shortcut fires whichever window is active, but only while the action sits on
    // some widget; windowActions hands it to each window for that.
    m_settings->setShortcutContext(Qt::ApplicationShortcut);
    connect(m_settings, &QAction::triggered, this, &ShellActions::settingsRequested);

    m_showMainWindow = new QAction(QStringLiteral("Show Main Window"), this);
    m_showMainWindow->setObjectName(QStringLiteral("actionShowMainWindow"));
    m_showMainWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    m_showMainWindow->setShortcutContext(Qt::ApplicationShortcut);
    connect(m_showMainWindow, &QAction::triggered, this, &ShellActions::showMainWindowRequested);

    m_quit = new QAction(QStringLiteral("Quit Tessaline"), this);
    m_quit->setObjectName(QStringLiteral("actionQuit"));
    // The platform's Quit bindings are filtered through MainWindowState::quitShortcuts, not used
    // as given.
    m_quit->setShortcuts(MainWindowState::quitShortcuts(QKeySequence::keyBindings(QKeySequence::Quit)));
    m_quit->setShortcutContext(Qt::ApplicationShortcut);
    connect(m_quit, &QAction::triggered, this, &ShellActions::quitRequested);
}

void ShellActions::fillMenuBar(QMenuBar& bar) const
{
    QMenu* app = bar.addMenu(QStringLiteral("Tessaline"));
    app->setObjectName(QStringLiteral("applicationMenu"));
    app->addAction(m_about);
    app->addAction(m_checkForUpdates);
    app->addSeparator();
    app->addAction(m_settings);
    app->addSeparator();
    app->addAction(m_quit);
    QMenu* window = bar.addMenu(QStringLiteral("Window"));
    window->setObjectName(QStringLiteral("windowMenu"));
    window->addAction(m_showMainWindow);
}

// These three are exactly the actions with shortcuts; About and the update check have none, so
// they need not be added to windows.
QList<QAction*> ShellActions::windowActions() const
{
    return {m_settings, m_showMainWindow, m_quit};
}

// Appends to whatever the menu already holds, so the caller's own items come first.
void ShellActions::fillTrayMenu(QMenu& menu) const
{
    menu.addSeparator();
    menu.addAction(m_about);
    menu.addSeparator();
    menu.addAction(m_quit);
}

}  // namespace tess
