/*
 * Checks how StyledPathPainter turns a UTF-8 path with byte ranges into display text with Qt text
 * formats, elides that text to a width and paints it, and renders preview rows for screenshots.
 * Each test builds a StyledText with styledText from attributedPath, which the elide, width and
 * paint calls then take; widths are measured with the font from pathFont. Formats are checked in
 * UTF-16 positions against byte ranges in the UTF-8 source. Marks must stay on their characters
 * after eliding, and cuts must fall between whole characters. RowPreview lays rows out inline and
 * side by side, and the last test saves both under light and dark palettes.
 */
#include "WidgetTestSupport.h"

#include "ui/issuelist/IssueTypePresentation.h"
#include "ui/issuelist/StyledPathPainter.h"
#include "ui/widgets/ColorResource.h"
#include "ui/widgets/Symbol.h"
#include "ui/widgets/Theme.h"

#include <QPainter>

#include <string>
#include <vector>

namespace tess {
namespace {

using namespace std::string_literals;

class StyledPathPainterTest : public testing::Test {
protected:
    // Runs once per suite, before any test builds a palette, font or widget.
    static void SetUpTestSuite() { test::widgetApplication(); }
    // The font for a path that is not a proposal, derived from the application font; every width
    // and elide check measures with it.
    QFont font() const { return StyledPathPainter::pathFont(QApplication::font(), false); }
};

TEST_F(StyledPathPainterTest, FormatsFollowTheRunsInUtf16Positions)
{
    const QPalette palette = theme::lightPalette();
    const QColor highlight = theme::withOpacity(namedColor(ColorName::highlight, palette), 0.5);
    const QColor text = palette.color(QPalette::Text);
    const QColor base = palette.color(QPalette::Base);
    // Bytes 1 to 5 are the four UTF-8 bytes of the emoji after "a". In UTF-16 that emoji is a
    // surrogate pair, so the format is expected at start 1 with length 2, not 4.
    const std::vector<ByteRange> emoji {{1, 5}};
    StyledText styled = StyledPathPainter::styledText(attributedPath("a\U0001F600b", emoji, false), palette, std::nullopt, text, base);
    EXPECT_EQ(styled.text, QStringLiteral("a\U0001F600b"));
    ASSERT_EQ(styled.formats.size(), 1);
    EXPECT_EQ(styled.formats[0].start, 1);
    EXPECT_EQ(styled.formats[0].length, 2);
    // A mark on a path that is not a proposal gets the highlight colour at half opacity as its
    // background.
    EXPECT_EQ(styled.formats[0].format.background().color(), highlight);

    // With no ranges and proposed set, the name after the last slash, "a&b" at UTF-16 positions 5
    // to 7, takes the given colour as its foreground and gets no background. The markup-like text
    // stays literal.
    styled = StyledPathPainter::styledText(attributedPath("d<i>/a&b", {}, true), palette, QColor(Qt::red), text, base);
    EXPECT_EQ(styled.text, QStringLiteral("d<i>/a&b"));
    ASSERT_EQ(styled.formats.size(), 1);
    EXPECT_EQ(styled.formats[0].start, 5);
    EXPECT_EQ(styled.formats[0].length, 3);
    EXPECT_EQ(styled.formats[0].format.foreground().color(), QColor(Qt::red));
    EXPECT_FALSE(styled.formats[0].format.hasProperty(QTextFormat::BackgroundBrush));

    // Markup is kept as plain characters, while each of the two control characters comes back as
    // the same visible box character, and no formats are made.
    styled = StyledPathPainter::styledText(attributedPath("<b>x</b>\u202E\t", {}, false), palette, std::nullopt, text, base);
    EXPECT_EQ(styled.text, QStringLiteral("<b>x</b>\u25A1\u25A1"));
    EXPECT_TRUE(styled.formats.isEmpty());
}

TEST_F(StyledPathPainterTest, LongPathsAreCutAtTheHeadKeepingTheName)
{
    std::string path;
    // Each segment is nine UTF-8 bytes because the accented letter takes two, so the loop stops at
    // 1008 bytes. From then on, byte offsets run ahead of UTF-16 offsets.
    while (path.size() < 1000) {
        path += "folder\u00E9/";
    }
    path += "name:1.txt";
    const QPalette palette = theme::lightPalette();
    // In "name:1.txt" the colon is the sixth byte from the end, so this byte range marks exactly
    // the colon.
    const std::size_t colon = path.size() - 6;
    const std::vector<ByteRange> ranges {{colon, colon + 1}};
    const StyledText full = StyledPathPainter::styledText(attributedPath(path, ranges, true), palette, QColor(Qt::blue),
        palette.color(QPalette::Text), palette.color(QPalette::Base));
    // ElideLeft drops the head of the path so that the name at the end survives.
    const StyledText cut = StyledPathPainter::elide(full, font(), 200, Qt::ElideLeft);
    EXPECT_TRUE(cut.text.startsWith(QStringLiteral("\u2026")));
    EXPECT_TRUE(cut.text.endsWith(QStringLiteral("/name:1.txt")));
    EXPECT_LE(StyledPathPainter::width(cut, font()), 200);
    // The lower bound fails an elide that cuts far more than the 200-pixel width demands.
    EXPECT_GT(StyledPathPainter::width(cut, font()), 150);
    // The marks move with their text.
    bool colonMarked = false;
    // Any format with a background must cover only the colon, which holds only if elide shifted
    // the format starts by what it removed.
    for (const QTextLayout::FormatRange& f : cut.formats) {
        if (f.format.hasProperty(QTextFormat::BackgroundBrush)) {
            EXPECT_EQ(cut.text.mid(f.start, f.length), QStringLiteral(":"));
            colonMarked = true;
        }
    }
    EXPECT_TRUE(colonMarked);

    // ElideRight keeps the head and drops the name instead.
    const StyledText tail = StyledPathPainter::elide(full, font(), 200, Qt::ElideRight);
    EXPECT_TRUE(tail.text.startsWith(QStringLiteral("folder\u00E9/")));
    EXPECT_TRUE(tail.text.endsWith(QStringLiteral("\u2026")));
}

TEST_F(StyledPathPainterTest, CutsOnlyBetweenWholeCharacters)
{
    std::string path;
    for (int i = 0; i < 200; ++i) {
        path += "e\u0301\U0001F1E9\U0001F1EA";  // a combining accent and a flag
    }
    const StyledText full = StyledPathPainter::styledText(attributedPath(path, {}, false), theme::lightPalette(), std::nullopt,
        theme::lightPalette().color(QPalette::Text), theme::lightPalette().color(QPalette::Base));
    // At each width the cut must not split either two-code-point cluster, wherever the width
    // happens to land.
    for (qreal width : {40.0, 97.0, 150.0}) {
        const StyledText cut = StyledPathPainter::elide(full, font(), width, Qt::ElideLeft);
        // Drops the leading ellipsis. What remains must begin on a cluster and be a true suffix of
        // the full text.
        const QString kept = cut.text.mid(1);
        ASSERT_FALSE(kept.isEmpty());
        EXPECT_TRUE(kept.startsWith(QStringLiteral("e\u0301")) || kept.startsWith(QStringLiteral("\U0001F1E9\U0001F1EA"))) << kept.left(3).toStdString();
        EXPECT_TRUE(full.text.endsWith(kept));
    }
}

TEST_F(StyledPathPainterTest, StyledPathNeverPaintsPastItsRect)
{
    QImage image(300, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QPalette palette = theme::darkPalette();
    // The paths are a very long single folder, a name with no folder, a very long name, and a path
    // that ends in a slash with an empty name. Each is painted both unproposed and proposed.
    for (const std::string& path : {std::string(900, 'x') + "/name.txt", "top-level-name.txt"s, "dir/"s + std::string(600, 'n'), "dir/"s}) {
        SCOPED_TRACE(path.substr(0, 20));
        for (bool proposed : {false, true}) {
            const qreal drawn = StyledPathPainter::paintStyledPath(painter, QRectF(0, 0, 300, 20), path, {}, proposed, palette, QApplication::font(),
                palette.color(QPalette::Base));
            // The returned width must be positive and fit within the 300-pixel rect.
            EXPECT_LE(drawn, 300);
            EXPECT_GT(drawn, 0);
        }
    }
}

// Rows drawn as the list will draw them, for review: the inline path with
// the proposal below, and the side-by-side columns.
class RowPreview : public QWidget {
public:
    // One row: a path, an optional proposed path that is diffed against it, and an optional
    // comma-separated issue list whose first entry gives the side-by-side symbol.
    struct Item {
        std::string relativePath;
        std::optional<std::string> proposed;
        std::optional<std::string> issueTypes;
    };
    std::vector<Item> items;
    bool sideBySide = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QPalette& pal = palette();
        // Inline rows stack two 18-pixel lines, at offsets 2 and 20, in 40 pixels; side-by-side
        // rows use one line in 30.
        const int rowHeight = sideBySide ? 30 : 40;
        const QFont base = font();
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Item& item = items[i];
            const QRectF row(0, static_cast<qreal>(i) * rowHeight, width(), rowHeight);
            // Rows alternate stripes: the secondary label colour at 2% or 6% opacity is composited
            // over the base colour, and that same colour is passed to the painter as the
            // background.
            const QColor background = theme::composite(theme::withOpacity(theme::secondaryLabel(pal), i % 2 == 0 ? 0.02 : 0.06), pal.color(QPalette::Base));
            painter.fillRect(row, background);
            std::optional<PathDiff> diff;
            if (item.proposed) {
                diff = PathDiff::compute(item.relativePath, *item.proposed);
            }
            const std::vector<ByteRange> none;
            // Without a proposal the original has no marks, so an empty range list is used.
            const std::vector<ByteRange> originalRanges = diff ? diff->ranges(DiffSide::original) : none;
            if (sideBySide) {
                // The original column ends at originalColumnWidth of this width; the arrow and the
                // proposed path start 12 pixels after it.
                const double column = sideBySideColumnWidth(width());
                const IssueSymbol first = firstIssueSymbol(item.issueTypes);
                symbol::paint(painter, QRectF(12, row.top() + 8, 14, 14), first.symbol, namedColorOrSecondary(first.color, pal));
                StyledPathPainter::paintAttributedPath(painter, QRectF(32, row.top(), originalColumnWidth(column) - 32, rowHeight),
                    diff ? diff->original : item.relativePath, originalRanges, std::nullopt, pal, StyledPathPainter::pathFont(base, false),
                    pal.color(QPalette::WindowText), background);
                if (diff) {
                    const qreal left = originalColumnWidth(column) + 12;
                    symbol::paint(painter, QRectF(left, row.top() + 9, 12, 12), "arrow.right", theme::secondaryLabel(pal));
                    StyledPathPainter::paintAttributedPath(painter, QRectF(left + 18, row.top(), width() - left - 30, rowHeight), diff->proposed,
                        diff->ranges(DiffSide::proposed), namedColor(ColorName::cool, pal), pal, StyledPathPainter::pathFont(base, true),
                        pal.color(QPalette::WindowText), background);
                }
            } else {
                // Inline, the proposed path goes on the second line with an arrow in the left
                // gutter. It is painted with proposed set rather than with an explicit colour.
                StyledPathPainter::paintStyledPath(painter, QRectF(24, row.top() + 2, width() - 36, 18), diff ? diff->original : item.relativePath,
                    originalRanges, false, pal, base, background);
                if (diff) {
                    symbol::paint(painter, QRectF(6, row.top() + 22, 12, 12), "arrow.right", namedColor(ColorName::cool, pal));
                    StyledPathPainter::paintStyledPath(painter, QRectF(24, row.top() + 20, width() - 36, 18), diff->proposed,
                        diff->ranges(DiffSide::proposed), true, pal, base, background);
                }
            }
        }
    }
};

TEST_F(StyledPathPainterTest, Screenshots)
{
    std::string longPath;
    while (longPath.size() < 1000) {
        longPath += "very long folder/";
    }
    // The items cover reserved characters, markup, control and invisible characters, an emoji, a
    // byte that is not valid UTF-8 on its own, a reserved name, repeated spaces, an over-long
    // path, a row with no proposal and a row with no issues.
    const std::vector<RowPreview::Item> items = {
        {"Projects/report:final?.txt", "Projects/report_final_.txt", "characterTransformed"s},
        {"<b>x</b>/<img src=x>.png", "_b_x__b_/_img src=x_.png", "characterTransformed,reservedName"s},
        {"R&D/a\tb\u200Bc\u202E.txt", "R&D/abc.txt", "trimmedCharacters"s},
        {"photos/\U0001F600 party.jpg", "photos/_ party.jpg", "characterTransformed"s},
        {"legacy/caf\xE9.txt", "legacy/caf\u00E9.txt", "encodingTransformed"s},
        {"CON", "_CON", "reservedName"s},
        {"name  with  spaces ", "name with spaces", "repeatedSeparators,trimmedCharacters"s},
        {longPath + "the name at the end.txt", longPath.substr(0, 200) + "the name at the end.txt", "pathTooLong(1024/255),pathShortened"s},
        {"no fix possible here", std::nullopt, "filenameUnresolvable(Cannot resolve)"s},
        {"folder/", std::nullopt, std::nullopt},
    };
    for (const auto& [palette, name] : {std::pair {theme::lightPalette(), "light"}, std::pair {theme::darkPalette(), "dark"}}) {
        for (bool sideBySide : {false, true}) {
            RowPreview preview;
            preview.items = items;
            preview.sideBySide = sideBySide;
            preview.setPalette(palette);
            preview.setAutoFillBackground(true);
            // The widget is exactly as tall as its rows, so the screenshot has no empty tail.
            preview.resize(720, static_cast<int>(items.size()) * (sideBySide ? 30 : 40));
            // One image for each layout and palette, named after both.
            test::saveScreenshot(preview, QStringLiteral("paths-%1-%2").arg(QLatin1String(sideBySide ? "side-by-side" : "inline"), QLatin1String(name)));
        }
    }
}

}  // namespace
}  // namespace tess
