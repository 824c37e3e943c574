/*
 * Installs one application-wide event filter that resets a window's Tab chain to reading order.
 * This happens when the window is shown, and just before an unmodified Tab or Shift+Tab from its
 * focus widget. Stops are gathered depth first: each widget's visible children are ordered by
 * ReadingOrderState::readingOrder from their geometries, and each child's own stops come before
 * its next sibling. QWidget::setTabOrder then links each stop to the next.
 */
#include "ui/widgets/ReadingOrder.h"

#include "ui/widgets/ReadingOrderState.h"

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

namespace tess {

namespace {

bool isTabStop(const QWidget& widget)
{
    // A widget with a focus proxy is not a stop, but collectStops still searches its children.
    return (widget.focusPolicy() & Qt::TabFocus) != 0 && widget.isEnabled() && widget.focusProxy() == nullptr;
}

// The stops under `parent`, its children read box by box.
void collectStops(const QWidget& parent, const QWidget& window, std::vector<QWidget*>& stops)
{
    std::vector<QWidget*> children;
    std::vector<QRect> boxes;
    for (QObject* object : parent.children()) {
        auto* child = qobject_cast<QWidget*>(object);
        // Child windows and everything under them are left out. Geometry is in the parent's
        // coordinates, so siblings compare directly.
        if (child != nullptr && !child->isWindow() && child->isVisibleTo(&window)) {
            children.push_back(child);
            boxes.push_back(child->geometry());
        }
    }
    // Each parent's own layout direction sets the leading edge for its children.
    for (const std::size_t index : ReadingOrderState::readingOrder(boxes, parent.layoutDirection() == Qt::RightToLeft)) {
        QWidget* child = children[index];
        if (isTabStop(*child)) {
            stops.push_back(child);
        }
        collectStops(*child, window, stops);
    }
}

bool followsReadingOrder(const QWidget& window)
{
    return qobject_cast<const QFileDialog*>(&window) == nullptr;
}

}  // namespace

void ReadingOrder::install()
{
    // QPointer turns null if the filter object is destroyed, which would let a later call install
    // it again.
    static QPointer<ReadingOrder> installed;
    if (installed || QCoreApplication::instance() == nullptr) {
        return;
    }
    installed = new ReadingOrder(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(installed);
}

std::vector<QWidget*> ReadingOrder::tabStops(QWidget& window)
{
    std::vector<QWidget*> stops;
    collectStops(window, window, stops);
    return stops;
}

void ReadingOrder::apply(QWidget& window)
{
    const std::vector<QWidget*> stops = tabStops(window);
    for (std::size_t i = 1; i < stops.size(); ++i) {
        QWidget::setTabOrder(stops[i - 1], stops[i]);
    }
}

bool ReadingOrder::eventFilter(QObject* watched, QEvent* event)
{
    // Only the two events that matter are looked at; everything else passes.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        auto* widget = qobject_cast<QWidget*>(watched);
        // Requiring the watched object to be the focus widget skips the same key press when the
        // filter sees it on other objects.
        if (tab && (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0 && widget != nullptr
            && widget == QApplication::focusWidget() && followsReadingOrder(*widget->window())) {
            apply(*widget->window());
        }
    } else if (event->type() == QEvent::Show) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget != nullptr && widget->isWindow() && followsReadingOrder(*widget)) {
            apply(*widget);
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace tess
