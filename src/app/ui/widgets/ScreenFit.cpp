/*
 * Fits top-level windows onto their screen's free area in two phases. A window gets a ScreenFit
 * either explicitly, which places it at once with a frame estimated from the style, or from the
 * EveryWindow filter on its first Show. The ScreenFit filters both the widget and its QWindow
 * handle. On expose, move, resize or activation it fits the window with the estimated frame while
 * the window manager reports none. Once real frame margins appear it fits once more and removes
 * both filters. The ScreenFit is a child of its window, so it is destroyed with it.
 */
#include "ui/widgets/ScreenFit.h"

#include "ui/widgets/WindowPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>

namespace tess {

namespace {

// The style's title bar height and MDI frame width stand in for what the window manager will draw.
QMargins estimatedFrameOf(const QWidget& window)
{
    const QStyle* style = window.style();
    return WindowPlacement::estimatedFrame(style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window),
        style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, &window));
}

// Windows that place themselves: menus and popovers, tooltips, splashes.
bool placesItself(const QWidget& window)
{
    const Qt::WindowType type = window.windowType();
    return type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen || type == Qt::Desktop;
}

// Gives each window a ScreenFit as it first shows.
class EveryWindow : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* widget = qobject_cast<QWidget*>(watched);
            // The direct-child check skips windows given a ScreenFit explicitly, and also later
            // shows of windows that already have one.
            if (widget != nullptr && widget->isWindow() && !placesItself(*widget)
                && widget->findChild<ScreenFit*>(QString(), Qt::FindDirectChildrenOnly) == nullptr) {
                // Parented to the window, which owns it.
                new ScreenFit(*widget);
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

ScreenFit::ScreenFit(QWidget& window, QSize preferred, QSize minimum)
    : QObject(&window)
    , m_window(window)
    , m_minimum(minimum)
    , m_estimatedFrame(estimatedFrameOf(window))
{
    const QScreen* screen = window.screen();
    const WindowPlacement::Placement placement
        = WindowPlacement::opening(preferred, minimum, screen != nullptr ? screen->availableGeometry() : QRect(), m_estimatedFrame);
    window.setMinimumSize(placement.minimum);
    window.setGeometry(placement.geometry);
    // The placement counts as the estimated-frame fit, so fit waits for a real frame before acting
    // again.
    m_fitted = true;
    window.installEventFilter(this);
}

ScreenFit::ScreenFit(QWidget& window)
    : QObject(&window)
    , m_window(window)
    , m_estimatedFrame(estimatedFrameOf(window))
{
    window.installEventFilter(this);
    // Made as the window shows: its handle exists.
    watchHandle();
}

void ScreenFit::fitEveryWindow()
{
    // A QPointer becomes null if the filter dies with its application, so a later application gets
    // a new one.
    static QPointer<QObject> installed;
    if (installed || QCoreApplication::instance() == nullptr) {
        return;
    }
    installed = new EveryWindow(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(installed);
}

bool ScreenFit::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
        watchHandle();
        break;
    case QEvent::Expose:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowActivate:
        // After the window's own show handling (a message box sizes itself then).
        fit();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void ScreenFit::watchHandle()
{
    // The handle carries the frame margins fit reads. Removing the filter before installing it
    // means this filter is installed on the handle once.
    if (QWindow* handle = m_window.windowHandle()) {
        handle->removeEventFilter(this);
        handle->installEventFilter(this);
    }
}

void ScreenFit::fit()
{
    QWindow* handle = m_window.windowHandle();
    // The margins stay null until the window manager reports its frame.
    const QMargins frame = handle != nullptr ? handle->frameMargins() : QMargins();
    const bool framed = !frame.isNull();
    // Nothing is done when the window is hidden, when it was already fitted with a real frame, or
    // when it was fitted with the estimate and still has no real frame. So an automatic ScreenFit
    // fits at most twice and an explicit one at most once more.
    if (!m_window.isVisible() || m_fittedFramed || (m_fitted && !framed)) {
        return;
    }
    m_fitted = true;
    m_fittedFramed = framed;
    // After the real-frame fit no further events are needed.
    if (framed) {
        m_window.removeEventFilter(this);
        handle->removeEventFilter(this);
    }
    const QScreen* screen = m_window.screen();
    if (screen == nullptr) {
        return;
    }
    const WindowPlacement::Placement placement = WindowPlacement::fitted(
        m_window.geometry(), m_minimum.value_or(m_window.minimumSize()), screen->availableGeometry(), framed ? frame : m_estimatedFrame);
    m_window.setMinimumSize(placement.minimum);
    // The geometry is set only when it changed, which spares a needless move and resize.
    if (placement.geometry != m_window.geometry()) {
        m_window.setGeometry(placement.geometry);
    }
}

}  // namespace tess
