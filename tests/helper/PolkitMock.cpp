/*
 * Runs python3-dbusmock's polkitd template in a child process on a given bus and steers it over
 * D-Bus. The constructor forks and execs the mock, then polls for up to 15 s until the mock owns
 * its bus name or the child exits. Each control call opens a private connection, sends one method
 * of the mock's own interface, and leaves cleanup to sendAndRelease. The mock writes every call it
 * receives to calls.log in the temporary folder. The wait methods re-evaluate their condition each
 * time a file there changes, and checkCount counts CheckAuthorization in that log.
 */
#include "PolkitMock.h"

#include "FileChangeWait.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dbus/dbus.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tess::test {

namespace {

constexpr const char* kName = "org.freedesktop.PolicyKit1";
constexpr const char* kObject = "/org/freedesktop/PolicyKit1/Authority";

DBusConnection* connectTo(const std::string& address)
{
    DBusError error;
    ::dbus_error_init(&error);
    // A private connection may be closed by its owner, which release() does. dbus_bus_register
    // then sends the bus's Hello, which name queries and method calls on the bus need.
    DBusConnection* connection = ::dbus_connection_open_private(address.c_str(), &error);
    if (connection == nullptr || !::dbus_bus_register(connection, &error)) {
        ::dbus_error_free(&error);
        if (connection != nullptr) {
            ::dbus_connection_close(connection);
            ::dbus_connection_unref(connection);
        }
        // Both failure paths free the error and drop any half-open connection, so callers only
        // test for null.
        return nullptr;
    }
    ::dbus_connection_set_exit_on_disconnect(connection, FALSE);
    // Turning off exit-on-disconnect keeps a bus that goes away from ending the test process.
    return connection;
}

void release(DBusConnection* connection)
{
    ::dbus_connection_close(connection);
    ::dbus_connection_unref(connection);
}

// Sends `call` and waits for the reply; with `answer`, the reply's boolean.
// The call and the connection are released.
bool sendAndRelease(DBusConnection* connection, DBusMessage* call, bool* answer = nullptr)
{
    DBusError error;
    ::dbus_error_init(&error);
    // Waits up to 5000 ms. On a timeout or an error reply, `reply` is null and the function
    // returns false.
    DBusMessage* reply = ::dbus_connection_send_with_reply_and_block(connection, call, 5000, &error);
    bool done = reply != nullptr;
    if (reply != nullptr && answer != nullptr) {
        dbus_bool_t value = FALSE;
        // With a reply that carries no single Boolean, `done` turns false and `value` stays FALSE,
        // so `*answer` is written as false.
        done = ::dbus_message_get_args(reply, &error, DBUS_TYPE_BOOLEAN, &value, DBUS_TYPE_INVALID);
        *answer = value;
    }
    if (reply != nullptr)
        ::dbus_message_unref(reply);
    ::dbus_message_unref(call);
    ::dbus_error_free(&error);
    // The call, the reply and the connection are released on every path, including failures.
    release(connection);
    return done;
}

}  // namespace

PolkitMock::PolkitMock(const std::string& address)
    : m_address(address)
{
    // The log lies in m_dir, the folder the wait methods watch.
    const std::string log = m_dir / "calls.log";
    m_pid = ::fork();
    if (m_pid == 0) {
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.c_str(), 1);
        int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            ::dup2(quiet, STDOUT_FILENO);
            ::dup2(quiet, STDERR_FILENO);
        }
        // The system's Python, which has the dbus bindings the mock needs.
        ::execl("/usr/bin/python3", "python3", "-m", "dbusmock", "--system", "--template", "polkitd", "-l", log.c_str(),
            static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // A failed fork leaves m_running false and m_pid negative, so the destructor does nothing.
    if (m_pid < 0)
        return;
    DBusConnection* connection = connectTo(m_address);
    if (connection == nullptr)
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        // With no error object, a failed query counts as not yet owned, and polling goes on.
        if (::dbus_bus_name_has_owner(connection, kName, nullptr)) {
            m_running = true;
            break;
        }
        // A child that has already exited is reaped here; m_pid -1 keeps the destructor from
        // signalling a reused pid.
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            break;
        }
        // Polls every 20 ms, so at most about 750 checks fit in the 15 s deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    release(connection);
}

PolkitMock::~PolkitMock()
{
    // Only a child that was started and not yet reaped is terminated, then waited for so no zombie
    // remains.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}

bool PolkitMock::setAllowed(const std::vector<std::string>& actions)
{
    DBusConnection* connection = connectTo(m_address);
    if (connection == nullptr)
        return false;
    DBusMessage* call = ::dbus_message_new_method_call(kName, kObject, "org.freedesktop.DBus.Mock", "SetAllowed");
    DBusMessageIter arguments;
    DBusMessageIter list;
    ::dbus_message_iter_init_append(call, &arguments);
    ::dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "s", &list);
    for (const auto& action : actions) {
        // append_basic takes the address of the char pointer, not the characters.
        const char* text = action.c_str();
        ::dbus_message_iter_append_basic(&list, DBUS_TYPE_STRING, &text);
    }
    ::dbus_message_iter_close_container(&arguments, &list);
    return sendAndRelease(connection, call);
}

