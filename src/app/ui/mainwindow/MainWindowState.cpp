/*
 * Turns a Snapshot of the monitor model into what the main window shows. That covers the content
 * area and ready variant, the toolbar's titles, icons, help texts and enabled flags, the
 * status-bar and notice texts, the preset menu entries and several prompts. Every function works
 * only from its arguments (snapshot, current time, locale, measuring callbacks), so no state is
 * kept between calls and any order of calls gives the same results. Counts are locale-grouped in
 * the status bar and plain elsewhere, and time spans go through ICU measure formatting. The
 * fitting helpers take width and elision functions from the caller, so their layout arithmetic
 * does not depend on any font.
 */
#include "ui/mainwindow/MainWindowState.h"

#include "model/MonitorViewModel.h"
#include "ui/widgets/ViewText.h"

#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace tess::MainWindowState {

namespace {

// Digits only, with no locale grouping: 12345 stays "12345".
QString plain(std::int64_t n)
{
    return QString::number(n);
}

// Locale digit grouping, for example 12345 becomes "12,345" in an English locale.
QString grouped(std::int64_t n, const QLocale& locale)
{
    return locale.toString(static_cast<qlonglong>(n));
}

// The ICU locale whose plural rules and unit names a span is written with.
// The C and POSIX locales (LANG=C, C.UTF-8) name no language: ICU would fall
// back to its root locale, whose only plural form is "other" ("1 minutes"),
// so they read as ICU's English POSIX locale.
icu::Locale icuLocale(const QLocale& locale)
{
    const QString name = locale.name();
    if (locale.language() == QLocale::C || name == u"C" || name == u"POSIX") {
        return icu::Locale("en_US_POSIX");
    }
    return icu::Locale(name.toStdString().c_str());
}

// English plural by appending "s" unless n is exactly 1, so 0 gives "folders".
QString plural(std::int64_t n, const char* word)
{
    return QString::fromUtf8(word) + (n == 1 ? QString() : QStringLiteral("s"));
}

}  // namespace

bool isScanRunning(const Snapshot& s)
{
    return s.status.isScanning();
}

bool isStoppableScan(const Snapshot& s)
{
    if (!s.status.isScanning()) {
        return false;
    }
    // The wait for the index's check comes before a scan's comparison and
    // before a re-analysis: either button stops it.
    const ScanPhase phase = s.status.progress().currentPhase;
    return phase == ScanPhase::enumerating || phase == ScanPhase::comparing || phase == ScanPhase::cleaningUp
        || phase == ScanPhase::checkingIndex;
}

// checkingIndex appears here and in isStoppableScan, so in that phase both buttons turn into stop
// buttons.
bool isStoppableAnalysis(const Snapshot& s)
{
    if (!s.status.isScanning()) {
        return false;
    }
    const ScanPhase phase = s.status.progress().currentPhase;
    return phase == ScanPhase::analyzing || phase == ScanPhase::updatingDatabase || phase == ScanPhase::checkingIndex;
}

// The order of the checks sets precedence: any issue shows the list, even while restoring or after
// an error. Restoring comes before the all-clear pane, and the error pane shows only when nothing
// is indexed. A running scan that has indexed nothing yet shows no pane.
ContentArea contentArea(const Snapshot& s)
{
    if (s.issueCount >= 1) {
        return ContentArea::issueList;
    }
    if (s.isRestoringSession) {
        return ContentArea::loading;
    }
    if (s.totalIndexed >= 1) {
        return ContentArea::allClear;
    }
    if (s.status.kind() == MonitoringStatus::Kind::error) {
        return ContentArea::error;
    }
    if (s.status.isScanning()) {
        return ContentArea::nothing;
    }
    return ContentArea::ready;
}

