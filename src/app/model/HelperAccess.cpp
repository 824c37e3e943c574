/*
 * Decides whether this process may use the helper through its socket. `check` gathers the inputs:
 * the socket's group (unless the socket is missing, not a socket or writable by anyone), the admin
 * group ("sudo", else "wheel"), the effective user and the process's groups. `decide` admits root,
 * or anyone when neither group is known, and otherwise requires membership in the socket's group
 * or, failing that, the admin group.
 */
#include "model/HelperAccess.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace tess {

namespace {

std::optional<HelperAccess::Group> groupNamed(const char* name)
{
    std::vector<char> buffer(16384);
    group entry {};
    group* found = nullptr;
    if (::getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    return HelperAccess::Group {found->gr_gid, name};
}

std::string groupName(gid_t id)
{
    std::vector<char> buffer(16384);
    group entry {};
    group* found = nullptr;
    if (::getgrgid_r(id, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr || found->gr_name == nullptr) {
        // An unknown group id is shown as its number, e.g. 1001 becomes "1001".
        return std::to_string(id);
    }
    return found->gr_name;
}

// The groups of this process: its own and its supplementary ones.
std::vector<gid_t> processGroups()
{
    // The first call only counts the groups; a failing call (-1) is clamped to an empty list.
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
    groups.resize(static_cast<std::size_t>(std::max(count, 0)));
    // The effective group is appended because `getgroups` need not include it; a duplicate does
    // not affect the lookup in `decide`.
    groups.push_back(::getegid());
    return groups;
}

// The group a socket admits: its group, unless anyone may connect.
std::optional<HelperAccess::Group> socketGroup(const std::string& socketPath)
{
    struct stat info { };
    // A socket anyone may write admits everyone, so no group is returned and `decide` falls back
    // to the admin group.
    if (::stat(socketPath.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || (info.st_mode & S_IWOTH) != 0) {
        return std::nullopt;
    }
    return HelperAccess::Group {info.st_gid, groupName(info.st_gid)};
}

}  // namespace

HelperAccess HelperAccess::decide(uid_t uid, const std::vector<gid_t>& userGroups, const std::optional<Group>& socketGroup,
    const std::optional<Group>& adminGroup)
{
    const std::optional<Group>& admitting = socketGroup ? socketGroup : adminGroup;
    // With no group to check, access is granted, and the name is empty.
    if (uid == 0 || !admitting) {
        return {true, admitting ? admitting->name : std::string()};
    }
    const bool member = std::find(userGroups.begin(), userGroups.end(), admitting->id) != userGroups.end();
    return {member, admitting->name};
}

HelperAccess HelperAccess::check(const std::string& socketPath)
{
    std::optional<Group> admin = groupNamed("sudo");
    if (!admin) {
        admin = groupNamed("wheel");
    }
    return decide(::geteuid(), processGroups(), socketGroup(socketPath), admin);
}

}  // namespace tess
