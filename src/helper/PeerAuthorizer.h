#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tess {

// Decides which local users the daemon serves: root, and members of the
// administrators' group ("sudo", else "wheel", or the group named by
// TESSALINE_HELPER_ADMIN_GROUP). Root and a peer whose own group is the
// administrators' are decided at once; any other peer needs its account's
// groups, which are looked up apart (AccountLookups), so that no peer that
// needs no lookup waits behind one.
class PeerAuthorizer {
public:
    static constexpr const char* kAdminGroupVariable = "TESSALINE_HELPER_ADMIN_GROUP";

    enum class Decision { authorized,
        refused,
        needsGroups };

    explicit PeerAuthorizer(std::optional<gid_t> adminGroup);

    // The configured group, else "sudo", else "wheel"; empty when none exists.
    static std::optional<gid_t> resolveAdminGroup(const char* configuredName);
    static std::optional<gid_t> adminGroupFromEnvironment();

    std::optional<gid_t> adminGroup() const { return m_adminGroup; }

    // `gid` is the peer process's group.
    Decision decide(uid_t uid, gid_t gid) const;
    // For a peer that needs its groups: whether `groups`, those of its
    // account in the group database, hold the administrators'.
    bool isAdministrator(const std::vector<gid_t>& groups) const;

private:
    std::optional<gid_t> m_adminGroup;
};

}  // namespace tess
