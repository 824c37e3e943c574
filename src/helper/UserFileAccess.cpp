#include "UserFileAccess.h"

#include <cerrno>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

namespace tess {

namespace {

// The raw system calls act on the calling thread only; the C library's
// wrappers of setgroups (and of the other id calls) change every thread.
long currentFsuid()
{
    return ::syscall(SYS_setfsuid, static_cast<uid_t>(-1));
}

long currentFsgid()
{
    return ::syscall(SYS_setfsgid, static_cast<gid_t>(-1));
}

bool setFsuid(uid_t uid)
{
    ::syscall(SYS_setfsuid, uid);
    return currentFsuid() == static_cast<long>(uid);
}

bool setFsgid(gid_t gid)
{
    ::syscall(SYS_setfsgid, gid);
    return currentFsgid() == static_cast<long>(gid);
}

bool setThreadGroups(const std::vector<gid_t>& groups)
{
    return ::syscall(SYS_setgroups, groups.size(), groups.empty() ? nullptr : groups.data()) == 0;
}

__user_cap_header_struct threadCapabilityHeader()
{
    return {_LINUX_CAPABILITY_VERSION_3, 0};
}

}  // namespace

UserFileAccess::UserFileAccess(uid_t uid, gid_t gid)
{
    m_savedUid = static_cast<uid_t>(currentFsuid());
    m_savedGid = static_cast<gid_t>(currentFsgid());
    if (uid == m_savedUid && gid == m_savedGid) {
        return;
    }
    m_changed = true;
    auto fail = [&](const char* step) {
        m_failure = std::string("cannot act as uid ") + std::to_string(uid) + " (" + step + "): " + std::strerror(errno);
        restore();
    };
    // The capabilities as they are now, given back at the end.
    auto header = threadCapabilityHeader();
    if (::syscall(SYS_capget, &header, m_savedCapabilities) != 0) {
        fail("capabilities");
        return;
    }
    const int count = ::getgroups(0, nullptr);
    m_savedGroups.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    if (count < 0 || (count > 0 && ::getgroups(count, m_savedGroups.data()) != count)) {
        fail("groups");
        return;
    }
    if (!setThreadGroups({})) {
        fail("groups");
        return;
    }
    m_groupsChanged = true;
    m_fsgidChanged = true;
    if (!setFsgid(gid)) {
        errno = EPERM;
        fail("group");
        return;
    }
    m_fsuidChanged = true;
    if (!setFsuid(uid)) {
        errno = EPERM;
        fail("user");
        return;
    }
    // Root's reserve of blocks and the exemption from quotas come with this
    // capability, which the change of the file-system uid leaves in place.
    __user_cap_data_struct reduced[_LINUX_CAPABILITY_U32S_3] {};
    header = threadCapabilityHeader();
    if (::syscall(SYS_capget, &header, reduced) != 0) {
        fail("capabilities");
        return;
    }
    reduced[CAP_TO_INDEX(CAP_SYS_RESOURCE)].effective &= ~CAP_TO_MASK(CAP_SYS_RESOURCE);
    header = threadCapabilityHeader();
    m_capabilitiesChanged = true;
    if (::syscall(SYS_capset, &header, reduced) != 0) {
        fail("capabilities");
        return;
    }
}

UserFileAccess::~UserFileAccess()
{
    if (m_changed && m_failure.empty()) {
        restore();
    }
}

void UserFileAccess::restore()
{
    // In the reverse order: the file-system uid first, which gives back the
    // file capabilities, then the capabilities exactly as they were.
    if (m_fsuidChanged) {
        setFsuid(m_savedUid);
    }
    if (m_capabilitiesChanged) {
        auto header = threadCapabilityHeader();
        ::syscall(SYS_capset, &header, m_savedCapabilities);
    }
    if (m_fsgidChanged) {
        setFsgid(m_savedGid);
    }
    if (m_groupsChanged) {
        setThreadGroups(m_savedGroups);
    }
    m_fsuidChanged = m_capabilitiesChanged = m_fsgidChanged = m_groupsChanged = false;
}

}  // namespace tess
