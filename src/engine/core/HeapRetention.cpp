#include "core/HeapRetention.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <system_error>

namespace tess {

void limitHeapRetention()
{
#if defined(__GLIBC__)
    // Setting either threshold stops the C library from raising both; the
    // top's threshold keeps its default (128 KiB).
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(heapretention::kMappedFrom));
#endif
}

void giveFreeHeapBack()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

std::future<void> giveFreeHeapBackBeside()
{
    try {
        return std::async(std::launch::async, giveFreeHeapBack);
    } catch (const std::system_error&) {
        giveFreeHeapBack();
        std::promise<void> done;
        done.set_value();
        return done.get_future();
    }
}

}  // namespace tess
