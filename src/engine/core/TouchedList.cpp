#include "core/TouchedList.h"

#include "core/Concurrency.h"
#include "core/HeapRetention.h"

#include <unistd.h>

#include <cstdint>

namespace tess {

namespace {

// Pages touched by one piece of the work: a huge page's worth.
constexpr std::size_t kBytesPerPiece = std::size_t {2} << 20;

std::size_t pageSize()
{
    static const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

}  // namespace

void touchPagesSideBySide(void* data, std::size_t bytes)
{
    if (data == nullptr || bytes < heapretention::kMappedFrom) {
        return;
    }
    auto* const begin = static_cast<volatile unsigned char*>(data);
    const std::size_t step = pageSize();
    // The first byte's page, then each page that starts in the range; a piece
    // takes the pages that start in it.
    begin[0] = 0;
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    inChunks(bytes, kBytesPerPiece, [&](std::size_t from, std::size_t to) {
        for (std::size_t offset = from + (step - (start + from) % step) % step; offset < to; offset += step) {
            begin[offset] = 0;
        }
    });
}

}  // namespace tess
