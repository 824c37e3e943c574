/*
 * Exercises the rename report dialog through its child widgets, which the tests find by object
 * name, so a renamed object name in the view breaks them. reportOf builds reports with a chosen
 * number of entries per section. The fixture keeps one view at a time, wired to a fake workspace
 * that records reveals and copies and to an export callback that only counts its calls. SetUp
 * installs the light palette, and TearDown destroys the view before restoring the palette that was
 * active before. The tests check segments, badges and the start tab, switch tabs, follow menu
 * entries, check escaping of non-UTF-8 paths and save screenshots of every tab in both palettes.
 */
#include "ui/history/RenameReportView.h"

#include "FakeWorkspace.h"
#include "TempDir.h"
#include "WidgetTestSupport.h"
#include "ui/widgets/Theme.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

namespace tess {
namespace {

using ReportTab = RenameReportViewState::ReportTab;
using Status = SourceFileRenamer::RenameVerification::VerificationStatus;

// Builds a report with the given number of entries in each section, each name carrying its index
// so rows differ; renamed, failed and verification names contain ':', '?' or '*'. For example,
// reportOf(2, 0, 0, 0) gives the pairs Holiday/IMG:0.jpg to Holiday/IMG_0.jpg and
// Holiday/IMG:1.jpg to Holiday/IMG_1.jpg, with every other section empty.
RenameReport reportOf(std::size_t renamed, std::size_t failed, std::size_t verification, std::size_t directories,
    std::string scanRoot = "/data/photos")
{
    RenameReport report;
    // A fixed timestamp means nothing the view derives from it changes between runs, which keeps
    // the screenshots comparable.
    report.timestamp = std::chrono::system_clock::from_time_t(1'797'000'000);
    report.scanRoot = std::move(scanRoot);
    for (std::size_t i = 0; i < renamed; ++i) {
        const std::string n = std::to_string(i);
        report.renamed.push_back({"Holiday/IMG:" + n + ".jpg", "Holiday/IMG_" + n + ".jpg"});
    }
    for (std::size_t i = 0; i < failed; ++i) {
        report.failed.push_back({"Locked/what?" + std::to_string(i) + ".txt", "Permission denied"});
    }
    for (std::size_t i = 0; i < verification; ++i) {
        const std::string n = std::to_string(i);
        // Every verification entry uses the same status, so the cases vary only in count.
        report.failedVerifications.push_back({"Notes/a*" + n + ".md", "Notes/a_" + n + ".md", Status::both});
    }
    for (std::size_t i = 0; i < directories; ++i) {
        report.removedDirectories.push_back("Empty/folder " + std::to_string(i));
    }
    return report;
}

// Fixture that owns the current view and the fake workspace it uses, and records how often the
// export callback ran.
class RenameReportViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved so TearDown can put back whatever palette was active before the test.
        m_originalPalette = QApplication::palette();
        QApplication::setPalette(theme::lightPalette());
    }
    void TearDown() override
    {
        // The view goes first, so no view is alive when the palette is switched back.
        m_view.reset();
        QApplication::setPalette(m_originalPalette);
    }

    // Replaces any earlier view, so loops over cases get a fresh view each time. The view is shown
    // before it is returned, so focus and key handling happen on a visible window.
    RenameReportView& makeView(RenameReport report)
    {
        m_view = std::make_unique<RenameReportView>(
            std::move(report), [this] { ++m_exports; }, m_workspace);
        m_view->show();
        return *m_view;
    }

    // Texts of the buttons under sectionControl, in findChildren order, which follows creation
    // order; the expected lists rely on that order matching the order on screen.
    QStringList segmentTitles() const
    {
        QStringList titles;
        for (QAbstractButton* button : m_view->findChild<QWidget*>(QStringLiteral("sectionControl"))->findChildren<QAbstractButton*>()) {
            titles << button->text();
        }
        return titles;
    }

