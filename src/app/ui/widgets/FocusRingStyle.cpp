#include "ui/widgets/FocusRingStyle.h"

#include "ui/widgets/Theme.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionFocusRect>
#include <QToolButton>

namespace tess {

namespace {

constexpr double kRingContrast = 3.5;

bool showsKeyboardFocus(const QStyleOption& option)
{
    return option.state.testFlag(QStyle::State_HasFocus) && option.state.testFlag(QStyle::State_KeyboardFocusChange);
}

// What a focus mark is drawn on: the background the option names, the
// colours the style paints a button's face in, or the window.
QList<QColor> markBackgrounds(const QStyleOption& option, const QWidget* widget)
{
    if (const auto* focus = qstyleoption_cast<const QStyleOptionFocusRect*>(&option); focus != nullptr && focus->backgroundColor.isValid()) {
        return {focus->backgroundColor};
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        const auto* tool = qobject_cast<const QToolButton*>(button);
        const bool face = qobject_cast<const QPushButton*>(button) != nullptr
            || (tool != nullptr && (!tool->autoRaise() || tool->isChecked() || tool->isDown()));
        if (face) {
            return theme::buttonFace(*button, option.palette, button->isChecked());
        }
    }
    return {option.palette.color(QPalette::Window)};
}

void drawRing(QPainter& painter, const QRect& rect, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(color, FocusRingStyle::kRingWidth));
    painter.setBrush(Qt::NoBrush);
    const qreal inset = FocusRingStyle::kRingWidth / 2.0;
    painter.drawRoundedRect(QRectF(rect).adjusted(inset, inset, -inset, -inset), 2.0, 2.0);
    painter.restore();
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

void FocusRingStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    switch (element) {
    case PE_FrameFocusRect:
        if (option != nullptr && painter != nullptr && option->state.testFlag(State_KeyboardFocusChange)) {
            drawRing(*painter, option->rect, ringColor(option->palette, markBackgrounds(*option, widget)));
        }
        return;
    case PE_FrameLineEdit:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (option != nullptr && painter != nullptr && showsKeyboardFocus(*option)) {
            // On the frame, between the window outside and the field inside.
            drawRing(*painter, option->rect,
                ringColor(option->palette, {option->palette.color(QPalette::Window), option->palette.color(QPalette::Base)}));
        }
        return;
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
}

}  // namespace tess
