/*
 * Builds, fits and draws single-line path text with its changed runs highlighted. styledText turns
 * attributed runs into a StyledText (a string plus format ranges). elide then drops whole grapheme
 * clusters from one end until the width fits, measuring with an unwrapped QTextLayout. draw paints
 * the highlights itself and then the laid-out text. paintAttributedPath chains these steps for one
 * path, while paintStyledPath fits folder and name separately so the folder gives way first.
 */
#include "ui/issuelist/StyledPathPainter.h"

#include "ui/issuelist/StyledPath.h"
#include "ui/widgets/ColorResource.h"
#include "ui/widgets/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace tess {
namespace {

// A single UTF-16 character, so a head cut shifts every format by exactly one position.
const QString kEllipsis = QStringLiteral("\u2026");

QTextLayout* layOut(QTextLayout& layout, const StyledText& styled)
{
    layout.setText(styled.text);
    layout.setFormats(styled.formats);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // One very wide line, so the single line holds all the text and its natural width is the width
    // of the whole string.
    if (line.isValid()) {
        line.setLineWidth(1e6);
    }
    layout.endLayout();
    return &layout;
}

// `styled` reduced to [from, to), with "…" before (head) or after (tail).
StyledText cut(const StyledText& styled, int from, int to, bool head)
{
    StyledText out;
    out.text = (head ? kEllipsis : QString()) + styled.text.mid(from, to - from) + (head ? QString() : kEllipsis);
    // In a head cut the ellipsis comes first, so kept position p lands at p - from + 1. In a tail
    // cut it lands at p - from. For example, with from = 5, a format starting at 7 moves to 3 in a
    // head cut.
    const int shift = head ? 1 - from : -from;
    for (const QTextLayout::FormatRange& f : styled.formats) {
        // Each format is clipped to [from, to), and formats lying wholly outside that range are
        // dropped.
        const int start = std::max(f.start, from);
        const int end = std::min(f.start + f.length, to);
        if (start < end) {
            out.formats.append({start + shift, end - start, f.format});
        }
    }
    return out;
}

}  // namespace

QColor StyledPathPainter::changedTextColor(const QColor& color, const QPalette& palette, const QColor& background)
{
    // Beyond the 4.5:1 that text needs, so that the edges of thin strokes,
    // which the font smooths towards the highlight, still read at that.
    const QColor marker = theme::composite(theme::withOpacity(namedColor(ColorName::highlight, palette), 0.5), background);
    // The text colour is first composited over the marker, then moved until it reaches 7:1 against
    // that marker.
    return theme::readableOn(theme::composite(color, marker), {marker}, 7.0);
}

StyledText StyledPathPainter::styledText(const std::vector<PathRun>& runs, const QPalette& palette, const std::optional<QColor>& nameColor,
    const QColor& foreground, const QColor& background)
{
    StyledText out;
    const QColor highlight = theme::withOpacity(namedColor(ColorName::highlight, palette), 0.5);
    for (const PathRun& run : runs) {
        const QString text = QString::fromStdString(run.text);
        // The name colour applies only to name runs, and only when one is given.
        const QColor color = run.nameColored && nameColor ? *nameColor : foreground;
        QTextCharFormat format;
        bool styled = false;
        if (run.highlighted) {
            // A highlighted run gets the half-opacity highlight, bold weight and a
            // contrast-adjusted colour. For such a run, the name colour only feeds that
            // adjustment.
            format.setBackground(highlight);
            format.setForeground(changedTextColor(color, palette, background));
            format.setFontWeight(QFont::Bold);
            styled = true;
        } else if (run.nameColored && nameColor) {
            format.setForeground(color);
            styled = true;
        }
        // Unstyled runs add text but no format range. Range starts are UTF-16 offsets into the
        // text built so far.
        if (styled) {
            out.formats.append({static_cast<int>(out.text.size()), static_cast<int>(text.size()), format});
        }
        out.text += text;
    }
    return out;
}

