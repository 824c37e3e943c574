/*
 * Paints a chip's symbol button with a filled focus look when the keyboard is on it, and otherwise
 * leaves painting to QToolButton.
 */
#include "ui/settings/ChipButton.h"

#include "ui/widgets/FocusRingStyle.h"
#include "ui/widgets/Symbol.h"
#include "ui/widgets/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace tess {

ChipButton::ChipButton(std::string_view symbolName, int symbolSize, const QString& objectName, QWidget* parent)
    : QToolButton(parent)
    , m_symbol(symbolName)
{
    setObjectName(objectName);
    setAutoRaise(true);
    setIcon(symbol::icon(symbolName));
    setIconSize(QSize(symbolSize, symbolSize));
    setFocusPolicy(Qt::TabFocus);
    setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; }"));
}

void ChipButton::paintEvent(QPaintEvent* event)
{
    // The window's WA_KeyboardFocusChange attribute marks focus that last moved by keyboard, so
    // focus gained by a click is painted normally.
    if (!hasFocus() || !window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        QToolButton::paintEvent(event);
        return;
    }
    // On the chip's tinted fill, whatever card it stands on: held against
    // the window and a deeper tint of it.
    const QPalette& pal = palette();
    const QColor window = pal.color(QPalette::Window);
    // The fill is chosen to stand out against both the plain window colour and the chip's tint,
    // secondary label at 30% over the window.
    const QColor fill = FocusRingStyle::ringColor(pal, {window, theme::composite(theme::withOpacity(theme::secondaryLabel(pal), 0.3), window)});
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 2.0, 2.0);
    painter.fillPath(shape, fill);
    const QSizeF size = iconSize();
    // Centred: a 20x16 button with a 9x9 icon draws it at (5.5, 3.5).
    const QRectF symbolRect(QPointF((width() - size.width()) / 2.0, (height() - size.height()) / 2.0), size);
    symbol::paint(painter, symbolRect, m_symbol, theme::readableOn(pal.color(QPalette::HighlightedText), {fill}));
}

}  // namespace tess
