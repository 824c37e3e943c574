#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace tess {

// Whether this user may use the privileged daemon, as far as can be told
// without asking it: root may; anyone else must belong to the group its
// socket admits (the socket's group, where the socket is there and not open
// to all), else to the administrators' group the daemon admits by default
// ("sudo", else "wheel"). With no such group to go by, nothing is claimed.
struct HelperAccess {
    bool permitted = true;
    std::string groupName;  // the group that admits; empty when unknown

    friend bool operator==(const HelperAccess&, const HelperAccess&) = default;

    struct Group {
        gid_t id = 0;
        std::string name;
    };
    // The rule over plain facts: the user, the groups the user is in, the
    // group that admits to the socket (none: no socket, or one open to
    // all) and the default administrators' group (none: neither exists).
    static HelperAccess decide(uid_t uid, const std::vector<gid_t>& userGroups, const std::optional<Group>& socketGroup,
        const std::optional<Group>& adminGroup);
    // The same for this process, the socket at `socketPath` and this system.
    static HelperAccess check(const std::string& socketPath);
};

}  // namespace tess
