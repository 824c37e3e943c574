/*
 * Asks polkit over a private system-bus connection whether a peer process may perform kAction,
 * naming it by pid, start time and uid so that a reused pid is not judged in its place. check()
 * validates the peer, reconnects if needed and sends CheckAuthorization with user interaction
 * allowed. await() then pumps the connection until an answer comes, the m_limit deadline passes or
 * the client leaves. On a departure or a timeout the question is withdrawn by its cancellation id.
 * The connection and the question counter persist across calls, and nothing here locks them.
 */
#include "PolkitAuthority.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <dbus/dbus.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <unistd.h>

namespace tess {

namespace {

constexpr const char* kService = "org.freedesktop.PolicyKit1";
constexpr const char* kObject = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* kInterface = "org.freedesktop.PolicyKit1.Authority";
// The CheckAuthorization flag that lets polkit prompt the user.
constexpr dbus_uint32_t kAllowUserInteraction = 1;
// How often a question waiting for polkit looks whether its client is still
// there, besides the hang-up the socket reports at once.
constexpr std::chrono::milliseconds kClientCheckInterval {250};

// Owns one reference to a D-Bus message and drops it when destroyed. A null pointer is allowed, so
// a failed allocation can be wrapped and tested with get().
class Message {
public:
    explicit Message(DBusMessage* message)
        : m_message(message)
    {
    }
    ~Message()
    {
        if (m_message != nullptr) {
            ::dbus_message_unref(m_message);
        }
    }
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
    DBusMessage* get() const { return m_message; }

private:
    DBusMessage* m_message;
};

// Scoped DBusError, freed on destruction. text() falls back to "unknown error" when nothing is
// set.
class ErrorHolder {
public:
    ErrorHolder() { ::dbus_error_init(&error); }
    ~ErrorHolder() { ::dbus_error_free(&error); }
    ErrorHolder(const ErrorHolder&) = delete;
    ErrorHolder& operator=(const ErrorHolder&) = delete;
    std::string text() const
    {
        return ::dbus_error_is_set(&error) && error.message != nullptr ? error.message : "unknown error";
    }
    DBusError error;
};

// Appends one {key: variant} entry to an a{sv} dict. `type` and `signature` must match T, since
// libdbus reads the value through its address. Stops at the first failing step.
template <typename T>
bool appendEntry(DBusMessageIter* dict, const char* key, int type, const char* signature, const T& value)
{
    DBusMessageIter entry;
    DBusMessageIter variant;
    return ::dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry)
        && ::dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key)
        && ::dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant)
        && ::dbus_message_iter_append_basic(&variant, type, &value)
        && ::dbus_message_iter_close_container(&entry, &variant)
        && ::dbus_message_iter_close_container(dict, &entry);
}

// CheckAuthorization((sa{sv}) subject, s action, a{ss} details, u flags, s cancellation id)
bool appendArguments(DBusMessage* message, const PeerContext& peer, const std::string& cancellationId)
{
    DBusMessageIter arguments;
    DBusMessageIter subject;
    DBusMessageIter dict;
    DBusMessageIter details;
    const char* kind = "unix-process";
    const char* action = PolkitAuthority::kAction;
    const char* cancellation = cancellationId.c_str();
    dbus_uint32_t pid = static_cast<dbus_uint32_t>(peer.pid);
    dbus_uint64_t startTime = peer.startTime;
    dbus_int32_t uid = static_cast<dbus_int32_t>(peer.uid);
    dbus_uint32_t flags = kAllowUserInteraction;
    ::dbus_message_iter_init_append(message, &arguments);
    return ::dbus_message_iter_open_container(&arguments, DBUS_TYPE_STRUCT, nullptr, &subject)
        && ::dbus_message_iter_append_basic(&subject, DBUS_TYPE_STRING, &kind)
        && ::dbus_message_iter_open_container(&subject, DBUS_TYPE_ARRAY, "{sv}", &dict)
        && appendEntry(&dict, "pid", DBUS_TYPE_UINT32, "u", pid)
        && appendEntry(&dict, "start-time", DBUS_TYPE_UINT64, "t", startTime)
        && appendEntry(&dict, "uid", DBUS_TYPE_INT32, "i", uid)
        && ::dbus_message_iter_close_container(&subject, &dict)
        && ::dbus_message_iter_close_container(&arguments, &subject)
        && ::dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &action)
        && ::dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "{ss}", &details)
        && ::dbus_message_iter_close_container(&arguments, &details)
        && ::dbus_message_iter_append_basic(&arguments, DBUS_TYPE_UINT32, &flags)
        && ::dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &cancellation);
}

