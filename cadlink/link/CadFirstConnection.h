#pragma once
// The first connection to the CAD program: settings, platform found or
// chosen, product variant and display name, the link, the VBA project and,
// for the AutoCAD family, the once-per-run VBA check.

#include <string>

// True when this call opened the link (vmState.Connected tells whether the
// program answered), so the caller closes it; False when no platform is set.
bool vmInitialize();
// True when a MicroStation was found and its platform code, OLE switch and
// settings set.
bool vmProbeMicroStationV8(bool AllowV7);
bool vmProbeMicroStationV7(bool AllowV8);
// The program file is newer than the threshold of the IntelliCAD
// document-command rule (modified after 1 March 2016, 00:00 local time).
bool vmProgramFileIsNewer(const std::string& Path);
