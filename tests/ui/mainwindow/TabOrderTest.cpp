// Tab in the composed window follows the reading order of every panel and
// sheet: top to bottom, each line from the left, a pane or a card read
// whole before the next; a run of chips is one stop, the arrow keys move
// within it. Scan keeps the keyboard through the scan it starts, so a
// second Return scans again.

#include "ComposedMainWindow.h"
#include "DriveMainWindow.h"
#include "KeyboardSteps.h"
#include "TempDir.h"

#include "model/MonitorViewModel.h"
#include "ui/history/HistoryListView.h"
#include "ui/mainwindow/MainToolbar.h"
#include "ui/settings/AdvancedSettingsView.h"
#include "ui/settings/CharacterSetField.h"
#include "ui/settings/DestinationCapabilitiesCard.h"
#include "ui/settings/PreferencesCard.h"
#include "ui/settings/TranslationTableCard.h"
#include "ui/widgets/Card.h"
#include "ui/widgets/ReadingOrderState.h"
#include "ui/widgets/Theme.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <string>
#include <vector>

namespace tess {
namespace {

using test::describe;
using test::press;
using test::tabTo;

// The controls Tab reaches from the one that has the keyboard, in order,
// until it comes back (at most `limit` of them).
std::vector<QWidget*> tabRound(int limit = 400)
{
    std::vector<QWidget*> reached {QApplication::focusWidget()};
    for (int i = 0; i < limit; ++i) {
        press(Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (now == nullptr || now == reached.front()) {
            break;
        }
        reached.push_back(now);
    }
    return reached;
}

bool isInside(const QWidget* widget, const QWidget* container)
{
    return container != nullptr && container->isAncestorOf(widget);
}

// The position of the first control after `from` whose name is `name`
// (and that lies inside `within`, when given); -1 when there is none.
int find(const std::vector<QWidget*>& stops, const char* name, int from = 0, const QWidget* within = nullptr)
{
    for (int i = std::max(from, 0); i < static_cast<int>(stops.size()); ++i) {
        if (stops[static_cast<std::size_t>(i)]->objectName() == QLatin1String(name) && (within == nullptr || isInside(stops[static_cast<std::size_t>(i)], within))) {
            return i;
        }
    }
    return -1;
}

// Each stop after the one before it in the reading order of the box they
// share (a card, a sheet): on a later line, or further right on the same.
void expectReadingOrderWithin(const std::vector<QWidget*>& stops, QWidget& box)
{
    const QWidget* previous = nullptr;
    for (QWidget* stop : stops) {
        if (!isInside(stop, &box)) {
            continue;
        }
        if (previous != nullptr) {
            const QRect before(previous->mapTo(&box, QPoint()), previous->size());
            const QRect after(stop->mapTo(&box, QPoint()), stop->size());
            EXPECT_TRUE(ReadingOrderState::readsBefore(before, after))
                << describe(previous).toStdString() << " then " << describe(stop).toStdString() << " in " << describe(&box).toStdString();
        }
        previous = stop;
    }
}

using TabOrderTest = test::ThreeIssuesWindow;

// The toolbar, the list's header, the list, then the advanced panel card by
// card (each in reading order, Client OS and Filesystem before the limits),
// the preset bar last; the reserved names' remove buttons one stop.
TEST_F(TabOrderTest, TheWindowAndTheAdvancedPanelAreReadInOrder)
{
    ContentView& content = scanned();
    QMainWindow& window = m_window.show();
    ASSERT_TRUE(test::openAdvancedPane(m_window));
    ASSERT_TRUE(test::waitForLayout(window));
    auto* panel = window.findChild<AdvancedSettingsView*>();
    ASSERT_NE(panel, nullptr);
    const PreferencesCard* preferences = panel->preferencesCard();
    const DestinationCapabilitiesCard* destination = panel->destinationCard();
    // At the window's default size in the light palette, and at its
    // smallest in the dark one, where the panel and the list are narrowest.
    const std::pair<QSize, QPalette> looks[] = {{window.size(), theme::lightPalette()}, {window.minimumSize(), theme::darkPalette()}};
    std::vector<QWidget*> stops;
    for (const auto& [size, palette] : looks) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        window.resize(size);
        ASSERT_TRUE(test::usePalette(palette, window));
        ASSERT_TRUE(test::waitForLayout(window));
        ASSERT_TRUE(tabTo(*content.toolbar().sourceButton()));
        stops = tabRound();

        // The window's parts, in order.
        const char* const windowOrder[] = {"sourceToolButton", "presetToolButton", "scanToolButton", "analyzeToolButton", "moreToolButton",
            "advancedToolButton", "issueFilterBadge", "selectAllCheckbox", "searchLineEdit", "itemTypeAllButton", "displayModeButton",
            "issueListView"};
        int at = 0;
        for (const char* name : windowOrder) {
            const int next = find(stops, name, at);
            EXPECT_GE(next, at) << name;
            at = std::max(at, next);
        }
        // Then the panel, whole, with nothing of it before the list.
        const auto firstInPanel = std::find_if(stops.begin(), stops.end(), [&](const QWidget* w) { return isInside(w, panel); });
        ASSERT_NE(firstInPanel, stops.end());
        EXPECT_EQ(firstInPanel - stops.begin(), at + 1) << describe(*firstInPanel).toStdString();
        EXPECT_TRUE(std::all_of(firstInPanel, stops.end(), [&](const QWidget* w) { return isInside(w, panel); }));

        struct Step {
            const char* name;
            const QWidget* within;
        };
        const Step panelOrder[] = {
            {"helpButton", preferences},
            {"encodingButton", preferences},
            {"removeToolButton", preferences->stripLeadingField()},
            {"addToolButton", preferences->stripLeadingField()},
            {"separatorsCheckBox", preferences},
            {"stripControlCheckBox", preferences},
            {"cleanupEmptyDirsCheckBox", preferences},
            {"helpButton", destination},
            {"clientOSButton", destination},
            {"filesystemButton", destination},
            {"caseConflictsCheckBox", destination},
            {"enabledCheckBox", destination},
            {"removeToolButton", destination},
            {"addToolButton", destination},
            {"helpButton", panel->translationTableCard()},
            {"keyLineEdit", panel->translationTableCard()},
            {"addEntryButton", panel->translationTableCard()},
            {"saveAsButton", panel},
            {"doneButton", panel},
        };
        at = static_cast<int>(firstInPanel - stops.begin());
        for (const Step& step : panelOrder) {
            const int next = find(stops, step.name, at, step.within);
            EXPECT_GE(next, at) << step.name << " after " << describe(stops[static_cast<std::size_t>(at)]).toStdString();
            at = std::max(at, next);
        }
        EXPECT_EQ(stops.back()->objectName(), QStringLiteral("doneButton"));
        for (QWidget* card : panel->findChildren<Card*>()) {
            SCOPED_TRACE(card->objectName().toStdString());
            expectReadingOrderWithin(stops, *card);
        }
    }

    // Twenty-five reserved names, one stop; the arrows walk the run.
    const QWidget* reserved = destination->findChild<QWidget*>(QStringLiteral("reservedNamesField"));
    ASSERT_NE(reserved, nullptr);
    const auto removers = std::count_if(stops.begin(), stops.end(), [&](const QWidget* w) {
        return isInside(w, reserved) && w->objectName() == QLatin1String("removeToolButton");
    });
    EXPECT_EQ(removers, 1);
    EXPECT_GE(reserved->findChildren<QToolButton*>(QStringLiteral("removeToolButton")).size(), 20);
    QWidget* runStop = stops[static_cast<std::size_t>(find(stops, "removeToolButton", 0, reserved))];
    ASSERT_TRUE(tabTo(*runStop));
    press(Qt::Key_Right);
    press(Qt::Key_Right);
    QWidget* third = QApplication::focusWidget();
    EXPECT_TRUE(isInside(third, reserved) && third != runStop) << describe(third).toStdString();
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("addToolButton"));
    press(Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), third) << "the run's stop is where the keyboard left it";
}