// The answer is (b is_authorized, b is_challenge, a{ss} details).
PolkitAuthority::Decision readAnswer(DBusMessage* reply)
{
    DBusMessageIter arguments;
    DBusMessageIter result;
    if (!::dbus_message_iter_init(reply, &arguments) || ::dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_STRUCT) {
        return {false, "polkit gave an answer that cannot be read"};
    }
    ::dbus_message_iter_recurse(&arguments, &result);
    dbus_bool_t authorized = FALSE;
    dbus_bool_t challenge = FALSE;
    if (::dbus_message_iter_get_arg_type(&result) != DBUS_TYPE_BOOLEAN) {
        return {false, "polkit gave an answer that cannot be read"};
    }
    ::dbus_message_iter_get_basic(&result, &authorized);
    ::dbus_message_iter_next(&result);
    // A missing second boolean leaves challenge false rather than failing the whole answer.
    if (::dbus_message_iter_get_arg_type(&result) == DBUS_TYPE_BOOLEAN) {
        ::dbus_message_iter_get_basic(&result, &challenge);
    }
    ::dbus_message_iter_next(&result);
    bool dismissed = false;
    if (::dbus_message_iter_get_arg_type(&result) == DBUS_TYPE_ARRAY) {
        DBusMessageIter details;
        ::dbus_message_iter_recurse(&result, &details);
        while (::dbus_message_iter_get_arg_type(&details) == DBUS_TYPE_DICT_ENTRY) {
            DBusMessageIter entry;
            ::dbus_message_iter_recurse(&details, &entry);
            const char* key = nullptr;
            const char* value = nullptr;
            if (::dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_STRING) {
                ::dbus_message_iter_get_basic(&entry, &key);
                ::dbus_message_iter_next(&entry);
                if (::dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_STRING) {
                    ::dbus_message_iter_get_basic(&entry, &value);
                }
            }
            // Only the detail "polkit.dismissed" with the value "true" matters; other entries are
            // skipped.
            if (key != nullptr && value != nullptr && std::string_view(key) == "polkit.dismissed" && std::string_view(value) == "true") {
                dismissed = true;
            }
            ::dbus_message_iter_next(&details);
        }
    }
    // Authorization wins over any detail. A dismissal is reported before a challenge, and anything
    // else is a policy refusal.
    if (authorized) {
        return {true, {}};
    }
    if (dismissed) {
        return {false, "the authentication was dismissed"};
    }
    if (challenge) {
        return {false, "authentication is required and could not be obtained"};
    }
    return {false, "the system's policy does not allow this operation"};
}

}  // namespace

PolkitAuthority::PolkitAuthority(std::chrono::milliseconds limit)
    : m_limit(limit)
{
}

PolkitAuthority::~PolkitAuthority()
{
    disconnect();
}

// Reads field 22 of /proc/<pid>/stat, the process start time in clock ticks since boot. The result
// is 0 when it cannot be read, which check() treats as unknown.
std::uint64_t PolkitAuthority::processStartTime(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) {
        return 0;
    }
    // The command name in parentheses may hold anything, spaces included.
    auto close = line.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    // The first field after the ')' is field 3. Twenty reads leave `field` on field 22, and a
    // shorter line gives 0.
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    // After the name: state (field 3) ... starttime (field 22).
    for (int number = 3; number <= 22; ++number) {
        if (!(fields >> field)) {
            return 0;
        }
    }
    return std::strtoull(field.c_str(), nullptr, 10);
}

// Reuses the existing connection while it is still connected; otherwise the old one is closed and
// a fresh private one is opened.
Outcome PolkitAuthority::connect()
{
    if (m_connection != nullptr && ::dbus_connection_get_is_connected(m_connection)) {
        return Outcome::success();
    }
    disconnect();
    ErrorHolder error;
    // A private connection belongs to this object alone, so disconnect() may close it.
    // Exit-on-disconnect is turned off next, so a lost bus does not end the process.
    m_connection = ::dbus_bus_get_private(DBUS_BUS_SYSTEM, &error.error);
    if (m_connection == nullptr) {
        return Failure {error.text()};
    }
    ::dbus_connection_set_exit_on_disconnect(m_connection, FALSE);
    return Outcome::success();
}

// A private connection is closed before its last reference is dropped, as libdbus requires.
void PolkitAuthority::disconnect()
{
    if (m_connection != nullptr) {
        ::dbus_connection_close(m_connection);
        ::dbus_connection_unref(m_connection);
        m_connection = nullptr;
    }
}

