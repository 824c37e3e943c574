// The main window as the application composes it, used with the keyboard
// alone: every control takes the focus in the Tab order and shows a focus
// mark that reads on light, dark and high-contrast palettes; the toolbar's
// buttons act on Space and Return; F10 opens the menu; Escape closes the
// result alert and the help window, and Ctrl+W the help window too.

#include "ComposedMainWindow.h"
#include "DesktopPalette.h"
#include "DriveMainWindow.h"
#include "KeyboardSteps.h"
#include "TempDir.h"

#include "model/MonitorViewModel.h"
#include "ui/history/HistoryListView.h"
#include "ui/mainwindow/MainToolbar.h"
#include "ui/widgets/Theme.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tess {
namespace {

using test::describe;
using test::press;
using test::tabTo;

// Once a menu pops up (a key may have started its own event loop), moves
// down its entries to the one named `entry` and chooses it with Return.
void chooseInNextMenu(const QString& entry)
{
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, entry] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr || !menu->isVisible()) {
            return;
        }
        timer->stop();
        timer->deleteLater();
        for (int i = 0; i < 20 && (menu->activeAction() == nullptr || menu->activeAction()->objectName() != entry); ++i) {
            QTest::keyClick(menu, Qt::Key_Down);
        }
        QTest::keyClick(menu, Qt::Key_Return);
    });
    timer->start();
}

// What the window manager does when a dialog over `window` closes: it makes
// `window` active again (the offscreen platform leaves that to the caller).
bool activateAgain(QWidget& window)
{
    QApplication::setActiveWindow(&window);
    return QTest::qWaitForWindowActive(&window);
}

// Once the result alert of a rename or an undo is up, Escape closes it as
// its default button does; true once it has closed.
bool escapeClosesTheResult(const ContentView& content)
{
    const bool shown = QTest::qWaitFor(
        [&] {
            const QMessageBox* box = content.renameResult();
            return box != nullptr && box->isVisible() && QApplication::activeWindow() == box;
        },
        30000);
    if (!shown || content.renameResult()->escapeButton() != static_cast<QAbstractButton*>(content.renameResult()->defaultButton())) {
        return false;
    }
    press(Qt::Key_Escape);
    return QTest::qWaitFor([&] { return content.renameResult() == nullptr; });
}

bool exists(const std::string& path)
{
    struct stat info { };
    return ::lstat(path.c_str(), &info) == 0;
}

QWidget* toolbarButton(MainToolbar& toolbar, QAction* action)
{
    return toolbar.toolBar()->widgetForAction(action);
}

class KeyboardTest : public ::testing::Test {
protected:
    KeyboardTest()
    {
        m_dir.writeFile("tree/a:b.txt", "x");
        m_dir.writeFile("tree/c?d/e*f.txt", "x");
        m_dir.writeFile("tree/plain.txt", "x");
    }
    ~KeyboardTest() override { MainWindowComposition::applyAppearance(AppSettings::AppearanceMode::light); }

    QMainWindow& showActive()
    {
        QMainWindow& window = m_window.show();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        return window;
    }

    test::TempDir m_dir;
    test::ComposedMainWindow m_window {m_dir};
};

