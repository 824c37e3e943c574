#include "core/TouchedList.h"
#include "core/Concurrency.h"
#include "core/HeapRetention.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace tess {
namespace {

struct ProcessorOverride {
    explicit ProcessorOverride(std::size_t count) { setProcessorCountOverride(count); }
    ~ProcessorOverride() { setProcessorCountOverride(0); }
};

// Counts of 8-byte values on both sides of the size from which lists are
// touched side by side.
const std::vector<std::size_t> kCounts = {0, 1, heapretention::kMappedFrom / 8 - 1, heapretention::kMappedFrom / 8,
    3 * heapretention::kMappedFrom / 8 + 5};

TEST(TouchedList, HoldsTheValuesAskedForWhateverTheSizeAndProcessors)
{
    for (const std::size_t processors : {1U, 3U, 8U}) {
        const ProcessorOverride override(processors);
        for (const std::size_t count : kCounts) {
            SCOPED_TRACE(std::to_string(processors) + " processors, " + std::to_string(count) + " values");
            const std::vector<std::size_t> filled = touchedList<std::size_t>(count, 7);
            ASSERT_EQ(filled.size(), count);
            EXPECT_TRUE(std::all_of(filled.begin(), filled.end(), [](std::size_t value) { return value == 7; }));
            const std::vector<std::string> made = touchedList<std::string>(count);
            ASSERT_EQ(made.size(), count);
            EXPECT_TRUE(std::all_of(made.begin(), made.end(), [](const std::string& value) { return value.empty(); }));
        }
    }
}

TEST(TouchedList, ReservingMoreKeepsTheValuesHeldAndTheirOrder)
{
    const std::size_t held = heapretention::kMappedFrom / 8 + 3;
    std::vector<std::size_t> list;
    for (std::size_t i = 0; i < held; ++i) {
        list.push_back(i + 1);
    }
    reserveTouched(list, 4 * held);
    ASSERT_GE(list.capacity(), 4 * held);
    ASSERT_EQ(list.size(), held);
    for (std::size_t i = 0; i < held; ++i) {
        ASSERT_EQ(list[i], i + 1) << i;
    }
    const std::size_t* storage = list.data();
    reserveTouched(list, held);  // room enough already: nothing moves
    EXPECT_EQ(list.data(), storage);
}

// Every page the range reaches is in memory afterwards, from a start in the
// middle of a page to an end in the middle of another, however many pieces
// the work is cut into.
TEST(TouchedList, TouchesEveryPageOfTheRangeAndNoOther)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t pages = 2 * heapretention::kMappedFrom / page + 3;
    for (const std::size_t processors : {1U, 5U, 8U}) {
        const ProcessorOverride override(processors);
        void* mapped = mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mapped, MAP_FAILED);
        madvise(mapped, pages * page, MADV_NOHUGEPAGE);  // one page faulted in per write
        auto* const base = static_cast<unsigned char*>(mapped);
        // From the middle of page 1 to the middle of the page before the last.
        touchPagesSideBySide(base + page + 123, (pages - 3) * page);
        std::vector<unsigned char> resident(pages);
        ASSERT_EQ(mincore(mapped, pages * page, resident.data()), 0);
        for (std::size_t i = 0; i < pages; ++i) {
            const bool inRange = i >= 1 && i <= pages - 2;
            EXPECT_EQ((resident[i] & 1) != 0, inRange) << "page " << i << " of " << pages << ", " << processors << " processors";
        }
        munmap(mapped, pages * page);
    }
}

}  // namespace
}  // namespace tess
