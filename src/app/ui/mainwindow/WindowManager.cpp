/*
 * Creates and tracks the main, help and About windows. All three are top-level with no Qt parent
 * and are held through QPointer, so a window deleted elsewhere reads as null; the destructor
 * deletes whichever remain. Each window is filled by a Dependencies callback and given the shared
 * window actions, so application shortcuts work in it. The main window is built once and shown
 * again; help and About are only raised while visible, and otherwise deleted and rebuilt. Theme
 * changes are deferred through a zero-delay timer.
 */
#include "ui/mainwindow/WindowManager.h"

#include "log/AppLogger.h"
#include "ui/help/AboutView.h"
#include "ui/mainwindow/MainWindowState.h"
#include "ui/widgets/ScreenFit.h"

#include <QEvent>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace tess {

namespace {

constexpr const char* kProductName = "Tessaline";

// Moves the frame's centre onto the screen's available area. Example: with 1920x1040 available and
// a 400x300 frame, the top-left becomes (760, 370). A window with no screen is not moved.
void centre(QWidget& window)
{
    if (const QScreen* screen = window.screen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
}

// Logs when the main window closes; the window itself stays.
class CloseLogger : public QObject {
public:
    using QObject::QObject;

protected:
    // Returns the base result, so the close event carries on to the window; the filter only logs.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close) {
            TESS_LOG_DEBUG("WindowManager: windowWillClose called");
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

WindowManager::WindowManager(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

WindowManager::~WindowManager()
{
    // These windows have no parent, so only this destructor frees them; a QPointer already nulled
    // by deletion makes the delete a no-op.
    delete m_helpWindow;
    delete m_aboutWindow;
    delete m_standaloneWindow;
}

void WindowManager::bringToFront(QWidget& window)
{
    window.show();
    window.raise();
    window.activateWindow();
}

void WindowManager::addWindowActions(QWidget& window) const
{
    window.addActions(m_deps.windowActions);
}

void WindowManager::showStandaloneWindow()
{
    // The check is on the QPointer, so a main window destroyed elsewhere is rebuilt rather than
    // dereferenced.
    if (!m_standaloneWindow) {
        auto* window = new QMainWindow;
        window->setObjectName(QStringLiteral("mainWindow"));
        window->setWindowTitle(QString::fromUtf8(kProductName));
        window->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        // Parented to the window, so the filter is freed with it.
        window->installEventFilter(new CloseLogger(window));
        addWindowActions(*window);
        if (m_deps.buildMainContent) {
            m_deps.buildMainContent(*window);
        }
        new ScreenFit(*window, QSize(1000, 800), QSize(800, 480));
        m_standaloneWindow = window;
    }
    bringToFront(*m_standaloneWindow.data());
}

void WindowManager::showHelpWindow()
{
    // Only a visible window is reused; a closed (hidden) one falls through and is replaced with
    // fresh content.
    if (QWidget* shown = m_helpWindow.data(); shown != nullptr && shown->isVisible()) {
        bringToFront(*shown);
        return;
    }
    // Frees the hidden old window before building its successor; null if it was already gone.
    delete m_helpWindow;
    auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setObjectName(QStringLiteral("helpWindow"));
    addWindowActions(*window);
    window->setWindowTitle(QStringLiteral("Filesystem Capabilities Reference"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_deps.makeHelpContent) {
        layout->addWidget(m_deps.makeHelpContent());
    }
    new ScreenFit(*window, QSize(1000, 600), QSize(900, 500));
    auto* close = new QAction(QStringLiteral("Close"), window);
    close->setObjectName(QStringLiteral("actionCloseHelpWindow"));
    close->setShortcuts(MainWindowState::closeWindowShortcuts(QKeySequence::keyBindings(QKeySequence::Close)));
    // A window shortcut fires only while the help window is active, unlike the application-wide
    // commands.
    close->setShortcutContext(Qt::WindowShortcut);
    connect(close, &QAction::triggered, window, &QWidget::close);
    window->addAction(close);
    m_helpWindow = window;
    bringToFront(*window);
}

void WindowManager::showAboutWindow()
{
    if (QWidget* shown = m_aboutWindow.data(); shown != nullptr && shown->isVisible()) {
        bringToFront(*shown);
        return;
    }
    delete m_aboutWindow;
    auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setObjectName(QStringLiteral("aboutWindow"));
    addWindowActions(*window);
    window->setWindowTitle(QString::fromUtf8(AboutView::kWindowTitle));
    auto* layout = new QVBoxLayout(window);
    // The window takes its content's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    if (m_deps.makeAboutContent) {
        // The close callback may outlive the window, so the guard makes it do nothing once the
        // window is deleted.
        QPointer<QWidget> guard(window);
        layout->addWidget(m_deps.makeAboutContent([guard] {
            if (guard) {
                guard->close();
            }
        }));
    }
    centre(*window);
    m_aboutWindow = window;
    bringToFront(*window);
}

void WindowManager::applyTheme(AppSettings::AppearanceMode mode)
{
    // The application palette reaches every widget, shown or hidden.
    QTimer::singleShot(0, this, [this, mode] {
        if (m_deps.applyAppearance) {
            m_deps.applyAppearance(mode);
        }
    });
}

}  // namespace tess
