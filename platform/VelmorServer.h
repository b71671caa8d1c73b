#pragma once
// Stand-in of the CAD-side server. The registrar "VelmorSvr.VmApplication"
// is one running object for all the user's processes; it lists the CAD
// programs that registered through the connector:
//   CadAppItemCount                 Integer, the number of entries;
//   CadAppItemType(Index)           Integer, the platform code;
//   CadAppItemVer(Index)            Double, the version;
//   CadAppItemIUnk(Index)           the CAD's application object;
//   AddCadApp(App, Version, Platform) appends an entry (used by the connector).
// Indexes start at 0. The connector "VelmorSvrConnector.VmConApplication"
// has AddCadApp(App, 0, Platform), which starts the registrar in the
// calling process when none runs.
// A server object created inside a CAD process has in addition:
//   Test(App, Version, Platform, CheckFile)  creates the file CheckFile;
//   RunVmDllFunc(App, Version, Platform, LibPath, FuncName, Param)
//     loads LibPath + "64.so", else LibPath + ".so", from the program folder
//     only (a name without "/" is taken there; symbolic links and ".." are
//     resolved before the check) and calls its export FuncName with the
//     signature of platform/InHostExport.h; returns the export's status.
//     FuncName must be an entry point of the in-host library
//     ("TransformActiveDesign", "vmDumpProc") that the library defines
//     itself, never one of the libraries it uses.
//     A missing library raises aeModuleNotFound, a missing export or any
//     other name aeProcNotFound, a library outside the folder aeAccessDenied.
#include "platform/Automation.h"

#include <string>

inline constexpr const char* VmServerProgId = "VelmorSvr.VmApplication";
inline constexpr const char* VmConnectorProgId = "VelmorSvrConnector.VmConApplication";

// The running registrar, started in this process when none runs.
TAutoObjectPtr GetOrStartVmServer();

// Called by a CAD process: registers the class factories of the server
// and of the connector there. RevokeCadSideServer undoes it.
void RegisterCadSideServer();
void RevokeCadSideServer();

// The folder RunVmDllFunc loads from: that of $DORVIK_PROGRAM_PATH when
// set, else the folder of the module holding this code.
std::string VmServerProgramFolder();
