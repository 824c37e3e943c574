#pragma once

#include <QAbstractButton>

#include <string>

namespace tess {

// The filter badge of one issue type: its symbol and short label above the
// number of listed items with that type, filled with the type's colour while
// active. Its minimum width holds the whole count and the label's start; a
// narrower badge shortens its label, never its count. A click emits
// `clicked`; the host decides what it changes. For a screen reader it is a
// toggle button, checked while active, named by its label and count.
class IssueFilterBadge : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kHeight = 48;

    explicit IssueFilterBadge(QWidget* parent = nullptr);

    void setIssueType(const std::string& key);
    void setCount(qint64 count);
    void setActive(bool active);

    const std::string& issueType() const { return m_issueType; }
    bool isActive() const { return m_active; }
    QString labelText() const;
    // The count with the grouping of the widget's locale.
    QString countText() const;
    // The label and the count as drawn at the current width: the label
    // shortened to fit ("…" alone at the least), the count always whole.
    QString shownLabelText() const;
    QString shownCountText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The card's fill for a palette: the type's colour while active, else a
    // faint tint of the secondary colour (over the window).
    static QColor fillColor(const std::string& issueType, bool active, const QPalette& palette);
    // The focus ring of a card filled with `fill`: with the keyboard on it
    // the card draws in and the ring goes round it on the window, so it
    // reads on the window (3.5:1) whatever the card's colour, and on the
    // fill too where one colour can (on a dark window it can).
    static QColor ringColor(const QPalette& palette, const QColor& fill);

protected:
    void paintEvent(QPaintEvent* event) override;
    // The host answers a click with setActive: a click changes nothing here.
    void nextCheckState() override;
    void changeEvent(QEvent* event) override;

private:
    void applyAccessibleName();

    std::string m_issueType;
    qint64 m_count = 0;
    bool m_active = true;
};

}  // namespace tess
