#pragma once

// The accessibility tree of a window as a screen reader walks it: every
// interface under the window's, depth first, and the controls a user acts
// on that have no name to be spoken.

#include <QAccessible>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <set>

namespace tess::test {

// Calls `visit` for every interface under `root` (itself included) that is
// shown, depth first, with its path of roles and names from the root.
inline void walkAccessibleTree(QAccessibleInterface* root, const std::function<void(QAccessibleInterface&, const QString& path)>& visit,
    const QString& path = {}, int depth = 0)
{
    if (root == nullptr || !root->isValid() || root->state().invisible || depth > 40) {
        return;
    }
    const QString here = path + u'/' + QString::number(root->role(), 16) + u':' + root->text(QAccessible::Name).left(40);
    visit(*root, here);
    for (int i = 0; i < root->childCount(); ++i) {
        walkAccessibleTree(root->child(i), visit, here, depth + 1);
    }
}

// Whether a user acts on the interface: a button, box, field, menu, item of
// a list, or anything else that takes the keyboard.
inline bool isControl(QAccessibleInterface& node)
{
    static const std::set<QAccessible::Role> kControls = {QAccessible::Button, QAccessible::CheckBox, QAccessible::RadioButton,
        QAccessible::ButtonMenu, QAccessible::ButtonDropDown, QAccessible::ComboBox, QAccessible::EditableText, QAccessible::SpinBox,
        QAccessible::Slider, QAccessible::ListItem, QAccessible::Cell, QAccessible::TreeItem, QAccessible::MenuItem, QAccessible::PageTab,
        QAccessible::Link, QAccessible::List, QAccessible::Table, QAccessible::Tree};
    return kControls.count(node.role()) != 0 || (node.state().focusable && !node.state().disabled);
}

// The paths of the shown controls under `window` that have no name.
inline QStringList unnamedControls(QWidget& window)
{
    QStringList unnamed;
    walkAccessibleTree(QAccessible::queryAccessibleInterface(&window), [&](QAccessibleInterface& node, const QString& path) {
        if (isControl(node) && node.text(QAccessible::Name).trimmed().isEmpty()) {
            QObject* object = node.object();
            unnamed.append(path + QStringLiteral(" (") + (object != nullptr ? object->objectName() : QStringLiteral("-")) + u')');
        }
    });
    return unnamed;
}

}  // namespace tess::test
