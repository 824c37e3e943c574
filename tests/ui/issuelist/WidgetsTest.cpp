/*
 * Checks the issue-list widgets as a user, a screen reader and the theme meet them. The tri-state
 * box and the row checkbox report clicks and leave their state to the host. The filter badge is
 * checked for its label, grouped count, accessible name and colours, and the issue-type dots for
 * their tooltip and size. Colour tests read painted pixels or call the badge's colour functions,
 * then hold the results to contrast ratios over every issue kind and several palettes. The last
 * test lays out every widget in its states under light and dark palettes and saves a screenshot of
 * each page.
 */
#include "DesktopPalette.h"
#include "WidgetTestSupport.h"

#include "analysis/FileTransformationIssue.h"
#include "ui/issuelist/IssueFilterBadge.h"
#include "ui/issuelist/IssueRowCheckbox.h"
#include "ui/issuelist/IssueTypeDots.h"
#include "ui/widgets/ColorResource.h"
#include "ui/widgets/Theme.h"
#include "ui/widgets/TriStateCheckbox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>

#include <optional>
#include <string>

namespace tess {
namespace {

using namespace std::string_literals;

class WidgetsTest : public testing::Test {
protected:
    static void SetUpTestSuite() { test::widgetApplication(); }
};

// Light and dark palettes paired with names for traces and screenshot files, shared by two tests.
const std::pair<QPalette, const char*> kPalettes[] = {
    {theme::lightPalette(), "light"},
    {theme::darkPalette(), "dark"},
};

TEST_F(WidgetsTest, TriStateBoxShowsWhatItIsToldAfterAClick)
{
    // shown is the state before the click, answer is what the click handler sets (none leaves the
    // state alone), and after is the state expected once the handler has run.
    struct Case {
        Qt::CheckState shown;
        std::optional<Qt::CheckState> answer;  // what the host sets on click
        Qt::CheckState after;
    };
    const Case cases[] = {
        {Qt::PartiallyChecked, Qt::Checked, Qt::Checked},
        {Qt::Checked, Qt::Unchecked, Qt::Unchecked},
        {Qt::Unchecked, Qt::PartiallyChecked, Qt::PartiallyChecked},
        // The host keeps the state: the box does not move on by itself.
        {Qt::Checked, std::nullopt, Qt::Checked},
        {Qt::Unchecked, std::nullopt, Qt::Unchecked},
        {Qt::PartiallyChecked, std::nullopt, Qt::PartiallyChecked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shown << " -> " << c.after);
        TriStateCheckbox box;
        box.setState(c.shown);
        int clicks = 0;
        // The handler plays the host: it counts clicks and, when the case has an answer, sets that
        // answer.
        QObject::connect(&box, &QAbstractButton::clicked, &box, [&] {
            ++clicks;
            if (c.answer) {
                box.setState(*c.answer);
            }
        });
        box.show();
        QTest::mouseClick(&box, Qt::LeftButton, {}, box.rect().center());
        EXPECT_EQ(clicks, 1);
        EXPECT_EQ(box.state(), c.after);
        // Space must also emit exactly one click. With an answer, the handler sets the same state
        // again, so the state still equals after, which shows the box does not cycle on its own.
        QTest::keyClick(&box, Qt::Key_Space);
        EXPECT_EQ(clicks, 2);
        EXPECT_EQ(box.state(), c.after);
    }
}

TEST_F(WidgetsTest, TriStateBoxKeepsItsNaturalSize)
{
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    auto* box = new TriStateCheckbox;
    layout->addWidget(box);
    row.resize(600, 80);
    row.show();
    // The 600-by-80 row leaves the layout room to stretch the box, yet the box is expected to stay
    // at its size hint.
    EXPECT_EQ(box->size(), box->sizeHint());
}

TEST_F(WidgetsTest, BadgeShowsLabelAndGroupedCountAndReportsClicks)
{
    IssueFilterBadge badge;
    // The count is grouped by the badge's own locale, so US English gives "1,234".
    badge.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    badge.setIssueType("filenameTooLong");
    badge.setCount(1234);
    EXPECT_EQ(badge.labelText(), QStringLiteral("Long Name"));
    EXPECT_EQ(badge.countText(), QStringLiteral("1,234"));
    badge.resize(140, IssueFilterBadge::kHeight);
    badge.show();
    // A screen reader hears a toggle, checked while active, with the count.
    EXPECT_EQ(badge.accessibleName(), QStringLiteral("Long Name, 1,234 items"));
    EXPECT_TRUE(badge.isCheckable());
    // Checked with no setActive call yet, so a new badge starts out active.
    EXPECT_TRUE(badge.isChecked());
    QSignalSpy clicks(&badge, &QAbstractButton::clicked);
    QTest::mouseClick(&badge, Qt::LeftButton, {}, badge.rect().center());
    EXPECT_EQ(clicks.count(), 1);
    // A click only emits clicked; the checked state changes only through setActive.
    EXPECT_TRUE(badge.isChecked()) << "the host decides";
    badge.setActive(false);
    EXPECT_FALSE(badge.isChecked());
    // An unknown key is shown as it is, "&" included and no shortcut made.
    badge.setIssueType("R&D");
    badge.setCount(1);
    EXPECT_EQ(badge.labelText(), QStringLiteral("R&D"));
    // With a count of 1 the accessible name uses the singular "item".
    EXPECT_EQ(badge.accessibleName(), QStringLiteral("R&D, 1 item"));
    EXPECT_TRUE(badge.shortcut().isEmpty());
}

// The badge fills itself with the colour of the palette it has when it is
// painted, so a theme change repaints correctly; the colour is deepened where
// the white label would not read on it (4.5:1), for every issue type.
TEST_F(WidgetsTest, BadgeColourFollowsThePalette)
{
    IssueFilterBadge badge;
    badge.setIssueType("collision");
    badge.setCount(3);
    badge.resize(120, IssueFilterBadge::kHeight);
    for (const auto& [palette, name] : kPalettes) {
        SCOPED_TRACE(name);
        badge.setPalette(palette);
        const QImage image = badge.grab().toImage();
        // The fill is read 4 pixels in at half height, inside the card. For collision it is
        // expected to be the palette's brand indigo made readable on white.
        const QColor expected = theme::readableOn(namedColor(ColorName::brandIndigo, palette), {QColor(Qt::white)});
        EXPECT_EQ(image.pixelColor(4, IssueFilterBadge::kHeight / 2).rgb(), expected.rgb());
        // Every type's fill must reach 4.5:1 against the white label under this palette.
        for (const char* type : {"characterTransformed", "collision", "encodingTransformed", "filenameTooLong", "filenameUnresolvable",
                 "folderNameTooLong", "pathShortened", "pathTooDeep", "pathTooLong", "repeatedSeparators", "reservedName",
                 "trimmedCharacters"}) {
            badge.setIssueType(type);
            const QColor fill = badge.grab().toImage().pixelColor(4, IssueFilterBadge::kHeight / 2);
            EXPECT_GE(theme::contrastRatio(Qt::white, fill), 4.5) << type << " " << fill.name().toStdString();
        }
        // Set back to collision so that the next palette's first check reads the collision fill
        // again.
        badge.setIssueType("collision");
    }
}

// The focus ring of a card reads on the window at 3:1 or more whatever the
// card's colour, active or not, under the light, dark and a high-contrast
// desktop palette (it goes round the card, which draws in for it).
TEST_F(WidgetsTest, BadgeFocusRingReadsOnTheWindow)
{
    // Besides the app's own light and dark palettes, two palettes are built from desktop colour
    // schemes: one high-contrast and one dark.
    const std::pair<const char*, QPalette> palettes[] = {
        {"light", theme::lightPalette()},
        {"dark", theme::darkPalette()},
        {"high-contrast", test::desktopPalette(test::highContrastDesktopScheme())},
        {"desktop dark", test::desktopPalette(test::darkDesktopScheme())},
    };
    for (const auto& [name, palette] : palettes) {
        SCOPED_TRACE(name);
        const QColor window = palette.color(QPalette::Window);
        for (FileTransformationIssue::Kind kind : FileTransformationIssue::allKinds()) {
            const std::string key(FileTransformationIssue::keyOf(kind));
            for (const bool active : {true, false}) {
                SCOPED_TRACE(key + (active ? " active" : " inactive"));
                // The ring is computed from the fill, which depends on the kind and on the active
                // state, so every combination is checked against the window colour.
                const QColor ring = IssueFilterBadge::ringColor(palette, IssueFilterBadge::fillColor(key, active, palette));
                EXPECT_GE(theme::contrastRatio(ring, window), 3.0) << ring.name().toStdString() << " on " << window.name().toStdString();
            }
        }
    }
}

TEST_F(WidgetsTest, DotsTooltipIsThePlainSummary)
{
    IssueTypeDots dots;
    // The detail in parentheses follows the label after a colon, each issue goes on its own line,
    // and the tooltip is the plain-text conversion of that summary.
    dots.setIssueTypes("filenameTooLong(300/255),collision"s);
    EXPECT_EQ(dots.toolTip(), Qt::convertFromPlainText(QStringLiteral("Long Name: 300/255\nCollision")));
    dots.setIssueTypes("filenameUnresolvable(<b>x</b> & a)"s);
    // Markup in a detail is escaped, so it never appears as a raw tag, yet it reads back unchanged
    // once the tooltip is rendered.
    EXPECT_FALSE(dots.toolTip().contains(QStringLiteral("<b>x</b>")));
    QTextDocument shown;
    shown.setHtml(dots.toolTip());
    EXPECT_EQ(shown.toPlainText(), QStringLiteral("No Fix: <b>x</b> & a"));
    dots.setIssueTypes(std::nullopt);
    EXPECT_TRUE(dots.toolTip().isEmpty());
    // With no issues there is neither a tooltip nor any height.
    EXPECT_EQ(dots.sizeHint().height(), 0);
}

TEST_F(WidgetsTest, DotsOverlapAndOverflowAfterSix)
{
    IssueTypeDots dots;
    dots.setIssueTypes("a,b,c,d,e,f"s);
    // Dots are 13 pixels tall and overlap by 5, so six dots take 6×13−5×5 = 53 pixels in a
    // 22-pixel-wide strip. Unknown keys still count as dots.
    EXPECT_EQ(dots.sizeHint(), QSize(22, 6 * 13 - 5 * 5));
    dots.setIssueTypes("a,b,c,d,e,f,g"s);
    // A seventh dot sets overflow and grows the strip to 7×13−6×5 = 61 pixels.
    EXPECT_TRUE(dots.dots().overflow);
    EXPECT_EQ(dots.sizeHint(), QSize(22, 7 * 13 - 6 * 5));
}

TEST_F(WidgetsTest, RowBoxAsksTheHostAndNeverTogglesItself)
{
    // requests is the number of toggleSelectionRequested signals one click must yield; toolTip is
    // the expected tooltip, empty where there is none.
    struct Case {
        bool needsRename, hasIssues, isSelected;
        int requests;
        QString toolTip;
    };
    // Only rows that need a rename ask, whether selected or not. A row with issues but nothing to
    // rename explains itself in its tooltip instead.
    const Case cases[] = {
        {true, true, false, 1, {}},
        {true, true, true, 1, {}},
        {false, false, true, 0, {}},
        {false, true, false, 0, QStringLiteral("No automatic fix available")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.needsRename << c.hasIssues << c.isSelected);
        IssueRowCheckbox box;
        box.setValues(c.needsRename, c.hasIssues, c.isSelected);
        box.show();
        QSignalSpy requests(&box, &IssueRowCheckbox::toggleSelectionRequested);
        // Clicks 6 pixels from the left edge, at mid-height.
        QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(6, box.height() / 2));
        EXPECT_EQ(requests.count(), c.requests);
        // After the click, the look must still match what the three values give.
        EXPECT_EQ(box.look(), rowCheckboxLook(c.needsRename, c.hasIssues, c.isSelected)) << "unchanged by the click";
        EXPECT_EQ(box.toolTip(), c.toolTip);
    }
}

// Plain-text format keeps markup and "&" in a caption literal.
QWidget* caption(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

TEST_F(WidgetsTest, Screenshots)
{
    for (const auto& [palette, name] : kPalettes) {
        QWidget page;
        page.setPalette(palette);
        page.setAutoFillBackground(true);
        page.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        auto* layout = new QVBoxLayout(&page);

        // Badges fill a seven-column grid, at row i/7 and column i%7.
        auto* badges = new QGridLayout;
        int i = 0;
        std::vector<std::string> keys;
        for (FileTransformationIssue::Kind kind : FileTransformationIssue::allKinds()) {
            keys.emplace_back(FileTransformationIssue::keyOf(kind));
        }
        // An unknown key, which the badge shows as it is.
        keys.push_back("fooBar");
        for (const std::string& key : keys) {
            auto* badge = new IssueFilterBadge;
            badge->setIssueType(key);
            // The first count shows digit grouping; the rest are multiples of 7.
            badge->setCount(i == 0 ? 1234 : i * 7);
            // Every fourth badge (i equal to 3, 7, 11 and so on) is inactive.
            badge->setActive(i % 4 != 3);
            badges->addWidget(badge, i / 7, i % 7);
            ++i;
        }
        layout->addLayout(badges);

        auto* row = new QHBoxLayout;
        for (Qt::CheckState state : {Qt::Unchecked, Qt::PartiallyChecked, Qt::Checked}) {
            auto* box = new TriStateCheckbox;
            box->setState(state);
            row->addWidget(box);
        }
        row->addSpacing(20);
        // Row checkbox values: a rename needed, selected and not; nothing to rename, selected and
        // not; and issues with no fix.
        for (auto [needsRename, hasIssues, selected] : {std::tuple {true, true, true}, std::tuple {true, true, false},
                 std::tuple {false, false, true}, std::tuple {false, false, false}, std::tuple {false, true, false}}) {
            auto* box = new IssueRowCheckbox;
            box->setValues(needsRename, hasIssues, selected);
            row->addWidget(box);
        }
        row->addSpacing(20);
        // Issue lists of one, three, six and seven types; the last includes an unknown key and so
        // overflows.
        for (const std::optional<std::string>& types : {std::optional("collision"s), std::optional("pathTooLong(300/255),collision,reservedName"s),
                 std::optional("characterTransformed,collision,encodingTransformed,filenameTooLong(1/2),filenameUnresolvable(x),folderNameTooLong(3/4)"s),
                 std::optional("pathShortened,pathTooDeep(9/8),pathTooLong(5/4),repeatedSeparators,reservedName,trimmedCharacters,fooBar"s)}) {
            auto* dots = new IssueTypeDots;
            dots->setIssueTypes(types);
            row->addWidget(dots);
        }
        row->addStretch();
        layout->addLayout(row);
        layout->addWidget(caption(QStringLiteral("<b>x</b> a&b — captions are plain text")));
        page.resize(900, 220);
        page.show();
        // One page for each palette, named after it.
        test::saveScreenshot(page, QStringLiteral("widgets-%1").arg(QLatin1String(name)));
    }
}

}  // namespace
}  // namespace tess
