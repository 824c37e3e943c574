#pragma once

#include <QObject>

class QAbstractButton;

namespace tess {

// Makes Return and Enter act on a button as Space does: a tool button with
// an instant menu opens it, any other button is clicked. Buttons outside
// dialogs leave Return to their window; a toolbar's buttons take it here.
class ReturnActivates : public QObject {
    Q_OBJECT

public:
    // Lives as long as `button`.
    static void install(QAbstractButton& button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

}  // namespace tess
