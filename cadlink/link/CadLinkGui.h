#pragma once
// What the CAD link asks of its user: finding and choosing the CAD
// program, the not-running dialog, two questions, the VBA check, the waits
// on answer files, the fixed pauses and the rasters of the drawing. The
// link knows only this table. Dorvik's Qt side installs its windows when it
// starts the link (CadLinkStartup); the in-host library installs the
// default, where nothing is shown.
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
