#pragma once
// The thread's message filter for OLE Automation calls: a call that the
// busy CAD program rejects is retried every 99 ms, for at most
// vmRejectedCallBound ms; incoming calls are handled; messages that arrive
// meanwhile get their default processing.
#include "platform/Session.h"  // SERVERCALL_*

#include <cstdint>
#include <functional>
#include <memory>

constexpr std::uint32_t PENDINGMSG_WAITDEFPROCESS = 2;
constexpr std::int32_t vmRetryDelayMs = 99;
constexpr std::uint32_t vmRejectedCallBound = 30000;

class IOleMessageFilter {
public:
    virtual ~IOleMessageFilter() = default;
    virtual std::uint32_t HandleInComingCall(std::uint32_t CallType, std::uintptr_t TaskCaller,
                                             std::uint32_t TickCount);
    // Milliseconds to wait before the call is repeated, or -1 to cancel it.
    virtual std::int32_t RetryRejectedCall(std::uintptr_t TaskCallee, std::uint32_t TickCount,
                                           std::uint32_t RejectType);
    virtual std::uint32_t MessagePending(std::uintptr_t TaskCallee, std::uint32_t TickCount,
                                         std::uint32_t PendingType);
};

using TMessageFilterPtr = std::shared_ptr<IOleMessageFilter>;
// How the platform's automation layer takes the thread's filter (null: none).
using TMessageFilterHook = std::function<void(TMessageFilterPtr)>;
// An empty hook restores the built-in one, which hands the filter to the
// session layer (RegisterMessageFilter).
void SetMessageFilterHook(TMessageFilterHook hook);
// The filter registered now, or null.
TMessageFilterPtr vmRegisteredMessageFilter();

// A new filter becomes the thread's filter (the previous one is dropped);
// RevokeFilter leaves the thread without one.
void RegisterFilter();
void RevokeFilter();