// The folder is chosen, scanned, its issues selected and renamed, the
// result alert closed, and the rename undone from History, all with keys:
// Tab to each control, Space or Return.
TEST_F(KeyboardTest, FromStartToARenamedTreeAndBackWithTheKeyboardAlone)
{
    m_window.settings().updateSettings([](AppSettings& s) {
        s.preferences.lastDestinationConfig = DestinationConfig::presetFilesystem(FilesystemPreset::ntfs, false);
    });
    QMainWindow& window = showActive();
    ASSERT_NE(m_window.content(), nullptr);
    ContentView& content = *m_window.content();
    MonitorViewModel& model = content.model();
    MainToolbar& toolbar = content.toolbar();

    // The source menu, opened with Space: "Choose Folder…".
    ASSERT_TRUE(tabTo(*toolbar.sourceButton())) << describe(QApplication::focusWidget()).toStdString();
    chooseInNextMenu(QStringLiteral("sourceChooseAction"));
    press(Qt::Key_Space);
    QPointer<QFileDialog> picker;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        picker = window.findChild<QFileDialog*>(QStringLiteral("folderPickerFileDialog"));
        const QFileDialog* shown = picker.data();
        return shown != nullptr && shown->isVisible() && QApplication::activeWindow() == shown;
    }));
    auto* nameField = picker->findChild<QWidget*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(nameField, nullptr);
    ASSERT_TRUE(tabTo(*nameField));
    QTest::keyClicks(nameField, QString::fromStdString(m_dir / "tree"));
    if (QApplication::activePopupWidget() != nullptr) {
        press(Qt::Key_Escape);  // the name completer's list
    }
    press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.sourcePath() == std::optional<std::string>(m_dir / "tree"); }));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QFileDialog* shown = picker.data();
        return shown == nullptr || !shown->isVisible();
    }));
    ASSERT_TRUE(activateAgain(window));

    // Scan, with Return.
    QWidget* scan = toolbarButton(toolbar, toolbar.scanAction());
    ASSERT_TRUE(QTest::qWaitFor([&] { return scan->isEnabled(); }));
    ASSERT_TRUE(tabTo(*scan)) << describe(QApplication::focusWidget()).toStdString();
    press(Qt::Key_Return);

    auto* scanOverlay = window.findChild<QWidget*>(QStringLiteral("scanProgressOverlay"));
    ASSERT_NE(scanOverlay, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !model.monitoringStatus().isScanning() && model.filteredIssueCount() >= 3 && !scanOverlay->isVisible(); }, 30000));

    // Every issue selected with the list's select-all box, and Space.
    std::vector<std::pair<std::string, std::string>> proposals;
    for (const IndexedFile& file : model.filteredIssues()) {
        if (file.needsRename && file.proposedRename) {
            proposals.emplace_back(file.relativePath, *file.proposedRename);
        }
    }
    ASSERT_EQ(proposals.size(), 3U);

    auto* selectAll = window.findChild<QAbstractButton*>(QStringLiteral("selectAllCheckbox"));
    ASSERT_NE(selectAll, nullptr);
    ASSERT_TRUE(tabTo(*selectAll));
    press(Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.selectedFileIDs().size() == proposals.size(); }));

    // Rename, with Space; the alert's default button, with Return.
    QWidget* rename = toolbarButton(toolbar, toolbar.renameAction());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rename->isEnabled(); }));
    ASSERT_TRUE(tabTo(*rename));
    press(Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QMessageBox* box = content.renameConfirmation();
        return box != nullptr && box->isVisible() && QApplication::activeWindow() == box;
    }));
    press(Qt::Key_Return);

    // The result alert closes on Escape, as by its default button: no report.
    ASSERT_TRUE(escapeClosesTheResult(content));
    EXPECT_EQ(content.renameReportSheet(), nullptr);

    for (const auto& [original, proposed] : proposals) {
        SCOPED_TRACE(original + " -> " + proposed);
        EXPECT_FALSE(exists(m_dir / ("tree/" + original)));
        EXPECT_TRUE(exists(m_dir / ("tree/" + proposed)));
    }
    EXPECT_TRUE(exists(m_dir / "tree/plain.txt"));

    // Back through History: the More menu, the batch's row, Tab to its
    // "Undo" button, Space; the alert's "Undo" with Tab and Space.
    ASSERT_TRUE(activateAgain(window));
    auto* more = window.findChild<QWidget*>(QStringLiteral("moreToolButton"));
    ASSERT_NE(more, nullptr);
    ASSERT_TRUE(tabTo(*more));
    chooseInNextMenu(QStringLiteral("actionHistory"));
    press(Qt::Key_Space);
    HistoryListView* history = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        history = qobject_cast<HistoryListView*>(content.historySheet());
        return history != nullptr && history->isLoaded() && history->entries().size() == 1
            && QApplication::activeWindow() == history;
    }));
    ASSERT_NE(history, nullptr);
    auto* rows = history->findChild<QAbstractItemView*>(QStringLiteral("historyListView"));
    ASSERT_NE(rows, nullptr);
    ASSERT_TRUE(tabTo(*rows));
    for (int i = 0; i < 4 && history->keyboardButton() != HistoryListView::RowButton::undo; ++i) {
        press(Qt::Key_Tab);
    }
    ASSERT_EQ(history->keyboardButton(), HistoryListView::RowButton::undo);
    press(Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QMessageBox* alert = history->alert();
        return alert != nullptr && alert->isVisible() && QApplication::activeWindow() == alert;
    }));
    auto* confirm = history->alert()->findChild<QWidget*>(QStringLiteral("undoConfirmButton"));
    ASSERT_NE(confirm, nullptr);
    ASSERT_TRUE(tabTo(*confirm));
    press(Qt::Key_Space);
    ASSERT_TRUE(escapeClosesTheResult(content));
    for (const auto& [original, proposed] : proposals) {
        SCOPED_TRACE(original + " <- " + proposed);
        EXPECT_TRUE(exists(m_dir / ("tree/" + original)));
        EXPECT_FALSE(exists(m_dir / ("tree/" + proposed)));
    }
}

