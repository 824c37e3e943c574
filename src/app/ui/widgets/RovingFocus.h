#pragma once

#include <QObject>
#include <QPointer>

#include <cstddef>
#include <optional>
#include <vector>

class QAbstractButton;
class QWidget;

namespace tess {

// A run of small buttons (the remove buttons of a row of chips) that is one
// Tab stop, however long the run: Tab and Shift+Tab reach only its current
// button, the arrow keys move between its buttons (Left and Up back, Right
// and Down on, Home and End to its ends, disabled ones skipped), and the
// button the keyboard was last on stays the run's stop. The other buttons
// still take the focus from a click or a screen reader.
class RovingFocus : public QObject {
    Q_OBJECT

public:
    explicit RovingFocus(QObject* parent);

    // Which button of the run has the keyboard now, if any: taken before the
    // run's buttons are replaced, so the keyboard can stay in its place.
    std::optional<std::size_t> keyboardPlace() const;

    // Replaces the run's buttons, in order. When `keptPlace` is set (the
    // keyboard was in the run), the keyboard goes to the button now at that
    // place, or the nearest one, or to `fallback` when the run is empty.
    void setButtons(std::vector<QAbstractButton*> buttons, std::optional<std::size_t> keptPlace = std::nullopt,
        QWidget* fallback = nullptr);

    // The run's Tab stop; null when the run has no enabled button.
    QAbstractButton* current() const;
    const std::vector<QPointer<QAbstractButton>>& buttons() const { return m_buttons; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<bool> enabledFlags() const;
    // Makes the button at `place` (or the nearest enabled one) the stop.
    void makeStop(std::size_t place);
    std::optional<std::size_t> indexOf(const QObject* button) const;

    std::vector<QPointer<QAbstractButton>> m_buttons;
    std::size_t m_stop = 0;
};

}  // namespace tess
