#pragma once
// What the CAD link asks of its user: finding and choosing the CAD
// program, the not-running dialog, two questions, the VBA check, the waits
// on answer files, the fixed pauses and the rasters of the drawing. The
// link knows only this table. Dorvik's Qt side installs its windows when it
// starts the link (CadLinkStartup); the in-host library installs the
// default, where nothing is shown.
//
// Waits on the CAD program: while Dorvik waits its window repaints and every
// wait has a bound. Files awaited go through WaitForFile (options 1: unseen
// for the limit, then the window with "Przerwij", so the user's abort is the
// last bound); fixed pauses through vmSleep, whose real form PauseServing
// turns the loop with user input kept out (a plain sleep in the in-host
// library); calls to the CAD's objects are bounded by the session layer's
// call time-out (platform/Session.h). The bounds:
// - generated macros (vmRunMacroListAndWait) and "wait.bas": options 1,
//   vmAnswerWaitSeconds (12 s); the DGN macro's passes (vmRunStartedMacro)
//   first a start marker, silent (options 2, 12 s: a dropped or uncompiled
//   macro ends there as TMacroRun::NotStarted), then the end marker;
// - the AutoLISP dump's end marker: options 1, 12 s (the error handler of
//   vmLispWithErrorFile writes the CAD's error into the marker, so the wait
//   ends at once); modes 1 and 3 first wait for the dump, 3 s;
// - AutoLISP answers of the picks: point and element 15 s (macro 20 s),
//   rectangle 20 s; the raster list's "done" file 15 s;
// - VBA: the extents' "Velmor_end.tmp" 10 s; the check's "Velmor_chk.tmp"
//   options 2, 5 s;
// - the server's test before the in-host request (AutoLISP): sent without
//   the command's end awaited, then its end marker, options 1, 12 s (the
//   error handler writes the CAD's error into it);
// - the in-host library's result: the window at once, until the result
//   file, the server's failure file, the CAD's end or an abort; after an
//   abort the library is awaited unseen while it asks for points, until it
//   has asked for none for kLibraryStopSeconds (10 s). With the cancel helper up (CancelHelperUp) that is the run's one
//   cancel window: the wait shows none and ends at its marker;
// - CMDACTIVE polls of a command sent with Wait: 500 ms before the second
//   read, 600 ms (IntelliCAD) before the first, 700 ms between busy reads,
//   at most kCommandEndBoundMs (60 s; the send then counts as done) or 10
//   failed reads in a row;
// - other pauses: 1000 ms before deleting the macro files again, 500 ms
//   after an AutoLISP file loaded over DDE with Wait, 100 ms around
//   GstarCAD's "-vbarun", 1500 and 3000 ms for a registration through the
//   server, 100-500 ms before the picks' waits.
#include "cadlink/model/OwnedList.h"

#include <memory>
#include <string>
#include <vector>

struct TRas;  // cadlink/rasters/Rasters.h
using TRasList = TOwnedList<TRas>;

struct TCadLinkGui {
    // Tries the preferred platforms, then the registration through the
    // CAD-side server. True when a platform was found.
    bool (*DetectPlatform)() = nullptr;
    // The platform choice; True when it was closed with OK.
    bool (*ChoosePlatform)() = nullptr;
    // The dialog shown when no CAD program answers.
    void (*ShowNotRunningDialog)() = nullptr;
    // Stop (start) the detection window's timer and stay-on-top state.
    void (*PauseDetection)() = nullptr;
    void (*ResumeDetection)() = nullptr;
    // The once-per-run VBA check of the AutoCAD family.
    void (*CheckVba)() = nullptr;
    // The AutoCAD family refused the AutoLISP folder as trusted: the user is
    // told to allow loading by hand.
    void (*WarnSecureLoad)() = nullptr;
    // An earlier creation of an automation object did not come back: True
    // when the user tries again with the same settings.
    bool (*ConfirmRetryCreation)(const std::string& Text) = nullptr;
    // WaitForFile of foundation/WaitForFile.h, with its results.
    int (*WaitForFile)(const std::string& FileName, int State, const std::string& Info, int Options,
                       int LimitSeconds, const std::string& Info2) = nullptr;
    // A fixed pause (PauseServing of foundation/WaitForFile.h).
    void (*PauseServing)(int milliseconds) = nullptr;
    // The rasters placed in the open drawing, as TCadLinkCalls::ListRasters
    // (CadLink.h) answers.
    int (*ListRasters)(std::unique_ptr<TRasList>& List, std::vector<std::string>& LeftOut) = nullptr;
};

// Installs Gui; a member left empty takes the default: nothing shown,
// nothing found or chosen, no question answered yes, no raster listed,
// files awaited without a window (the session served) for at most
// LimitSeconds, pauses as plain sleeps. SetCadLinkGui({}) restores the
// default whole.
void SetCadLinkGui(const TCadLinkGui& Gui);
// The installed table, every member set.
const TCadLinkGui& CadLinkGui();
