#pragma once
// The CAD-side COM server asked to run a function of the in-host library
// inside the CAD process (platforms 2, 12 and 21).
#include "cadlink/channels/CadChannels.h"

#include <string>

// Whether the server answers; tested once per connection
// (vmState.ServerTested), the link opened for the call. Over AutoLISP the
// test's end marker is awaited, not the command's end (CadLinkGui.h).
bool vmTestServer();

// A request of vmRunDllFunc. Sent: it reached the server, which says
// nothing of what the function did. Over AutoLISP the request is sent
// without waiting for the command's end: the CAD program may load it only
// after the send (at its idle point), and the library then runs while the
// caller waits for its result file with its own window. Load keeps the
// load's file and trusted folder until the request ends, after that wait.
struct TDllRequest {
    bool Sent = false;
    TLispLoad Load;
    explicit operator bool() const { return Sent; }
};
// Asks the server to load the library LibName (empty: the program's own
// path followed by "Lib"; a name without a path separator: in the program
// folder) and call FuncName with Param. Not sent without a server or
// without Base + ".so" or Base + "64.so". Expects the link open.
// Over AutoLISP the server's own failure (the library not loaded, the
// function not found) comes later, as LibraryFailureFileName of the
// parameter file in the temporary folder (cadlink/LibraryParamFile.h).
TDllRequest vmRunDllFunc(const std::string& LibName, const std::string& FuncName, const std::string& Param);

// The library base the request names.
std::string vmLibraryBase(const std::string& LibName);
// An AutoLISP string literal (vmLispPathText in double quotes).
std::string vmLispString(const std::string& Text);
// The AutoLISP that asks the server for its test (M: the file it creates)
// and for the library call.
std::string vmTestServerLisp(int VersionCode, int Platform, const std::string& M);
std::string vmRunDllFuncLisp(int VersionCode, int Platform, const std::string& Base,
                             const std::string& FuncName, const std::string& Param);
// Program with an error handler around it that writes "error: " and the
// CAD's message into ErrorFile and puts the previous handler back, so a
// program that fails in the CAD says so instead of leaving its caller
// waiting.
std::string vmLispWithErrorFile(const std::string& Program, const std::string& ErrorFile);
