#pragma once
// Replaceable pauses and process priority of the CAD link, so that tests
// run the busy loops without waiting and see the priority changes.
#include <functional>

// Every fixed pause of the CAD link goes through vmSleep; the real one is
// PauseServing (foundation/WaitForFile.h): the window keeps repainting.
using TCadSleeper = std::function<void(int milliseconds)>;
void vmSleep(int milliseconds);
// An empty function restores the real sleep.
void SetCadSleeper(TCadSleeper sleeper);

enum class TProcessPriority { Normal, Idle };
// Sets the priority class of Dorvik's own process. The built-in one does
// nothing: an unprivileged process could lower its priority but never
// raise it again.
using TPrioritySetter = std::function<void(TProcessPriority)>;
void SetOwnProcessPriority(TProcessPriority priority);
// An empty function restores the built-in one.
void SetPrioritySetter(TPrioritySetter setter);

// Idle priority for its lifetime; normal again when it ends, also by an
// exception.
class TIdlePriorityScope {
public:
    TIdlePriorityScope();
    ~TIdlePriorityScope();
    TIdlePriorityScope(const TIdlePriorityScope&) = delete;
    TIdlePriorityScope& operator=(const TIdlePriorityScope&) = delete;
};

// Whether Dorvik runs as a 32-bit process on a 64-bit system (its 32-bit
// VBA projects then do not fit a 64-bit AutoCAD). The built-in answer is
// False.
using TWow64Probe = std::function<bool()>;
bool vmIsWow64();
// An empty function restores the built-in one.
void SetWow64Probe(TWow64Probe probe);
