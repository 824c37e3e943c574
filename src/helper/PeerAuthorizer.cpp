/*
 * Resolves the administrators' group to a gid once, then decides peers from their uid, primary gid
 * or group list without further lookups.
 */
#include "PeerAuthorizer.h"

#include <algorithm>
#include <cstdlib>
#include <grp.h>
#include <unistd.h>
#include <vector>

namespace tess {

namespace {

std::optional<gid_t> groupId(const char* name)
{
    long suggested = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    // Starts from the size the system suggests, or 4096 bytes, and doubles on ERANGE up to 4 MiB.
    // Past that, as for a missing group or any other error, the result is empty.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
    for (;;) {
        group entry {};
        group* found = nullptr;
        int error = ::getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1u << 22)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr) {
            return std::nullopt;
        }
        return entry.gr_gid;
    }
}

}  // namespace

PeerAuthorizer::PeerAuthorizer(std::optional<gid_t> adminGroup)
    : m_adminGroup(adminGroup)
{
}

std::optional<gid_t> PeerAuthorizer::resolveAdminGroup(const char* configuredName)
{
    // A configured name is used alone: if that group does not exist, sudo and wheel are not tried.
    if (configuredName != nullptr && *configuredName != '\0') {
        return groupId(configuredName);
    }
    if (auto sudo = groupId("sudo")) {
        return sudo;
    }
    return groupId("wheel");
}

std::optional<gid_t> PeerAuthorizer::adminGroupFromEnvironment()
{
    return resolveAdminGroup(std::getenv(kAdminGroupVariable));
}

PeerAuthorizer::Decision PeerAuthorizer::decide(uid_t uid, gid_t gid) const
{
    if (uid == 0) {
        return Decision::authorized;
    }
    // Without an administrators' group only root is served.
    if (!m_adminGroup) {
        return Decision::refused;
    }
    // A matching primary gid settles it; otherwise the account's groups must be looked up.
    return gid == *m_adminGroup ? Decision::authorized : Decision::needsGroups;
}

bool PeerAuthorizer::isAdministrator(const std::vector<gid_t>& groups) const
{
    return m_adminGroup && std::find(groups.begin(), groups.end(), *m_adminGroup) != groups.end();
}

}  // namespace tess
