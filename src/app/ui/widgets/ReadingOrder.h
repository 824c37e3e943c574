#pragma once

#include <QObject>

#include <vector>

class QWidget;

namespace tess {

// Tab follows the reading order of every window: top to bottom, each line
// from the leading edge, each box (a pane, a card, a row's widget) read
// whole before the next. Qt's Tab chain follows the order in which widgets
// were made and re-parented, which a panel built from parts, or a row of
// chips made later, leaves far from what the eye sees; so just before Tab
// or Shift+Tab moves the focus in a window, and when a window is shown, its
// chain is set to the reading order of its stops as they stand. The focus
// widget still decides whether it takes the key itself (a text editor) and
// Qt moves the focus as ever. File dialogs keep Qt's own order.
class ReadingOrder : public QObject {
    Q_OBJECT

public:
    // Watches every window of the application; calls after the first do
    // nothing. Needs the QApplication.
    static void install();

    // The Tab stops of `window` in reading order: visible, enabled widgets
    // that take the keyboard on Tab, in child windows neither.
    static std::vector<QWidget*> tabStops(QWidget& window);
    // Sets `window`'s Tab chain to tabStops().
    static void apply(QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

}  // namespace tess
