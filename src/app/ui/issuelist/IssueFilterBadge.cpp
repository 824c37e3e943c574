/*
 * Draws an issue-type filter card as a button: the type's symbol and short label on one line and
 * its locale-formatted count below, on a rounded fill coloured by the type while active. The
 * setters store the type, count and active flag, refresh the accessible name and ask for new
 * geometry and a repaint. The size hints measure with the same fonts and constants the painting
 * uses, so a layout that respects them never cuts the count. Being checked follows setActive
 * alone, since a click changes nothing here.
 */
#include "ui/issuelist/IssueFilterBadge.h"

#include "ui/issuelist/IssueTypePresentation.h"
#include "ui/widgets/FocusRingStyle.h"
#include "ui/widgets/Symbol.h"
#include "ui/widgets/Theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tess {
namespace {

constexpr qreal kSymbolSize = 13.0;
constexpr qreal kSymbolGap = 4.0;
constexpr qreal kLineGap = 3.0;
constexpr qreal kPadding = 8.0;
constexpr qreal kRadius = 6.0;
// How many characters of a shortened label stay before the "…".
constexpr qsizetype kShortestLabel = 4;
// With the keyboard on it, the card draws in this far, and its focus ring
// goes round it on the window's colour, where it reads against the window
// whatever the card's colour.
constexpr int kRingInset = FocusRingStyle::kRingWidth + 1;

// Shared by measuring and painting, so sizes and drawn text agree.
QFont labelFont(const QFont& base)
{
    QFont font = theme::captionFont(base);
    font.setWeight(QFont::Black);
    return font;
}

}  // namespace

