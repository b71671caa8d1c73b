/*
 * Keeps the filter registered now and passes it either to a hook set by SetMessageFilterHook or,
 * when there is no hook, wrapped in TSessionFilter to the session layer. RegisterFilter and
 * RevokeFilter both go through Install, so the stored filter and the installed one always change
 * together. TSessionFilter forwards the session layer's two questions to the filter and fills the
 * arguments that layer does not supply with zero.
 */
#include "cadlink/link/CadMessageFilter.h"

namespace {

// Function-local statics are built on first use, so they exist before any caller reaches them,
// whatever the static initialisation order.
TMessageFilterHook& Hook()
{
    static TMessageFilterHook hook;
    return hook;
}

TMessageFilterPtr& Registered()
{
    static TMessageFilterPtr filter;
    return filter;
}

// The session layer asks the filter about busy answers and incoming calls.
class TSessionFilter final : public TAutoMessageFilter {
public:
    explicit TSessionFilter(TMessageFilterPtr filter) : filter_(std::move(filter)) {}
    int HandleInComingCall(const std::string&) override
    {
        return static_cast<int>(filter_->HandleInComingCall(0, 0, 0));
    }
    int RetryRejectedCall(int elapsedMs, int rejectType) override
    {
        // A negative elapsed time is clamped to 0 before the unsigned cast. Without it, -5 would
        // become 4294967291, pass the 30000 ms bound and cancel the call at once.
        return filter_->RetryRejectedCall(0, static_cast<std::uint32_t>(elapsedMs < 0 ? 0 : elapsedMs),
                                          static_cast<std::uint32_t>(rejectType));
    }

private:
    TMessageFilterPtr filter_;
};

void Install(TMessageFilterPtr filter)
{
    // Stored before it is handed on, so vmRegisteredMessageFilter reports the same filter whether
    // a hook or the session layer takes it; null here means no filter.
    Registered() = filter;
    if (Hook())
        Hook()(std::move(filter));
    else
        RegisterMessageFilter(filter ? std::make_shared<TSessionFilter>(std::move(filter)) : nullptr);
}

} // namespace

std::uint32_t IOleMessageFilter::HandleInComingCall(std::uint32_t, std::uintptr_t, std::uint32_t)
{
    return SERVERCALL_ISHANDLED;
}

std::int32_t IOleMessageFilter::RetryRejectedCall(std::uintptr_t, std::uint32_t TickCount,
                                                  std::uint32_t RejectType)
{
    // A program stuck busy must not hang Dorvik.
    if (RejectType == SERVERCALL_RETRYLATER && TickCount < vmRejectedCallBound)
        return vmRetryDelayMs;
    // Any other reject type cancels the call, and so does a busy answer once TickCount reaches
    // 30000: the call is retried at 29999 ms and cancelled at 30000.
    return -1;
}

std::uint32_t IOleMessageFilter::MessagePending(std::uintptr_t, std::uint32_t, std::uint32_t)
{
    return PENDINGMSG_WAITDEFPROCESS;
}

void SetMessageFilterHook(TMessageFilterHook hook)
{
    Hook() = std::move(hook);
}

TMessageFilterPtr vmRegisteredMessageFilter()
{
    return Registered();
}

void RegisterFilter()
{
    Install(std::make_shared<IOleMessageFilter>());
}

void RevokeFilter()
{
    Install(nullptr);
}