// A missing source wins over everything, and the stopped variant needs both a source and a
// destination. Otherwise the variant is ready-to-scan when monitoring can start or both folders
// are set, and choose-source when neither holds.
ReadyVariant readyVariant(const Snapshot& s)
{
    if (s.missingSourcePath) {
        return ReadyVariant::missingSource;
    }
    const bool folderChosen = s.sourcePath && s.hasDestination;
    if (folderChosen && s.lastScanStopped) {
        return ReadyVariant::scanStopped;
    }
    // An open folder whose scan found nothing is still ready for another.
    return s.canStartMonitoring || folderChosen ? ReadyVariant::readyToScan : ReadyVariant::chooseSource;
}

QString allClearCountText(std::int64_t totalIndexed)
{
    return plain(totalIndexed) + QStringLiteral(" files indexed, no compatibility issues found.");
}

// One decimal for the duration: 2.345 s gives "Last scan: 2.3s, " followed by the trigger's raw
// value.
QString lastScanText(const ScanSummary& summary)
{
    return QStringLiteral("Last scan: ") + QString::number(summary.duration, 'f', 1) + QStringLiteral("s, ")
        + QString::fromUtf8(rawValue(summary.trigger).data(), static_cast<qsizetype>(rawValue(summary.trigger).size()));
}

// A scan summary is preferred over the analysis time, so there is at most one footnote line; the
// unreadable-folder warning, when present, goes above it.
std::optional<QString> allClearFootnote(const Snapshot& s, TimePoint now, const QLocale& locale)
{
    std::optional<QString> footnote;
    if (s.lastScanSummary) {
        footnote = lastScanText(*s.lastScanSummary);
    } else if (s.lastAnalysisTime) {
        footnote = analyzedAgoText(*s.lastAnalysisTime, now, locale);
    }
    if (s.unreadableCount < 1) {
        return footnote;
    }
    // Clear only for what was read: say so first when folders were not.
    const QString warning = unreadableCountText(s.unreadableCount, locale) + QStringLiteral(", so not every folder was checked.");
    return footnote ? warning + u'\n' + *footnote : warning;
}

