/*
 * Checks the concurrency helpers from the outside: processorCount against the thread's affinity
 * mask and against an override, parallelFor for index coverage, thread use, nesting and
 * exceptions, and countInParallel against std::count_if. Every test fixes the processor count
 * through ProcessorOverride, so results do not depend on the machine. Each case is checked at one
 * processor, where the work stays on the calling thread, and at several, where helper threads take
 * part.
 */
#include "core/Concurrency.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tess {
namespace {

// Restores the real processor count when a test ends.
struct ProcessorOverride {
    // Passing 0 in the destructor clears the override; the first test shows that the count then
    // follows the affinity mask again.
    explicit ProcessorOverride(std::size_t count) { setProcessorCountOverride(count); }
    ~ProcessorOverride() { setProcessorCountOverride(0); }
};

TEST(Concurrency, ProcessorCountFollowsAffinityAndOverride)
{
    // pid 0 reads the mask of the calling thread. processorCount must equal the number of CPUs
    // this thread may run on, not the number in the machine.
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    const auto allowed = static_cast<std::size_t>(CPU_COUNT(&set));
    EXPECT_EQ(processorCount(), allowed);
    {
        // While forced stays in scope the override wins over the mask, and leaving the scope
        // restores it.
        ProcessorOverride forced(3);
        EXPECT_EQ(processorCount(), 3u);
    }
    EXPECT_EQ(processorCount(), allowed);
}

TEST(Concurrency, ParallelForRunsEveryIndexExactlyOnce)
{
    struct Case {
        std::size_t processors;
        std::size_t count;
    };
    // Counts of 0 and 1, 7 indices for 8 processors (fewer indices than workers) and a large count
    // at both 1 and 8 processors.
    const Case cases[] = {{1, 0}, {1, 1}, {1, 1000}, {8, 0}, {8, 1}, {8, 7}, {8, 5000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "processors " << c.processors << ", count " << c.count);
        ProcessorOverride forced(c.processors);
        auto hits = std::make_unique<std::atomic<int>[]>(c.count + 1);
        std::mutex threadsMutex;
        std::set<std::thread::id> threads;
        parallelFor(c.count, [&](std::size_t i) {
            // An ASSERT inside the lambda returns only from that call, so an index out of range is
            // recorded but the other indices still run.
            ASSERT_LT(i, c.count);
            hits[i].fetch_add(1);
            // Several workers insert at once, so the set of thread ids is guarded by a mutex.
            std::lock_guard lock(threadsMutex);
            threads.insert(std::this_thread::get_id());
        });
        for (std::size_t i = 0; i < c.count; ++i) {
            ASSERT_EQ(hits[i].load(), 1) << "index " << i;
        }
        // No more distinct threads than processors take part, and with one processor only the
        // caller does.
        EXPECT_LE(threads.size(), c.processors);
        if (c.processors == 1 && c.count > 0) {
            EXPECT_EQ(threads, std::set<std::thread::id> {std::this_thread::get_id()});
        }
    }
}

// Counts side by side agree with a count in one pass, over whole lists and
// ranges that start and end inside a piece of work.
TEST(Concurrency, CountInParallelAgreesWithOnePass)
{
    struct Case {
        std::size_t processors;
        std::size_t size;
        std::size_t begin;
        std::size_t end;
    };
    // These cover empty ranges at the start (0..0) and in the middle (50000..50000), a range that
    // starts and ends inside a piece of work (777..99001), and 65537 items split over 3
    // processors.
    const Case cases[] = {{8, 0, 0, 0}, {8, 1, 0, 1}, {1, 100000, 0, 100000}, {8, 100000, 0, 100000}, {8, 100000, 777, 99001},
        {8, 100000, 50000, 50000}, {3, 65537, 1, 65537}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "processors " << c.processors << ", range " << c.begin << ".." << c.end << " of " << c.size);
        ProcessorOverride forced(c.processors);
        std::vector<int> values(c.size);
        for (std::size_t i = 0; i < c.size; ++i) {
            // The values are residues 0 to 12, so about half are odd. For example, i = 1 gives
            // 7919 % 13 = 2, which is even.
            values[i] = static_cast<int>((i * 7919) % 13);
        }
        const auto odd = [](int value) { return value % 2 == 1; };
        const auto first = values.begin() + static_cast<std::ptrdiff_t>(c.begin);
        const auto expected = static_cast<std::size_t>(std::count_if(first, values.begin() + static_cast<std::ptrdiff_t>(c.end), odd));
        EXPECT_EQ(countInParallel(values, c.begin, c.end, odd), expected);
        // The overload without bounds is checked only when the bounds cover the whole list.
        if (c.begin == 0 && c.end == c.size) {
            EXPECT_EQ(countInParallel(values, odd), expected);
        }
    }
}

TEST(Concurrency, ParallelForNestsAndRunsFromSeveralThreadsAtOnce)
{
    ProcessorOverride forced(4);
    constexpr std::size_t kOuter = 16;
    constexpr std::size_t kInner = 200;
    constexpr std::size_t kCallers = 3;
    // Each caller, outer index and inner index has its own slot. For example, caller 1, outer 2,
    // inner 5 gives (1·16+2)·200+5 = 3605.
    auto hits = std::make_unique<std::atomic<int>[]>(kCallers * kOuter * kInner);
    std::vector<std::thread> callers;
    for (std::size_t caller = 0; caller < kCallers; ++caller) {
        // caller is captured by value because the loop variable changes before the thread runs.
        callers.emplace_back([&, caller] {
            parallelFor(kOuter, [&](std::size_t outer) {
                parallelFor(kInner, [&](std::size_t inner) {
                    hits[(caller * kOuter + outer) * kInner + inner].fetch_add(1);
                });
            });
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    for (std::size_t i = 0; i < kCallers * kOuter * kInner; ++i) {
        ASSERT_EQ(hits[i].load(), 1) << "index " << i;
    }
}

TEST(Concurrency, ParallelForRethrowsTheFirstFailureAfterAllThreadsEnd)
{
    for (std::size_t processors : {1u, 8u}) {
        SCOPED_TRACE(processors);
        ProcessorOverride forced(processors);
        // running counts the bodies in progress. It is read as soon as parallelFor throws, to show
        // that no helper still runs a body.
        std::atomic<int> running {0};
        std::atomic<int> maxAfterReturn {0};
        try {
            parallelFor(1000, [&](std::size_t i) {
                ++running;
                // Indices 37, 137 and so on up to 937 throw, which makes ten failures. At one
                // processor the first in index order, 37, is the one rethrown. At eight any of
                // them may be, so only the prefix is checked.
                if (i % 100 == 37) {
                    // The decrement comes before the throw, so a failing body leaves running
                    // balanced.
                    --running;
                    throw std::runtime_error("failed at " + std::to_string(i));
                }
                --running;
            });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            maxAfterReturn = running.load();
            EXPECT_EQ(std::string(error.what()).rfind("failed at ", 0), 0u);
            if (processors == 1) {
                EXPECT_STREQ(error.what(), "failed at 37");
            }
        }
        // No helper thread still runs work once parallelFor has returned.
        EXPECT_EQ(maxAfterReturn.load(), 0);
    }
}

}  // namespace
}  // namespace tess
