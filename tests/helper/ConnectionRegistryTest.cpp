#include "ConnectionRegistry.h"
#include "AccountLookups.h"
#include "Gate.h"
#include "PendingConnections.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <future>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tess::test {
namespace {

// One end of a socket pair stands for a client's connection in the registry;
// the other shows whether the registry closed it.
struct FakeConnection {
    FakeConnection()
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            daemonEnd = fds[0];
            clientEnd = fds[1];
        }
    }
    ~FakeConnection()
    {
        ::close(daemonEnd);
        ::close(clientEnd);
    }
    FakeConnection(const FakeConnection&) = delete;
    FakeConnection& operator=(const FakeConnection&) = delete;

    bool closedByRegistry() const
    {
        pollfd entry {clientEnd, POLLIN, 0};
        char byte;
        return ::poll(&entry, 1, 0) == 1 && ::recv(clientEnd, &byte, 1, MSG_DONTWAIT) == 0;
    }

    int daemonEnd = -1;
    int clientEnd = -1;
};

class ConnectionRegistryTest : public ::testing::Test {
protected:
    // Four shared places, three per user.
    ConnectionRegistry m_registry {4, 3};
    std::vector<std::unique_ptr<FakeConnection>> m_connections;

    ConnectionRegistry::Admission connect(uid_t uid)
    {
        m_connections.push_back(std::make_unique<FakeConnection>());
        return m_registry.add(m_connections.back()->daemonEnd, uid);
    }
};

TEST_F(ConnectionRegistryTest, ANewcomerTakesTheLongestIdlePlaceOfTheUserHoldingTheMost)
{
    std::vector<std::uint64_t> ofFirst;
    for (int i = 0; i < 3; ++i)
        ofFirst.push_back(*connect(1).id);
    ASSERT_TRUE(connect(2).id);  // every shared place is taken

    // User 1's first connection serves a request: the second one has
    // waited longest.
    ASSERT_TRUE(m_registry.beginRequest(ofFirst[0]));
    auto third = connect(3);
    ASSERT_TRUE(third.id);
    EXPECT_EQ(third.madeRoomFrom, std::optional<uid_t>(1));
    EXPECT_FALSE(m_connections[0]->closedByRegistry());
    EXPECT_TRUE(m_connections[1]->closedByRegistry());
    EXPECT_TRUE(m_registry.madeRoom(ofFirst[1]));
    EXPECT_FALSE(m_registry.beginRequest(ofFirst[1])) << "a request read meanwhile is not served";

    // Users 1, 2 and 3 hold 2, 1 and 1 places: user 2 is not two behind
    // anyone, a fourth user is.
    EXPECT_FALSE(connect(2).id);
    auto fourth = connect(4);
    ASSERT_TRUE(fourth.id);
    EXPECT_EQ(fourth.madeRoomFrom, std::optional<uid_t>(1));
    EXPECT_TRUE(m_connections[2]->closedByRegistry());
    EXPECT_FALSE(connect(5).id) << "everybody holds one place";

    // The closed connections' threads leave without giving their places
    // back twice; a place given back is free for the next one.
    m_registry.remove(ofFirst[1]);
    m_registry.remove(ofFirst[2]);
    EXPECT_FALSE(connect(5).id);
    m_registry.remove(*third.id);
    EXPECT_TRUE(connect(5).id);
}

TEST_F(ConnectionRegistryTest, BusyConnectionsKeepNoUserHoldingNoneOut)
{
    std::vector<std::uint64_t> ofFirst;
    for (int i = 0; i < 3; ++i) {
        ofFirst.push_back(*connect(1).id);
        ASSERT_TRUE(m_registry.beginRequest(ofFirst.back()));
    }
    auto ofSecond = connect(2);
    ASSERT_TRUE(ofSecond.id);
    ASSERT_TRUE(m_registry.beginRequest(*ofSecond.id));

    // Every place is busy: a user holding none takes the place of the
    // connection busy longest of the user holding the most.
    auto third = connect(3);
    ASSERT_TRUE(third.id);
    EXPECT_EQ(third.madeRoomFrom, std::optional<uid_t>(1));
    EXPECT_TRUE(third.tookBusy);
    // Its thread answers the request it serves, then closes it.
    EXPECT_TRUE(m_registry.madeRoom(ofFirst[0]));
    EXPECT_FALSE(m_connections[0]->closedByRegistry());
    EXPECT_FALSE(m_registry.beginRequest(ofFirst[0])) << "its next request is not served";
    // A user who holds a place takes no busy one.
    EXPECT_FALSE(connect(2).id);

    // A reply waiting for its client to read it counts as waiting, and a
    // waiting place is taken before a busy one.
    m_registry.endRequest(ofFirst[2]);
    auto fourth = connect(4);
    ASSERT_TRUE(fourth.id);
    EXPECT_EQ(fourth.madeRoomFrom, std::optional<uid_t>(1));
    EXPECT_FALSE(fourth.tookBusy);
    EXPECT_TRUE(m_connections[2]->closedByRegistry());
    EXPECT_FALSE(m_connections[1]->closedByRegistry());
    EXPECT_FALSE(m_connections[3]->closedByRegistry());
    EXPECT_FALSE(connect(5).id) << "everybody holds one place";
}