// Uses the largest unit the span reaches and truncates: 7200 s is "2 hours", 5399 s is "1 hour",
// 59 s is "59 seconds". Negative spans count as 0 seconds. Unit names and plural forms come from
// ICU's wide format for the locale.
QString relativeSpanText(std::chrono::seconds span, const QLocale& locale)
{
    const std::int64_t seconds = std::max<std::int64_t>(0, span.count());
    UErrorCode status = U_ZERO_ERROR;
    std::int64_t amount = seconds;
    std::unique_ptr<icu::MeasureUnit> unit;
    if (seconds >= 86400) {
        amount = seconds / 86400;
        unit.reset(icu::MeasureUnit::createDay(status));
    } else if (seconds >= 3600) {
        amount = seconds / 3600;
        unit.reset(icu::MeasureUnit::createHour(status));
    } else if (seconds >= 60) {
        amount = seconds / 60;
        unit.reset(icu::MeasureUnit::createMinute(status));
    } else {
        unit.reset(icu::MeasureUnit::createSecond(status));
    }
    icu::MeasureFormat format(icuLocale(locale), UMEASFMT_WIDTH_WIDE, status);
    // The Measure takes ownership of the unit, hence release() rather than leaving it with the
    // unique_ptr.
    const icu::Measure measure(icu::Formattable(static_cast<int64_t>(amount)), unit.release(), status);
    icu::UnicodeString text;
    icu::FieldPosition position;
    format.formatMeasures(&measure, 1, text, position, status);
    // Any failed ICU step above leaves status failed; the bare amount is then shown without a unit
    // instead of partial text.
    if (U_FAILURE(status)) {
        return QString::number(amount);
    }
    // UnicodeString holds UTF-16, the same encoding as QChar, so its buffer is copied without
    // conversion.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QString analyzedAgoText(TimePoint time, TimePoint now, const QLocale& locale)
{
    const auto span = std::chrono::duration_cast<std::chrono::seconds>(now - time);
    return QStringLiteral("Analyzed ") + relativeSpanText(span, locale) + QStringLiteral(" ago");
}

// Writes m:ss below an hour and h:mm:ss from an hour on: 3725 s gives "1:02:05" and 65 s gives
// "1:05"; a start later than now gives "0:00".
QString timerText(TimePoint start, TimePoint now)
{
    const std::int64_t total = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(now - start).count());
    const std::int64_t hours = total / 3600;
    const std::int64_t minutes = (total / 60) % 60;
    const std::int64_t seconds = total % 60;
    if (hours > 0) {
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(seconds, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1:%2").arg(minutes).arg(seconds, 2, 10, QLatin1Char('0'));
}

// The scan-side phases and checkingIndex have their own titles; every other phase reads as
// Analyzing.
QString scanOverlayTitle(ScanPhase phase)
{
    switch (phase) {
    case ScanPhase::enumerating:
    case ScanPhase::comparing:
    case ScanPhase::cleaningUp:
        return QStringLiteral("Scanning…");
    case ScanPhase::checkingIndex:
        return QStringLiteral("Checking the index…");
    default:
        return QStringLiteral("Analyzing…");
    }
}

// The left text falls back from the indexed count, to the database count, to the model's status
// text, and only that last case clears leftIsSecondary. The middle appears only with issues,
// prefixed by the selection count when anything is selected. The right text appears only once an
// analysis has run.
StatusBarTexts statusBarTexts(const Snapshot& s, const std::string& statusText, TimePoint now, const QLocale& locale)
{
    StatusBarTexts texts;
    if (s.totalIndexed >= 1) {
        texts.left = grouped(s.totalIndexed, locale) + QStringLiteral(" files indexed");
    } else if (s.cachedFileCount >= 1) {
        texts.left = grouped(s.cachedFileCount, locale) + QStringLiteral(" files in database");
    } else {
        texts.left = QString::fromStdString(statusText);
        texts.leftIsSecondary = false;
    }
    if (s.issueCount >= 1) {
        const QString issues = grouped(s.filteredCount, locale) + QStringLiteral(" of ") + grouped(s.issueCount, locale)
            + QStringLiteral(" issues");
        texts.middle = s.selectedCount > 0 ? grouped(s.selectedCount, locale) + QStringLiteral(" selected • ") + issues
                                           : issues;
    }
    if (s.lastAnalysisTime) {
        texts.right = analyzedAgoText(*s.lastAnalysisTime, now, locale);
    }
    return texts;
}

// Lays out up to three texts within width. Empty texts take no space and no gap. When the present
// texts exceed the room left after the gaps, each one wider than a shared cap is end-elided to
// that cap. The middle text is then centred between the left text and the right text's slot.
StatusLine fittedStatusLine(const StatusBarTexts& texts, int width, int gap, int rightSlot, const TextWidth& widthOf,
    const EndElider& elide)
{
    StatusLine line;
    QString* shown[] = {&line.left, &line.middle, &line.right};
    const QString whole[] = {texts.left, texts.middle.value_or(QString()), texts.right.value_or(QString())};
    std::vector<int> widths;
    std::vector<int> present;
    for (int i = 0; i < 3; ++i) {
        *shown[i] = whole[i];
        if (!whole[i].isEmpty()) {
            present.push_back(i);
            widths.push_back(widthOf(whole[i]));
        }
    }
    const int count = static_cast<int>(present.size());
    const int room = std::max(0, width - gap * std::max(0, count - 1));
    int needed = 0;
    for (const int w : widths) {
        needed += w;
    }
    if (needed > room) {
        // The largest width every text may keep: the narrow ones stay whole,
        // the rest share what is left equally.
        std::vector<int> ascending = widths;
        std::sort(ascending.begin(), ascending.end());
        int left = room;
        int sharing = count;
        // Worked example: room 300 and widths 50, 100, 250. Then 50*3 fits, leaving 250 for 2
        // texts; 100*2 fits, leaving 150 for 1; 250 does not fit, so cap is 150 and only the
        // widest text is elided.
        for (const int w : ascending) {
            if (w * sharing > left) {
                break;
            }
            left -= w;
            --sharing;
        }
        // sharing reaches 0 only if every width fits, which cannot happen once needed exceeds
        // room; room is just the fallback.
        const int cap = sharing > 0 ? left / sharing : room;
        for (std::size_t k = 0; k < present.size(); ++k) {
            if (widths[k] > cap) {
                *shown[present[k]] = elide(whole[present[k]], cap);
            }
        }
    }
    const auto widthOfShown = [&widthOf](const QString& text) { return text.isEmpty() ? 0 : widthOf(text); };
    line.leftWidth = widthOfShown(line.left);
    line.middleWidth = widthOfShown(line.middle);
    line.rightWidth = widthOfShown(line.right);
    // The middle text may begin after the left text plus one gap, or at 0 when the left text is
    // empty.
    const int start = line.leftWidth + (line.leftWidth > 0 ? gap : 0);
    const int rightStart = width - line.rightWidth - (line.rightWidth > 0 ? gap : 0);
    // The right text's slot, where the middle text still fits beside it.
    const int slotStart = std::max(width - std::max(rightSlot, line.rightWidth) - gap, start + line.middleWidth);
    const int end = std::min(rightStart, slotStart);
    // Clamped so the middle text never starts before start nor runs into the right text. Example:
    // width 600, gap 10, rightSlot 150, widths 100, 80, 60. Then start is 110, slotStart is 440,
    // and the middle text is placed at 110 + (440 - 110 - 80) / 2 = 235.
    line.middleX = std::max(start, std::min(start + (end - start - line.middleWidth) / 2, rightStart - line.middleWidth));
    return line;
}

// Scanning is always cool and error always warm. Idle with nothing indexed shows no dot. Otherwise
// the dot is green only when the last scan finished, no folder was unreadable, the index has no
// error and no issue was found; anything else is warm.
std::optional<ColorName> statusDotColor(const Snapshot& s)
{
    switch (s.status.kind()) {
    case MonitoringStatus::Kind::scanning:
        return ColorName::cool;
    case MonitoringStatus::Kind::error:
        return ColorName::warm;
    case MonitoringStatus::Kind::idle:
        if (s.totalIndexed < 1) {
            return std::nullopt;
        }
        break;
    case MonitoringStatus::Kind::monitoring:
        break;
    }
    // Never green for a tree that was not wholly checked.
    if (s.lastScanStopped || s.unreadableCount > 0 || s.indexErrorMessage) {
        return ColorName::warm;
    }
    return s.issueCount < 1 ? ColorName::brandGreen : ColorName::warm;
}

QString unreadableCountText(std::int64_t count, const QLocale& locale)
{
    return grouped(count, locale) + u' ' + plural(count, "folder") + QStringLiteral(" could not be read");
}

// shown may hold fewer folders than count; the rest is summarised, so 3 shown of 10 adds "and 7
// more".
QString unreadableListText(const std::vector<UnreadableFolder>& shown, std::int64_t count, const QLocale& locale)
{
    QString text = QStringLiteral("Not checked, because they could not be read:");
    for (const UnreadableFolder& folder : shown) {
        text += u'\n' + viewText(folder.path) + QStringLiteral(" (") + QString::fromStdString(folder.reason) + u')';
    }
    const std::int64_t more = count - static_cast<std::int64_t>(shown.size());
    if (more > 0) {
        text += QStringLiteral("\nand ") + grouped(more, locale) + QStringLiteral(" more (the log lists them all)");
    }
    return text;
}

QString scanStoppedPaneText(const Snapshot& s)
{
    // When the first unreadable folder is the source itself, nothing was read, so its reason
    // replaces the generic stopped text.
    if (s.sourcePath && !s.unreadableShown.empty() && s.unreadableShown.front().path == *s.sourcePath) {
        return QStringLiteral("The source folder could not be read (") + QString::fromStdString(s.unreadableShown.front().reason)
            + QStringLiteral("), so nothing was checked. Click Scan to try again.");
    }
    return QStringLiteral("The scan was stopped before it finished, so the folder was not fully checked. Click Scan to "
                          "start again.");
}

// An index error outranks everything and is returned even during a scan; otherwise nothing is
// shown while scanning. The index notice, stopped text and unreadable count are joined with "; ",
// and the unreadable list replaces the index notice as the tooltip.
std::optional<StatusNotice> statusNotice(const Snapshot& s, const QLocale& locale)
{
    if (s.indexErrorMessage) {
        const QString text = QStringLiteral("The file index cannot be used: ") + QString::fromStdString(*s.indexErrorMessage);
        return StatusNotice {text, text + QStringLiteral("\nReset the database in Settings to start a new index with a full rescan."), true};
    }
    if (s.status.isScanning()) {
        return std::nullopt;
    }
    StatusNotice notice;
    if (s.indexNotice) {
        notice.text = QString::fromStdString(*s.indexNotice);
        notice.toolTip = notice.text;
    }
    // With nothing counted the status text itself says that the scan stopped.
    if (s.lastScanStopped && (s.totalIndexed >= 1 || s.cachedFileCount >= 1)) {
        notice.text += (notice.text.isEmpty() ? QString() : QStringLiteral("; ")) + QString::fromUtf8(MonitorViewModel::kScanStoppedText);
    }
    if (s.unreadableCount > 0) {
        notice.text += (notice.text.isEmpty() ? QString() : QStringLiteral("; ")) + unreadableCountText(s.unreadableCount, locale);
        notice.toolTip = unreadableListText(s.unreadableShown, s.unreadableCount, locale);
    }
    if (notice.text.isEmpty()) {
        return std::nullopt;
    }
    return notice;
}

// Spans from the first whitespace-separated word that contains a slash to the end of the last such
// word, so words between two paths are included: in "copy /a/b to /c" the range is "/a/b to /c".
// Running i up to size checks the final word too.
std::optional<TextRange> pathRange(const QString& text)
{
    std::optional<qsizetype> start;
    qsizetype end = 0;
    qsizetype wordStart = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !text.at(i).isSpace()) {
            continue;
        }
        if (text.mid(wordStart, i - wordStart).contains(u'/')) {
            start = start.value_or(wordStart);
            end = i;
        }
        wordStart = i + 1;
    }
    if (!start) {
        return std::nullopt;
    }
    return TextRange {*start, end - *start};
}

