#pragma once

#include <linux/capability.h>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tess {

// While it lives, the file-system accesses of the calling thread are made as
// the user `uid`/`gid` would make them: its file-system uid and gid are the
// user's, it has no supplementary groups, and it lacks CAP_SYS_RESOURCE, so
// that the user's permissions, disk quota and the blocks the file system
// keeps for root apply to what it writes. Only this thread changes (the
// calls act on the thread, not the process); its real and effective ids stay
// root's, so no other process gains any hold on it. Everything is given back
// when it ends. For the thread's own uid and gid nothing changes.
class UserFileAccess {
public:
    UserFileAccess(uid_t uid, gid_t gid);
    ~UserFileAccess();
    UserFileAccess(const UserFileAccess&) = delete;
    UserFileAccess& operator=(const UserFileAccess&) = delete;

    // False when the thread could not take on the user's identity; then
    // nothing may be done for the user (and nothing was changed).
    bool active() const { return m_failure.empty(); }
    const std::string& failure() const { return m_failure; }

private:
    void restore();

    std::string m_failure;
    bool m_changed = false;
    uid_t m_savedUid = 0;
    gid_t m_savedGid = 0;
    std::vector<gid_t> m_savedGroups;
    bool m_groupsChanged = false;
    bool m_fsgidChanged = false;
    bool m_fsuidChanged = false;
    bool m_capabilitiesChanged = false;
    __user_cap_data_struct m_savedCapabilities[_LINUX_CAPABILITY_U32S_3] {};
};

}  // namespace tess
