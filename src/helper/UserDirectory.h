#pragma once

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tess {

struct UserAccount {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string home;
};

// The daemon's one way to the account databases: looks accounts up by uid
// in the password database and their groups in the group database, or in
// files of the same formats when they are given (only the daemon's test
// build is ever given them). Either may be slow (a directory service):
// AccountLookups runs them apart, with a time bound.
class UserDirectory {
public:
    // Runs before each account's lookup, with its uid (test builds: stands
    // for a directory service that is slow for some accounts).
    using LookupHook = std::function<void(uid_t)>;

    // Empty: the system's databases.
    explicit UserDirectory(std::string passwdFile = {}, std::string groupFile = {});

    void setLookupHook(LookupHook hook) { m_hook = std::move(hook); }

    std::optional<UserAccount> lookup(uid_t uid) const;
    // Every group of `account`, its own group first; empty when they could
    // not be read. At most 65536 groups.
    std::optional<std::vector<gid_t>> groupsOf(const UserAccount& account) const;

private:
    std::optional<UserAccount> lookupInFile(uid_t uid) const;
    std::optional<std::vector<gid_t>> groupsInFile(const UserAccount& account) const;
    std::string m_passwdFile;
    std::string m_groupFile;
    LookupHook m_hook;
};

}  // namespace tess
