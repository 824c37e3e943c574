/*
 * Checks the per-row helpers of the issue list together with the badge filter toggling. The rows
 * are built by one fixture helper: the rename menu, the screen-reader texts, the path tooltip and
 * the single-item rename request. Also covered are the empty-list messages, the display-mode help
 * text, and how badge taps turn the selected issue-type set into the values to store.
 */
#include "ui/issuelist/RowPresentation.h"
#include "ui/issuelist/IssueFilterSelection.h"
#include "ui/issuelist/PathDiff.h"
#include "ui/widgets/ActionTitle.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tess {
namespace {

using namespace std::string_literals;

// Every fixture row gets id 7, an absolute path under "/src/", a set issue flag and one issue
// type, so only the path, the proposal and the rename flag vary.
IndexedFile item(std::string relativePath, std::optional<std::string> proposed, bool needsRename)
{
    IndexedFile file;
    file.id = 7;
    // The absolute path must be built before `relativePath` is moved out on the next line.
    file.path = "/src/" + relativePath;
    file.relativePath = std::move(relativePath);
    file.proposedRename = std::move(proposed);
    file.needsRename = needsRename;
    file.hasIssues = true;
    file.issueTypes = "characterTransformed";
    return file;
}

TEST(RowPresentation, MenuOffersRenameOnlyForRenameableItemsOfAHostThatOffersIt)
{
    // Three shapes: needs a rename and has a proposal; has a proposal but needs no rename; needs a
    // rename but has no proposal. Only the first can be renamed.
    const IndexedFile renameable = item("R&D/a:b", "R&D/a_b"s, true);
    const IndexedFile proposalOnly = item("a:b", "a_b"s, false);
    const IndexedFile noProposal = item("x", std::nullopt, true);
    using E = RowMenuEntry;
    // The fourth field is true only on rename entries. The fifth is true except on rename when
    // `allowed` is false.
    const E reveal {RowAction::reveal, "Reveal in File Manager", "magnifyingglass", false, true};
    const E copy {RowAction::copyPath, "Copy Path", "doc.on.clipboard", false, true};
    struct Case {
        const char* name;
        RowStyle style;
        const IndexedFile& file;
        bool offered, allowed;
        std::vector<E> entries;
    };
    const Case cases[] = {
        {"inline", RowStyle::inlineRow, renameable, true, true, {{RowAction::rename, "Rename to R&D/a_b", "pencil", true, true}, reveal, copy}},
        {"side by side", RowStyle::sideBySide, renameable, true, true, {{RowAction::rename, "Rename", "pencil", true, true}, reveal, copy}},
        {"while busy", RowStyle::sideBySide, renameable, true, false, {{RowAction::rename, "Rename", "pencil", true, false}, reveal, copy}},
        {"host offers none", RowStyle::inlineRow, renameable, false, true, {reveal, copy}},
        {"needs no rename", RowStyle::inlineRow, proposalOnly, true, true, {reveal, copy}},
        {"no proposal", RowStyle::sideBySide, noProposal, true, true, {reveal, copy}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rowMenuEntries(c.style, c.file, c.offered, c.allowed), c.entries);
    }
    // As an action title, "&" stays literal.
    EXPECT_EQ(actionTitle(rowMenuEntries(RowStyle::inlineRow, renameable, true, true)[0].title), QStringLiteral("Rename to R&&D/a_b"));
}

// A screen reader hears both paths of a row, its issues and whether it is
// selected; an item with no proposal says there is no fix; bytes that are
// not UTF-8 read as they are shown.
TEST(RowPresentation, AccessibleNameHasBothPathsAndTheDescriptionTheIssues)
{
    IndexedFile renameable = item("a:b.txt", "a_b.txt"s, true);
    renameable.issueTypes = "characterTransformed,filenameTooLong(300 bytes)";
    // The name gives both paths. The description joins each issue's label and detail with "; ",
    // then states the selection.
    EXPECT_EQ(rowAccessibleName(renameable), "a:b.txt, proposed: a_b.txt");
    EXPECT_EQ(rowAccessibleDescription(renameable, false), "Issues: Char Transform; Long Name: 300 bytes. Not selected.");
    EXPECT_EQ(rowAccessibleDescription(renameable, true), "Issues: Char Transform; Long Name: 300 bytes. Selected for renaming.");

    IndexedFile warning = item("deep/x", std::nullopt, false);
    // Without a proposal, the name says no fix exists and the description omits the selection
    // sentence. With no issue types at all it is empty.
    EXPECT_EQ(rowAccessibleName(warning), "deep/x, no automatic fix available");
    EXPECT_EQ(rowAccessibleDescription(warning, false), "Issues: Char Transform");
    warning.issueTypes.reset();
    EXPECT_EQ(rowAccessibleDescription(warning, false), "");

    const IndexedFile bytes = item("caf\xe9", "caf\u00e9"s, true);
    // The lone byte 0xE9 is not valid UTF-8, so it reads as the escaped text "\xe9". The
    // proposal's real "é" is kept.
    EXPECT_EQ(rowAccessibleName(bytes), "caf\\xe9, proposed: caf\u00e9");
}

TEST(RowPresentation, ToolTipIsThePathThenTheChanges)
{
    const IndexedFile file = item("dir/a:b", "dir/a_b"s, true);
    const PathDiff diff = PathDiff::compute(file.relativePath, *file.proposedRename);
    // The tooltip is the absolute path, a blank line, then the change description. An empty
    // description leaves only the path.
    EXPECT_EQ(rowPathToolTip(file, diff.changeDescription()), "/src/dir/a:b\n\nU+003A COLON \u2192 U+005F LOW LINE");
    EXPECT_EQ(rowPathToolTip(file, ""), "/src/dir/a:b");
    // Markup stays literal, and the invalid 0xFF byte becomes the lowercase escape "\xff".
    EXPECT_EQ(rowPathToolTip(item("<b>x</b>\xFF", std::nullopt, false), ""), "/src/<b>x</b>\\xff");
}

TEST(RowPresentation, SingleRenameHandsExactlyTheItem)
{
    IndexedFile file = item("dir/a:b", "dir/a_b"s, true);
    file.isDirectory = true;
    file.shortenedComponents = {{"short", "a very long name"}};
    // The request keeps the directory flag and the shortened components but carries no
    // transformations, even though the row lists an issue type.
    const std::optional<FileTransformationResult> result = singleRenameResult(file);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->originalFile, (FileItem {"/src/dir/a:b", true}));
    EXPECT_EQ(result->originalRelativePath, "dir/a:b");
    EXPECT_EQ(result->finalRelativePath, "dir/a_b");
    EXPECT_TRUE(result->transformations.empty());
    EXPECT_TRUE(result->needsRename);
    EXPECT_EQ(result->shortenedComponents, file.shortenedComponents);
    // Both the rename flag and a proposal are required: missing either gives no request.
    EXPECT_FALSE(singleRenameResult(item("a:b", "a_b"s, false)));
    EXPECT_FALSE(singleRenameResult(item("a:b", std::nullopt, true)));
}

