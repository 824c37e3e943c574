/*
 * Resolves a uid to an account and an account to its groups, either through the C library's
 * reentrant password call and getgrouplist or, when file paths were given, by reading
 * colon-separated files line by line. Each public method picks one of the two paths from whether
 * its file path is empty, and every failure comes back as nullopt, so a caller cannot tell a
 * missing account from an unreadable database.
 */
#include "UserDirectory.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace tess {

namespace {

// Bounds both group paths: the getgrouplist loop gives up once its buffer would pass this, and the
// file parser stops adding groups at it.
constexpr std::size_t kMaxGroups = 65536;

// Accepts only a whole, non-empty decimal string that fits T; for a 32-bit uid_t, "4294967296",
// "12a" and "-1" all give nullopt.
template <class T>
std::optional<T> parseId(std::string_view text)
{
    unsigned long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    if (value > static_cast<unsigned long>(static_cast<T>(-1))) {
        return std::nullopt;
    }
    return static_cast<T>(value);
}

// The fields of one line of a database file, split at `separator`.
std::vector<std::string_view> fieldsOf(std::string_view line, char separator)
{
    // Always yields at least one field: "" gives one empty field, "a::b" gives three, and a
    // trailing separator adds an empty last field.
    std::vector<std::string_view> fields;
    for (;;) {
        auto at = line.find(separator);
        fields.push_back(line.substr(0, at));
        if (at == std::string_view::npos) {
            return fields;
        }
        line.remove_prefix(at + 1);
    }
}

}  // namespace

UserDirectory::UserDirectory(std::string passwdFile, std::string groupFile)
    : m_passwdFile(std::move(passwdFile))
    , m_groupFile(std::move(groupFile))
{
}

std::optional<UserAccount> UserDirectory::lookup(uid_t uid) const
{
    // The hook runs before either path, so a slow lookup can be simulated for file-based lookups
    // as well.
    if (m_hook) {
        m_hook(uid);
    }
    if (!m_passwdFile.empty()) {
        return lookupInFile(uid);
    }

    // sysconf returns -1 when there is no fixed size, hence the 4096 fallback.
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
    for (;;) {
        passwd entry {};
        passwd* found = nullptr;
        int error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the buffer is too small; it doubles until it reaches 1 MiB, after which
        // ERANGE counts as a failure.
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr) {
            return std::nullopt;
        }
        // The strings are copied out of `buffer` here, before the buffer is freed.
        return UserAccount {entry.pw_name, entry.pw_uid, entry.pw_gid, entry.pw_dir};
    }
}

std::optional<std::vector<gid_t>> UserDirectory::groupsOf(const UserAccount& account) const
{
    if (!m_groupFile.empty()) {
        return groupsInFile(account);
    }
    std::vector<gid_t> groups(32);
    while (groups.size() <= kMaxGroups) {
        int count = static_cast<int>(groups.size());
        // On a negative return, getgrouplist has set `count` to the number it needs; with 32 slots
        // and 40 groups, the next try has max(40, 64) = 64.
        if (::getgrouplist(account.name.c_str(), account.gid, groups.data(), &count) >= 0) {
            groups.resize(static_cast<std::size_t>(count));
            return groups;
        }
        groups.resize(std::max(static_cast<std::size_t>(count), groups.size() * 2));
    }
    return std::nullopt;
}

std::optional<UserAccount> UserDirectory::lookupInFile(uid_t uid) const
{
    std::ifstream in(m_passwdFile);
    std::string line;
    while (std::getline(in, line)) {
        // name:password:uid:gid:gecos:home:shell
        const auto fields = fieldsOf(line, ':');
        // Lines that are not exactly seven fields, such as blank lines, are skipped.
        if (fields.size() != 7) {
            continue;
        }
        auto entryUid = parseId<uid_t>(fields[2]);
        auto entryGid = parseId<gid_t>(fields[3]);
        // The first line with this uid wins, and later duplicates are never read.
        if (!entryUid || !entryGid || *entryUid != uid) {
            continue;
        }
        return UserAccount {std::string(fields[0]), *entryUid, *entryGid, std::string(fields[5])};
    }
    return std::nullopt;
}

std::optional<std::vector<gid_t>> UserDirectory::groupsInFile(const UserAccount& account) const
{
    std::ifstream in(m_groupFile);
    // An unreadable group file is a failure, unlike an unreadable password file, which only finds
    // no account.
    if (!in) {
        return std::nullopt;
    }
    std::vector<gid_t> groups {account.gid};
    std::string line;
    while (std::getline(in, line) && groups.size() < kMaxGroups) {
        // name:password:gid:member,member,...
        const auto fields = fieldsOf(line, ':');
        auto gid = fields.size() == 4 ? parseId<gid_t>(fields[2]) : std::nullopt;
        // The primary gid is skipped because it is already first; the same gid on two other lines
        // would still be added twice.
        if (!gid || *gid == account.gid) {
            continue;
        }
        const auto members = fieldsOf(fields[3], ',');
        // Membership needs an exact name match in the member list.
        if (std::find(members.begin(), members.end(), account.name) != members.end()) {
            groups.push_back(*gid);
        }
    }
    return groups;
}

}  // namespace tess
