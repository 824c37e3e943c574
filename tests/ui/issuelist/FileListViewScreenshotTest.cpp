/*
 * Renders the issue list with a fixture covering every issue kind and saves screenshots in the
 * light and dark palettes. ListViewHarness supplies the model and the view. Each test sizes and
 * shows the view, sets the selection, the display mode or the search text, and then calls
 * saveBoth. TearDown restores the light palette so later suites do not inherit the dark one.
 */
#include "ListViewHarness.h"
#include "WidgetTestSupport.h"
#include "ui/widgets/Theme.h"

#include <QApplication>

namespace tess {
namespace {

using Issue = FileTransformationIssue;
using test::ListItem;

// Every issue key, hostile names, a 1,000-byte path and a row of seven
// entries: what the screenshots of the list show.
std::vector<ListItem> reviewFixture()
{
    // One folder component of 900 'd' characters makes the path for the PathTooLong row.
    const std::string deep = "Archive/" + std::string(900, 'd') + "/very long folder/final name.txt";
    // Fourteen items, one per line, which InlineAndSideBySide asserts. The last item carries seven
    // issues, to show a crowded row.
    return {
        {"Reports/Q1: summary.txt", "Reports/Q1_ summary.txt", {Issue::CharacterTransformed {{":"}, "", ""}}},
        {"Photos/IMG.jpg", "Photos/IMG 2.jpg", {Issue::Collision {"Photos/img.jpg"}}},
        {"Music/caf\xE9.mp3", "Music/caf\xC3\xA9.mp3", {Issue::EncodingTransformed {"", ""}}},
        {"Docs/" + std::string(120, 'n') + ".pdf", "Docs/" + std::string(100, 'n') + ".pdf", {Issue::FilenameTooLong {125, 105}}},
        {"Docs/unfixable name.txt", std::nullopt, {Issue::FilenameUnresolvable {"The name (even shortened) does not fit"}}},
        {"Projects/" + std::string(60, 'f'), "Projects/" + std::string(40, 'f'), {Issue::FolderNameTooLong {60, 40}}, true},
        {"Notes/a rather long chapter title/part.txt", "Notes/a rather long/part.txt", {Issue::PathShortened {41, 28}}},
        {"a/b/c/d/e/f/g/h/deep.txt", "a/b/c/d/e/f/g/h-deep.txt", {Issue::PathTooDeep {9, 8}}},
        {deep, "Archive/short/final name.txt", {Issue::PathTooLong {1000, 255}}},
        {"Mail/re__re__hello.eml", "Mail/re_re_hello.eml", {Issue::RepeatedSeparators {"", ""}}},
        {"Legacy/CON.txt", "Legacy/_CON.txt", {Issue::ReservedName {"CON"}}},
        {"Inbox/ trailing dot.", "Inbox/trailing dot", {Issue::TrimmedCharacters {{" trailing dot."}}}},
        {"Web/<b>x</b>", "Web/_b_x__b_", {Issue::CharacterTransformed {{"<", ">"}, "", ""}}},
        {"R&D/<img src=x>\t\u202Eevil\u200B \xF0\x9F\x98\x80.txt", "R&D/_img src=x_ evil \xF0\x9F\x98\x80.txt",
            {Issue::CharacterTransformed {{"<", ">", "\t", "\u202E", "\u200B"}, "", ""}, Issue::Collision {"x"}, Issue::PathTooLong {300, 255},
                Issue::FilenameTooLong {300, 255}, Issue::ReservedName {"X"}, Issue::PathTooDeep {9, 8}, Issue::PathShortened {9, 8}}},
    };
}

class FileListViewScreenshotTest : public testing::Test {
protected:
    // The widget application is created once for the whole suite, before any view.
    static void SetUpTestSuite() { test::widgetApplication(); }

    // saveBoth ends on the dark palette, so it is reset here after each test.
    void TearDown() override { QApplication::setPalette(theme::lightPalette()); }

    // Saves the view in both palettes as issue-list/<name>-light|dark.png.
    static void saveBoth(FileListView& view, const QString& name)
    {
        // Light first, then dark. A failed palette switch returns from this static helper and
        // skips the remaining screenshots.
        for (const auto& [palette, suffix] : {std::pair {theme::lightPalette(), "light"}, std::pair {theme::darkPalette(), "dark"}}) {
            ASSERT_TRUE(test::usePalette(palette, view));
            test::saveScreenshot(view, name + QLatin1Char('-') + QLatin1String(suffix));
        }
    }
};

TEST_F(FileListViewScreenshotTest, InlineAndSideBySide)
{
    test::ListViewHarness harness(reviewFixture());
    FileListView& view = harness.makeView();
    view.resize(980, 640);
    view.show();
    ASSERT_EQ(view.listModel().rowCount(), 14);
    // Rows 0 and 3 are selected so the screenshots show selected and unselected rows together.
    harness.model->setSelectedFileIDs({view.listModel().fileAt(0)->id, view.listModel().fileAt(3)->id});
    saveBoth(view, QStringLiteral("list-inline"));
    // Same data and selection, captured again in the second layout.
    view.toggleSideBySide();
    saveBoth(view, QStringLiteral("list-side-by-side"));
}

TEST_F(FileListViewScreenshotTest, EmptyStates)
{
    {
        // No items but 1234 indexed files gives the no-issues empty state; the scope destroys this
        // harness before the next one is built.
        test::ListViewHarness harness({}, 1234);
        FileListView& view = harness.makeView();
        view.show();
        saveBoth(view, QStringLiteral("empty-no-issues"));
    }
    test::ListViewHarness harness(reviewFixture());
    FileListView& view = harness.makeView();
    view.show();
    // A search that matches nothing gives the no-match state. Waiting for the filter pass ensures
    // rowCount reflects the search.
    ASSERT_TRUE(harness.waitForFilterPass([&] { harness.model->setSearchText("nothing like this"); }));
    ASSERT_EQ(view.listModel().rowCount(), 0);
    saveBoth(view, QStringLiteral("empty-no-match"));
}

}  // namespace
}  // namespace tess