TEST_F(ConnectionRegistryTest, RootIsServedWhateverTheOthersHoldUpToItsOwnLimit)
{
    for (uid_t uid : {1u, 1u, 2u, 2u})
        ASSERT_TRUE(connect(uid).id);
    for (int i = 0; i < 3; ++i) {
        auto ofRoot = connect(0);
        EXPECT_TRUE(ofRoot.id);
        EXPECT_FALSE(ofRoot.madeRoomFrom);
    }
    EXPECT_FALSE(connect(0).id) << "root too holds at most its limit";
    for (const auto& connection : m_connections)
        EXPECT_FALSE(connection->closedByRegistry());
}

TEST(PendingConnectionsTest, ChecksTheUsersInTurnAndTakesPlacesFromTheUserWithTheMostWaiting)
{
    // One checking thread, held up by the first connection while the others
    // arrive. Each connection is named by its user's letter and number.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    std::mutex mutex;
    std::condition_variable checkedMore;
    std::vector<std::string> checked;
    std::vector<std::string> displaced;
    std::map<int, std::string> names;
    auto nameOf = [&](int fd) {
        std::lock_guard lock(mutex);
        return names.at(fd);
    };
    PendingConnections pending(
        5, 3, 1,
        [&](const PendingConnections::Pending& connection) {
            const std::string name = nameOf(connection.fd);
            if (name == "X1") {
                started.set_value();
                released.wait();
            }
            {
                std::lock_guard lock(mutex);
                checked.push_back(name);
            }
            checkedMore.notify_all();
            ::close(connection.fd);
        },
        [&](const PendingConnections::Pending& connection) {
            const std::string name = nameOf(connection.fd);
            std::lock_guard lock(mutex);
            displaced.push_back(name);
        });
    auto add = [&](const std::string& name) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        {
            std::lock_guard lock(mutex);
            names[fd] = name;
        }
        ucred peer {};
        peer.uid = static_cast<uid_t>(name[0]);
        pending.add(fd, peer);
    };
    add("X1");
    started.get_future().wait();
    for (const char* name : {"A1", "A2", "A3", "A4", "B1", "C1", "D1"})
        add(name);
    release.set_value();
    {
        std::unique_lock lock(mutex);
        checkedMore.wait_for(lock, std::chrono::seconds(10), [&] { return checked.size() == 6; });
    }
    pending.stop();
    // A's fourth took the place of its first (three wait at most per user);
    // D, past five waiting in all, took that of A's oldest, as A had the most.
    EXPECT_EQ(displaced, (std::vector<std::string> {"A1", "A2"}));
    EXPECT_EQ(checked, (std::vector<std::string> {"X1", "A3", "B1", "C1", "D1", "A4"}));
}

// Two threads look accounts up; the lookup of account 5001 hangs (its
// directory service does not answer) until the test opens a gate.
TEST(AccountLookupsTest, AnAccountWhoseLookupHangsHoldsOneThreadAndOnlyItsOwnQuestions)
{
    using Status = AccountLookups::Answer::Status;
    using namespace std::chrono_literals;
    TempDir dir;
    dir.writeFile("passwd", "slow:x:5001:5001::/home/slow:/bin/sh\nquick:x:5002:5002::/home/quick:/bin/sh\n");
    dir.writeFile("group", "admins:x:4000:quick,slow\nother:x:4001:someone\n");
    auto gate = std::make_shared<Gate>();
    auto slowLookups = std::make_shared<std::atomic<int>>(0);
    UserDirectory users(dir / "passwd", dir / "group");
    users.setLookupHook([gate, slowLookups](uid_t uid) {
        if (uid == 5001) {
            ++*slowLookups;
            gate->wait();
        }
    });
    AccountLookups lookups(users, 2, 300ms, 3, 64);

    // The slow account asks five times: it has three questions waiting at
    // most, so its two oldest are answered at once.
    std::mutex mutex;
    std::condition_variable answered;
    std::vector<Status> ofSlow;
    for (int i = 0; i < 5; ++i) {
        lookups.ask(5001, [&](const AccountLookups::Answer& answer) {
            std::lock_guard lock(mutex);
            ofSlow.push_back(answer.status);
            answered.notify_all();
        });
    }

    // Another account is found meanwhile, on the other thread.
    const AccountLookups::Answer quick = lookups.lookUp(5002);
    EXPECT_EQ(quick.status, Status::found);
    EXPECT_EQ(quick.account.name, "quick");
    EXPECT_EQ(quick.groups, (std::vector<gid_t> {5002, 4000}));

    // The slow account's questions end at the limit, all waiting for the
    // one lookup of it, which holds its thread; asked again, it starts none.
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(answered.wait_for(lock, 10s, [&] { return ofSlow.size() == 5; }));
    }
    EXPECT_EQ(ofSlow, (std::vector<Status> {Status::displaced, Status::displaced, Status::timedOut, Status::timedOut, Status::timedOut}));
    EXPECT_EQ(lookups.lookUp(5001).status, Status::timedOut);
    EXPECT_EQ(lookups.lookUp(5002).status, Status::found);
    EXPECT_EQ(*slowLookups, 1);

    // Once its directory answers, the account is found again.
    gate->open();
    AccountLookups::Answer slow;
    for (int attempt = 0; attempt < 50 && slow.status != Status::found; ++attempt)
        slow = lookups.lookUp(5001);
    EXPECT_EQ(slow.status, Status::found);
    EXPECT_EQ(slow.groups, (std::vector<gid_t> {5001, 4000}));
}

}  // namespace
}  // namespace tess::test
