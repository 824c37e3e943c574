// The idle check's object may go with the last owner its own report lets
// go of: the check's thread then ends on what it shares, never on the
// destroyed object (AddressSanitizer tells a use after free).

#include "index/IdleIntegrityCheck.h"
#include "Gate.h"
#include "IndexTestSupport.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <utility>

namespace tess {
namespace {

TEST(IdleIntegrityCheck, AReportThatLetsGoOfTheLastOwnerEndsTheCheckOnItsOwnThread)
{
    for (int round = 0; round < 20; ++round) {
        const test::TempDir dir;
        const std::string path = dir.path() + "/tessaline.db";
        test::makeIndex(path, 50);
        std::mutex ownerMutex;
        std::shared_ptr<IdleIntegrityCheck> owner;
        test::Gate owned;
        std::promise<bool> destroyedThere;
        auto made = std::make_shared<IdleIntegrityCheck>(path, std::chrono::milliseconds(0), [&](const IndexFileCheck::Integrity&) {
            owned.wait();
            std::shared_ptr<IdleIntegrityCheck> last;
            {
                std::lock_guard lock(ownerMutex);
                last = std::move(owner);
            }
            const std::weak_ptr<IdleIntegrityCheck> gone = last;
            last.reset();  // destroyed here, on the check's own thread
            destroyedThere.set_value(gone.expired());
        });
        {
            std::lock_guard lock(ownerMutex);
            owner = std::move(made);
        }
        owned.open();
        EXPECT_TRUE(destroyedThere.get_future().get());
        std::lock_guard lock(ownerMutex);
        EXPECT_EQ(owner, nullptr);
    }
}

}  // namespace
}  // namespace tess
