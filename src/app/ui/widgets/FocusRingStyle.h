#pragma once

#include <QColor>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleOptionViewItem>

namespace tess {

// The application's style: Fusion, with a keyboard focus mark that reads.
// Fusion marks the control that has the keyboard with a faint tinted
// outline; here it is a ring 2 px wide in the selection colour, deepened or
// lightened until it stands out at 3.5:1 from what it is drawn on, whether
// that is the window, a button's face (the selection colour itself on a
// chosen segment) or a background the control names; a tool button's ring
// runs along its edge, so a small one still shows it. Text fields get the
// same ring over their frame, push buttons inside theirs. As in Fusion, the mark shows once the
// keyboard has moved the focus in the window, not after a click.
class FocusRingStyle : public QProxyStyle {
    Q_OBJECT

public:
    static constexpr int kRingWidth = 2;
    // How far the ring stands out from what it is drawn on.
    static constexpr double kRingContrast = 3.5;

    // Over Fusion.
    FocusRingStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget = nullptr) const override;
    // Fusion marks a push button's focus with its outline alone; the ring
    // goes inside it.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget = nullptr) const override;

    // The ring's colour on each of `backgrounds`, from `palette`'s selection
    // colour.
    static QColor ringColor(const QPalette& palette, const QList<QColor>& backgrounds);
    // The ring itself, `kRingWidth` wide just inside `rect`.
    static void drawRing(QPainter& painter, const QRect& rect, const QColor& color);

    // For a delegate that paints its rows itself: the focus mark of the row
    // `option` paints, while it has the keyboard, around `rect`, drawn on
    // `background`.
    static void drawItemFocus(QPainter& painter, const QStyleOptionViewItem& option, const QRect& rect, const QColor& background);
};

}  // namespace tess