// F10 opens the menu bar's first menu, whose entries the arrows and Return
// reach; the help window, opened from the More menu with Return, closes on
// Ctrl+W and on Escape.
TEST_F(KeyboardTest, F10OpensTheMenuAndTheHelpWindowClosesOnItsKeys)
{
    QMainWindow& window = showActive();
    ASSERT_NE(m_window.content(), nullptr);
    ContentView& content = *m_window.content();
    ASSERT_TRUE(tabTo(*content.toolbar().presetButton()));

    press(Qt::Key_F10);
    ASSERT_TRUE(QTest::qWaitFor([] {
        const QWidget* popup = QApplication::activePopupWidget();
        return popup != nullptr && popup->objectName() == QStringLiteral("applicationMenu");
    }));
    press(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }));

    // "Settings..." from the menu opens the settings sheet; Escape closes it.
    press(Qt::Key_F10);
    chooseInNextMenu(QStringLiteral("actionSettings"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QDialog* sheet = content.settingsSheet();
        return sheet != nullptr && sheet->isVisible();
    }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == content.settingsSheet(); }));
    press(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return content.settingsSheet() == nullptr; }));

    auto* more = window.findChild<QWidget*>(QStringLiteral("moreToolButton"));
    ASSERT_NE(more, nullptr);
    for (const QKeyCombination key : {QKeyCombination(Qt::CTRL, Qt::Key_W), QKeyCombination(Qt::Key_Escape)}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        ASSERT_TRUE(activateAgain(window));
        ASSERT_TRUE(tabTo(*more));
        chooseInNextMenu(QStringLiteral("actionHelp"));
        press(Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const QWidget* help = m_window.windows().helpWindow();
            return help != nullptr && help->isVisible() && QApplication::activeWindow() == help;
        }));
        press(key.key(), key.keyboardModifiers());
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const QWidget* help = m_window.windows().helpWindow();
            return help != nullptr && !help->isVisible();
        }));
    }
}

// Where a control's focus mark is drawn: the control, an item view's
// current row (or the history row's button that has the keyboard), the
// field around a text editor without a frame, or a check box's indicator
// and label (not the empty width a layout gives it).
struct MarkArea {
    QWidget* widget = nullptr;
    QRect rect;

    QImage grab() const { return widget->grab(rect).toImage(); }
};

MarkArea markArea(QWidget& control)
{
    if (auto* view = qobject_cast<QAbstractItemView*>(&control)) {
        const QRect row = view->visualRect(view->currentIndex());
        if (const auto* history = qobject_cast<const HistoryListView*>(view->window()); history != nullptr && history->keyboardButton()) {
            return {view->viewport(), HistoryListView::buttonRect(row, *history->keyboardButton())};
        }
        return {view->viewport(), row};
    }
    if (auto* edit = qobject_cast<QLineEdit*>(&control); edit != nullptr && !edit->hasFrame()) {
        return {edit->parentWidget(), edit->parentWidget()->rect()};
    }
    if (auto* editor = qobject_cast<QPlainTextEdit*>(&control); editor != nullptr && editor->frameShape() == QFrame::NoFrame) {
        return {editor->parentWidget(), editor->parentWidget()->rect()};
    }
    if (qobject_cast<QCheckBox*>(&control) != nullptr || qobject_cast<QRadioButton*>(&control) != nullptr) {
        return {&control, QRect(QPoint(), control.sizeHint().boundedTo(control.size()))};
    }
    return {&control, control.rect()};
}

// How many pixels of `area` change between `before` and `after` by 3:1 or
// more: the focus mark, as the eye tells it from the control without it.
int markedPixels(const QImage& before, const QImage& after)
{
    int count = 0;
    for (int y = 0; y < std::min(before.height(), after.height()); ++y) {
        for (int x = 0; x < std::min(before.width(), after.width()); ++x) {
            if (theme::contrastRatio(before.pixelColor(x, y), after.pixelColor(x, y)) >= 3.0) {
                ++count;
            }
        }
    }
    return count;
}

// Where the keyboard is: the control that has it, and within the history
// list the row's button that has it.
using Stop = std::pair<QWidget*, int>;