qreal StyledPathPainter::width(const StyledText& styled, const QFont& font)
{
    QTextLayout layout(QString(), font);
    layOut(layout, styled);
    return layout.lineCount() > 0 ? layout.lineAt(0).naturalTextWidth() : 0.0;
}

StyledText StyledPathPainter::elide(const StyledText& styled, const QFont& font, qreal available, Qt::TextElideMode mode)
{
    // Text that already fits is returned unchanged, without an ellipsis.
    if (width(styled, font) <= available) {
        return styled;
    }
    // Grapheme boundaries, in UTF-16 positions.
    std::vector<int> bounds {0};
    // The positions start at 0 and end at the text size, so bounds.size() - 1 is the number of
    // graphemes.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, styled.text);
    for (qsizetype p = finder.toNextBoundary(); p != -1; p = finder.toNextBoundary()) {
        bounds.push_back(static_cast<int>(p));
    }
    const bool head = mode == Qt::ElideLeft;
    const int size = static_cast<int>(styled.text.size());
    // The most characters kept that still fit, by bisection over the
    // number of characters kept.
    std::size_t low = 0;
    // keep ranges from 0 to all graphemes. Because low only rises on a fit, the worst result is
    // the bare ellipsis, even if that alone is too wide.
    std::size_t high = bounds.size() - 1;
    while (low < high) {
        // Rounding the midpoint up guarantees progress when low = keep. For example, with low 0
        // and high 3 it tries 2; if that fits, low becomes 2 and the next try is 3.
        const std::size_t keep = (low + high + 1) / 2;
        // A head cut keeps the last keep graphemes, and a tail cut keeps the first keep.
        const StyledText candidate = head ? cut(styled, bounds[bounds.size() - 1 - keep], size, true) : cut(styled, 0, bounds[keep], false);
        if (width(candidate, font) <= available) {
            low = keep;
        } else {
            high = keep - 1;
        }
    }
    return head ? cut(styled, bounds[bounds.size() - 1 - low], size, true) : cut(styled, 0, bounds[low], false);
}

void StyledPathPainter::draw(QPainter& painter, const QRectF& rect, const StyledText& styled, const QFont& font, const QColor& foreground)
{
    // The highlights are painted here, not by the layout, which would make
    // them as high as the line: a low glyph such as the "_" stand-in would
    // stand on their lower edge, half outside.
    StyledText text = styled;
    std::vector<QTextLayout::FormatRange> highlights;
    // Background formats are taken out before layout, so the layout paints no line-high
    // backgrounds of its own.
    for (QTextLayout::FormatRange& range : text.formats) {
        if (range.format.hasProperty(QTextFormat::BackgroundBrush)) {
            highlights.push_back(range);
            range.format.clearBackground();
        }
    }
    QTextLayout layout(QString(), font);
    layOut(layout, text);
    if (layout.lineCount() == 0) {
        return;
    }
    const QTextLine line = layout.lineAt(0);
    // The line is centred vertically in rect.
    const QPointF origin(rect.left(), rect.top() + (rect.height() - line.height()) / 2.0);
    painter.save();
    for (const QTextLayout::FormatRange& range : highlights) {
        QFont runFont = font;
        // Each run is measured in its own weight, because bold ink is wider and can reach further
        // than regular ink.
        runFont.setWeight(range.format.fontWeight() > 0 ? QFont::Weight(range.format.fontWeight()) : font.weight());
        const QRectF ink = QFontMetricsF(runFont).tightBoundingRect(text.text.mid(range.start, range.length));
        const qreal left = line.cursorToX(range.start);
        const qreal right = line.cursorToX(range.start + range.length);
        // The box covers at least the line's full height, and extends up or down wherever the
        // glyph ink goes beyond it, with 1 pixel of margin above and 2 below.
        const qreal top = origin.y() + std::min(0.0, line.ascent() + ink.top() - 1.0);
        const qreal bottom = origin.y() + std::max(line.height(), line.ascent() + ink.bottom() + 2.0);
        // Cut at the sides, where the text is cut; a glyph below the line
        // is drawn below `rect`, and so is its highlight.
        const qreal from = std::max(origin.x() + left, rect.left());
        const qreal to = std::min(origin.x() + right, rect.right() + 1.0);
        // A highlight lying wholly outside rect horizontally paints nothing.
        if (to > from) {
            painter.fillRect(QRectF(from, top, to - from, bottom - top), range.format.background());
        }
    }
    // The pen sets the colour of runs that carry no foreground format.
    painter.setPen(foreground);
    layout.draw(&painter, origin);
    painter.restore();
}

