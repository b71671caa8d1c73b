#pragma once
// WaitForFile without the window's class. Its definition is the wait window
// of foundation/gui/Wait.h; the CAD link reaches it through the table of
// cadlink/link/CadLinkGui.h, which Dorvik's start of the link fills.
#include <string>

// Waits until FileName exists (State 1) or exists and is not empty (any
// other State). Returns 1 or 2 when reached, 0 on abort, on a silent
// time-out (Options 2) or when the window is closed. Options 0: one check,
// then the window; Options 1: about LimitSeconds - 1 seconds of checks,
// then the window off the screen until LimitSeconds ticks have passed, then
// shown with Info2 (or a note appended to Info); Options 2: checks for about
// LimitSeconds - 1 seconds and no window. The window goes through ExecModal.
int WaitForFile(const std::string& FileName, int State, const std::string& Info, int Options,
                int LimitSeconds, const std::string& Info2);
// The length of a second of WaitForFile's checks: 1000 ms; tests shorten it.
void SetWaitForFileSecond(int milliseconds);
// A fixed pause in which the window keeps repainting and the session is
// served, user input kept out (in Dorvik: its event loop turns); a plain
// sleep where there is no event loop and in the in-host library.
void PauseServing(int milliseconds);
