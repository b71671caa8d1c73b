#pragma once
// Detection of the running CAD program, the platform choice, the
// not-running dialog and the COM message filter. Not built yet: detection
// and choice find nothing, the dialog, the pauses and the filter do
// nothing.
#include <functional>

// True when a platform was found (vmState.Platform not 0).
bool vmDetectPlatform();
// True when the choice was closed with OK.
bool vmChoosePlatform();
void vmShowNotRunningDialog();
// Until the dialog is built, a handler installed here is called in its
// place; an empty one restores doing nothing.
void SetNotRunningDialogHandler(std::function<void()> handler);
// Stop (start) the detection window's timer and its stay-on-top state
// while it exists.
void vmPauseDetection();
void vmResumeDetection();
// The thread's message filter, registered when the CAD link starts and
// revoked at its end.
void RegisterFilter();
void RevokeFilter();
