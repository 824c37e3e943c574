/*
 * Installs an event filter on one button, owned by that button, that consumes an unmodified,
 * non-repeating Return or Enter press and gives the button what Space would.
 */
#include "ui/widgets/ReturnActivates.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QToolButton>

namespace tess {

void ReturnActivates::install(QAbstractButton& button)
{
    button.installEventFilter(new ReturnActivates(&button));
}

bool ReturnActivates::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad flag is masked out so keypad Enter counts. Any other modifier, or an auto-repeat,
    // leaves the key to others.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || key->isAutoRepeat()) {
        return false;
    }
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (button == nullptr || !button->isEnabled()) {
        return false;
    }
    auto* tool = qobject_cast<QToolButton*>(button);
    if (tool != nullptr && tool->menu() != nullptr && tool->popupMode() == QToolButton::InstantPopup) {
        // After this key is handled, as Space opens it on its own key.
        QMetaObject::invokeMethod(tool, &QToolButton::showMenu, Qt::QueuedConnection);
    } else {
        // animateClick shows the button pressed for a moment, then emits clicked.
        button->animateClick();
    }
    return true;
}

}  // namespace tess
