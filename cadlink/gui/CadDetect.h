#pragma once
// Detection of the running CAD program, the platform choice, the
// not-running dialog, the CAD settings dialog, the VBA check, the link's
// two questions and the key strokes posted to a CAD program's window: what
// Dorvik's start of the link installs as its user (link/CadLinkGui.h).
// The forms are in CadForms.h.
#include "cadlink/link/CadMessageFilter.h"
#include "platform/Windows.h"

#include <string>

// Tries the preferred platforms in the detection window, then the
// registration through the CAD-side server. True when a platform was found
// (vmState.Platform not 0).
bool vmDetectPlatform();
// The platform choice; True when it was closed with OK.
bool vmChoosePlatform();
// The dialog shown when no CAD program answers; its settings button opens
// the settings dialog of the current platform.
void vmShowNotRunningDialog();
// The user ended the call under way (the not-running dialog's "Zakończ",
// the detection window closed): until the event loop turns again at the
// call's level nothing more is detected, tried or shown.
void vmEndCallByUser();
// The CAD settings dialog: with ShowOtherSheets the sheets of every enabled
// platform, else only the current platform's.
void vmShowSettingsDialog(bool ShowOtherSheets);
// Stop (start) the detection window's timer and its stay-on-top state
// while it exists.
void vmPauseDetection();
void vmResumeDetection();
// The AutoCAD family's VBA check: VBA stays on when the project's VbaCheck
// macro writes "Velmor_chk.tmp"; otherwise it is switched off with one
// warning (none for an AutoCAD LT, which gets the variant 121).
void vmCheckVba();
// The AutoCAD family refused the AutoLISP folder as trusted: the user is
// told to allow loading by hand.
void vmWarnSecureLoad();
// An earlier creation of an automation object did not come back: True
// when the user tries again with the same settings.
bool vmConfirmRetryCreation(const std::string& Text);
// Posts the key strokes of Keys (UTF-8) to Window: a unit 0 or 1 is a
// prefix and the next unit a virtual-key code (0 its key-down only, 1 its
// key-up only); a control character posts key-down, character and key-up;
// any other character a character message.
void vmPostKeys(TWindowHandle Window, const std::string& Keys);
// The lParam of a key message: repeat count 1, the scan code in bits 16 to
// 23, bit 30 for key-down, bits 30 and 31 for key-up.
std::intptr_t vmKeyLParam(unsigned Message, unsigned VirtualKey);
// The PC keyboard's scan code of a virtual key (Enter, Escape, US letters
// and digits), 0 for any other.
unsigned vmScanCode(unsigned VirtualKey);