// The sheets: settings, history (the list, then Done) and About, each read
// in order from top to bottom.
TEST_F(TabOrderTest, EverySheetIsReadInOrder)
{
    ContentView& content = scanned();
    struct Case {
        const char* name;
        std::function<QWidget*()> open;
        const char* last;
    };
    const Case sheets[] = {
        {"settings",
            [&]() -> QWidget* {
                content.showSettingsSheet();
                return content.settingsSheet();
            },
            "doneButton"},
        {"history",
            [&]() -> QWidget* {
                content.showHistorySheet();
                auto* history = qobject_cast<HistoryListView*>(content.historySheet());
                return history != nullptr && QTest::qWaitFor([&] { return history->isLoaded(); }) ? history : nullptr;
            },
            "doneButton"},
        {"about",
            [&]() -> QWidget* {
                content.showAboutSheet();
                return content.aboutSheet();
            },
            "closeButton"},
    };
    for (const Case& sheet : sheets) {
        SCOPED_TRACE(sheet.name);
        QWidget* shown = sheet.open();
        ASSERT_NE(shown, nullptr);
        const QPointer<QWidget> guard(shown);
        QApplication::setActiveWindow(shown);
        ASSERT_TRUE(QTest::qWaitForWindowActive(shown));
        ASSERT_TRUE(test::waitForLayout(*shown));
        press(Qt::Key_Backtab);  // to the last control, whatever had the keyboard
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QLatin1String(sheet.last)) << describe(QApplication::focusWidget()).toStdString();
        press(Qt::Key_Tab);
        const std::vector<QWidget*> stops = tabRound();
        EXPECT_EQ(stops.back()->objectName(), QLatin1String(sheet.last));
        expectReadingOrderWithin(stops, *shown);
        shown->close();
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const QWidget* closed = guard.data();
            return closed == nullptr || !closed->isVisible();
        }));
        QApplication::setActiveWindow(&m_window.show());
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window.show()));
    }
}

