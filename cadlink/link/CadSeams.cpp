/*
 * Keeps replaceable functions for pauses, for the process's own priority and for the WOW64
 * question. An empty function falls back to the built-in behaviour: the GUI keeps serving during a
 * pause, the priority is left alone, and the WOW64 answer is False.
 */
#include "cadlink/link/CadSeams.h"

#include "cadlink/link/CadLinkGui.h"
#include "foundation/MyUtls.h"

namespace {

TCadSleeper gSleeper;
TPrioritySetter gPrioritySetter;

} // namespace

void vmSleep(int milliseconds)
{
    // With no sleeper set, the pause goes to the GUI so that the window keeps repainting.
    if (gSleeper)
        gSleeper(milliseconds);
    else
        CadLinkGui().PauseServing(milliseconds);
}

void SetCadSleeper(TCadSleeper sleeper)
{
    gSleeper = std::move(sleeper);
}

void SetOwnProcessPriority(TProcessPriority priority)
{
    if (gPrioritySetter)
        gPrioritySetter(priority);
}

void SetPrioritySetter(TPrioritySetter setter)
{
    gPrioritySetter = std::move(setter);
}

TIdlePriorityScope::TIdlePriorityScope()
{
    SetOwnProcessPriority(TProcessPriority::Idle);
}

TIdlePriorityScope::~TIdlePriorityScope()
{
    // The exception is swallowed so that a throwing setter never leaves the destructor, which may
    // be running during unwinding.
    try {
        SetOwnProcessPriority(TProcessPriority::Normal);
    } catch (...) {
    }
}

namespace {

TWow64Probe gWow64Probe;

} // namespace

bool vmIsWow64()
{
    // An empty probe answers False without being called.
    return gWow64Probe && gWow64Probe();
}

void SetWow64Probe(TWow64Probe probe)
{
    gWow64Probe = std::move(probe);
}
