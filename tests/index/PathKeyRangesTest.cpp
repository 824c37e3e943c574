// The path-key index read in ranges of keys side by side: every row once,
// each range in key order between its bounds, each range's view of the file
// fixed when the ranges are made.

#include "index/PathKeyRanges.h"
#include "IndexTestSupport.h"
#include "index/FileIndexDatabase.h"
#include "index/ItemKeys.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tess {
namespace {

using test::atSeconds;
using test::kNfc;
using test::makeResult;

// Each test writes rows through m_db and opens the ranges on the same file through databasePath();
// both come from test::OpenIndexTest.
class PathKeyRangesTest : public test::OpenIndexTest { };

TEST_F(PathKeyRangesTest, EveryRowOnceInKeyOrderAsTheFileWasWhenTheRangesStarted)
{
    std::vector<FileTransformationResult> results;
    std::vector<FileItem> items;
    for (int i = 0; i < 3000; ++i) {
        // 7919 shares no factor with 3000, so i * 7919 % 3000 visits each of 0 to 2999 exactly
        // once, in scrambled order. For example, i = 1 gives 1919 and i = 2 gives 838, so inserts
        // do not arrive in key order.
        std::string name = std::to_string((i * 7919) % 3000);
        // Every fifth name gets kNfc appended, and among the rest every seventh gets a leading
        // byte. The numeric bases stay distinct, so all 3000 paths still differ.
        if (i % 5 == 0) {
            name += kNfc;
        } else if (i % 7 == 0) {
            name = "\xFF" + name;
        }
        results.push_back(makeResult("/r", name));
        items.push_back({"/r/" + name, false});
    }
    m_db->upsertFiles(results, "/r", atSeconds(1));
    // Four ranges need three cut points. They are taken from the keys of the very items just
    // inserted, so the bounds split the real rows.
    const std::vector<std::string> bounds = PathKeyRanges::boundsOf(ItemKeys(items), 4);
    ASSERT_EQ(bounds.size(), 3U);
    ASSERT_TRUE(std::is_sorted(bounds.begin(), bounds.end()));

    // Made before the writes below. The rows it may report are the 3000 committed at time 1.
    PathKeyRanges ranges(databasePath(), bounds, 1000);
    ASSERT_TRUE(ranges.started());
    ASSERT_EQ(ranges.size(), 4U);
    // Committed after the ranges started: none of them sees it.
    m_db->upsertFiles({makeResult("/r", "later")}, "/r", atSeconds(2));
    // Deleting two original rows after the ranges started must not drop them from the read: the
    // expected list below still holds all 3000 keys.
    ASSERT_TRUE(m_db->deletePaths({items[0].path, items[1].path}));

    std::vector<std::vector<std::string>> keys(ranges.size());
    // The empty second argument gives read no stop check, so it runs to the end and returns true.
    // The integer passed to the callback is ignored here.
    ASSERT_TRUE(ranges.read([&](std::size_t range, std::string_view key, std::int64_t) { keys[range].emplace_back(key); }, {}));
    std::vector<std::string> all;
    for (std::size_t range = 0; range < keys.size(); ++range) {
        EXPECT_TRUE(std::is_sorted(keys[range].begin(), keys[range].end())) << range;
        for (const std::string& key : keys[range]) {
            // Range 0 has no lower bound and the last range, index 3 == bounds.size(), has no
            // upper bound. Range r holds keys in [bounds[r-1], bounds[r]).
            if (range > 0) {
                EXPECT_GE(key, bounds[range - 1]);
            }
            if (range < bounds.size()) {
                EXPECT_LT(key, bounds[range]);
            }
        }
        // 3000 keys over four ranges average 750. Requiring more than 500 each rules out a split
        // where one range takes nearly everything.
        EXPECT_GT(keys[range].size(), 500U) << "ranges of about equal size";
        all.insert(all.end(), keys[range].begin(), keys[range].end());
    }
    std::vector<std::string> expected;
    for (const FileItem& item : items) {
        expected.push_back(pathKey(item.path));
    }
    // Comparing the sorted pathKey of every inserted item with the ranges joined in order shows
    // several things at once. No row is lost or repeated at a boundary, "later" is absent, and the
    // two deleted rows are still present.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);

    // Stopped: the read says it is only a part.
    PathKeyRanges again(databasePath(), bounds, 1000);
    // A stop function that answers true at once makes read return false even though nothing was
    // delivered.
    EXPECT_FALSE(again.read([](std::size_t, std::string_view, std::int64_t) {}, [] { return true; }));
}

TEST_F(PathKeyRangesTest, FewOrEqualKeysGiveFewerBoundsAndAFileWithoutTheIndexNoRanges)
{
    const std::vector<FileItem> one {{"/r/a", false}, {"/r/a", false}};
    // Two equal items give a single distinct key. Asking for 8 ranges therefore yields just one
    // bound, and asking for 1 range needs none.
    EXPECT_THAT(PathKeyRanges::boundsOf(ItemKeys(one), 8), ::testing::ElementsAre("/r/a"));
    EXPECT_TRUE(PathKeyRanges::boundsOf(ItemKeys(one), 1).empty());
    EXPECT_TRUE(PathKeyRanges::boundsOf(ItemKeys(std::vector<FileItem> {}), 8).empty());

    // No file exists at this path, so the ranges never start and read reports failure rather than
    // an empty success.
    PathKeyRanges missing(m_dir / "absent.db", {"/r/a"}, 1000);
    EXPECT_FALSE(missing.started());
    EXPECT_FALSE(missing.read([](std::size_t, std::string_view, std::int64_t) {}, {}));
}

}  // namespace
}  // namespace tess