QString fittedNoticeText(const QString& text, int width, const TextWidth& widthOf, const MiddleElider& elide)
{
    const std::optional<TextRange> path = pathRange(text);
    // A text that already fits, or that holds no word with a slash, is returned unchanged.
    if (!path || widthOf(text) <= width) {
        return text;
    }
    const QString before = text.left(path->start);
    const QString pathText = text.mid(path->start, path->length);
    const QString after = text.mid(path->start + path->length);
    // The range always holds a slash, so slash is never -1 here, and fileName keeps its leading
    // "/".
    const qsizetype slash = pathText.lastIndexOf(u'/');
    const QString folder = pathText.left(slash);
    const QString fileName = pathText.mid(slash);  // with its "/"
    // The path within `room`: its folders shortened in their middle before
    // the file name is.
    const auto fitPath = [&](int room) {
        if (widthOf(pathText) <= room) {
            return pathText;
        }
        const int folderRoom = room - widthOf(fileName);
        // The folder part is middle-elided only when at least an ellipsis fits beside the whole
        // file name; otherwise the whole path is elided.
        if (!folder.isEmpty() && folderRoom >= widthOf(QStringLiteral("…"))) {
            return elide(folder, folderRoom) + fileName;
        }
        return elide(pathText, room);
    };
    // The path first gets the space the surrounding words leave. If even "…" plus the file name
    // would not fit there, the path is fitted to the whole width, and the resulting line can then
    // be wider than width.
    const int room = width - widthOf(before) - widthOf(after);
    if (room >= widthOf(QStringLiteral("…") + fileName)) {
        return before + fitPath(room) + after;
    }
    return before + fitPath(width) + after;
}

