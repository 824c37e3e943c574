/*
 * Shows a CanonicalStringSet as chips in a flow layout, in the set's order, followed by the
 * adder's plus button. `m_chips` pairs each member with its chip in `m_value`'s order. setValue
 * rebuilds without emitting, while adds and removes go through changeValue, which rebuilds and
 * emits valueChanged. Rebuilds reuse chips whose member still exists, matched canonically. The
 * remove buttons are handed to RovingFocus together with the keyboard's former place and the add
 * button.
 */
#include "ui/settings/ChipSetField.h"

#include "ui/settings/ControlNames.h"
#include "ui/settings/SetChip.h"
#include "ui/widgets/FlowLayout.h"
#include "ui/widgets/RovingFocus.h"

#include <QLineEdit>
#include <QToolButton>

#include <map>

namespace tess {

ChipSetField::ChipSetField(const QString& placeholder, int editWidth, QWidget* parent)
    : QWidget(parent)
    , m_flowWidget(new QWidget(this))
    , m_flow(new FlowLayout(m_flowWidget, 2, 2))
    , m_adder(m_flowWidget, placeholder, editWidth, font(), this, [this] { addTyped(); })
    , m_removeRun(new RovingFocus(this))
{
    m_flowWidget->setObjectName(QStringLiteral("chipFlowWidget"));
    m_flowWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_adder.button()->setToolTip(tr("Add"));
    // The add button goes in first; chips are later inserted at indices 0 upward, which keeps it
    // last.
    m_flow->addWidget(m_adder.button());
}

void ChipSetField::setValue(const CanonicalStringSet& value)
{
    // Walks `m_chips` and `m_value` together, which relies on both having the same members in the
    // same order.
    if (canonicallyEqualSets(value, m_value)) {
        // The same members; only their spelling may differ.
        m_value = value;
        auto chip = m_chips.begin();
        for (const std::string& member : m_value) {
            chip->first = member;
            chip->second->setText(chipText(member));
            ++chip;
        }
        nameButtons();
        return;
    }
    m_value = value;
    rebuildChips();
}

void ChipSetField::setFieldTitle(const QString& title)
{
    m_fieldTitle = title;
    nameButtons();
}

void ChipSetField::nameButtons()
{
    m_adder.button()->setAccessibleName(ControlNames::addChip(m_fieldTitle));
    for (const auto& [member, chip] : m_chips) {
        chip->removeButton()->setAccessibleName(ControlNames::removeChip(chip->text(), m_fieldTitle));
    }
}

std::vector<SetChip*> ChipSetField::chips() const
{
    std::vector<SetChip*> result;
    result.reserve(m_chips.size());
    for (const auto& [member, chip] : m_chips) {
        result.push_back(chip);
    }
    return result;
}

void ChipSetField::openAddPopover()
{
    m_adder.open();
}

void ChipSetField::addTyped()
{
    const AddOutcome outcome = outcomeOf(m_adder.edit()->text());
    if (outcome.member) {
        // One write per add, as for any write through a binding, even when
        // the member is there already (the set then stays as it is).
        CanonicalStringSet changed = m_value;
        changed.insert(*outcome.member);
        changeValue(std::move(changed));
    }
    if (outcome.closes) {
        m_adder.close();
    }
}

void ChipSetField::rebuildChips()
{
    // Where the keyboard was in the run, before removed chips give it up.
    const std::optional<std::size_t> keyboardPlace = m_removeRun->keyboardPlace();
    // Keyed canonically, so a member whose spelling changed still finds its old chip.
    std::map<std::string, SetChip*, text::CanonicalLess> existing;
    for (auto& [member, chip] : m_chips) {
        existing.emplace(member, chip);
        // Every chip leaves the flow here and is reinserted below in the new order.
        m_flow->removeWidget(chip);
    }
    std::vector<std::pair<std::string, SetChip*>> chips;
    chips.reserve(m_value.size());
    for (const std::string& member : m_value) {
        SetChip* chip = nullptr;
        if (auto found = existing.find(member); found != existing.end()) {
            chip = found->second;
            existing.erase(found);
            chip->setText(chipText(member));
        } else {
            chip = new SetChip(chipText(member), m_flowWidget);
            // Looks up the chip's member at click time, because a reused chip's member string can
            // change between rebuilds.
            connect(chip, &SetChip::removeRequested, this, [this, chip] {
                for (const auto& [shownMember, shown] : m_chips) {
                    if (shown == chip) {
                        remove(shownMember);
                        return;
                    }
                }
            });
        }
        chips.emplace_back(member, chip);
    }
    // What remains belongs to members no longer in the set.
    for (auto& [member, chip] : existing) {
        // Later: the chip may be the sender of the click being handled.
        chip->hide();
        chip->deleteLater();
    }
    // Replaced before naming and before RovingFocus, so both see only the new chips.
    m_chips = std::move(chips);
    int index = 0;
    std::vector<QAbstractButton*> removeButtons;
    removeButtons.reserve(m_chips.size());
    for (auto& [member, chip] : m_chips) {
        m_flow->insertWidget(index++, chip);
        chip->show();
        removeButtons.push_back(chip->removeButton());
    }
    nameButtons();
    m_removeRun->setButtons(std::move(removeButtons), keyboardPlace, m_adder.button());
}

void ChipSetField::remove(const std::string& member)
{
    CanonicalStringSet changed = m_value;
    changed.erase(member);
    changeValue(std::move(changed));
}

void ChipSetField::changeValue(CanonicalStringSet value)
{
    m_value = std::move(value);
    rebuildChips();
    // The rebuild comes first, so listeners of valueChanged already find chips that match the new
    // value.
    emit valueChanged(m_value);
}

}  // namespace tess
