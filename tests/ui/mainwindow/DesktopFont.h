#pragma once

// The application's font for a test: the desktop's as the platform gives it
// (point size 0), or the same family at a larger point size, as a desktop
// whose theme sets a larger font hands it over (qt6ct's default is 12
// points). Set before the windows are built, as the desktop's font is, and
// put back when it goes.

#include <QApplication>
#include <QFont>
#include <QString>

#include <gtest/gtest.h>

#include <string>

namespace tess::test {

class DesktopFont {
public:
    explicit DesktopFont(int pointSize)
        : m_before(QApplication::font())
        , m_pointSize(pointSize)
    {
        if (pointSize > 0) {
            QFont font = m_before;
            font.setPointSize(pointSize);
            QApplication::setFont(font);
        }
    }
    ~DesktopFont() { QApplication::setFont(m_before); }
    DesktopFont(const DesktopFont&) = delete;
    DesktopFont& operator=(const DesktopFont&) = delete;

    // For file names: "" for the platform's font, else "-12pt".
    QString suffix() const { return m_pointSize > 0 ? QStringLiteral("-%1pt").arg(m_pointSize) : QString(); }

    // The name of a test's parameter.
    static std::string name(const ::testing::TestParamInfo<int>& info)
    {
        return info.param > 0 ? std::to_string(info.param) + "pt" : std::string("platformFont");
    }

private:
    QFont m_before;
    int m_pointSize = 0;
};

}  // namespace tess::test
