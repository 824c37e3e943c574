/*
 * Checks the plain helpers behind the history list: counts, row detail lines, the folder name
 * shown for a batch, row looks, when undo is offered, accessible names and alert wording. None of
 * them touch widgets, so each test passes plain values and compares the strings or flags that come
 * back. The widget tests in HistoryListViewTest rely on the same wording, so a change here shows
 * up in both files.
 */
#include "ui/history/HistoryListViewState.h"

#include <gtest/gtest.h>

namespace tess {
namespace {

namespace state = HistoryListViewState;

TEST(HistoryListViewStateTest, CountTextTakesTheSingularForOneOnly)
{
    EXPECT_EQ(state::countText(0), "0 operations");
    EXPECT_EQ(state::countText(1), "1 operation");
    EXPECT_EQ(state::countText(2), "2 operations");
    // Large counts are written out in full, with no thousands separator.
    EXPECT_EQ(state::countText(5000), "5000 operations");
    // itemsText has no singular form: one gives 1 items, unlike countText.
    EXPECT_EQ(state::itemsText(1), "1 items");
}

TEST(HistoryListViewStateTest, DetailTextSaysWhatTheRecordLacks)
{
    struct Case {
        bool interrupted;
        bool incomplete;
        bool damaged;
        const char* text;
    };
    // The damaged flag overrides the rest: with it set, the text is the damage message whatever
    // else is set. Otherwise interrupted and then incomplete are appended, in that order, after
    // the item count.
    for (const Case& c : {Case {false, false, false, "4 items"}, Case {true, false, false, "4 items, interrupted"},
             Case {false, true, false, "4 items, incomplete"}, Case {true, true, false, "4 items, interrupted, incomplete"},
             Case {false, false, true, "Damaged file: cannot be read"}, Case {false, true, true, "Damaged file: cannot be read"}}) {
        EXPECT_EQ(state::detailText(4, c.interrupted, c.incomplete, c.damaged), c.text);
    }
}

TEST(HistoryListViewStateTest, FolderNameIsTheScanRootsLastComponent)
{
    EXPECT_EQ(state::folderName("/home/ann/Photos"), "Photos");
    // A trailing slash is dropped before the last component is taken.
    EXPECT_EQ(state::folderName("/home/ann/Photos/"), "Photos");
    // The root has no last component and is shown as itself.
    EXPECT_EQ(state::folderName("/"), "/");
    // Markup-like text comes back exactly as given, with no escaping.
    EXPECT_EQ(state::folderName("/srv/<b>x&amp; a&b"), "<b>x&amp; a&b");
    // A byte that is not valid UTF-8 also comes back unchanged.
    EXPECT_EQ(state::folderName("/srv/caf\xE9"), "caf\xE9");
}

TEST(HistoryListViewStateTest, UndoBatchesHaveTheBadgeAndNoUndoButton)
{
    // The four RowLook fields are compared as one value; the undo row differs from the rename row
    // in its icon and in every flag.
    EXPECT_EQ(state::rowLook(HistoryOperation::rename), (state::RowLook {"pencil.circle", false, false, true}));
    EXPECT_EQ(state::rowLook(HistoryOperation::undo), (state::RowLook {"arrow.uturn.backward.circle", true, true, false}));
}

TEST(HistoryListViewStateTest, UndoIsOfferedOnlyInTheOpenFolderTheBatchWasMadeIn)
{
    // resolvesToSource tells undoAvailability that the two paths lead to one folder even when
    // their strings differ. The two defaulted fields let the shorter rows leave them out.
    struct Case {
        const char* name;
        const char* scanRoot;
        std::optional<std::string> source;
        bool enabled;
        const char* toolTip;
        bool batchRunning = false;
        bool resolvesToSource = false;  // the two paths lead to one folder
    };
    // A folder inside the batch's folder still counts as another folder, and having no source open
    // has its own message. When both the folder and a running batch rule undo out, the
    // other-folder message wins. The running-batch message therefore appears only once the folder
    // already matches.
    const Case cases[] = {
        {"same folder", "/data/photos", "/data/photos", true, "Undo this rename"},
        {"same folder, trailing slash", "/data/photos/", "/data/photos", true, "Undo this rename"},
        {"other folder", "/data/photos", "/data/music", false,
            "This rename was made in another folder. Open that folder as the source to undo it."},
        {"a folder inside", "/data/photos/2024", "/data/photos", false,
            "This rename was made in another folder. Open that folder as the source to undo it."},
        {"no folder open", "/data/photos", std::nullopt, false,
            "Open the folder this rename was made in to undo it: no source folder is open."},
        {"same folder, a batch runs", "/data/photos", "/data/photos", false,
            "A rename or undo is running. Undo this rename when it has finished.", true},
        {"other folder, a batch runs", "/data/photos", "/data/music", false,
            "This rename was made in another folder. Open that folder as the source to undo it.", true},
        {"the same folder by another spelling", "/data/photos", "/mnt/photos", true, "Undo this rename", false, true},
        {"the same folder by another spelling, a batch runs", "/data/photos", "/mnt/photos", false,
            "A rename or undo is running. Undo this rename when it has finished.", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const state::UndoAvailability availability
            = state::undoAvailability(c.scanRoot, c.source, c.batchRunning, c.resolvesToSource);
        EXPECT_EQ(availability.enabled, c.enabled);
        EXPECT_EQ(availability.toolTip, c.toolTip);
    }
}

// A screen reader hears a row by its batch and its drawn buttons by their
// labels, with their help.
TEST(HistoryListViewStateTest, RowsAndTheirButtonsAreNamed)
{
    using HistoryListViewState::RowButton;
    // The parts are joined with a comma and a space. The last argument adds undo to the spoken
    // name. The R&D <b> row shows the folder name is not escaped.
    EXPECT_EQ(HistoryListViewState::rowAccessibleName("photos", "12 Mar 2026, 14:02", "3 items", false), "photos, 12 Mar 2026, 14:02, 3 items");
    EXPECT_EQ(HistoryListViewState::rowAccessibleName("R&D <b>", "1 Jan 2026, 09:00", "2 items, interrupted", true),
        "R&D <b>, 1 Jan 2026, 09:00, 2 items, interrupted, undo");
    // Each button has a short drawn label and a longer help text; the help for undo matches the
    // enabled tooltip in undoAvailability.
    EXPECT_EQ(HistoryListViewState::rowButtonText(RowButton::viewReport).label, "View");
    EXPECT_EQ(HistoryListViewState::rowButtonText(RowButton::viewReport).help, "View report");
    EXPECT_EQ(HistoryListViewState::rowButtonText(RowButton::undo).label, "Undo");
    EXPECT_EQ(HistoryListViewState::rowButtonText(RowButton::undo).help, "Undo this rename");
    EXPECT_EQ(HistoryListViewState::rowButtonText(RowButton::deleteEntry).label, "Delete");
    EXPECT_EQ(HistoryListViewState::rowButtonText(RowButton::deleteEntry).help, "Delete history entry");
}

TEST(HistoryListViewStateTest, AlertMessages)
{
    EXPECT_EQ(state::deleteMessage("Photos", "Dec 10, 2026 at 9:30 AM"),
        "Delete the history entry for Photos from Dec 10, 2026 at 9:30 AM?");
    // undoMessage says items even for one, like itemsText.
    EXPECT_EQ(state::undoMessage("Photos", 1),
        "Reverse the rename operation on Photos? This will restore 1 items to their original names.");
}

}  // namespace
}  // namespace tess