bool PolkitMock::refuseAfter(int checks)
{
    // A template of our own replaces the mock's check.
    return addTemplate(TESSALINE_POLKIT_LIMITED_TEMPLATE, "yes", checks);
}

bool PolkitMock::hearWithdrawals()
{
    // Our templates lie side by side.
    const std::string limited = TESSALINE_POLKIT_LIMITED_TEMPLATE;
    // Keeps the limited template's folder up to and including its last '/'. With no '/', rfind
    // gives npos, and npos + 1 wraps to 0, leaving the bare file name.
    return addTemplate(limited.substr(0, limited.rfind('/') + 1) + "polkitd_withdraw.py", nullptr, 0);
}

bool PolkitMock::addTemplate(const std::string& path, const char* key, int value)
{
    DBusConnection* connection = connectTo(m_address);
    if (connection == nullptr)
        return false;
    DBusMessage* call = ::dbus_message_new_method_call(kName, kObject, "org.freedesktop.DBus.Mock", "AddTemplate");
    DBusMessageIter arguments;
    DBusMessageIter parameters;
    DBusMessageIter entry;
    DBusMessageIter variant;
    ::dbus_message_iter_init_append(call, &arguments);
    const char* templatePath = path.c_str();
    ::dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &templatePath);
    ::dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "{sv}", &parameters);
    if (key != nullptr) {
        ::dbus_message_iter_open_container(&parameters, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        ::dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
        ::dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "i", &variant);
        // The value goes out as a 32-bit integer inside a variant of signature "i".
        const dbus_int32_t number = value;
        ::dbus_message_iter_append_basic(&variant, DBUS_TYPE_INT32, &number);
        ::dbus_message_iter_close_container(&entry, &variant);
        ::dbus_message_iter_close_container(&parameters, &entry);
    }
    ::dbus_message_iter_close_container(&arguments, &parameters);
    return sendAndRelease(connection, call);
}

bool PolkitMock::callMock(const char* method, int type, const void* argument, bool* answer) const
{
    DBusConnection* connection = connectTo(m_address);
    if (connection == nullptr)
        return false;
    DBusMessage* call = ::dbus_message_new_method_call(kName, kObject, "org.freedesktop.DBus.Mock", method);
    // `argument` must point at a value of `type`; with DBUS_TYPE_INVALID, the method is called
    // with no arguments.
    if (type != DBUS_TYPE_INVALID)
        ::dbus_message_append_args(call, type, argument, DBUS_TYPE_INVALID);
    return sendAndRelease(connection, call, answer);
}

bool PolkitMock::simulateHang(bool hang)
{
    const dbus_bool_t value = hang ? TRUE : FALSE;
    return callMock("SimulateHang", DBUS_TYPE_BOOLEAN, &value);
}

bool PolkitMock::releaseHangingCalls()
{
    return callMock("ReleaseHangingCalls", DBUS_TYPE_INVALID, nullptr);
}

bool PolkitMock::hasHangingCalls() const
{
    bool hanging = false;
    // False both when the mock could not be asked and when it says nothing waits.
    return callMock("HaveHangingCalls", DBUS_TYPE_INVALID, nullptr, &hanging) && hanging;
}

bool PolkitMock::waitForHangingCall(std::chrono::milliseconds limit) const
{
    // The mock runs in a process of its own; it logs every check before it
    // keeps it waiting, in the same step of its loop. It is asked whether a
    // check waits each time a new one is logged (its answers to this question
    // are logged too, and wake the wait without a new check).
    int asked = -1;
    // `asked` starts at -1, so the first wake always asks. After that, the mock is asked again
    // only when the count of checks has changed. Answers to the question are logged and wake the
    // wait, but they add no check, so they do not lead to another question.
    return waitForFileChange(
        m_dir.path(), [&] {
            const int checks = checkCount();
            if (checks == asked) {
                return false;
            }
            asked = checks;
            return hasHangingCalls();
        },
        limit);
}

bool PolkitMock::waitForCall(const std::string& text, std::chrono::milliseconds limit) const
{
    return waitForFileChange(
        m_dir.path(), [&] { return calls().find(text) != std::string::npos; }, limit);
}

bool PolkitMock::waitForChecks(int count, std::chrono::milliseconds limit) const
{
    // Re-reads the log on each change; a count already reached returns true at once.
    return waitForFileChange(
        m_dir.path(), [&] { return checkCount() >= count; }, limit);
}

int PolkitMock::checkCount() const
{
    const std::string log = calls();
    int count = 0;
    // Each search starts one past the last match, so every occurrence is counted.
    for (std::size_t at = log.find("CheckAuthorization"); at != std::string::npos; at = log.find("CheckAuthorization", at + 1))
        ++count;
    return count;
}

std::string PolkitMock::calls() const
{
    // Before the mock has written its log, this is empty, so the counts and text searches come out
    // zero or not found.
    return m_dir.exists("calls.log") ? m_dir.readFile("calls.log") : std::string();
}

}  // namespace tess::test