QFont StyledPathPainter::pathFont(const QFont& base, bool medium)
{
    QFont font = theme::monospacedCaptionFont(base);
    if (medium) {
        font.setWeight(QFont::Medium);
    }
    return font;
}

qreal StyledPathPainter::paintAttributedPath(QPainter& painter, const QRectF& rect, std::string_view path, std::span<const ByteRange> ranges,
    const std::optional<QColor>& nameColor, const QPalette& palette, const QFont& font, const QColor& foreground, const QColor& background)
{
    const StyledText styled = elide(styledText(attributedPath(path, ranges, nameColor.has_value()), palette, nameColor, foreground, background),
        font, rect.width(), Qt::ElideLeft);
    draw(painter, rect, styled, font, foreground);
    // The returned width is that of the elided text, not the width of rect.
    return width(styled, font);
}

qreal StyledPathPainter::paintStyledPath(QPainter& painter, const QRectF& rect, std::string_view path, std::span<const ByteRange> ranges,
    bool proposedPath, const QPalette& palette, const QFont& base, const QColor& background)
{
    const StyledPathParts parts = splitStyledPath(path, ranges);
    const QFont nameFont = pathFont(base, proposedPath);
    // Only the name takes the proposal colour. The folder uses the secondary label colour either
    // way.
    const QColor nameColor = proposedPath ? namedColor(ColorName::cool, palette) : palette.color(QPalette::WindowText);
    const QColor folderColor = theme::secondaryLabel(palette);
    const StyledText name = styledText(attributedPath(parts.name, parts.nameRanges, false), palette, std::nullopt, nameColor, background);
    if (!parts.hasFolder) {
        const StyledText shown = elide(name, nameFont, rect.width(), Qt::ElideLeft);
        draw(painter, rect, shown, nameFont, nameColor);
        return width(shown, nameFont);
    }
    const QFont folderFont = pathFont(base, false);
    const qreal nameWidth = width(name, nameFont);
    qreal folderWidth = 0.0;
    // The folder is tried only when the name leaves room, and it is elided into whatever width the
    // name leaves over.
    if (nameWidth < rect.width()) {
        const StyledText folder = elide(styledText(attributedPath(parts.folder, parts.folderRanges, false), palette, std::nullopt, folderColor, background),
            folderFont, rect.width() - nameWidth, Qt::ElideLeft);
        folderWidth = width(folder, folderFont);
        // If even the elided folder (at worst its ellipsis) is too wide, it is dropped and the
        // name gets the whole rect.
        if (folderWidth <= rect.width() - nameWidth) {
            draw(painter, rect, folder, folderFont, folderColor);
        } else {
            folderWidth = 0.0;
        }
    }
    // The name is cut at its tail to fit what the folder left. For example, in a 200-wide rect
    // with an 80-wide folder, the name gets 120, starting 80 to the right.
    const StyledText shownName = elide(name, nameFont, rect.width() - folderWidth, Qt::ElideRight);
    draw(painter, rect.adjusted(folderWidth, 0, 0, 0), shownName, nameFont, nameColor);
    return folderWidth + width(shownName, nameFont);
}

}  // namespace tess