IssueFilterBadge::IssueFilterBadge(QWidget* parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("issueFilterBadge"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    setCheckable(true);
    // m_active starts true, so a new badge is checked until the host sets it.
    setChecked(m_active);
}

void IssueFilterBadge::setIssueType(const std::string& key)
{
    m_issueType = key;
    // Not setText: a "&" in the text would make a shortcut.
    applyAccessibleName();
    updateGeometry();
    update();
}

void IssueFilterBadge::setCount(qint64 count)
{
    m_count = count;
    applyAccessibleName();
    updateGeometry();
    update();
}

void IssueFilterBadge::setActive(bool active)
{
    m_active = active;
    // Checked mirrors m_active so a screen reader reports the active state.
    setChecked(active);
    update();
}

void IssueFilterBadge::nextCheckState() { }

void IssueFilterBadge::applyAccessibleName()
{
    setAccessibleName(issueCardAccessibleName(labelText(), m_count, locale()));
}

QString IssueFilterBadge::labelText() const
{
    return QString::fromStdString(issueTypeShortLabel(m_issueType));
}

QString IssueFilterBadge::countText() const
{
    return issueCountText(m_count, locale());
}

QString IssueFilterBadge::shownLabelText() const
{
    const QFontMetricsF label(labelFont(font()));
    // For a 100-pixel card: 100 - 16 - 13 - 4 = 67 pixels for the label; a negative width is
    // clamped to 0.
    const qreal available = width() - 2 * kPadding - kSymbolSize - kSymbolGap;
    return label.elidedText(labelText(), Qt::ElideRight, std::max(0.0, available));
}

QString IssueFilterBadge::shownCountText() const
{
    // The row never makes a card narrower than its count (minimumSizeHint).
    return countText();
}

QSize IssueFilterBadge::sizeHint() const
{
    const QFontMetricsF label(labelFont(font()));
    const QFontMetricsF count(theme::monospacedCaptionFont(font()));
    const qreal top = kSymbolSize + kSymbolGap + label.horizontalAdvance(labelText());
    const qreal width = std::max(top, count.horizontalAdvance(countText())) + 2 * kPadding;
    return {static_cast<int>(std::ceil(width)), kHeight};
}

QSize IssueFilterBadge::minimumSizeHint() const
{
    // The whole count, and the symbol with the start of the label.
    const QFontMetricsF label(labelFont(font()));
    const QFontMetricsF count(theme::monospacedCaptionFont(font()));
    const QString text = labelText();
    // Labels of up to five characters stay whole, since cutting them would save nothing: "Rename"
    // becomes "Rena…", and "Name" stays as it is.
    const QString shortest = text.size() <= kShortestLabel + 1 ? text : text.left(kShortestLabel) + u'…';
    const qreal top = kSymbolSize + kSymbolGap + label.horizontalAdvance(shortest);
    const qreal width = std::max(top, count.horizontalAdvance(countText())) + 2 * kPadding;
    return {static_cast<int>(std::ceil(width)), kHeight};
}

void IssueFilterBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const QColor foreground = m_active ? QColor(Qt::white) : theme::secondaryLabel(pal);
    const QColor background = fillColor(m_issueType, m_active, pal);
    if (isDown()) {
        // A pressed card dims to 75%.
        painter.setOpacity(0.75);
    }

    // The ring shows only when focus came from the keyboard, which the window marks with
    // WA_KeyboardFocusChange.
    const bool ringed = hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange);
    const int inset = ringed ? kRingInset : 0;
    QPainterPath shape;
    // The corner radius shrinks by half the inset so the card's corners follow the ring around it.
    shape.addRoundedRect(QRectF(rect().adjusted(inset, inset, -inset, -inset)), kRadius - inset / 2.0, kRadius - inset / 2.0);
    painter.fillPath(shape, background);

    const QFont lblFont = labelFont(font());
    const QFont cntFont = theme::monospacedCaptionFont(font());
    const QFontMetricsF lbl(lblFont);
    const QFontMetricsF cnt(cntFont);
    const qreal firstHeight = std::max(kSymbolSize, lbl.height());
    const qreal blockHeight = firstHeight + kLineGap + cnt.height();
    // The two lines are centred together as one block.
    const qreal top = (height() - blockHeight) / 2.0;
    const qreal available = width() - 2 * kPadding;

    const QString label = shownLabelText();
    const qreal firstWidth = kSymbolSize + kSymbolGap + lbl.horizontalAdvance(label);
    // The symbol and label are centred as one run; the label's rectangle starts after the symbol
    // and gap.
    const qreal firstLeft = (width() - firstWidth) / 2.0;
    symbol::paint(painter, QRectF(firstLeft, top + (firstHeight - kSymbolSize) / 2.0, kSymbolSize, kSymbolSize),
        issueTypeIcon(m_issueType), foreground);
    painter.setPen(foreground);
    painter.setFont(lblFont);
    painter.drawText(QRectF(firstLeft + kSymbolSize + kSymbolGap, top, firstWidth, firstHeight), Qt::AlignLeft | Qt::AlignVCenter, label);

    painter.setFont(cntFont);
    // The count is centred within the padded width.
    painter.drawText(QRectF(kPadding, top + firstHeight + kLineGap, available, cnt.height()), Qt::AlignHCenter | Qt::AlignVCenter,
        shownCountText());

    if (ringed) {
        FocusRingStyle::drawRing(painter, rect(), ringColor(pal, background));
    }
}

QColor IssueFilterBadge::fillColor(const std::string& issueType, bool active, const QPalette& palette)
{
    const QColor window = palette.color(QPalette::Window);
    if (!active) {
        return theme::composite(theme::withOpacity(theme::secondaryLabel(palette), 0.15), window);
    }
    // An active card's white label and count are small text: the type's
    // colour is deepened as far as it takes for them to read on it.
    return theme::readableOn(namedColorOrSecondary(issueTypeColor(issueType), palette), {QColor(Qt::white)});
}

QColor IssueFilterBadge::ringColor(const QPalette& palette, const QColor& fill)
{
    const QColor window = palette.color(QPalette::Window);
    const QColor onBoth = FocusRingStyle::ringColor(palette, {window, fill});
    // One colour reaching the ring contrast on both the window and the fill is used; otherwise the
    // ring needs to read only on the window, where the inset puts it.
    if (std::min(theme::contrastRatio(onBoth, window), theme::contrastRatio(onBoth, fill)) >= FocusRingStyle::kRingContrast) {
        return onBoth;
    }
    return FocusRingStyle::ringColor(palette, {window});
}

void IssueFilterBadge::changeEvent(QEvent* event)
{
    // A locale change reformats the count and a font change alters the measured size, so both
    // refresh the name and geometry.
    if (event->type() == QEvent::LocaleChange || event->type() == QEvent::FontChange) {
        applyAccessibleName();
        updateGeometry();
    }
    QAbstractButton::changeEvent(event);
}

}  // namespace tess