ToolbarState toolbarState(const Snapshot& s)
{
    ToolbarState t;
    const bool scanning = isScanRunning(s);
    const bool stopScan = isStoppableScan(s);
    const bool stopAnalysis = isStoppableAnalysis(s);

    t.sourceHasFolder = s.sourcePath.has_value();
    if (s.sourcePath) {
        const QString path = viewText(*s.sourcePath);
        // A trailing slash is skipped in the search, so "/home/me/" yields "me"; the root "/"
        // yields an empty name, and the whole path is kept as the title.
        const qsizetype slash = path.lastIndexOf(u'/', path.size() > 1 && path.endsWith(u'/') ? -2 : -1);
        QString name = slash >= 0 ? path.mid(slash + 1) : path;
        if (name.endsWith(u'/')) {
            name.chop(1);
        }
        t.sourceTitle = name.isEmpty() ? path : name;
        t.sourceHelp = path;
    } else {
        t.sourceTitle = QStringLiteral("Choose…");
        t.sourceHelp = QStringLiteral("Choose source folder");
    }
    t.sourceEnabled = !scanning;
    t.sourceCurrentEntryChooses = !t.sourceHasFolder;
    t.sourceAccessibleName = QStringLiteral("Source: ") + t.sourceTitle;
    t.presetTitle = s.isPresetModified ? QStringLiteral("Preset (Modified)") : QStringLiteral("Preset");
    // A named preset shows its name on the button, with " (Modified)" when changed; a missing or
    // empty name falls back to the generic title.
    const bool named = s.activePresetName && !s.activePresetName->empty();
    t.presetButtonSuffix = named && s.isPresetModified ? QStringLiteral(" (Modified)") : QString();
    t.presetButtonTitle = named ? QString::fromStdString(*s.activePresetName) + t.presetButtonSuffix : t.presetTitle;
    t.presetEnabled = !scanning;
    t.presetAccessibleName = named ? t.presetTitle + QStringLiteral(": ") + QString::fromStdString(*s.activePresetName) : t.presetTitle;

    // During a stoppable scan phase, Scan becomes a stop button whose action is
    // ScanAction::stopAnalysis.
    if (stopScan) {
        t.scan = {QStringLiteral("Scanning…"), "stop.circle", QStringLiteral("Stop the current scan"), true};
        t.scanAction = ScanAction::stopAnalysis;
    } else {
        const bool indexed = s.totalIndexed >= 1;
        t.scan = {indexed ? QStringLiteral("Rescan") : QStringLiteral("Scan"), "rectangle.and.text.magnifyingglass",
            indexed ? QStringLiteral("Re-enumerate the filesystem") : QStringLiteral("Scan the source folder"),
            s.canStartMonitoring || indexed || (s.hasCoordinator && s.sourcePath && s.hasDestination && !scanning)};
        // The enabled flag above holds when monitoring can start, something is indexed, or a
        // coordinator exists with both folders set and no scan running. The action is scanNow only
        // with both an index and a coordinator, and startMonitoring otherwise.
        t.scanAction = indexed && s.hasCoordinator ? ScanAction::scanNow : ScanAction::startMonitoring;
    }

    if (stopAnalysis) {
        t.analyze = {QStringLiteral("Analyzing…"), "stop.circle", QStringLiteral("Stop the current analysis"), true};
        t.analyzeAction = AnalyzeAction::stopAnalysis;
    } else {
        t.analyze = {s.hasResults ? QStringLiteral("Reanalyze") : QStringLiteral("Analyze"), "wand.and.stars",
            s.hasResults ? QStringLiteral("Re-analyze with current settings") : QStringLiteral("Analyze scanned files"),
            !(s.totalIndexed < 1 || stopScan)};
        t.analyzeAction = s.hasCoordinator ? AnalyzeAction::reanalyze : AnalyzeAction::analyzeFromDatabase;
    }

    const QString n = plain(s.selectedCount);
    t.rename = {QStringLiteral("Rename (") + n + u')', "rectangle.and.pencil.and.ellipsis",
        QStringLiteral("Rename ") + n + u' ' + plural(s.selectedCount, "selected file"),
        s.selectedCount > 0 && !scanning && !s.isRenaming};
    const std::optional<std::string> exportRefusal = MonitorViewModel::exportRefusal(s.indexNotice);
    // Export needs at least one issue and no refusal from the model for the current index notice;
    // a refusal text becomes the help instead.
    t.exportEnabled = s.issueCount > 0 && !exportRefusal;
    t.exportHelp = exportRefusal ? QString::fromStdString(*exportRefusal) : QStringLiteral("Export Report");
    t.advancedHelp = s.showAdvancedSettings ? QStringLiteral("Hide advanced settings")
                                            : QStringLiteral("Show advanced settings");
    return t;
}