Stop currentStop()
{
    QWidget* control = QApplication::focusWidget();
    const auto* history = control != nullptr ? qobject_cast<const HistoryListView*>(control->window()) : nullptr;
    const bool inList = history != nullptr && qobject_cast<QAbstractItemView*>(control) != nullptr && history->keyboardButton();
    return {control, inList ? static_cast<int>(*history->keyboardButton()) : -1};
}

// Presses Tab round `window` from where the keyboard is until a stop comes
// again, and expects the focus mark of each stop to stand out from the
// control without it by 3:1, over at least as many pixels as a line all
// around it. `atEach` runs at each stop, with its mark shown. Gives the
// controls reached, in order.
std::vector<QWidget*> expectFocusMarksRound(QWidget& window, const std::function<void(QWidget&)>& atEach = {})
{
    std::vector<Stop> reached;
    std::vector<QWidget*> controls;
    for (Stop stop = currentStop(); std::find(reached.begin(), reached.end(), stop) == reached.end() && reached.size() < 200;
         stop = currentStop()) {
        QWidget* control = stop.first;
        EXPECT_NE(control, nullptr);
        if (control == nullptr) {
            break;
        }
        reached.push_back(stop);
        if (controls.empty() || controls.back() != control) {
            controls.push_back(control);
        }
        EXPECT_TRUE(test::waitForLayout(window));
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.isActiveWindow(); })) << "the window lost the keyboard";
        const MarkArea area = markArea(*control);
        const QImage focused = area.grab();
        if (atEach) {
            atEach(*control);
        }
        press(Qt::Key_Tab);
        if (currentStop() == stop) {
            // Only the one stop of its window keeps the keyboard on Tab.
            const QList<QWidget*> others = window.findChildren<QWidget*>();
            EXPECT_TRUE(std::none_of(others.begin(), others.end(), [&](const QWidget* other) {
                return other != control && other->isVisibleTo(&window) && other->isEnabled() && (other->focusPolicy() & Qt::TabFocus) != 0;
            })) << "Tab stays in "
                << describe(control).toStdString();
            break;
        }
        // The mark leaves with the next repaint; a busy machine may deliver
        // that later than the key.
        const int line = 2 * (area.rect.width() + area.rect.height());
        int marked = 0;
        const bool markLeft = QTest::qWaitFor([&] {
            marked = markedPixels(area.grab(), focused);
            return marked >= line;
        });
        EXPECT_TRUE(markLeft) << describe(control).toStdString() << " " << area.rect.width() << "x" << area.rect.height()
                              << ": " << marked << " of " << line << " pixels";
    }
    return controls;
}

// Every control the Tab key reaches in the window with its issue list and
// the advanced pane, cards and chips included, wears a focus mark that
// stands out from the control without it by 3:1, over at least as many
// pixels as a line all around it.
TEST_F(KeyboardTest, EveryControlShowsAFocusMarkThatReadsOnEveryPalette)
{
    test::openTreeForNtfs(m_window, m_dir);
    ASSERT_TRUE(test::showAndScan(
        m_window, [](ContentView& content) { return content.model().filteredIssueCount() >= 3; }, 30000));
    QMainWindow& window = m_window.show();
    ASSERT_NE(m_window.content(), nullptr);
    MainToolbar& toolbar = m_window.content()->toolbar();
    ASSERT_TRUE(test::openAdvancedPane(m_window));
    struct Case {
        const char* name;
        QPalette palette;
    };
    const Case cases[] = {
        {"light", theme::lightPalette()},
        {"dark", theme::darkPalette()},
        {"high-contrast", test::desktopPalette(test::highContrastDesktopScheme())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test::usePalette(c.palette, window));
        ASSERT_TRUE(test::waitForLayout(window));
        // The keyboard comes to the first control as from the last one (the
        // window may have given it the first control already).
        press(Qt::Key_Backtab);
        ASSERT_TRUE(tabTo(*toolbar.sourceButton()));
        const std::vector<QWidget*> reached = expectFocusMarksRound(window, [&](QWidget& control) {
            const QString name = control.objectName();
            if (name == QStringLiteral("scanToolButton") || name == QStringLiteral("issueFilterBadge")
                || name == QStringLiteral("itemTypeAllButton") || name == QStringLiteral("searchLineEdit")
                || name == QStringLiteral("saveAsButton") || name == QStringLiteral("removeToolButton")) {
                window.grab().save(test::ComposedMainWindow::screenshotPath(
                    QStringLiteral("keyboard-focus-%1-%2").arg(name, QString::fromLatin1(c.name))));
            }
        });
        // The toolbar's buttons, the item-type segments, the cards and the
        // pane's chips and buttons are among them.
        for (const char* expected : {"scanToolButton", "analyzeToolButton", "advancedToolButton", "moreToolButton", "itemTypeAllButton",
                 "issueFilterBadge", "issueListView", "searchLineEdit", "removeToolButton", "helpButton", "saveAsButton", "doneButton"}) {
            EXPECT_NE(std::find_if(reached.begin(), reached.end(),
                          [expected](const QWidget* w) { return w->objectName() == QString::fromLatin1(expected); }),
                reached.end())
                << expected;
        }
    }
}

