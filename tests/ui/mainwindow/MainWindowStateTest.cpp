/*
 * Tests MainWindowState's free functions, which read a Snapshot of the model and return what the
 * main window shows: toolbar titles, help texts and enabled states, which content area to show,
 * status bar texts and dot colour, notices, menu entries and shortcut lists. Each test
 * default-constructs a Snapshot, sets only the fields a case is about, and compares the result
 * with a table row. The text-fitting functions get injected width and elide functions, so a width
 * can be counted in characters or at ten pixels a character and every expected string can be
 * checked by hand. The second namespace block adds the shortfall helper for snapshots whose last
 * scan fell short.
 */
#include "ui/mainwindow/MainWindowState.h"

#include "model/MonitorViewModel.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tess {
namespace {

using namespace MainWindowState;
using std::chrono::seconds;

// Builds a scanning status whose progress differs from a default ScanProgress only in its current
// phase, so a case can test each phase apart.
MonitoringStatus scanningIn(ScanPhase phase)
{
    ScanProgress progress;
    progress.currentPhase = phase;
    return MonitoringStatus::scanning(progress);
}

TEST(MainWindowStateTest, ToolbarFollowsPhaseCountsAndSelection)
{
    // One row per situation: the inputs copied into the Snapshot come first, then what
    // toolbarState must return for the scan, analyze and rename buttons and for the source and
    // preset buttons.
    struct Case {
        const char* name;
        MonitoringStatus status;
        std::int64_t indexed;
        bool coordinator;
        bool canStart;
        bool hasResults;
        std::int64_t selected;
        bool renaming;
        // expected
        const char* scanTitle;
        const char* scanSymbol;
        const char* scanHelp;
        bool scanEnabled;
        ScanAction scanAction;
        const char* analyzeTitle;
        const char* analyzeHelp;
        bool analyzeEnabled;
        AnalyzeAction analyzeAction;
        bool renameEnabled;
        bool sourceEnabled;
    };
    // In the rows, "Rescan" and "Reanalyze" appear with 12 indexed files and "Scan" and "Analyze"
    // with none. The enumerating and checkingIndex phases turn Scan into a stop button. The
    // analyzing and checkingIndex phases turn Analyze into one. Rename is enabled only with a
    // selection, while not renaming and while no scan phase runs.
    const Case cases[] = {
        {"nothing set up", MonitoringStatus::idle(), 0, false, false, false, 0, false, "Scan",
            "rectangle.and.text.magnifyingglass", "Scan the source folder", false, ScanAction::startMonitoring, "Analyze",
            "Analyze scanned files", false, AnalyzeAction::analyzeFromDatabase, false, true},
        {"ready to scan", MonitoringStatus::idle(), 0, false, true, false, 0, false, "Scan",
            "rectangle.and.text.magnifyingglass", "Scan the source folder", true, ScanAction::startMonitoring, "Analyze",
            "Analyze scanned files", false, AnalyzeAction::analyzeFromDatabase, false, true},
        {"restored results, no coordinator", MonitoringStatus::idle(), 12, false, true, true, 2, false, "Rescan",
            "rectangle.and.text.magnifyingglass", "Re-enumerate the filesystem", true, ScanAction::startMonitoring,
            "Reanalyze", "Re-analyze with current settings", true, AnalyzeAction::analyzeFromDatabase, true, true},
        {"monitoring", MonitoringStatus::monitoring(), 12, true, false, true, 1, false, "Rescan",
            "rectangle.and.text.magnifyingglass", "Re-enumerate the filesystem", true, ScanAction::scanNow, "Reanalyze",
            "Re-analyze with current settings", true, AnalyzeAction::reanalyze, true, true},
        {"enumerating", scanningIn(ScanPhase::enumerating), 12, true, false, true, 1, false, "Scanning…", "stop.circle",
            "Stop the current scan", true, ScanAction::stopAnalysis, "Reanalyze", "Re-analyze with current settings",
            false, AnalyzeAction::reanalyze, false, false},
        {"analyzing", scanningIn(ScanPhase::analyzing), 12, true, false, false, 1, false, "Rescan",
            "rectangle.and.text.magnifyingglass", "Re-enumerate the filesystem", true, ScanAction::scanNow, "Analyzing…",
            "Stop the current analysis", true, AnalyzeAction::stopAnalysis, false, false},
        {"waiting for the index's check", scanningIn(ScanPhase::checkingIndex), 12, true, false, true, 1, false, "Scanning…",
            "stop.circle", "Stop the current scan", true, ScanAction::stopAnalysis, "Analyzing…", "Stop the current analysis", true,
            AnalyzeAction::stopAnalysis, false, false},
        {"complete", scanningIn(ScanPhase::complete), 0, true, false, false, 0, false, "Scan",
            "rectangle.and.text.magnifyingglass", "Scan the source folder", false, ScanAction::startMonitoring,
            "Analyze", "Analyze scanned files", false, AnalyzeAction::reanalyze, false, false},
        {"renaming", MonitoringStatus::monitoring(), 12, true, false, true, 3, true, "Rescan",
            "rectangle.and.text.magnifyingglass", "Re-enumerate the filesystem", true, ScanAction::scanNow, "Reanalyze",
            "Re-analyze with current settings", true, AnalyzeAction::reanalyze, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Snapshot s;
        s.status = c.status;
        s.totalIndexed = c.indexed;
        s.hasCoordinator = c.coordinator;
        s.canStartMonitoring = c.canStart;
        s.hasResults = c.hasResults;
        s.selectedCount = c.selected;
        s.isRenaming = c.renaming;
        // Every field of the Snapshot is set before the call, so a change to a default cannot
        // change the result.
        const ToolbarState t = toolbarState(s);
        EXPECT_EQ(t.scan.title.toStdString(), c.scanTitle);
        EXPECT_STREQ(t.scan.symbol, c.scanSymbol);
        EXPECT_EQ(t.scan.help.toStdString(), c.scanHelp);
        EXPECT_EQ(t.scan.enabled, c.scanEnabled);
        EXPECT_EQ(t.scanAction, c.scanAction);
        EXPECT_EQ(t.analyze.title.toStdString(), c.analyzeTitle);
        EXPECT_EQ(t.analyze.help.toStdString(), c.analyzeHelp);
        EXPECT_EQ(t.analyze.enabled, c.analyzeEnabled);
        EXPECT_EQ(t.analyzeAction, c.analyzeAction);
        EXPECT_EQ(t.rename.enabled, c.renameEnabled);
        EXPECT_EQ(t.sourceEnabled, c.sourceEnabled);
        // The preset button follows the same rule as the source button, so both are checked
        // against the one sourceEnabled column.
        EXPECT_EQ(t.presetEnabled, c.sourceEnabled);
    }
}

// Export Report is enabled exactly when there are issues and the model would
// not refuse the export; a refusal is its help text, word for word.
TEST(MainWindowStateTest, ExportIsDisabledWithTheRefusalWhileTheReplacedIndexWaitsForItsScan)
{
    // An index notice of the kind the model produces when it replaces a damaged index. Its wording
    // is only data here: what matters is whether the notice is present.
    const std::string notice = "The index of scanned items was damaged and could not be used. It was kept as "
                               "/d/tessaline.db.damaged-x and a new index was started: the next scan rebuilds it.";
    struct Case {
        std::int64_t issueCount;
        std::optional<std::string> indexNotice;
        bool enabled;
        QString help;
    };
    // The help text expected whenever a notice is present, whatever the issue count.
    const QString refusal = QString::fromUtf8(MonitorViewModel::kExportNeedsRebuildText);
    // Without a notice, export is enabled only when there are issues. With one, it is disabled
    // even with 4 issues, and the help shows the refusal in place of "Export Report".
    const std::vector<Case> cases = {
        {0, std::nullopt, false, QStringLiteral("Export Report")},
        {4, std::nullopt, true, QStringLiteral("Export Report")},
        {4, notice, false, refusal},
        {0, notice, false, refusal},
    };
    for (const Case& c : cases) {
        Snapshot s;
        s.sourcePath = "/srv/data";
        s.issueCount = c.issueCount;
        s.indexNotice = c.indexNotice;
        const ToolbarState t = toolbarState(s);
        EXPECT_EQ(t.exportEnabled, c.enabled) << c.issueCount << " " << c.indexNotice.has_value();
        EXPECT_EQ(t.exportHelp, c.help);
        // Ties the toolbar's rule to the model's: exportRefusal returns a value exactly when a
        // notice exists.
        EXPECT_EQ(MonitorViewModel::exportRefusal(c.indexNotice).has_value(), c.indexNotice.has_value());
    }
    // The refusal must say that a scan has to rebuild the index, whatever else its wording holds.
    EXPECT_NE(refusal.indexOf(QStringLiteral("a scan must rebuild the index first.")), -1);
}

TEST(MainWindowStateTest, ToolbarTextsForSourceRenameAndPreset)
{
    Snapshot s;
    // A default Snapshot has no source, no selection, no preset and no issues: the button texts
    // fall back to their defaults and export stays disabled.
    ToolbarState t = toolbarState(s);
    EXPECT_EQ(t.sourceTitle, QStringLiteral("Choose…"));
    EXPECT_EQ(t.sourceHelp, QStringLiteral("Choose source folder"));
    EXPECT_FALSE(t.sourceHasFolder);
    EXPECT_EQ(t.rename.title, QStringLiteral("Rename (0)"));
    EXPECT_EQ(t.rename.help, QStringLiteral("Rename 0 selected files"));
    EXPECT_EQ(t.presetTitle, QStringLiteral("Preset"));
    EXPECT_EQ(t.advancedHelp, QStringLiteral("Show advanced settings"));
    EXPECT_FALSE(t.exportEnabled);

    // The path holds an ampersand and markup characters. The title must keep them as typed, with
    // no mnemonic or markup handling.
    s.sourcePath = "/srv/R&D <i>x";
    s.selectedCount = 1;
    s.isPresetModified = true;
    s.showAdvancedSettings = true;
    s.issueCount = 4;
    t = toolbarState(s);
    // The title is the last path component and the help is the whole path.
    EXPECT_EQ(t.sourceTitle, QStringLiteral("R&D <i>x"));
    EXPECT_EQ(t.sourceHelp, QStringLiteral("/srv/R&D <i>x"));
    EXPECT_EQ(t.rename.title, QStringLiteral("Rename (1)"));
    // Singular "file" for one selection, plural for zero and for three.
    EXPECT_EQ(t.rename.help, QStringLiteral("Rename 1 selected file"));
    EXPECT_EQ(t.presetTitle, QStringLiteral("Preset (Modified)"));
    EXPECT_EQ(t.advancedHelp, QStringLiteral("Hide advanced settings"));
    EXPECT_TRUE(t.exportEnabled);
    // Checks that toolbarState recomputes the count from the Snapshot it is given; t still holds
    // the texts for the earlier count.
    s.selectedCount = 3;
    EXPECT_EQ(toolbarState(s).rename.help, QStringLiteral("Rename 3 selected files"));
}

// The source and preset buttons show a value; a screen reader hears what
// the value is of. The source menu's first entry chooses a folder while
// none is set, and is only a title once one is.
TEST(MainWindowStateTest, MenuButtonsAreNamedByWhatTheyShowAValueOf)
{
    Snapshot s;
    ToolbarState t = toolbarState(s);
    // With no source set, the accessible name joins "Source: " to the shown title "Choose…". The
    // menu's current entry then chooses a folder.
    EXPECT_EQ(t.sourceAccessibleName, QStringLiteral("Source: Choose…"));
    EXPECT_TRUE(t.sourceCurrentEntryChooses);
    EXPECT_EQ(t.presetAccessibleName, QStringLiteral("Preset"));

    s.sourcePath = "/srv/R&D <i>x";
    s.activePresetName = "NTFS Share";
    s.isPresetModified = true;
    t = toolbarState(s);
    EXPECT_EQ(t.sourceAccessibleName, QStringLiteral("Source: R&D <i>x"));
    EXPECT_FALSE(t.sourceCurrentEntryChooses);
    // The accessible name joins the preset title, with its modified suffix, to the active preset's
    // name after a colon.
    EXPECT_EQ(t.presetAccessibleName, QStringLiteral("Preset (Modified): NTFS Share"));
}

// A report name that begins with a dot would be a hidden file: asked about.
TEST(MainWindowStateTest, HiddenReportNamesAreAskedAbout)
{
    // Each name whose first character is a dot gets a question, even "." alone. The question must
    // start with the name quoted as given.
    for (const char* hidden : {"...json", ".hidden.csv", "..json", "."}) {
        SCOPED_TRACE(hidden);
        const std::optional<QString> question = hiddenReportNameQuestion(QString::fromUtf8(hidden));
        ASSERT_TRUE(question.has_value());
        EXPECT_TRUE(question->startsWith(QStringLiteral("\"") + QString::fromUtf8(hidden) + QStringLiteral("\" begins with a dot")));
    }
    // A dot later in the name, a leading space before the dot, or an empty name gives no question.
    for (const char* visible : {"report.json", "a...json", " .json", ""}) {
        SCOPED_TRACE(visible);
        EXPECT_FALSE(hiddenReportNameQuestion(QString::fromUtf8(visible)).has_value());
    }
}

// The preset button names the active preset and, as the menu's title does,
// whether the settings differ from it.
TEST(MainWindowStateTest, PresetButtonShowsTheActivePresetsName)
{
    // Compared for each case: the button's full title, its suffix alone, and the menu's title,
    // which never names the preset.
    struct Case {
        const char* name;
        std::optional<std::string> active;
        bool modified;
        const char* button;
        const char* suffix;
        const char* menuTitle;
    };
    // An empty name counts as no preset. A named preset replaces "Preset" on the button, and "
    // (Modified)" is appended to the name, not to "Preset". The markup in the custom name is kept
    // literally.
    const Case cases[] = {
        {"none", std::nullopt, false, "Preset", "", "Preset"},
        {"none, modified", std::nullopt, true, "Preset (Modified)", "", "Preset (Modified)"},
        {"empty name", std::string(), false, "Preset", "", "Preset"},
        {"built-in", std::string("Windows (NTFS)"), false, "Windows (NTFS)", "", "Preset"},
        {"built-in, modified", std::string("Windows (NTFS)"), true, "Windows (NTFS) (Modified)", " (Modified)",
            "Preset (Modified)"},
        {"custom, modified", std::string("R&D <b>x</b>"), true, "R&D <b>x</b> (Modified)", " (Modified)",
            "Preset (Modified)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Snapshot s;
        s.activePresetName = c.active;
        s.isPresetModified = c.modified;
        const ToolbarState t = toolbarState(s);
        EXPECT_EQ(t.presetButtonTitle, QString::fromUtf8(c.button));
        EXPECT_EQ(t.presetButtonSuffix, QString::fromUtf8(c.suffix));
        EXPECT_EQ(t.presetTitle, QString::fromUtf8(c.menuTitle));
    }
}

// Checks the precedence contentArea applies. Issues show the list even while scanning. Without
// issues, a restoring session shows loading. An error shows allClear if files were indexed, else
// the error. A scan with nothing indexed shows nothing, and idle or monitoring with nothing
// indexed shows ready.
TEST(MainWindowStateTest, ContentAreaChoiceAndReadyVariant)
{
    struct Case {
        const char* name;
        MonitoringStatus status;
        std::int64_t issues;
        bool restoring;
        std::int64_t indexed;
        ContentArea area;
    };
    const Case cases[] = {
        {"issues while scanning", scanningIn(ScanPhase::enumerating), 3, true, 10, ContentArea::issueList},
        {"restoring", MonitoringStatus::idle(), 0, true, 10, ContentArea::loading},
        {"all clear despite an error", MonitoringStatus::error("x"), 0, false, 10, ContentArea::allClear},
        {"error", MonitoringStatus::error("x"), 0, false, 0, ContentArea::error},
        {"scanning, nothing indexed", scanningIn(ScanPhase::enumerating), 0, false, 0, ContentArea::nothing},
        {"ready", MonitoringStatus::idle(), 0, false, 0, ContentArea::ready},
        {"monitoring, nothing indexed", MonitoringStatus::monitoring(), 0, false, 0, ContentArea::ready},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Snapshot s;
        s.status = c.status;
        s.issueCount = c.issues;
        s.isRestoringSession = c.restoring;
        s.totalIndexed = c.indexed;
        EXPECT_EQ(contentArea(s), c.area);
    }
    // readyVariant gains in rank as fields are set: a missing source outranks the ability to
    // start, which outranks the default chooseSource.
    Snapshot s;
    EXPECT_EQ(readyVariant(s), ReadyVariant::chooseSource);
    s.canStartMonitoring = true;
    EXPECT_EQ(readyVariant(s), ReadyVariant::readyToScan);
    s.missingSourcePath = "/gone";
    EXPECT_EQ(readyVariant(s), ReadyVariant::missingSource);
}

TEST(MainWindowStateTest, StatusBarDotAndOverlayTexts)
{
    // A fixed English locale, so digit grouping such as "1,234" does not depend on the machine
    // running the test.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const TimePoint now = std::chrono::system_clock::now();
    Snapshot s;
    // With nothing counted, the left text is the status given and the middle and right texts are
    // absent.
    StatusBarTexts texts = statusBarTexts(s, "Idle", now, english);
    EXPECT_EQ(texts.left, QStringLiteral("Idle"));
    EXPECT_FALSE(texts.leftIsSecondary);
    EXPECT_FALSE(texts.middle);
    EXPECT_FALSE(texts.right);

    // With no indexed files, the left text counts the files held in the database.
    s.cachedFileCount = 1234;
    EXPECT_EQ(statusBarTexts(s, "Idle", now, english).left, QStringLiteral("1,234 files in database"));
    // Once files are indexed, the indexed count takes the left text over the cached count. The
    // middle text shows the filtered issues out of all issues, and the right text shows the
    // analysis time 300 seconds ago as "5 minutes".
    s.totalIndexed = 12345;
    s.issueCount = 1500;
    s.filteredCount = 1200;
    s.lastAnalysisTime = now - seconds(300);
    texts = statusBarTexts(s, "", now, english);
    EXPECT_EQ(texts.left, QStringLiteral("12,345 files indexed"));
    EXPECT_EQ(texts.middle, QStringLiteral("1,200 of 1,500 issues"));
    EXPECT_EQ(texts.right, QStringLiteral("Analyzed 5 minutes ago"));
    s.selectedCount = 2;
    // A selection is put before the issue counts in the middle text, separated by a bullet.
    EXPECT_EQ(statusBarTexts(s, "", now, english).middle, QStringLiteral("2 selected • 1,200 of 1,500 issues"));

    struct DotCase {
        MonitoringStatus status;
        std::int64_t indexed;
        std::int64_t issues;
        std::optional<ColorName> color;
    };
    // Scanning is cool and an error is warm, each whatever the counts. Idle with nothing indexed
    // has no dot. Idle or monitoring is warm with issues and brand green without.
    const DotCase dots[] = {
        {scanningIn(ScanPhase::analyzing), 0, 0, ColorName::cool},
        {MonitoringStatus::error("x"), 5, 0, ColorName::warm},
        {MonitoringStatus::idle(), 0, 0, std::nullopt},
        {MonitoringStatus::idle(), 5, 0, ColorName::brandGreen},
        {MonitoringStatus::idle(), 5, 2, ColorName::warm},
        {MonitoringStatus::monitoring(), 0, 0, ColorName::brandGreen},
        {MonitoringStatus::monitoring(), 5, 1, ColorName::warm},
    };
    for (const DotCase& d : dots) {
        Snapshot dot;
        dot.status = d.status;
        dot.totalIndexed = d.indexed;
        dot.issueCount = d.issues;
        EXPECT_EQ(statusDotColor(dot), d.color);
    }

    // Overlay titles for three phases: cleaningUp reads as scanning, checkingIndex has its own
    // title, and complete reads as analyzing.
    EXPECT_EQ(scanOverlayTitle(ScanPhase::cleaningUp), QStringLiteral("Scanning…"));
    EXPECT_EQ(scanOverlayTitle(ScanPhase::checkingIndex), QStringLiteral("Checking the index…"));
    EXPECT_EQ(scanOverlayTitle(ScanPhase::complete), QStringLiteral("Analyzing…"));
    ScanSummary summary;
    summary.duration = 2.34;
    summary.trigger = ScanTrigger::manual;
    // 2.34 seconds is shown with one decimal as "2.3s", followed by the trigger's name.
    EXPECT_EQ(lastScanText(summary), QStringLiteral("Last scan: 2.3s, Manual"));
    Snapshot clear;
    clear.lastScanSummary = summary;
    clear.lastAnalysisTime = now;
    // With no unreadable folders, the all-clear footnote is only the last scan's text.
    EXPECT_EQ(allClearFootnote(clear, now, english), QStringLiteral("Last scan: 2.3s, Manual"));
    EXPECT_EQ(relativeSpanText(seconds(1), english), QStringLiteral("1 second"));
    EXPECT_EQ(relativeSpanText(seconds(7200), english), QStringLiteral("2 hours"));
    // Under an hour the timer reads minutes and two-digit seconds. 3723 seconds is 1 hour, 2
    // minutes and 3 seconds, so it reads "1:02:03".
    EXPECT_EQ(timerText(now - seconds(7), now), QStringLiteral("0:07"));
    EXPECT_EQ(timerText(now - seconds(3723), now), QStringLiteral("1:02:03"));
}

// Spans in the user's language with its plural forms; the C and POSIX
// locales, which name no language, read as English.
TEST(MainWindowStateTest, RelativeSpansTakeTheLocalesPluralForms)
{
    using std::chrono::seconds;
    // Each locale name is paired with spans in seconds and the text expected for each span.
    struct Case {
        const char* locale;
        std::vector<std::pair<std::int64_t, const char*>> spans;
    };
    // 119 seconds reads "1 minute": a span is shown in its largest whole unit, rounded down.
    const std::vector<std::pair<std::int64_t, const char*>> english = {{0, "0 seconds"}, {1, "1 second"},
        {59, "59 seconds"}, {60, "1 minute"}, {119, "1 minute"}, {120, "2 minutes"}, {3600, "1 hour"}, {7200, "2 hours"},
        {86400, "1 day"}, {3 * 86400, "3 days"}};
    const Case cases[] = {
        {"C", english},
        {"POSIX", english},
        {"en_US", english},
        {"de_DE", {{1, "1 Sekunde"}, {59, "59 Sekunden"}, {60, "1 Minute"}, {120, "2 Minuten"}, {3600, "1 Stunde"}, {7200, "2 Stunden"}, {86400, "1 Tag"}, {3 * 86400, "3 Tage"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        // The locale is built from its name, so "C" and "POSIX" go through the same path as the
        // named languages.
        const QLocale locale(QString::fromLatin1(c.locale));
        for (const auto& [span, text] : c.spans) {
            EXPECT_EQ(relativeSpanText(seconds(span), locale).toStdString(), text) << span;
        }
    }
    const auto now = std::chrono::system_clock::now();
    // analyzedAgoText uses the same span text under the C locale, here 60 seconds giving "1
    // minute".
    EXPECT_EQ(analyzedAgoText(now - seconds(60), now, QLocale::c()), QStringLiteral("Analyzed 1 minute ago"));
}

// A notice with a path fits the bar's width by shortening the path, never
// the sentence: on one line while the file name fits whole beside it, else
// wrapped with the path at most a line wide. Widths here are characters.
TEST(MainWindowStateTest, NoticesShortenTheirPathNotTheirSentence)
{
    // A notice with no slash-started path has no range, so fittedNoticeText leaves it as it is.
    EXPECT_EQ(pathRange(QStringLiteral("3 folders could not be read")), std::nullopt);
    // The path's range starts at 8, just after "kept as ", and runs over the space inside the
    // path.
    EXPECT_EQ(pathRange(QStringLiteral("kept as /home/John Smith/x.db and more")), (TextRange {8, 21}));
    EXPECT_EQ(pathRange(QStringLiteral("/a/b")), (TextRange {0, 4}));

    // One unit per character, so each case's width is a count of characters.
    const TextWidth widthOf = [](const QString& text) { return static_cast<int>(text.size()); };
    // Keeps the start and the end, as a font's middle eliding does.
    const MiddleElider elide = [](const QString& text, int width) {
        if (text.size() <= width) {
            return text;
        }
        if (width < 1) {
            return QString();
        }
        // The characters kept are split around the "…". With width 12 that is head 5 and tail 6,
        // which turns the 31-character path into "/data…aged-1".
        const qsizetype head = (width - 1) / 2;
        return text.left(head) + u'…' + text.right(width - 1 - head);
    };
    const QString notice = QStringLiteral("It was kept as /data/folder/index.db.damaged-1 and a new one started.");
    struct Case {
        const char* name;
        QString text;
        int width;
        QString shown;
    };
    // At 60 the sentence stays on one line and only the folders are shortened, keeping the file
    // name whole. At 40 the line is too narrow for that, so the text is unchanged and the whole
    // path wraps onto a line of its own. At 25 the 31-character path is middle-shortened to 25
    // characters, keeping its file name. At 12 the file name alone is wider than the line, so the
    // path is elided to 12.
    const Case cases[] = {
        {"fits", notice, 100, notice},
        {"no path: as it is", QStringLiteral("3 folders could not be read"), 10, QStringLiteral("3 folders could not be read")},
        {"one line, the folders shortened", notice, 60,
            QStringLiteral("It was kept as /…r/index.db.damaged-1 and a new one started.")},
        {"too narrow for the file name beside the sentence: the path whole on its line", notice, 40, notice},
        {"folders shortened to a line", notice, 25,
            QStringLiteral("It was kept as /d…der/index.db.damaged-1 and a new one started.")},
        {"a file name wider than a line", notice, 12,
            QStringLiteral("It was kept as /data…aged-1 and a new one started.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fittedNoticeText(c.text, c.width, widthOf, elide).toStdString(), c.shown.toStdString());
    }
}

TEST(MainWindowStateTest, AlertsAndPresetMenu)
{
    EXPECT_EQ(renameConfirmationText(0),
        QStringLiteral("Rename 0 items to their compatible names? You can undo this from the History panel."));
    EXPECT_EQ(renameConfirmationText(1),
        QStringLiteral("Rename 1 item to their compatible names? You can undo this from the History panel."));
    EXPECT_EQ(renameConfirmationText(3),
        QStringLiteral("Rename 3 items to their compatible names? You can undo this from the History panel."));
    // Raw values are cast, including 9, which the test expects to need no approval; only 0 and 2
    // need it.
    for (const int raw : {0, 1, 2, 3, 9}) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(needsHelperApproval(static_cast<ServiceStatus>(raw)), raw == 0 || raw == 2);
    }

    // With the built-in presets and the first one active, the menu lists each preset, then a
    // divider, then "Advanced…", so it holds two more entries than presets.
    std::vector<TessalinePreset> available = TessalinePreset::builtInPresets();
    auto entries = presetMenuEntries(available, available.front().name, std::nullopt);
    ASSERT_EQ(entries.size(), available.size() + 2);
    EXPECT_TRUE(entries.front().checked);
    EXPECT_EQ(entries[entries.size() - 2].kind, PresetMenuEntry::Kind::divider);
    EXPECT_EQ(entries.back().title, QStringLiteral("Advanced…"));

    // A user preset named like a built-in is its own entry, checked by id.
    TessalinePreset twin = available.front();
    // A fresh id and isBase false make the copy a user preset, so its name alone cannot tell it
    // apart from the built-in.
    twin.id = Uuid::random();
    twin.isBase = false;
    available.push_back(twin);
    entries = presetMenuEntries(available, twin.name, twin.id);
    // Adding one user preset adds two entries, and entries[available.size()] is that preset, so
    // one entry besides the built-ins comes before it.
    ASSERT_EQ(entries.size(), available.size() + 3);
    EXPECT_FALSE(entries.front().checked);
    // The entry is checked because its id matches. The built-in with the same name, first in the
    // menu, stays unchecked.
    EXPECT_EQ(entries[available.size()].id, twin.id);
    EXPECT_TRUE(entries[available.size()].checked);
}

}  // namespace
}  // namespace tess

namespace tess {
namespace {

using namespace MainWindowState;

// A folder open with a coordinator whose last scan fell short in some way.
Snapshot shortfall(MonitoringStatus status, std::int64_t indexed, bool stopped, std::int64_t unreadable)
{
    // The source path has two spaces in a row, so any text built from it must keep them.
    Snapshot s;
    s.status = std::move(status);
    s.sourcePath = "/data/My  Docs";
    s.hasDestination = true;
    s.hasCoordinator = true;
    s.totalIndexed = indexed;
    s.lastScanStopped = stopped;
    s.unreadableCount = unreadable;
    // Lists at most kUnreadableShown folders, as the model does, while unreadableCount keeps the
    // full number for the counted texts.
    for (std::int64_t i = 0; i < std::min<std::int64_t>(unreadable, static_cast<std::int64_t>(kUnreadableShown)); ++i) {
        s.unreadableShown.push_back({"/data/My  Docs/locked " + std::to_string(i), "Permission denied"});
    }
    return s;
}

// A folder name that is not UTF-8 is shown with "\xhh" for each invalid
// byte, never as the valid name it would read as after a re-encoding.
TEST(MainWindowStateTest, PathsThatAreNotUtf8AreShownAsTheirBytes)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    Snapshot s;
    // The source path ends in a byte that is not valid UTF-8.
    s.sourcePath = "/data/caf\xe9";
    const ToolbarState t = toolbarState(s);
    // Each invalid byte is written as a backslash, "x" and two hex digits, in the title and in the
    // help alike.
    EXPECT_EQ(t.sourceTitle, QStringLiteral("caf\\xe9"));
    EXPECT_EQ(t.sourceHelp, QStringLiteral("/data/caf\\xe9"));

    // The list mixes a path with invalid bytes and a valid UTF-8 one. Only the invalid bytes are
    // escaped, and the valid path is shown as it is.
    const std::vector<UnreadableFolder> shown {{"/data/caf\xe9/x\xff\xfe", "Permission denied"}, {"/data/café", "Permission denied"}};
    EXPECT_EQ(unreadableListText(shown, 2, english),
        QStringLiteral("Not checked, because they could not be read:\n/data/caf\\xe9/x\\xff\\xfe (Permission denied)\n/data/café (Permission denied)"));
}

TEST(MainWindowStateTest, ShortfallsAreNeverShownAsACleanResult)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    struct Case {
        const char* name;
        Snapshot snapshot;
        std::optional<QString> notice;
        bool offersSettings;
        std::optional<ColorName> dot;
        ReadyVariant ready;
        bool scanEnabled;
    };
    // The index error message is appended to a fixed sentence, and only this case offers the
    // settings.
    Snapshot indexError = shortfall(MonitoringStatus::monitoring(), 12, false, 0);
    indexError.indexErrorMessage = "database disk image is malformed";
    // A running scan with 3 unreadable folders: the rows expect no notice and a cool dot, so the
    // earlier shortfall is not reported while a scan runs.
    Snapshot scanning = shortfall(scanningIn(ScanPhase::enumerating), 0, false, 3);
    // Every shortfall keeps the dot warm, so none can look like a clean result. With nothing
    // indexed a stopped scan gives no notice, only the scanStopped variant. An unreadable count
    // outranks the stop in the notice. Only a complete scan that fell short in nothing gets brand
    // green.
    const Case cases[] = {
        {"stopped, nothing indexed", shortfall(MonitoringStatus::monitoring(), 0, true, 0), std::nullopt, false, ColorName::warm,
            ReadyVariant::scanStopped, true},
        {"stopped over earlier results", shortfall(MonitoringStatus::monitoring(), 12, true, 0),
            QStringLiteral("Scan stopped before it finished"), false, ColorName::warm, ReadyVariant::scanStopped, true},
        {"one unreadable folder", shortfall(MonitoringStatus::monitoring(), 12, false, 1),
            QStringLiteral("1 folder could not be read"), false, ColorName::warm, ReadyVariant::readyToScan, true},
        {"stopped with an unreadable source", shortfall(MonitoringStatus::monitoring(), 0, true, 1),
            QStringLiteral("1 folder could not be read"), false, ColorName::warm, ReadyVariant::scanStopped, true},
        {"many unreadable folders", shortfall(MonitoringStatus::idle(), 12, false, 1234),
            QStringLiteral("1,234 folders could not be read"), false, ColorName::warm, ReadyVariant::readyToScan, true},
        {"index that cannot be used", indexError,
            QStringLiteral("The file index cannot be used: database disk image is malformed"), true, ColorName::warm,
            ReadyVariant::readyToScan, true},
        {"a new scan runs", scanning, std::nullopt, false, ColorName::cool, ReadyVariant::readyToScan, true},
        {"a complete scan of an empty folder", shortfall(MonitoringStatus::monitoring(), 0, false, 0), std::nullopt, false,
            ColorName::brandGreen, ReadyVariant::readyToScan, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<StatusNotice> notice = statusNotice(c.snapshot, english);
        EXPECT_EQ(notice ? std::optional<QString>(notice->text) : std::nullopt, c.notice);
        EXPECT_EQ(notice && notice->offersSettings, c.offersSettings);
        EXPECT_EQ(statusDotColor(c.snapshot), c.dot);
        EXPECT_EQ(readyVariant(c.snapshot), c.ready);
        // Scan stays usable, except while it runs (when it is the stop button).
        EXPECT_EQ(toolbarState(c.snapshot).scan.enabled, c.scanEnabled);
    }
}

TEST(MainWindowStateTest, UnreadableFoldersAreListedWithReasonsAndCounted)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const std::vector<UnreadableFolder> two {{"/srv/<b>x</b>", "Permission denied"}, {"/srv/R&amp;D  two", "Input/output error"}};
    EXPECT_EQ(unreadableListText(two, 2, english),
        QStringLiteral("Not checked, because they could not be read:\n/srv/<b>x</b> (Permission denied)\n"
                       "/srv/R&amp;D  two (Input/output error)"));
    // When more folders failed than are listed, a last line counts the rest: 2502 minus the 2
    // listed gives "2,500".
    EXPECT_TRUE(unreadableListText(two, 2502, english).endsWith(QStringLiteral("\nand 2,500 more (the log lists them all)")));
    EXPECT_EQ(unreadableCountText(1, english), QStringLiteral("1 folder could not be read"));
    EXPECT_EQ(unreadableCountText(2, english), QStringLiteral("2 folders could not be read"));

    const Snapshot many = shortfall(MonitoringStatus::monitoring(), 12, false, 30);
    const std::optional<StatusNotice> notice = statusNotice(many, english);
    ASSERT_TRUE(notice);
    // The tooltip expects kUnreadableShown plus one line breaks: one after the heading, one
    // between each of the listed folders, and one before the line counting the rest.
    EXPECT_EQ(notice->toolTip.count(u'\n'), static_cast<qsizetype>(kUnreadableShown) + 1);
    EXPECT_TRUE(notice->toolTip.contains(QStringLiteral("/data/My  Docs/locked 0 (Permission denied)")));

    // The folders that could not be read are still named in the all-clear footnote, so a clean
    // list never hides them.
    Snapshot clear = shortfall(MonitoringStatus::monitoring(), 12, false, 2);
    ScanSummary summary;
    summary.duration = 1.0;
    clear.lastScanSummary = summary;
    EXPECT_EQ(allClearFootnote(clear, std::chrono::system_clock::now(), english),
        QStringLiteral("2 folders could not be read, so not every folder was checked.\nLast scan: 1.0s, Manual"));
    // Without a last scan summary the footnote ends after the unreadable sentence, with no
    // trailing line break.
    clear.lastScanSummary.reset();
    EXPECT_EQ(allClearFootnote(clear, std::chrono::system_clock::now(), english),
        QStringLiteral("2 folders could not be read, so not every folder was checked."));
}

// The status line at any width: texts whole where they fit; else the widest
// shortened with "…" to one width, the narrow ones whole, and never two
// texts drawn over each other or past the line's end.
TEST(MainWindowStateTest, StatusLineShortensTheWidestTextsToFit)
{
    // 10 pixels a character; "…" is one.
    const TextWidth widthOf = [](const QString& text) { return static_cast<int>(text.size()) * 10; };
    // Keeps as many whole characters as fit at ten pixels each and spends the last one on "…".
    // Room under ten pixels gives an empty string.
    const EndElider elide = [](const QString& text, int room) {
        const qsizetype fits = room / 10;
        return fits >= text.size() ? text : fits < 1 ? QString()
                                                     : text.left(fits - 1) + QStringLiteral("…");
    };
    // The trailing numbers are character counts, so the widths are 190, 210 and 220 pixels.
    const QString indexed = QStringLiteral("1,231 files indexed");  // 19
    const QString issues = QStringLiteral("1,231 of 1,231 issues");  // 21
    const QString analyzed = QStringLiteral("Analyzed 5 minutes ago");  // 22
    struct Case {
        const char* name;
        StatusBarTexts texts;
        int width;
        // expected
        const char* left;
        const char* middle;
        const char* right;
        int middleX;
    };
    // At 800 the middle is centred between the left text plus the gap (196) and the right slot
    // minus the gap (574): (574 - 196 - 210) / 2 = 84, so it starts at 280. At 632 all three fit
    // exactly with two 6-pixel gaps. At 612 the 410 pixels left by the left text and gaps are
    // split evenly, so each of the two widest texts gets 205 and keeps 19 characters plus "…". At
    // 312 each text gets 100.
    const Case cases[] = {
        {"wide: whole, the middle centred before the right slot", {indexed, true, issues, analyzed}, 800,
            "1,231 files indexed", "1,231 of 1,231 issues", "Analyzed 5 minutes ago", 196 + (800 - 220 - 6 - 196 - 210) / 2},
        {"just wide enough", {indexed, true, issues, analyzed}, 620 + 12, "1,231 files indexed", "1,231 of 1,231 issues",
            "Analyzed 5 minutes ago", 196},
        {"the two widest cut to one width", {indexed, true, issues, analyzed}, 600 + 12, "1,231 files indexed",
            "1,231 of 1,231 issu…", "Analyzed 5 minutes …", 201},
        {"all three cut", {indexed, true, issues, analyzed}, 300 + 12, "1,231 fil…", "1,231 of …", "Analyzed …", 106},
        {"no middle, no right", {indexed, true, std::nullopt, std::nullopt}, 100, "1,231 fil…", "", "", 0},
        {"no middle", {indexed, true, std::nullopt, analyzed}, 300 + 6, "1,231 files in…", "", "Analyzed 5 min…", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 6 is the gap between texts and the width of the test's "…"-aware elider is ten pixels
        // per character. The middleX and width checks below rely on that gap.
        const StatusLine line = fittedStatusLine(c.texts, c.width, 6, 150, widthOf, elide);
        EXPECT_EQ(line.left.toStdString(), c.left);
        EXPECT_EQ(line.middle.toStdString(), c.middle);
        EXPECT_EQ(line.right.toStdString(), c.right);
        EXPECT_EQ(line.leftWidth, widthOf(line.left));
        EXPECT_EQ(line.rightWidth, widthOf(line.right));
        if (!line.middle.isEmpty()) {
            EXPECT_EQ(line.middleX, c.middleX);
            EXPECT_GE(line.middleX, line.leftWidth + 6);
            EXPECT_LE(line.middleX + line.middleWidth + 6, c.width - line.rightWidth);
        }
        // The gap before the right text counts only when a right text is shown, so a lone left
        // text may take the whole width.
        EXPECT_LE(line.leftWidth + line.rightWidth + (line.rightWidth > 0 ? 6 : 0), c.width);
    }
}

// Quit keeps the theme's keys where it has some, and is Ctrl+Q where the
// theme leaves the standard Quit key empty.
TEST(MainWindowStateTest, QuitIsCtrlQWhereTheThemeGivesNoKey)
{
    const QKeySequence ctrlQ(Qt::CTRL | Qt::Key_Q);
    struct Case {
        const char* name;
        QList<QKeySequence> theme;
        QList<QKeySequence> expected;
    };
    // Empty sequences are dropped. Ctrl+Q is added only if nothing remains, and any key the theme
    // gives is kept in its order.
    const Case cases[] = {
        {"no key", {}, {ctrlQ}},
        {"only empty keys", {QKeySequence()}, {ctrlQ}},
        {"Ctrl+Q", {ctrlQ}, {ctrlQ}},
        {"another key", {QKeySequence(Qt::ALT | Qt::Key_F4)}, {QKeySequence(Qt::ALT | Qt::Key_F4)}},
        {"two keys, one empty", {QKeySequence(), ctrlQ, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Q)},
            {ctrlQ, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Q)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quitShortcuts(c.theme), c.expected);
    }
}

// The help window closes on Escape and Ctrl+W whatever the theme gives, and
// on the theme's own Close keys too.
TEST(MainWindowStateTest, EscapeAndCtrlWCloseTheHelpWindow)
{
    const QKeySequence escape(Qt::Key_Escape);
    const QKeySequence ctrlW(Qt::CTRL | Qt::Key_W);
    const QKeySequence ctrlF4(Qt::CTRL | Qt::Key_F4);
    struct Case {
        const char* name;
        QList<QKeySequence> theme;
        QList<QKeySequence> expected;
    };
    // Escape and Ctrl+W always come first, then the theme's other keys, with empty ones and
    // duplicates left out.
    const Case cases[] = {
        {"no key", {}, {escape, ctrlW}},
        {"Ctrl+F4 and Ctrl+W", {ctrlF4, ctrlW}, {escape, ctrlW, ctrlF4}},
        {"an empty key", {QKeySequence()}, {escape, ctrlW}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(closeWindowShortcuts(c.theme), c.expected);
    }
}

}  // namespace
}  // namespace tess