// Base presets come first in their given order, then one divider and the other presets if there
// are any, then always a divider and the Advanced entry. The entry matching the chosen id is
// checked; with no id and no name match, none is.
std::vector<PresetMenuEntry> presetMenuEntries(const std::vector<TessalinePreset>& available,
    const std::optional<std::string>& activeName, const std::optional<Uuid>& activeId)
{
    // The active entry: the one with the active id, else the first with the
    // active name.
    std::optional<Uuid> checkedId = activeId;
    if (!checkedId && activeName) {
        for (const TessalinePreset& preset : available) {
            if (preset.name == *activeName) {
                checkedId = preset.id;
                break;
            }
        }
    }
    std::vector<PresetMenuEntry> entries;
    const auto add = [&](const TessalinePreset& preset) {
        entries.push_back({PresetMenuEntry::Kind::preset, preset.id, QString::fromStdString(preset.name),
            checkedId && *checkedId == preset.id});
    };
    for (const TessalinePreset& preset : available) {
        if (preset.isBase) {
            add(preset);
        }
    }
    bool dividerAdded = false;
    for (const TessalinePreset& preset : available) {
        if (!preset.isBase) {
            if (!dividerAdded) {
                entries.push_back({PresetMenuEntry::Kind::divider, std::nullopt, {}, false});
                dividerAdded = true;
            }
            add(preset);
        }
    }
    entries.push_back({PresetMenuEntry::Kind::divider, std::nullopt, {}, false});
    entries.push_back({PresetMenuEntry::Kind::advanced, std::nullopt, QStringLiteral("Advanced…"), false});
    return entries;
}

