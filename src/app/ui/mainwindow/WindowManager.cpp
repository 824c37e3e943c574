#include "ui/mainwindow/WindowManager.h"

#include "log/AppLogger.h"
#include "ui/help/AboutView.h"
#include "ui/mainwindow/MainWindowState.h"
#include "ui/mainwindow/WindowPlacement.h"

#include <QEvent>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

namespace tess {

namespace {

constexpr const char* kProductName = "Tessaline";

void centre(QWidget& window)
{
    if (const QScreen* screen = window.screen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
}

// Keeps a new window and its frame on the screen it opens on. The window is
// placed before the window manager has framed it, with the frame estimated
// from the style; once the window manager has said how wide the frame really
// is (by the time the window is exposed or made active; the widget itself
// need not move), the window is moved and shrunk as little as it takes for it
// and its frame to fit the screen's free area, once, and then left to the
// user.
class ScreenFit : public QObject {
public:
    ScreenFit(QWidget& window, QSize preferred, QSize minimum)
        : QObject(&window)
        , m_window(window)
        , m_minimum(minimum)
    {
        const QStyle* style = window.style();
        const QMargins frame = WindowPlacement::estimatedFrame(
            style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window),
            style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, &window));
        const QScreen* screen = window.screen();
        const WindowPlacement::Placement placement
            = WindowPlacement::opening(preferred, minimum, screen != nullptr ? screen->availableGeometry() : QRect(), frame);
        window.setMinimumSize(placement.minimum);
        window.setGeometry(placement.geometry);
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            if (QWindow* handle = m_window.windowHandle()) {
                handle->removeEventFilter(this);
                handle->installEventFilter(this);
            }
            [[fallthrough]];
        case QEvent::Expose:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate:
            fitOnceFramed();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void fitOnceFramed()
    {
        QWindow* handle = m_window.windowHandle();
        const QMargins frame = handle != nullptr ? handle->frameMargins() : QMargins();
        if (m_done || !m_window.isVisible() || frame.isNull()) {
            return;
        }
        m_done = true;
        m_window.removeEventFilter(this);
        handle->removeEventFilter(this);
        const QScreen* screen = m_window.screen();
        if (screen == nullptr) {
            return;
        }
        const WindowPlacement::Placement placement
            = WindowPlacement::fitted(m_window.geometry(), m_minimum, screen->availableGeometry(), frame);
        m_window.setMinimumSize(placement.minimum);
        if (placement.geometry != m_window.geometry()) {
            m_window.setGeometry(placement.geometry);
        }
    }

    QWidget& m_window;
    QSize m_minimum;
    bool m_done = false;
};

// Logs when the main window closes; the window itself stays.
class CloseLogger : public QObject {
public:
    using QObject::QObject;

protected:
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
    if (!m_standaloneWindow) {
        auto* window = new QMainWindow;
        window->setObjectName(QStringLiteral("mainWindow"));
        window->setWindowTitle(QString::fromUtf8(kProductName));
        window->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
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
    if (QWidget* shown = m_helpWindow.data(); shown != nullptr && shown->isVisible()) {
        bringToFront(*shown);
        return;
    }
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
