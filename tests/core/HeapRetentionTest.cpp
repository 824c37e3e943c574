#include "core/HeapRetention.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tess {
namespace {

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)

std::size_t mappedBytes()
{
    return mallinfo2().hblkhd;
}

// Once a big block was freed, the next big blocks still get mappings of
// their own, which go back to the system when they are freed: the C library
// left alone would serve them from the heap and keep their memory.
TEST(HeapRetention, BigBlocksKeepMappingsOfTheirOwnAfterABigBlockIsFreed)
{
    limitHeapRetention();
    constexpr std::size_t kBig = heapretention::kMappedFrom * 4;
    void* first = std::malloc(kBig);
    ASSERT_NE(first, nullptr);
    std::memset(first, 1, kBig);
    std::free(first);

    for (const std::size_t size : {heapretention::kMappedFrom, heapretention::kMappedFrom * 2}) {
        SCOPED_TRACE(size);
        const std::size_t before = mappedBytes();
        void* block = std::malloc(size);
        ASSERT_NE(block, nullptr);
        std::memset(block, 1, size);
        EXPECT_GE(mappedBytes(), before + size);
        std::free(block);
        EXPECT_EQ(mappedBytes(), before);
    }
}

#endif

}  // namespace
}  // namespace tess