// Keeps the theme's non-empty keys in their order; when none remain, Ctrl+Q is the only quit key.
QList<QKeySequence> quitShortcuts(const QList<QKeySequence>& themeKeys)
{
    QList<QKeySequence> keys;
    for (const QKeySequence& key : themeKeys) {
        if (!key.isEmpty()) {
            keys.append(key);
        }
    }
    if (keys.isEmpty()) {
        keys.append(QKeySequence(Qt::CTRL | Qt::Key_Q));
    }
    return keys;
}

// Escape and Ctrl+W always come first; the theme's non-empty keys follow, with duplicates dropped.
QList<QKeySequence> closeWindowShortcuts(const QList<QKeySequence>& themeKeys)
{
    QList<QKeySequence> keys {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)};
    for (const QKeySequence& key : themeKeys) {
        if (!key.isEmpty() && !keys.contains(key)) {
            keys.append(key);
        }
    }
    return keys;
}

QString renameConfirmationText(std::int64_t count)
{
    return QStringLiteral("Rename ") + plain(count) + u' ' + plural(count, "item")
        + QStringLiteral(" to their compatible names? You can undo this from the History panel.");
}

QString helperAlertText()
{
    return QStringLiteral("Tessaline uses a helper tool to rename files that require elevated permissions. Please "
                          "enable it in systemd → app.quenby.tessaline.helper.service → enabled.");
}

bool needsHelperApproval(ServiceStatus status)
{
    // Both a service that was never registered and one awaiting approval count as needing
    // approval; every other status does not.
    return status == ServiceStatus::notRegistered || status == ServiceStatus::requiresApproval;
}

std::optional<QString> hiddenReportNameQuestion(const QString& fileName)
{
    // Only a leading dot raises the question; any other name gives nullopt.
    if (!fileName.startsWith(u'.')) {
        return std::nullopt;
    }
    return QStringLiteral("\"") + fileName
        + QStringLiteral("\" begins with a dot, so the report would be a hidden file that most file managers do not show.");
}

}  // namespace tess::MainWindowState