// The sheets over the main window (settings, history, the rename report,
// About) and the help window, each walked with Tab under every palette as
// the main window is: every control they hold wears a focus mark that reads,
// the history list's row buttons included.
TEST_F(KeyboardTest, EverySheetShowsAFocusMarkThatReadsOnEveryPalette)
{
    test::openTreeForNtfs(m_window, m_dir);
    ASSERT_TRUE(test::showAndScan(
        m_window, [](ContentView& content) { return content.model().filteredIssueCount() >= 3; }, 30000));
    ContentView& content = *m_window.content();
    MonitorViewModel& model = content.model();
    // A batch renamed, for the history and its report.
    ASSERT_NO_FATAL_FAILURE(test::renameAllIssues(content));

    struct Case {
        const char* name;
        std::function<QWidget*()> open;
        std::vector<const char*> among;  // controls the keyboard reaches
    };
    const Case sheets[] = {
        {"settings",
            [&]() -> QWidget* {
                content.showSettingsSheet();
                return content.settingsSheet();
            },
            {"appearanceAutoButton", "excludePatternsEdit", "usePrivilegedHelperCheckBox", "resetDatabaseButton", "doneButton"}},
        {"history",
            [&]() -> QWidget* {
                content.showHistorySheet();
                auto* history = qobject_cast<HistoryListView*>(content.historySheet());
                return history != nullptr && QTest::qWaitFor([&] { return history->isLoaded(); }) ? history : nullptr;
            },
            {"historyListView", "doneButton"}},
        {"rename-report",
            [&]() -> QWidget* {
                model.setShowRenameReport(true);
                return QTest::qWaitFor([&] { return content.renameReportSheet() != nullptr; }) ? content.renameReportSheet() : nullptr;
            },
            {"renamedSectionButton", "renamedListView", "exportButton", "doneButton"}},
        {"about",
            [&]() -> QWidget* {
                content.showAboutSheet();
                return content.aboutSheet();
            },
            {"websiteButton", "acknowledgmentsButton", "closeButton"}},
        {"help",
            [&]() -> QWidget* {
                m_window.windows().showHelpWindow();
                return m_window.windows().helpWindow();
            },
            {"helpScrollArea"}},
    };
    const std::pair<const char*, QPalette> palettes[] = {
        {"light", theme::lightPalette()},
        {"dark", theme::darkPalette()},
        {"high-contrast", test::desktopPalette(test::highContrastDesktopScheme())},
    };
    for (const Case& sheet : sheets) {
        SCOPED_TRACE(sheet.name);
        QWidget* shown = sheet.open();
        ASSERT_NE(shown, nullptr);
        const QPointer<QWidget> guard(shown);
        QApplication::setActiveWindow(shown);
        ASSERT_TRUE(QTest::qWaitForWindowActive(shown));
        for (const auto& [paletteName, palette] : palettes) {
            SCOPED_TRACE(paletteName);
            ASSERT_TRUE(test::usePalette(palette, *shown));
            press(Qt::Key_Tab);  // the mark shows once the keyboard moved the focus
            int stop = 0;
            const std::vector<QWidget*> reached = expectFocusMarksRound(*shown, [&](QWidget& control) {
                shown->grab().save(test::ComposedMainWindow::screenshotPath(QStringLiteral("keyboard-focus-%1-%2-%3-%4")
                                                                                .arg(QString::fromLatin1(sheet.name), QString::fromLatin1(paletteName))
                                                                                .arg(stop++)
                                                                                .arg(control.objectName())));
            });
            for (const char* expected : sheet.among) {
                EXPECT_NE(std::find_if(reached.begin(), reached.end(),
                              [expected](const QWidget* w) { return w->objectName() == QString::fromLatin1(expected); }),
                    reached.end())
                    << expected;
            }
        }
        shown->close();
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const QWidget* closed = guard.data();
            return closed == nullptr || !closed->isVisible();
        }));
        ASSERT_TRUE(activateAgain(m_window.show()));
    }
}

}  // namespace
}  // namespace tess
