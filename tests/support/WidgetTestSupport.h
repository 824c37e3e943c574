#pragma once

#include "EventLoopWait.h"

#include <QApplication>
#include <QDir>
#include <QLayout>
#include <QPalette>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

namespace tess::test {

// The application object of the widget tests: the program's own where one
// exists, else created once, Fusion style, and kept for the whole run.
inline QApplication& widgetApplication()
{
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return *existing;
    }
    static int argc = 1;
    static char name[] = "test_ui";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        QApplication::setStyle(QStringLiteral("Fusion"));
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Where a review screenshot goes: "<build>/screenshots/<folder>/<name>.png"
// (the folder is created).
inline QString screenshotPath(const QString& folder, const QString& name)
{
    const QString path = QStringLiteral(TESSALINE_BINARY_DIR "/screenshots/") + folder;
    EXPECT_TRUE(QDir().mkpath(path));
    return path + QLatin1Char('/') + name + QStringLiteral(".png");
}

// Sets the application palette and lets it reach every widget.
inline void setAppPalette(const QPalette& palette)
{
    QApplication::setPalette(palette);
    QApplication::processEvents();
}

// Sets the application palette and waits until `widget` has it and what the
// change queued has run.
inline bool usePalette(const QPalette& palette, const QWidget& widget, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    QApplication::setPalette(palette);
    const bool reached = waitUntil([&] { return widget.palette().color(QPalette::Window) == palette.color(QPalette::Window); }, timeout);
    deliverPosted();
    return reached;
}

// Waits until `window` is laid out: the window system's events and the layout
// requests handled, and two passes in a row over every layout in it find
// nothing to redo (a pass redoes what an earlier one invalidated, as a label
// that wraps anew at its new width asks for another height). False when
// `timeout` passed first.
inline bool waitForLayout(QWidget& window, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    int quietPasses = 0;
    return waitUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            bool redone = false;
            for (QLayout* layout : window.findChildren<QLayout*>()) {
                redone = layout->activate() || redone;
            }
            quietPasses = redone ? 0 : quietPasses + 1;
            return quietPasses >= 2;
        },
        timeout);
}

// Saves a picture of the widget for review under the build folder.
inline void saveScreenshot(QWidget& widget, const QString& name)
{
    ASSERT_TRUE(widget.grab().save(screenshotPath(QStringLiteral("issue-list"), name)));
}

}  // namespace tess::test
