// The privileged calls of one batch: once the helper is unavailable, it is
// not asked again.

#include "rename/SourceFileRenamer.h"

#include "log/AppLogger.h"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tess {

namespace {

using Reply = SourceFileRenamer::PrivilegedReply;

// What the calls of one batch share: the reply that ended the helper's
// part in it, if one did. A refusal, a helper that cannot be reached and a
// time-out each end it: the caller waits longer than the helper may wait
// for the user to authenticate, so a helper that did not answer is stuck,
// and would cost every remaining item the whole wait.
struct Gate {
    std::mutex mutex;
    std::optional<Reply> unavailable;

    std::optional<Reply> stopped()
    {
        std::lock_guard lock(mutex);
        return unavailable;
    }

    void note(const Reply& reply)
    {
        if (!reply.helperUnavailable && !reply.timedOut) {
            return;
        }
        std::lock_guard lock(mutex);
        if (!unavailable) {
            unavailable = reply;
            TESS_LOG_WARN("⚠️ The privileged helper is unavailable for the rest of this batch; its remaining steps fail without asking it again: "
                + reply.message);
        }
    }
};

template <class... Paths>
std::function<Reply(Paths...)> guarded(std::function<Reply(Paths...)> call, const std::shared_ptr<Gate>& gate)
{
    if (!call) {
        return call;
    }
    return [call = std::move(call), gate](Paths... paths) {
        if (std::optional<Reply> stopped = gate->stopped()) {
            return *stopped;
        }
        Reply reply = call(paths...);
        gate->note(reply);
        return reply;
    };
}

}  // namespace

SourceFileRenamer::PrivilegedCalls SourceFileRenamer::untilUnavailable(PrivilegedCalls calls)
{
    const auto gate = std::make_shared<Gate>();
    return {guarded(std::move(calls.rename), gate), guarded(std::move(calls.createDirectory), gate),
        guarded(std::move(calls.removeDirectory), gate), guarded(std::move(calls.applyAttributes), gate)};
}

std::string SourceFileRenamer::privilegedShortfall(const PrivilegedReply& reply)
{
    if (reply.success) {
        return {};
    }
    if (reply.notAuthorized) {
        return "elevated privileges were not authorized";
    }
    if (reply.timedOut) {
        return "the privileged helper did not answer in time";
    }
    if (reply.helperUnavailable) {
        return "the privileged helper could not be reached";
    }
    return {};
}

}  // namespace tess