// Return on Scan scans; the keyboard stays on Scan while the scan runs
// (the button is disabled meanwhile), so the next Return scans again.
TEST_F(TabOrderTest, ScanKeepsTheKeyboardAndASecondReturnScansAgain)
{
    QMainWindow& window = m_window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ContentView* content = m_window.content();
    ASSERT_NE(content, nullptr);
    MonitorViewModel& model = content->model();
    MainToolbar& toolbar = content->toolbar();
    QWidget* scan = toolbar.toolBar()->widgetForAction(toolbar.scanAction());
    ASSERT_TRUE(QTest::qWaitFor([&] { return scan->isEnabled(); }));
    ASSERT_TRUE(tabTo(*scan));
    press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.lastScanSummary().has_value() && !model.monitoringStatus().isScanning(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return scan->isEnabled(); }));
    // (Where the keyboard went on, Return would act on that control instead.)
    ASSERT_EQ(QApplication::focusWidget(), scan) << describe(QApplication::focusWidget()).toStdString();

    const auto firstScan = model.lastScanSummary();
    press(Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.lastScanSummary() != firstScan && !model.monitoringStatus().isScanning(); }, 30000))
        << "the second Return did not scan";
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a menu opened";
}

// The source menu's first entry: "Choose…" chooses a folder while none is
// set; the folder's name, once one is, is a title that does nothing.
TEST_F(TabOrderTest, TheSourceMenusFirstEntryChoosesOrIsOnlyATitle)
{
    m_window.settings().updateSettings([](AppSettings& s) { s.preferences.lastSourcePath.reset(); });
    QMainWindow& window = m_window.show();
    ContentView* content = m_window.content();
    ASSERT_NE(content, nullptr);
    MainToolbar& toolbar = content->toolbar();
    QAction* current = toolbar.sourceMenu()->findChild<QAction*>(QStringLiteral("sourceCurrentAction"));
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->text(), QStringLiteral("Choose…"));
    EXPECT_TRUE(current->isEnabled());
    current->trigger();
    QPointer<QFileDialog> picker;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        picker = window.findChild<QFileDialog*>(QStringLiteral("folderPickerFileDialog"));
        const QFileDialog* shown = picker.data();
        return shown != nullptr && shown->isVisible();
    }));
    // The folder typed into the picker becomes the source.
    QFileDialog* shown = picker.data();
    ASSERT_NE(shown, nullptr);
    auto* nameField = shown->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(nameField, nullptr);
    nameField->setText(QString::fromStdString(m_dir / "tree"));
    static_cast<QDialog*>(shown)->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->model().sourcePath() == std::optional<std::string>(m_dir / "tree"); }));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QAction* named = toolbar.sourceMenu()->findChild<QAction*>(QStringLiteral("sourceCurrentAction"));
        return named != nullptr && named->text() == QStringLiteral("tree");
    }));
    EXPECT_FALSE(toolbar.sourceMenu()->findChild<QAction*>(QStringLiteral("sourceCurrentAction"))->isEnabled());
}

