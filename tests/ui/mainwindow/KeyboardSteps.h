#pragma once

// What tests of the composed window do with the keyboard: keys pressed as
// the window system delivers them, and Tab until a control has the focus.

#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <QTest>
#include <QWidget>

namespace tess::test {

// Where a key goes: the menu that is open, else the widget that has the
// keyboard, else the active window.
inline QWidget* keyTarget()
{
    if (QWidget* popup = QApplication::activePopupWidget()) {
        return popup;
    }
    if (QWidget* focus = QApplication::focusWidget()) {
        return focus;
    }
    return QApplication::activeWindow();
}

// A key pressed as the window system delivers it: what the key posted runs
// before the next one comes.
inline void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* target = keyTarget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key, modifiers);
    QCoreApplication::processEvents();
}

// Presses Tab until `target` has the keyboard; false when it never came
// within more presses than the window has controls.
inline bool tabTo(const QWidget& target)
{
    for (int i = 0; i < 300 && QApplication::focusWidget() != &target; ++i) {
        press(Qt::Key_Tab);
    }
    return QApplication::focusWidget() == &target;
}

inline QString describe(const QWidget* widget)
{
    return widget == nullptr ? QStringLiteral("nothing")
                             : QString::fromLatin1(widget->metaObject()->className()) + u' ' + widget->objectName();
}

}  // namespace tess::test
