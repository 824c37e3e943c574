/*
 * The list in m_value is the source of truth and the chips are disposable. Every change, whether
 * from the owner or from a chip, rebuilds all chips from m_value, and each chip's lambdas capture
 * the position it was built at. Changes made here go through changeValue, which rebuilds and then
 * emits; setValue rebuilds without emitting. The chips' buttons form one run in m_buttonRun, three
 * per chip in list order, so run place p belongs to chip p / 3. Keyboard focus is carried across a
 * rebuild by its place in that run.
 */
#include "ui/settings/OrderedCharacterField.h"

#include "rules/TranslationTable.h"
#include "text/Text.h"
#include "ui/settings/CharacterSetField.h"
#include "ui/settings/ControlNames.h"
#include "ui/settings/OrderedCharacterChip.h"
#include "ui/widgets/FlowLayout.h"
#include "ui/widgets/RovingFocus.h"
#include "ui/widgets/Theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tess {

namespace {

// The caption's 9 points of a 13-point body text.
constexpr qreal kCaptionScale = 9.0 / 13.0;
// Each chip's buttons in the run: move earlier, move later, remove.
constexpr std::size_t kButtonsPerChip = 3;

}  // namespace

// m_adder is given the flow widget, the placeholder "Character", a width of 80 and addTyped as its
// action.
OrderedCharacterField::OrderedCharacterField(const QString& label, QWidget* parent)
    : QWidget(parent)
    , m_flowWidget(new QWidget(this))
    , m_flow(new FlowLayout(m_flowWidget, 2, 2))
    , m_adder(m_flowWidget, QStringLiteral("Character"), 80, QApplication::font(), this, [this] { addTyped(); })
    , m_caption(new QLabel(QStringLiteral("first = highest precedence"), this))
    , m_buttonRun(new RovingFocus(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    if (!label.isEmpty()) {
        auto* caption = new QLabel(this);
        caption->setObjectName(QStringLiteral("fieldLabel"));
        caption->setTextFormat(Qt::PlainText);
        caption->setText(label);
        caption->setFont(theme::captionFont(QApplication::font()));
        caption->setForegroundRole(QPalette::PlaceholderText);
        row->addWidget(caption, 0, Qt::AlignTop);
    }
    m_flowWidget->setObjectName(QStringLiteral("chipFlowWidget"));
    // Expanding, so the flow widget takes the row's width and the chips wrap within it.
    m_flowWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(m_flowWidget, 1, Qt::AlignTop);
    column->addLayout(row);

    m_caption->setObjectName(QStringLiteral("precedenceCaption"));
    QFont captionFont = QApplication::font();
    // Example: a 13-point application font gives a 9-point caption.
    captionFont.setPointSizeF(captionFont.pointSizeF() * kCaptionScale);
    m_caption->setFont(captionFont);
    m_caption->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_caption);

    // The add button is added first and never removed, and chips are inserted in front of it at
    // their list positions, so it always comes last.
    m_flow->addWidget(m_adder.button());
}

void OrderedCharacterField::setValue(const std::vector<std::string>& value)
{
    // An equal list keeps the existing chips and the keyboard's place among them.
    if (value == m_value) {
        return;
    }
    m_value = value;
    rebuildChips();
}

void OrderedCharacterField::setFieldTitle(const QString& title)
{
    m_fieldTitle = title;
    // m_fieldTitle is kept as well, for the remove buttons of chips built later.
    m_adder.button()->setAccessibleName(ControlNames::addChip(title));
    for (OrderedCharacterChip* chip : m_chips) {
        chip->removeButton()->setAccessibleName(ControlNames::removeChip(chip->text(), title));
    }
}

void OrderedCharacterField::moveLeft(std::size_t position)
{
    // Position 0 has nothing to its left.
    if (position < 1 || position >= m_value.size()) {
        return;
    }
    std::vector<std::string> changed = m_value;
    std::swap(changed[position], changed[position - 1]);
    changeValue(std::move(changed), followChip(position, position - 1));
}

void OrderedCharacterField::moveRight(std::size_t position)
{
    // The emptiness test comes first, since size() - 1 on an empty vector wraps to the largest
    // size_t.
    if (m_value.empty() || position >= m_value.size() - 1) {
        return;
    }
    std::vector<std::string> changed = m_value;
    std::swap(changed[position], changed[position + 1]);
    changeValue(std::move(changed), followChip(position, position + 1));
}

