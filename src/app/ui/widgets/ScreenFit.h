#pragma once

#include <QMargins>
#include <QObject>
#include <QSize>

#include <optional>

class QWidget;

namespace tess {

// Keeps a window and its frame on the screen it opens on. The window is
// placed before the window manager has framed it, with the frame estimated
// from the style; once the window manager has said how wide the frame really
// is (by the time the window is exposed or made active; the widget itself
// need not move), the window is moved and shrunk as little as it takes for it
// and its frame to fit the screen's free area, once, and then left to the
// user. A window is never made smaller than its minimum unless the free
// area itself is smaller.
class ScreenFit : public QObject {
    Q_OBJECT

public:
    // A window of `preferred` size, centred on its screen, at least `minimum`.
    ScreenFit(QWidget& window, QSize preferred, QSize minimum);
    // A window that places itself (a dialog Qt centres over its parent, a
    // message box that sizes itself): fitted as it first shows, at least as
    // large as its own minimum size then.
    explicit ScreenFit(QWidget& window);

    // Fits every window of the application as it first shows, unless it has
    // a ScreenFit already; pop-ups and tooltips place themselves. Calls
    // after the first do nothing. Needs the QApplication.
    static void fitEveryWindow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchHandle();
    void fit();

    QWidget& m_window;
    std::optional<QSize> m_minimum;  // none: the window's own, when fitted
    QMargins m_estimatedFrame;
    bool m_fitted = false;  // with the estimated frame or a real one
    bool m_fittedFramed = false;  // with the frame the window manager drew
};

}  // namespace tess