    // Gives name=text for each of the four badge labels that exists, always in the order renamed,
    // failed, verification, directories. A label that was never created is left out, so the list
    // also shows which badges exist.
    QStringList badgeTexts() const
    {
        QStringList texts;
        for (const char* name : {"renamedBadgeCount", "failedBadgeCount", "verificationBadgeCount", "directoriesBadgeCount"}) {
            if (auto* label = m_view->findChild<QLabel*>(QLatin1String(name))) {
                texts << QLatin1String(name) + QLatin1Char('=') + label->text();
            }
        }
        return texts;
    }

    void saveScreenshot(const QString& name)
    {
        // ASSERT inside this void helper returns only from the helper; the calling test goes on
        // after a failed save.
        ASSERT_TRUE(m_view->grab().save(test::screenshotPath(QStringLiteral("views"), name)));
    }

    QPalette m_originalPalette;
    test::FakeWorkspace m_workspace;
    std::unique_ptr<RenameReportView> m_view;
    // Incremented by the export callback passed in makeView.
    int m_exports = 0;
};

// Each case feeds one count combination and checks the segment titles, the start tab, the badges
// and the current page. In the table, a section with no entries gets no segment, except Renamed
// when every section is empty. The renamed badge appears in every case. Failures beat renames as
// the start tab.
TEST_F(RenameReportViewTest, CountsDecideSegmentsStartAndBadges)
{
    struct Case {
        const char* name;
        RenameReport report;
        QStringList segments;
        ReportTab start;
        QStringList badges;
        const char* emptyMessage;  // the text shown when the start tab is empty
    };
    const Case cases[] = {
        {"renames only", reportOf(3, 0, 0, 0), {"Renamed (3)"}, ReportTab::renamed, {"renamedBadgeCount=3"}, nullptr},
        {"renames and failures", reportOf(3, 1, 0, 0), {"Renamed (3)", "Failed (1)"}, ReportTab::failed,
            {"renamedBadgeCount=3", "failedBadgeCount=1"}, nullptr},
        {"verifications only", reportOf(0, 0, 2, 0), {"Unverified (2)"}, ReportTab::verification,
            {"renamedBadgeCount=0", "verificationBadgeCount=2"}, nullptr},
        {"nothing", reportOf(0, 0, 0, 0), {"Renamed (0)"}, ReportTab::renamed, {"renamedBadgeCount=0"},
            "No files were renamed."},
        {"removed folders only", reportOf(0, 0, 0, 2), {"Dirs Removed (2)"}, ReportTab::directories,
            {"renamedBadgeCount=0", "directoriesBadgeCount=2"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // makeView drops the previous case's view, so the lookups below see only this case's
        // widgets.
        RenameReportView& view = makeView(c.report);
        EXPECT_EQ(segmentTitles(), c.segments);
        EXPECT_EQ(view.selectedTab(), c.start);
        EXPECT_EQ(badgeTexts(), c.badges);
        // The current page is either a QLabel carrying the empty message or a QListView of the
        // start tab's entries; the branch below depends on which one it is.
        QWidget* page = view.findChild<QStackedWidget*>(QStringLiteral("reportPagesStack"))->currentWidget();
        if (c.emptyMessage != nullptr) {
            auto* label = qobject_cast<QLabel*>(page);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), QLatin1String(c.emptyMessage));
        } else {
            auto* list = qobject_cast<QListView*>(page);
            ASSERT_NE(list, nullptr);
            // The tester checks the model on construction and fails fatally on the first
            // inconsistency it finds.
            QAbstractItemModelTester tester(list->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
            // The row count must equal the start tab's count from Counts::of on the same report;
            // for "renames and failures" the start is Failed, so 1 row is expected, not 3.
            EXPECT_EQ(static_cast<std::size_t>(list->model()->rowCount()), RenameReportViewState::Counts::of(c.report).of(c.start));
        }
        // The segment of the start tab is the checked one.
        int checked = 0;
        for (QAbstractButton* button : view.findChild<QWidget*>(QStringLiteral("sectionControl"))->findChildren<QAbstractButton*>()) {
            checked += button->isChecked() ? 1 : 0;
        }
        // Exactly one segment button is checked in every case.
        EXPECT_EQ(checked, 1);
    }
}

TEST_F(RenameReportViewTest, SegmentsSwitchTabsAndButtonsAct)
{
    RenameReportView& view = makeView(reportOf(2, 1, 1, 1));
    // With all four sections non-empty, all four segments appear in this fixed order.
    EXPECT_EQ(segmentTitles(), (QStringList {"Renamed (2)", "Failed (1)", "Unverified (1)", "Dirs Removed (1)"}));
    // A real mouse click must move both the selected tab and the stacked page.
    QTest::mouseClick(view.findChild<QAbstractButton*>(QStringLiteral("directoriesSectionButton")), Qt::LeftButton);
    EXPECT_EQ(view.selectedTab(), ReportTab::directories);
    EXPECT_EQ(view.findChild<QStackedWidget*>(QStringLiteral("reportPagesStack"))->currentWidget()->objectName(),
        QLatin1String("directoriesListView"));

    // The export button only runs the callback given to makeView, which bumps m_exports.
    view.findChild<QPushButton*>(QStringLiteral("exportButton"))->click();
    EXPECT_EQ(m_exports, 1);
    QSignalSpy accepted(&view, &QDialog::accepted);
    // The window is activated first so the Return key reaches it, and the spy then expects exactly
    // one accepted signal.
    view.activateWindow();
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(accepted.count(), 1);
}

TEST_F(RenameReportViewTest, MenuEntriesRevealThroughTheWorkspaceAndCopyTheReportPath)
{
    // Only kept/new.txt and the folder parent exist on disk; gone/ is absent, and ../x points
    // outside the scan root.
    test::TempDir root;
    root.writeFile("kept/new.txt");
    root.makeDir("parent");
    RenameReport report = reportOf(0, 0, 0, 0, root.path());
    report.renamed = {{"kept/old.txt", "kept/new.txt"}, {"gone/old.txt", "gone/new.txt"}, {"../x", "../y"}};
    report.removedDirectories = {"single", "parent/child"};
    RenameReportView& view = makeView(report);

    struct Case {
        ReportTab tab;
        int row;
        const char* entry;
        std::vector<std::string> revealed;
        std::vector<QString> copied;
    };
    // In the table, Reveal New Location reveals a file only when it exists inside the root: row 1
    // (missing) and row 2 (outside via ..) reveal nothing. Reveal Original Location reveals
    // root/kept. Copy Path copies the relative new path, even ../y. Reveal Parent Folder gives the
    // root for single and root/parent for parent/child.
    const Case cases[] = {
        {ReportTab::renamed, 0, "Reveal New Location", {root / "kept/new.txt"}, {}},
        {ReportTab::renamed, 0, "Reveal Original Location", {root / "kept"}, {}},
        {ReportTab::renamed, 0, "Copy Path", {}, {QStringLiteral("kept/new.txt")}},
        {ReportTab::renamed, 1, "Reveal New Location", {}, {}},
        {ReportTab::renamed, 2, "Reveal New Location", {}, {}},
        {ReportTab::renamed, 2, "Copy Path", {}, {QStringLiteral("../y")}},
        {ReportTab::directories, 0, "Reveal Parent Folder", {root.path()}, {}},
        {ReportTab::directories, 1, "Reveal Parent Folder", {root / "parent"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " row " + std::to_string(c.row));
        // Cleared per case, so each case compares only what its own entry recorded.
        m_workspace.revealed.clear();
        m_workspace.copied.clear();
        // The unique_ptr deletes the menu at the end of each case.
        std::unique_ptr<QMenu> menu(view.makeContextMenu(c.tab, c.row, nullptr));
        QAction* found = nullptr;
        // If no action has the entry's text, found stays null and the ASSERT stops the case.
        for (QAction* action : menu->actions()) {
            if (action->text() == QLatin1String(c.entry)) {
                found = action;
            }
        }
        ASSERT_NE(found, nullptr);
        found->trigger();
        EXPECT_EQ(m_workspace.revealed, c.revealed);
        EXPECT_EQ(m_workspace.copied, c.copied);
    }
}

// A path that is not UTF-8 is shown and copied with \xhh for each invalid
// byte: never as the valid name beside it, never as "X -> X".
TEST_F(RenameReportViewTest, PathsThatAreNotUtf8AreShownAndCopiedAsTheirBytes)
{
    RenameReport report = reportOf(0, 0, 0, 0);
    // Each original name holds a lone 0xE9 byte that is not valid UTF-8, while the new name is
    // valid UTF-8; decoding the bytes leniently could make the two sides look identical.
    report.renamed = {{"twin/caf\xe9.txt", "twin/caf\u00E9_1.txt"}, {"legacy/caf\xe9.txt", "legacy/caf\u00E9.txt"}};
    report.failed = {{"locked/\xff.txt", "Permission denied"}};
    RenameReportView& view = makeView(report);

    auto* renamed = view.findChild<QListView*>(QStringLiteral("renamedListView"));
    auto* failed = view.findChild<QListView*>(QStringLiteral("failedListView"));
    ASSERT_TRUE(renamed != nullptr && failed != nullptr);
    // A row's text is the original path, a newline, then the new path or the error; the invalid
    // byte appears as the four characters \xe9.
    EXPECT_EQ(renamed->model()->index(0, 0).data().toString(), QStringLiteral("twin/caf\\xe9.txt\ntwin/caf\u00E9_1.txt"));
    EXPECT_EQ(renamed->model()->index(1, 0).data().toString(), QStringLiteral("legacy/caf\\xe9.txt\nlegacy/caf\u00E9.txt"));
    EXPECT_EQ(failed->model()->index(0, 0).data().toString(), QStringLiteral("locked/\\xff.txt\nPermission denied"));

    std::unique_ptr<QMenu> menu(view.makeContextMenu(ReportTab::failed, 0, nullptr));
    for (QAction* action : menu->actions()) {
        if (action->text() == QLatin1String("Copy Path")) {
            action->trigger();
        }
    }
    // Copy Path on the failed row copies the escaped text, not the raw byte.
    EXPECT_EQ(m_workspace.copied, (std::vector<QString> {QStringLiteral("locked/\\xff.txt")}));
}

TEST_F(RenameReportViewTest, ScreenshotsOfEachTab)
{
    RenameReport report = reportOf(4, 2, 2, 3);
    // A long path with markup-like text and an ampersand, so the screenshots show how eliding and
    // literal markup look.
    report.renamed.push_back({"Very/long/folder/names/that/go/on/and/on/for/a/while/<b>bold</b> & co:final.txt",
        "Very/long/folder/names/that/go/on/and/on/for/a/while/<b>bold</b> & co_final.txt"});
    // A long error message with typographic quotes, for wrapping in the failed tab.
    report.failed[1].error = "The file “what?1.txt” couldn’t be moved because you don’t have permission to access “Locked”.";
    // A new view is made after each palette switch, so each set of screenshots comes from a view
    // built under that palette.
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? theme::darkPalette() : theme::lightPalette());
        RenameReportView& view = makeView(report);
        for (ReportTab tab : RenameReportViewState::kAllTabs) {
            view.selectTab(tab);
            // Waits for the layout after each tab switch, so the grab shows the new page.
            ASSERT_TRUE(test::waitForLayout(view));
            // File names come from the tab's raw value in lower case plus the palette, one per tab
            // and palette.
            saveScreenshot(QStringLiteral("rename-report-%1-%2")
                               .arg(QString::fromLatin1(RenameReportViewState::rawValue(tab).data()).toLower(),
                                   dark ? QStringLiteral("dark") : QStringLiteral("light")));
        }
    }
    // Only removed folders: starts on that tab, not on an empty one.
    QApplication::setPalette(theme::lightPalette());
    // This report should open on the directories tab, as CountsDecideSegmentsStartAndBadges also
    // checks.
    makeView(reportOf(0, 0, 0, 2));
    saveScreenshot(QStringLiteral("rename-report-only-directories-light"));
}

}  // namespace
}  // namespace tess
