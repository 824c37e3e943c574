/*
 * Makes a run of buttons one Tab stop by filtering each button's events. Arrow, Home and End
 * presses are mapped to moves, RovingFocusState works out where they land among the enabled flags,
 * and both the focus and the stop go there. Only the stop gets Qt::TabFocus and every other button
 * gets Qt::ClickFocus, so Tab passes over the others while a click still focuses them. m_stop is
 * re-derived through makeStop when focus enters a button, when the stop's enabled state changes,
 * and when setButtons replaces the run. keyboardPlace is read before setButtons so its result can
 * be passed back as keptPlace.
 */
#include "ui/widgets/RovingFocus.h"

#include "ui/widgets/RovingFocusState.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>

namespace tess {

namespace {

// Any modifier other than the keypad flag, such as Shift or Ctrl, yields no move, so shortcuts
// pass through. Number-pad arrows still move.
std::optional<RovingFocusState::Move> moveOf(const QKeyEvent& key)
{
    if ((key.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        return std::nullopt;
    }
    switch (key.key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        return RovingFocusState::Move::previous;
    case Qt::Key_Right:
    case Qt::Key_Down:
        return RovingFocusState::Move::next;
    case Qt::Key_Home:
        return RovingFocusState::Move::first;
    case Qt::Key_End:
        return RovingFocusState::Move::last;
    default:
        return std::nullopt;
    }
}

}  // namespace

RovingFocus::RovingFocus(QObject* parent)
    : QObject(parent)
{
}

std::optional<std::size_t> RovingFocus::keyboardPlace() const
{
    // The focus widget may be null or outside the run, and indexOf returns none in both cases.
    return indexOf(QApplication::focusWidget());
}

void RovingFocus::setButtons(std::vector<QAbstractButton*> buttons, std::optional<std::size_t> keptPlace, QWidget* fallback)
{
    // The old pointers are QPointers, so buttons destroyed since then read as null and are
    // skipped.
    for (const QPointer<QAbstractButton>& old : m_buttons) {
        if (old) {
            old->removeEventFilter(this);
        }
    }
    // Kept as QPointers, so a button deleted later reads as null and counts as disabled in
    // enabledFlags.
    m_buttons.assign(buttons.begin(), buttons.end());
    for (QAbstractButton* button : buttons) {
        button->installEventFilter(this);
    }
    // Without keptPlace the old stop index is reused and clamped by stopAt. For example, a stop of
    // 4 over three enabled buttons becomes 2.
    makeStop(keptPlace.value_or(m_stop));
    // The focus is moved only when the keyboard was in the run, so replacing the buttons otherwise
    // leaves the focus where it is.
    if (!keptPlace) {
        return;
    }
    if (QAbstractButton* stop = current()) {
        stop->setFocus(Qt::OtherFocusReason);
    } else if (fallback != nullptr) {
        fallback->setFocus(Qt::OtherFocusReason);
    }
}

QAbstractButton* RovingFocus::current() const
{
    const std::vector<bool> enabled = enabledFlags();
    // m_stop falls back to 0 even when no button is enabled, so the flag check is what makes this
    // null then.
    return m_stop < enabled.size() && enabled[m_stop] ? m_buttons[m_stop].data() : nullptr;
}

std::vector<bool> RovingFocus::enabledFlags() const
{
    std::vector<bool> enabled;
    enabled.reserve(m_buttons.size());
    for (const QPointer<QAbstractButton>& button : m_buttons) {
        const QAbstractButton* shown = button.data();
        enabled.push_back(shown != nullptr && shown->isEnabled());
    }
    return enabled;
}

void RovingFocus::makeStop(std::size_t place)
{
    const std::optional<std::size_t> stop = RovingFocusState::stopAt(enabledFlags(), place);
    // When stopAt finds no enabled button, m_stop becomes 0 and no button keeps Qt::TabFocus.
    m_stop = stop.value_or(0);
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        if (QAbstractButton* button = m_buttons[i]) {
            button->setFocusPolicy(stop && i == *stop ? Qt::TabFocus : Qt::ClickFocus);
        }
    }
}

std::optional<std::size_t> RovingFocus::indexOf(const QObject* button) const
{
    // A null object returns none without scanning.
    for (std::size_t i = 0; button != nullptr && i < m_buttons.size(); ++i) {
        if (m_buttons[i] == button) {
            return i;
        }
    }
    return std::nullopt;
}

bool RovingFocus::eventFilter(QObject* watched, QEvent* event)
{
    const std::optional<std::size_t> index = indexOf(watched);
    if (!index) {
        return QObject::eventFilter(watched, event);
    }
    // A click or a screen reader moving focus to another button makes that button the stop. Focus
    // landing on the stop itself needs no change.
    if (event->type() == QEvent::FocusIn && *index != m_stop) {
        // Wherever the focus came from, this button is the run's stop now.
        makeStop(*index);
    } else if (event->type() == QEvent::EnabledChange && *index == m_stop) {
        // A disabled stop passes to the nearest enabled button at or after it, else before it.
        makeStop(m_stop);
    } else if (event->type() == QEvent::KeyPress) {
        const std::optional<RovingFocusState::Move> move = moveOf(*static_cast<QKeyEvent*>(event));
        if (!move) {
            return QObject::eventFilter(watched, event);
        }
        // At either end moved returns none, because the run does not wrap. The key is still
        // consumed below.
        if (const std::optional<std::size_t> to = RovingFocusState::moved(enabledFlags(), *index, *move)) {
            makeStop(*to);
            if (QAbstractButton* next = m_buttons[*to]) {
                // The keyboard moved: the window shows its focus mark as after Tab.
                if (QWidget* window = next->window()) {
                    window->setAttribute(Qt::WA_KeyboardFocusChange);
                }
                next->setFocus(Qt::OtherFocusReason);
            }
        }
        // Every mapped key is swallowed, even when there is nowhere to move, so the button and its
        // parents never act on it.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace tess
