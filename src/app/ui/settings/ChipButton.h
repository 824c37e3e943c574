#pragma once

#include <QToolButton>

#include <string>
#include <string_view>

namespace tess {

// The small symbol button of a chip (remove, move left or right): no frame,
// no padding. No focus ring fits round it inside the chip, so with the
// keyboard on it, it is filled with the focus ring's colour and its symbol
// drawn in a colour that reads on that.
class ChipButton : public QToolButton {
    Q_OBJECT

public:
    ChipButton(std::string_view symbolName, int symbolSize, const QString& objectName, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_symbol;
};

}  // namespace tess