TEST(RowPresentation, EmptyStatesAndDisplayModeHelp)
{
    // A zero first count gives the green "No Issues Found" message, quoting the indexed count. A
    // non-zero count means the filters hid everything, so the message suggests adjusting them,
    // with no colour.
    EXPECT_EQ(emptyListState(0, 1234), (EmptyListState {"checkmark.circle", ColorName::brandGreen, "No Issues Found", "1234 files indexed, all compatible."}));
    EXPECT_EQ(emptyListState(3, 1234), (EmptyListState {"magnifyingglass", std::nullopt, "No Matching Results", "Try adjusting your search or filters."}));
    EXPECT_EQ(displayModeHelp(false), "Switch to side-by-side view");
    EXPECT_EQ(displayModeHelp(true), "Switch to inline view");
}

TEST(IssueFilterSelection, BadgeTapSequences)
{
    using Set = IssueFilterSet;
    using Stores = std::vector<std::optional<Set>>;
    // These are the keys that currently have badges. A tap that completes this set stores the full
    // set and then `nullopt`, which means "show all".
    const std::vector<std::string> available {"collision", "pathTooLong", "reservedName"};
    struct Tap {
        std::string key;
        Stores stores;
    };
    struct Case {
        const char* name;
        std::optional<Set> start;
        std::vector<Tap> taps;
    };
    const Case cases[] = {
        {"hide one, show all again", std::nullopt,
            {{"collision", {Set {"pathTooLong", "reservedName"}}}, {"collision", {Set {"collision", "pathTooLong", "reservedName"}, std::nullopt}}}},
        {"an emptied set stays empty", std::nullopt,
            {{"collision", {Set {"pathTooLong", "reservedName"}}}, {"pathTooLong", {Set {"reservedName"}}}, {"reservedName", {Set {}}},
                {"pathTooLong", {Set {"pathTooLong"}}}}},
        {"a key no longer available", std::nullopt, {{"fooBar", {Set {"collision", "pathTooLong", "reservedName"}}}}},
        {"adding a stale key never completes the set", Set {"collision", "pathTooLong"},
            {{"fooBar", {Set {"collision", "fooBar", "pathTooLong"}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Set> selected = c.start;
        for (const Tap& tap : c.taps) {
            SCOPED_TRACE(tap.key);
            // One tap can yield several stores in order. The last one becomes the selection for
            // the next tap: starting from all shown, hiding and re-tapping collision ends at
            // `nullopt`. Once emptied, the set only grows by single keys.
            const Stores stores = issueFilterTapStores(selected, tap.key, available);
            EXPECT_EQ(stores, tap.stores);
            selected = stores.back();
        }
    }
}

TEST(IssueFilterSelection, BadgesAreActiveWhenAllOrTheirTypeIsShown)
{
    // `nullopt` makes every badge active, while an empty set makes none active.
    EXPECT_TRUE(isIssueFilterActive(std::nullopt, "collision"));
    EXPECT_TRUE(isIssueFilterActive(IssueFilterSet {"collision"}, "collision"));
    EXPECT_FALSE(isIssueFilterActive(IssueFilterSet {"pathTooLong"}, "collision"));
    EXPECT_FALSE(isIssueFilterActive(IssueFilterSet {}, "collision"));
}

}  // namespace
}  // namespace tess
