#pragma once

#include <cstddef>
#include <future>

namespace tess {

// The C library's heap keeps memory a program freed, for that program to
// allocate again. It raises its thresholds as the program frees big blocks:
// after a list of a few MiB is freed, lists up to that size come from the
// heap instead of mappings of their own, and as much again may stay free at
// the heap's top. Freed by one thread, that memory serves only the threads
// allocating from the same arena; a scan of a million files, whose walk,
// sort, analysis and writes run on different threads, then holds hundreds of
// MiB that no thread uses. Fixed thresholds keep big blocks in mappings of
// their own, given back when freed, and the heap's top small.
//
// Call first thing in main(); it changes only the C library's heap settings
// and does nothing where the C library is not glibc.
void limitHeapRetention();

// Gives the system back the whole pages the heap holds free, in every
// arena: memory one thread freed in quantity (a list, a cache), which the
// threads of other arenas could not reuse. It takes about a millisecond.
void giveFreeHeapBack();
// giveFreeHeapBack on a thread of its own, beside the caller's work: the
// future is ready once it is done (at once, done on the caller's thread,
// when no thread could be started), and its destruction waits for it.
std::future<void> giveFreeHeapBackBeside();

namespace heapretention {

// Blocks of at least this size get a mapping of their own.
constexpr std::size_t kMappedFrom = std::size_t {4} << 20;

}  // namespace heapretention

}  // namespace tess
