#pragma once
// Opening and closing the link to the CAD program around each operation,
// the application and working objects, the version number, the guarded
// object creation, the link's sibling files, and the module's start and
// end. All routines work on vmState (CadLinkState.h).
#include "platform/Automation.h"

#include <string>

// Opens the link unless it is open. True when this call opened it, also
// when the program did not answer (vmState.Connected tells); the caller
// then calls vmCloseLink. With no platform: the first connection's result.
bool vmOpenLink();
// When the program the link last reached has ended (and the link is not
// open): forgets the platform, variant, version and objects, so that the
// next call runs the first connection again. True when it did.
bool vmForgetEndedProgram();
// When no platform is set, runs the first connection: through the main
// window's calls (TCadLinkCalls of CadLink.h), which tests may replace.
void vmEnsureConnected();
// Result of a pick on a platform without picks.
constexpr int vmNoPicks = -100;
// Closes the link and releases the platform's automation objects (over
// OLE) or the DDE conversation.
void vmCloseLink();
// vmCloseLink, then vmOpenLink.
bool vmReopenLink();

// The link opened for the duration of one call: closed at the end when
// this call opened it.
class TLinkForCall {
public:
    TLinkForCall() : opened_(vmOpenLink()) {}
    ~TLinkForCall()
    {
        if (opened_)
            vmCloseLink();
    }
    TLinkForCall(const TLinkForCall&) = delete;
    TLinkForCall& operator=(const TLinkForCall&) = delete;
    bool Opened() const { return opened_; }

private:
    bool opened_;
};
// Attaches to the running program's application and working objects:
// -1 no OLE Automation or unknown platform; 0 not running; 1 the old
// objects still answered; 2 the old application did not; 3 the old
// document did not, or the drawing changed; -4 attaching raised.
int vmGetCadObjects();
// Looks up the application object; an empty ProgID makes the platform and
// variant choose. Leaves App empty when nothing suitable runs; raises only
// from a guarded creation.
void vmOpenCadApplication(std::string ProgID, TVariant& App);
// Reads the CAD's version number into vmState.CadVersion: 0 when it
// cannot be read, -100 for platforms without one.
float vmGetCadVersion();
// A MicroStation version text as a number ("08.11.09.578" gives
// 8.1109578, "Version 10.00.00.25" 10.000025); 0 below 2 characters.
float vmVersionFromText(const std::string& Text);
// Creates an automation object, unless a creation of that ProgID crashed
// or hung the CAD program before and the user declines to try again (then
// raises EAutoError(aeClassNotRegistered)). Errors of the creation pass on.
void vmCreateOleObjectGuarded(const std::string& ProgID, TVariant& App);
// The full path of a sibling file of the CAD link; empty when not found.
std::string vmFindCadFile(const std::string& Name);

// Dorvik's start and end of the link module, defined with its windows
// (cadlink/gui/): the windows installed as the link's user (CadLinkGui.h),
// then vmLinkStartup; vmLinkShutdown, then the default user again.
void CadLinkStartup();
void CadLinkShutdown();
// The link's own start and end: the start values, the macro lines and the
// message filter; at the end vmReleaseAll (unless in-host) and the filter
// revoked.
void vmLinkStartup();
void vmLinkShutdown();
void vmReleaseAll();