PolkitAuthority::Decision PolkitAuthority::check(const PeerContext& peer, int watchFd, const std::function<bool()>& clientGone)
{
    if (peer.pid <= 0) {
        return {false, "the calling process is unknown"};
    }
    // Without its start time polkit would judge whatever process holds the
    // pid when it looks.
    if (peer.startTime == 0) {
        return {false, "the start time of the calling process is unknown"};
    }
    if (Outcome connected = connect(); !connected) {
        return {false, "cannot reach the system bus: " + connected.reason()};
    }
    // Unique among the questions of this bus connection.
    const std::string cancellationId = "tessaline-" + std::to_string(++m_questions);
    Message call(::dbus_message_new_method_call(kService, kObject, kInterface, "CheckAuthorization"));
    if (call.get() == nullptr || !appendArguments(call.get(), peer, cancellationId)) {
        return {false, "out of memory"};
    }
    DBusPendingCall* pending = nullptr;
    // No libdbus timeout is set: await() enforces m_limit itself, so it can also watch the client
    // and withdraw the question.
    if (!::dbus_connection_send_with_reply(m_connection, call.get(), &pending, DBUS_TIMEOUT_INFINITE) || pending == nullptr) {
        return {false, "cannot ask polkit: the system bus is not connected"};
    }
    ::dbus_connection_flush(m_connection);
    bool gone = false;
    std::string failure;
    Message reply(await(pending, watchFd, clientGone, gone, failure));
    if (gone) {
        withdraw(cancellationId);
        return {false, "the client closed its connection while polkit was deciding", true};
    }
    if (reply.get() == nullptr) {
        // No answer in time (or none that can come): the question is
        // withdrawn, so that no prompt for it stays on screen.
        withdraw(cancellationId);
        return {false, "cannot ask polkit: " + failure};
    }
    // An error reply means polkit did answer, so nothing is withdrawn; its error text becomes the
    // reason.
    ErrorHolder error;
    if (::dbus_set_error_from_message(&error.error, reply.get())) {
        return {false, "cannot ask polkit: " + error.text()};
    }
    return readAnswer(reply.get());
}

// Returns the reply, owned by the caller, or null with `gone` or `failure` set. `pending` is
// always released here.
DBusMessage* PolkitAuthority::await(DBusPendingCall* pending, int watchFd, const std::function<bool()>& clientGone, bool& gone,
    std::string& failure)
{
    const auto deadline = std::chrono::steady_clock::now() + m_limit;
    int busFd = -1;
    ::dbus_connection_get_unix_fd(m_connection, &busFd);
    DBusMessage* reply = nullptr;
    for (;;) {
        // Dispatching moves data already read into the pending call, so its completion is seen
        // before any wait.
        while (::dbus_connection_dispatch(m_connection) == DBUS_DISPATCH_DATA_REMAINS) {
        }
        if (::dbus_pending_call_get_completed(pending)) {
            reply = ::dbus_pending_call_steal_reply(pending);
            if (reply == nullptr) {
                failure = "no answer";
            }
            break;
        }
        if (clientGone && clientGone()) {
            gone = true;
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            failure = "no answer within " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(m_limit).count()) + " s";
            break;
        }
        const auto wait = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now), kClientCheckInterval);
        // The client's socket asks for no events, yet poll still reports a hang-up, an error or an
        // invalid fd, which is all that is watched. A negative watchFd is left out.
        pollfd entries[2] = {{busFd, POLLIN, 0}, {watchFd, 0, 0}};
        const nfds_t count = watchFd >= 0 ? 2 : 1;
        // Waits at most 250 ms at a time, so clientGone() is consulted regularly. The added 1 ms
        // covers the truncation to whole milliseconds, so a wait of under 1 ms does not spin.
        // EINTR just goes round again.
        if (::poll(entries, count, static_cast<int>(wait.count()) + 1) < 0 && errno != EINTR) {
            failure = "cannot wait for the system bus";
            break;
        }
        if (count == 2 && (entries[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            gone = true;
            break;
        }
        // A zero timeout moves whatever the socket holds without blocking; false means the bus is
        // gone.
        if (!::dbus_connection_read_write(m_connection, 0)) {
            failure = "the system bus closed the connection";
            break;
        }
    }
    // Cancelling drops interest in a late reply. The reference from send_with_reply is released
    // either way.
    if (reply == nullptr) {
        ::dbus_pending_call_cancel(pending);
    }
    ::dbus_pending_call_unref(pending);
    return reply;
}

// Tells polkit that the question is no longer asked, so that a password
// prompt it shows for it goes away. Nothing waits for the answer.
void PolkitAuthority::withdraw(const std::string& cancellationId)
{
    // With no live connection there is nothing to send on, so the withdrawal is skipped.
    if (m_connection == nullptr || !::dbus_connection_get_is_connected(m_connection)) {
        return;
    }
    Message call(::dbus_message_new_method_call(kService, kObject, kInterface, "CancelCheckAuthorization"));
    const char* id = cancellationId.c_str();
    if (call.get() == nullptr || !::dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &id, DBUS_TYPE_INVALID)) {
        return;
    }
    ::dbus_message_set_no_reply(call.get(), TRUE);
    // Flushed at once, so the withdrawal leaves without waiting for the next call on the
    // connection.
    if (::dbus_connection_send(m_connection, call.get(), nullptr)) {
        ::dbus_connection_flush(m_connection);
    }
}

}  // namespace tess