// The filesystem menu marks the destination chosen, and follows a new choice.
TEST_F(TabOrderTest, TheFilesystemMenuMarksTheCurrentChoice)
{
    m_window.show();
    ASSERT_TRUE(test::openAdvancedPane(m_window));
    auto* panel = m_window.show().findChild<AdvancedSettingsView*>();
    ContentView* content = m_window.content();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(content, nullptr);
    DestinationCapabilitiesCard* card = panel->destinationCard();
    const std::optional<FilesystemPreset> selected = content->model().activeSettings().selectedFilesystem;
    ASSERT_TRUE(selected.has_value());
    const auto checkedOnes = [&] {
        std::vector<QString> checked;
        for (QAction* action : card->filesystemMenu()->actions()) {
            if (action->isChecked()) {
                checked.push_back(action->text());
            }
        }
        return checked;
    };
    EXPECT_EQ(checkedOnes(), (std::vector<QString> {QString::fromUtf8(selected->rawValue().data(), static_cast<qsizetype>(selected->rawValue().size()))}));
    card->filesystemAction(FilesystemPreset::fat)->trigger();
    EXPECT_EQ(checkedOnes(), (std::vector<QString> {QStringLiteral("FAT")}));
    card->filesystemAction(FilesystemPreset::fat)->trigger();  // chosen again: stays marked
    EXPECT_EQ(checkedOnes(), (std::vector<QString> {QStringLiteral("FAT")}));
    card->noneAction()->trigger();
    EXPECT_EQ(checkedOnes(), (std::vector<QString> {QStringLiteral("None")}));

    // The menu as it opens, for review.
    card->filesystemAction(FilesystemPreset::ntfs)->trigger();
    for (const auto& [name, palette] : {std::pair {"light", theme::lightPalette()}, std::pair {"dark", theme::darkPalette()}}) {
        ASSERT_TRUE(test::usePalette(palette, *card->filesystemMenu()));
        card->filesystemMenu()->popup(card->filesystemButton()->mapToGlobal(QPoint()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return card->filesystemMenu()->isVisible(); }));
        card->filesystemMenu()->grab().save(test::ComposedMainWindow::screenshotPath(QStringLiteral("filesystem-menu-%1").arg(QString::fromLatin1(name))));
        card->filesystemMenu()->hide();
    }
    ASSERT_TRUE(test::usePalette(theme::lightPalette(), *card));
}

}  // namespace
}  // namespace tess
