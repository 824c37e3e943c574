/*
 * Runs a program as a child process joined to the test by one Unix socket pair, which serves as
 * the child's standard input and output, and speaks a line protocol with it. tell() sends one
 * request line, answer() collects lines until a lone ".", and ask() does both. Received bytes
 * build up in m_buffer across calls, so a line split over several reads, or several lines in one
 * read, are both handled. The destructor ends the child's input, waits up to 10 seconds for the
 * child to exit and then kills it. escape/unescape keep a value on one line, and becomeUser drops
 * the process to another user.
 */
#include "ChildProgram.h"

#include <cerrno>
#include <csignal>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tess::test {

namespace {

using namespace std::chrono_literals;

// Polls waitpid with WNOHANG every 5 ms and returns true once the child is reaped. ECHILD also
// counts as gone, for a child that was already reaped elsewhere.
bool waitFor(pid_t pid, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD)) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

}  // namespace

ChildProgram::ChildProgram(const std::string& program, const std::vector<std::string>& arguments,
    const Environment& environment, const std::string& workingFolder)
{
    // One connection both ways: the child's standard input and output. A
    // socket, so that writing to a child that ended raises no SIGPIPE.
    int ends[2];
    // Both ends are close-on-exec. dup2 below gives the child's copies no such flag, so only its
    // standard input and output survive the exec. On failure the constructor returns before
    // setting m_pid or m_socket.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return;
    }
    // Everything the child needs is built before the fork: after it, only
    // calls that are safe in a child of a threaded program.
    std::vector<std::string> argumentStore {program};
    argumentStore.insert(argumentStore.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argumentStore) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> variableStore;
    // The child gets only these variables, since execve does not pass on this process's
    // environment.
    for (const auto& [name, value] : environment) {
        variableStore.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& variable : variableStore) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);

    m_pid = ::fork();
    if (m_pid == 0) {
        // Exit code 126 marks a failed set-up and 127 a failed exec. _exit skips this process's
        // exit handlers in the child.
        if (::dup2(ends[1], STDIN_FILENO) < 0 || ::dup2(ends[1], STDOUT_FILENO) < 0 || ::chdir(workingFolder.c_str()) != 0) {
            ::_exit(126);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    // The parent closes its copy of the child's end first, so that later the child's exit reads as
    // end of stream.
    if (m_pid < 0) {
        ::close(ends[0]);
        return;
    }
    m_socket = ends[0];
}

ChildProgram::~ChildProgram()
{
    if (m_socket >= 0) {
        ::shutdown(m_socket, SHUT_WR);  // end of its input
    }
    // A child that does not exit within 10 seconds of losing its input is killed and then reaped.
    if (m_pid > 0 && !waitFor(m_pid, 10s)) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_socket >= 0) {
        ::close(m_socket);
    }
}

void ChildProgram::kill()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        // Clearing the pid makes the destructor skip the wait.
        m_pid = -1;
    }
}

// The deadline is absolute, so one limit covers every read of an answer. Bytes after the first
// newline stay buffered for the next call.
bool ChildProgram::readLine(std::string& line, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        if (const auto end = m_buffer.find('\n'); end != std::string::npos) {
            line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Time left is recomputed each round, so retries after EINTR or partial reads never extend
        // the deadline.
        if (left.count() <= 0) {
            return false;
        }
        pollfd entry {m_socket, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        char chunk[4096];
        const ssize_t got = ::recv(m_socket, chunk, sizeof chunk, 0);
        // A read of 0 bytes means end of stream. An unfinished line stays in the buffer.
        if (got <= 0) {
            return false;  // the child ended
        }
        m_buffer.append(chunk, static_cast<std::size_t>(got));
    }
}

std::optional<std::vector<std::string>> ChildProgram::ask(const std::string& request, std::chrono::milliseconds limit)
{
    if (!tell(request)) {
        return std::nullopt;
    }
    return answer(limit);
}

// Loops because send may write only part of the line. MSG_NOSIGNAL turns a send to a closed peer
// into an error instead of SIGPIPE.
bool ChildProgram::tell(const std::string& request)
{
    if (m_socket < 0) {
        return false;
    }
    const std::string line = request + "\n";
    for (std::size_t sent = 0; sent < line.size();) {
        const ssize_t wrote = ::send(m_socket, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(wrote);
    }
    return true;
}

// Returns the lines before the terminating ".". On timeout or end of stream it returns nullopt,
// and any lines already read are consumed and lost.
std::optional<std::vector<std::string>> ChildProgram::answer(std::chrono::milliseconds limit)
{
    if (m_socket < 0) {
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<std::string> lines;
    std::string received;
    while (readLine(received, deadline)) {
        if (received == ".") {
            return lines;
        }
        lines.push_back(std::move(received));
    }
    return std::nullopt;
}

// Maps backslash, newline, tab and carriage return to two-character forms, so that "a<TAB>b"
// becomes "a\tb" and the value stays on one protocol line.
std::string ChildProgram::escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string ChildProgram::unescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end of the text has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        // Unknown escapes keep the following character: "\x" gives "x" and "\\" gives "\".
        out += next == 'n' ? '\n' : next == 't' ? '\t'
            : next == 'r'                       ? '\r'
                                                : next;
    }
    return out;
}

bool ChildProgram::becomeUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups)
{
    // Groups and gid are set before uid, while the process still has the rights to change them.
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
        return false;
    }
    // Checks that every id took effect and that setuid(0) now fails, meaning root cannot be
    // regained.
    return ::getuid() == uid && ::geteuid() == uid && ::getgid() == gid && ::setuid(0) != 0;
}

}  // namespace tess::test
