#include "ui/widgets/FocusRingStyle.h"

#include "ui/widgets/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionFocusRect>
#include <QToolButton>

namespace tess {

namespace {

bool showsKeyboardFocus(const QStyleOption& option)
{
    return option.state.testFlag(QStyle::State_HasFocus) && option.state.testFlag(QStyle::State_KeyboardFocusChange);
}

// Whether the style paints `widget`'s face, frame included: a push button,
// or a tool button that is not raised only under the pointer.
bool drawsFace(const QWidget* widget)
{
    if (qobject_cast<const QPushButton*>(widget) != nullptr) {
        return true;
    }
    const auto* tool = qobject_cast<const QToolButton*>(widget);
    return tool != nullptr && (!tool->autoRaise() || tool->isChecked() || tool->isDown());
}

// What a focus mark is drawn on: the background the option names, the
// colours the style paints a button's face in, or the window.
QList<QColor> markBackgrounds(const QStyleOption& option, const QWidget* widget)
{
    if (const auto* focus = qstyleoption_cast<const QStyleOptionFocusRect*>(&option); focus != nullptr && focus->backgroundColor.isValid()) {
        return {focus->backgroundColor};
    }
    if (drawsFace(widget)) {
        const auto& button = *static_cast<const QAbstractButton*>(widget);
        return theme::buttonFace(button, option.palette, button.isChecked());
    }
    return {option.palette.color(QPalette::Window)};
}

// Where a focus ring goes: a tool button's along its edge (Fusion insets its
// focus rectangle by 3 px, too far in a small button), or just inside the
// frame and bevel of one with a face; elsewhere where the style puts the
// focus rectangle.
QRect ringRect(const QStyleOption& option, const QWidget* widget)
{
    if (qobject_cast<const QToolButton*>(widget) == nullptr) {
        return option.rect;
    }
    return drawsFace(widget) ? widget->rect().adjusted(2, 2, -2, -2) : widget->rect();
}

}  // namespace

FocusRingStyle::FocusRingStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

QColor FocusRingStyle::ringColor(const QPalette& palette, const QList<QColor>& backgrounds)
{
    return theme::readableOn(palette.color(QPalette::Highlight), backgrounds, kRingContrast);
}

void FocusRingStyle::drawRing(QPainter& painter, const QRect& rect, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(color, FocusRingStyle::kRingWidth));
    painter.setBrush(Qt::NoBrush);
    const qreal inset = FocusRingStyle::kRingWidth / 2.0;
    painter.drawRoundedRect(QRectF(rect).adjusted(inset, inset, -inset, -inset), 2.0, 2.0);
    painter.restore();
}

void FocusRingStyle::drawItemFocus(QPainter& painter, const QStyleOptionViewItem& option, const QRect& rect, const QColor& background)
{
    if (!option.state.testFlag(State_HasFocus)) {
        return;
    }
    QStyleOptionFocusRect focus;
    focus.QStyleOption::operator=(option);
    focus.rect = rect;
    focus.backgroundColor = background;
    const QWidget* widget = option.widget;
    (widget != nullptr ? widget->style() : QApplication::style())->drawPrimitive(PE_FrameFocusRect, &focus, &painter, widget);
}

void FocusRingStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    switch (element) {
    case PE_FrameFocusRect:
        if (option != nullptr && painter != nullptr && option->state.testFlag(State_KeyboardFocusChange)) {
            FocusRingStyle::drawRing(*painter, ringRect(*option, widget), ringColor(option->palette, markBackgrounds(*option, widget)));
        }
        return;
    case PE_FrameLineEdit:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (option != nullptr && painter != nullptr && showsKeyboardFocus(*option)) {
            // On the frame, between the window outside and the field inside.
            FocusRingStyle::drawRing(*painter, option->rect,
                ringColor(option->palette, {option->palette.color(QPalette::Window), option->palette.color(QPalette::Base)}));
        }
        return;
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
}

void FocusRingStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    QProxyStyle::drawControl(element, option, painter, widget);
    if (element == CE_PushButtonBevel && option != nullptr && painter != nullptr && showsKeyboardFocus(*option)) {
        FocusRingStyle::drawRing(*painter, option->rect.adjusted(1, 1, -1, -1), ringColor(option->palette, markBackgrounds(*option, widget)));
    }
}

}  // namespace tess
