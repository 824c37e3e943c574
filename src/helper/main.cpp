#include "HelperDaemon.h"
#include "HelperLogger.h"

#include <csignal>
#include <pthread.h>

#ifdef TESSALINE_HELPER_TEST_SEAMS
#include "ChildProcess.h"
#include "HelperMessage.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#endif

namespace {

#ifdef TESSALINE_HELPER_TEST_SEAMS
// A limit given in seconds (fractions allowed) by the variable `name`.
void readLimit(const char* name, std::chrono::milliseconds& limit)
{
    if (const char* text = std::getenv(name); text != nullptr && *text != '\0') {
        limit = std::chrono::milliseconds(static_cast<long long>(std::strtod(text, nullptr) * 1000));
    }
}

// "<uid>:<milliseconds>" or "<uid>:<path>": the lookup of that account
// takes that long, or waits until a file stands at the path (a directory
// service that hangs for one account until the test lets it go).
tess::UserDirectory::LookupHook slowLookup(const std::string& setting)
{
    const auto colon = setting.find(':');
    if (colon == std::string::npos) {
        return {};
    }
    const uid_t slow = static_cast<uid_t>(std::strtoul(setting.substr(0, colon).c_str(), nullptr, 10));
    const std::string how = setting.substr(colon + 1);
    return [slow, how](uid_t uid) {
        if (uid != slow) {
            return;
        }
        if (how.empty() || how.front() != '/') {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::strtol(how.c_str(), nullptr, 10)));
            return;
        }
        struct stat info { };
        while (::stat(how.c_str(), &info) != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
}
#endif

tess::HelperDaemon::Config configure()
{
    auto config = tess::HelperDaemon::configFromEnvironment();
#ifdef TESSALINE_HELPER_TEST_SEAMS
    // Test build only: the tests give the daemon accounts of their own and a
    // disk-image program of their own. The installed daemon never reads these.
    if (const char* file = std::getenv("TESSALINE_HELPER_PASSWD_FILE"); file != nullptr && *file != '\0') {
        const char* groups = std::getenv("TESSALINE_HELPER_GROUP_FILE");
        config.users = tess::UserDirectory(file, groups != nullptr ? groups : "");
    }
    if (const char* slow = std::getenv("TESSALINE_HELPER_SLOW_LOOKUP"); slow != nullptr) {
        config.users.setLookupHook(slowLookup(slow));
    }
    // The daemon's bounds on an account's lookup and on a hand-over.
    readLimit("TESSALINE_HELPER_LOOKUP_LIMIT", config.lookupLimit);
    readLimit("TESSALINE_HELPER_HAND_OVER_LIMIT", config.handOverLimit);
    if (const char* tool = std::getenv("TESSALINE_DISKIMAGE_TOOL"); tool != nullptr && *tool != '\0') {
        config.diskImageTool = tool;
    }
    // A request whose argument ends in "/throw-bad-alloc" or
    // "/throw-system-error" throws that exception in the connection's thread.
    if (const char* faults = std::getenv("TESSALINE_HELPER_FAULTS"); faults != nullptr && std::string(faults) == "1") {
        config.requestHook = [](const tess::HelperRequest& request) {
            for (const auto& argument : request.arguments) {
                auto endsWith = [&](const std::string& tail) {
                    return argument.size() >= tail.size() && argument.compare(argument.size() - tail.size(), tail.size(), tail) == 0;
                };
                if (endsWith("/throw-bad-alloc")) {
                    throw std::bad_alloc();
                }
                if (endsWith("/throw-system-error")) {
                    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread");
                }
            }
        };
    }
    // The daemon's own limit on the wait for polkit, in seconds.
    if (const char* limit = std::getenv("TESSALINE_HELPER_AUTHORIZATION_LIMIT"); limit != nullptr && *limit != '\0') {
        config.authorizationLimit = std::chrono::seconds(std::strtol(limit, nullptr, 10));
    }
    // The start time of every client's process reads as unreadable, as it
    // does when the client is gone before the daemon looks.
    if (const char* unreadable = std::getenv("TESSALINE_HELPER_START_TIME_UNREADABLE"); unreadable != nullptr && std::string(unreadable) == "1") {
        config.startTimeReader = [](pid_t) { return std::uint64_t {0}; };
    }
    // This program runs between the checks of a rename, an attribute copy or
    // a removal and its change, with the operation's two paths as arguments
    // (to swap a folder for a link meanwhile).
    if (const char* program = std::getenv("TESSALINE_HELPER_CHECKPOINT"); program != nullptr && *program != '\0') {
        config.checkpointHook = [program = std::string(program)](const std::string& first, const std::string& second) {
            tess::ChildProcess::run({program, first, second});
        };
    }
#endif
    return config;
}

}  // namespace

int main()
{
    // Before any thread starts: SIGTERM is only ever read from a signalfd.
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &terminate, nullptr);

    tess::HelperDaemon daemon(tess::HelperLogger::shared(), configure());
    return daemon.run();
}
