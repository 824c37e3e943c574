#include "ui/widgets/ReadingOrder.h"
#include "ui/widgets/ReadingOrderState.h"
#include "ui/widgets/RovingFocus.h"
#include "ui/widgets/RovingFocusState.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tess {
namespace {

using ReadingOrderState::readingOrder;
using RovingFocusState::Move;

TEST(ReadingOrderState, LinesFromTheTopEachFromTheLeadingEdge)
{
    struct Case {
        const char* name;
        std::vector<QRect> boxes;
        bool rightToLeft;
        std::vector<std::size_t> order;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, false, {}},
        {"a column, given bottom up", {QRect(0, 60, 50, 20), QRect(0, 30, 50, 20), QRect(0, 0, 50, 20)}, false, {2, 1, 0}},
        {"a row, given right to left", {QRect(120, 0, 50, 20), QRect(60, 0, 50, 20), QRect(0, 0, 50, 20)}, false, {2, 1, 0}},
        {"the same row read right to left", {QRect(120, 0, 50, 20), QRect(60, 0, 50, 20), QRect(0, 0, 50, 20)}, true, {0, 1, 2}},
        // A check box centred beside a taller field reads with it.
        {"a small box centred on a tall one", {QRect(100, 0, 200, 40), QRect(0, 12, 16, 16)}, false, {1, 0}},
        // A tall pane beside a column of controls: the column, then the pane.
        {"a pane beside a column", {QRect(0, 0, 300, 20), QRect(0, 30, 300, 20), QRect(320, 0, 200, 500), QRect(0, 60, 300, 20)}, false,
            {0, 1, 3, 2}},
        // A line a box overlaps by less than half of the lower one is not its line.
        {"a slight overlap starts a new line", {QRect(200, 0, 50, 20), QRect(0, 15, 50, 20)}, false, {0, 1}},
        {"boxes that tie keep their order", {QRect(0, 0, 10, 10), QRect(0, 0, 10, 10), QRect(0, 0, 10, 10)}, false, {0, 1, 2}},
        {"empty boxes join the line they lie in", {QRect(50, 5, 0, 0), QRect(0, 0, 20, 20), QRect(0, 40, 20, 20)}, false, {1, 0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readingOrder(c.boxes, c.rightToLeft), c.order);
    }
    EXPECT_TRUE(ReadingOrderState::readsBefore(QRect(0, 0, 10, 10), QRect(0, 30, 10, 10)));
    EXPECT_FALSE(ReadingOrderState::readsBefore(QRect(0, 30, 10, 10), QRect(100, 0, 10, 10)));
}

TEST(RovingFocusState, ArrowsMoveToTheNearestEnabledButtonWithoutWrapping)
{
    const std::vector<bool> enabled = {false, true, true, false, true};
    struct Case {
        std::size_t from;
        Move move;
        std::optional<std::size_t> to;
    };
    const Case cases[] = {
        {1, Move::previous, std::nullopt},  // the first enabled one: nothing before it
        {2, Move::previous, 1},
        {4, Move::previous, 2},  // over a disabled one
        {2, Move::next, 4},
        {4, Move::next, std::nullopt},
        {4, Move::first, 1},
        {1, Move::last, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " move " + std::to_string(static_cast<int>(c.move)));
        EXPECT_EQ(RovingFocusState::moved(enabled, c.from, c.move), c.to);
    }
    EXPECT_EQ(RovingFocusState::moved({}, 0, Move::first), std::nullopt);
    // After the buttons were replaced: the place, else the nearest after, else before.
    EXPECT_EQ(RovingFocusState::stopAt(enabled, 0), 1U);
    EXPECT_EQ(RovingFocusState::stopAt(enabled, 3), 4U);
    EXPECT_EQ(RovingFocusState::stopAt(enabled, 9), 4U);
    EXPECT_EQ(RovingFocusState::stopAt({true, false}, 1), 0U);
    EXPECT_EQ(RovingFocusState::stopAt({false, false}, 0), std::nullopt);
}

QWidget* focused()
{
    return QApplication::focusWidget();
}

void pressTab(Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(focused(), Qt::Key_Tab, modifiers);
}

// A window made out of reading order: its controls are made bottom up and
// right to left, and a row of chips is made after the field below it.
TEST(ReadingOrder, TabFollowsWhatTheEyeSeesAndARunOfChipsIsOneStop)
{
    ReadingOrder::install();
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* bottom = new QPushButton(QStringLiteral("Done"));
    auto* field = new QLineEdit;
    auto* chipRow = new QWidget;
    auto* top = new QWidget;
    auto* right = new QPushButton(QStringLiteral("Right"), top);
    auto* left = new QPushButton(QStringLiteral("Left"), top);
    auto* topRow = new QHBoxLayout(top);
    topRow->addWidget(left);
    topRow->addWidget(right);
    auto* chips = new QHBoxLayout(chipRow);
    std::vector<QAbstractButton*> removers;
    for (int i = 0; i < 5; ++i) {
        auto* chip = new QToolButton(chipRow);
        chip->setText(QStringLiteral("x%1").arg(i));
        chips->addWidget(chip);
        removers.push_back(chip);
    }
    auto* add = new QToolButton(chipRow);
    add->setText(QStringLiteral("+"));
    chips->addWidget(add);
    column->addWidget(top);
    column->addWidget(chipRow);
    column->addWidget(field);
    column->addWidget(bottom);
    RovingFocus run(&window);
    run.setButtons(removers);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    const std::vector<QWidget*> expected = {left, right, removers.front(), add, field, bottom};
    EXPECT_EQ(ReadingOrder::tabStops(window), expected);
    left->setFocus();
    for (std::size_t i = 1; i < expected.size(); ++i) {
        pressTab();
        EXPECT_EQ(focused(), expected[i]) << i;
    }
    pressTab(Qt::ShiftModifier);
    EXPECT_EQ(focused(), field);

    // Within the run the arrows move; the run's stop follows the keyboard.
    removers.front()->setFocus();
    QTest::keyClick(focused(), Qt::Key_Right);
    QTest::keyClick(focused(), Qt::Key_Right);
    EXPECT_EQ(focused(), removers[2]);
    QTest::keyClick(focused(), Qt::Key_End);
    EXPECT_EQ(focused(), removers[4]);
    QTest::keyClick(focused(), Qt::Key_Right);  // the run does not wrap
    EXPECT_EQ(focused(), removers[4]);
    QTest::keyClick(focused(), Qt::Key_Left);
    pressTab();
    EXPECT_EQ(focused(), add);
    pressTab(Qt::ShiftModifier);
    EXPECT_EQ(focused(), removers[3]) << "back to where the keyboard left the run";

    // Replaced buttons: the keyboard stays at its place in the run.
    const std::optional<std::size_t> place = run.keyboardPlace();
    EXPECT_EQ(place, 3U);
    removers[3]->hide();
    removers.erase(removers.begin() + 3);
    run.setButtons(removers, place, add);
    EXPECT_EQ(focused(), removers[3]);
    run.setButtons({}, run.keyboardPlace(), add);
    EXPECT_EQ(focused(), add) << "an empty run hands the keyboard on";
}

}  // namespace
}  // namespace tess