std::optional<std::size_t> OrderedCharacterField::followChip(std::size_t from, std::size_t to) const
{
    const std::optional<std::size_t> place = m_buttonRun->keyboardPlace();
    // The keyboard follows only when it is on one of the moved chip's own buttons; otherwise none
    // is returned, and rebuildChips keeps the old place.
    if (!place || *place / kButtonsPerChip != from) {
        return std::nullopt;
    }
    // Example: the keyboard on chip 2's move-later button is at place 7. Moving chip 2 to 1 gives
    // 1·3 + 7 % 3 = 4, the same button at the chip's new place.
    return to * kButtonsPerChip + *place % kButtonsPerChip;
}

void OrderedCharacterField::removeCharacter(std::size_t position)
{
    if (position >= m_value.size()) {
        return;
    }
    std::vector<std::string> changed = m_value;
    changed.erase(changed.begin() + static_cast<std::ptrdiff_t>(position));
    // No keyboard place is given, so the run keeps the numeric place it had.
    changeValue(std::move(changed));
}

void OrderedCharacterField::openAddPopover()
{
    m_adder.open();
}

void OrderedCharacterField::addTyped()
{
    // Only the first character of the typed text counts.
    const std::optional<std::string> character = CharacterSetField::firstCharacter(m_adder.edit()->text());
    if (character) {
        // Duplicates are judged by canonical equality, not byte equality.
        const bool present = std::any_of(m_value.begin(), m_value.end(),
            [&character](const std::string& member) { return text::canonicallyEqual(member, *character); });
        if (!present) {
            std::vector<std::string> changed = m_value;
            changed.push_back(*character);
            changeValue(std::move(changed));
        }
    }
    // The popover closes whether or not anything was added.
    m_adder.close();
}

void OrderedCharacterField::rebuildChips(std::optional<std::size_t> keyboardPlace)
{
    // Where the keyboard was in the run, before the old chips give it up.
    const std::optional<std::size_t> wasAt = m_buttonRun->keyboardPlace();
    for (OrderedCharacterChip* chip : m_chips) {
        // Taking each chip out of the flow at once leaves only the add button there, so the new
        // chips' insert positions count from zero.
        m_flow->removeWidget(chip);
        // Later: the chip may be the sender of the click being handled.
        chip->hide();
        chip->deleteLater();
    }
    m_chips.clear();
    m_chips.reserve(m_value.size());
    std::vector<QAbstractButton*> buttons;
    buttons.reserve(m_value.size() * kButtonsPerChip);
    for (std::size_t position = 0; position < m_value.size(); ++position) {
        const std::string& member = m_value[position];
        const QString text = QString::fromStdString(TranslationTable::displayString(member));
        auto* chip = new OrderedCharacterChip(text, m_flowWidget);
        // The first chip can't move earlier, and the last can't move later.
        chip->moveLeftButton()->setEnabled(position > 0);
        chip->moveRightButton()->setEnabled(position + 1 < m_value.size());
        chip->moveLeftButton()->setAccessibleName(ControlNames::moveChipEarlier(text));
        chip->moveRightButton()->setAccessibleName(ControlNames::moveChipLater(text));
        chip->removeButton()->setAccessibleName(ControlNames::removeChip(text, m_fieldTitle));
        buttons.insert(buttons.end(), {chip->moveLeftButton(), chip->moveRightButton(), chip->removeButton()});
        // The captured position stays correct because every change to the list rebuilds the chips.
        connect(chip, &OrderedCharacterChip::moveLeftRequested, this, [this, position] { moveLeft(position); });
        connect(chip, &OrderedCharacterChip::moveRightRequested, this, [this, position] { moveRight(position); });
        connect(chip, &OrderedCharacterChip::removeRequested, this, [this, position] { removeCharacter(position); });
        m_flow->insertWidget(static_cast<int>(position), chip);
        chip->show();
        m_chips.push_back(chip);
    }
    // When the keyboard was outside the run, no place is given, so a rebuild doesn't pull focus
    // into it. Otherwise a requested place wins over the old one.
    const std::optional<std::size_t> place = wasAt ? (keyboardPlace ? keyboardPlace : wasAt) : std::nullopt;
    m_buttonRun->setButtons(std::move(buttons), place, m_adder.button());
}

void OrderedCharacterField::changeValue(std::vector<std::string> value, std::optional<std::size_t> keyboardPlace)
{
    m_value = std::move(value);
    rebuildChips(keyboardPlace);
    // Emitted after the rebuild, so listeners already see chips that match the new value.
    emit valueChanged(m_value);
}

}  // namespace tess
