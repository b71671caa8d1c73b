// Which MicroStation runs and by which road it answers.
#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadFirstConnection.h"
#include "cadlink/link/CadLinkState.h"
#include "cadlink/link/CadSettings.h"
#include "cadlink/link/CadWindowClass.h"
#include "foundation/NvDebug.h"

namespace {

// Finds which MicroStation is running and how to reach it, and leaves the platform, the OLE switch
// and sometimes the application object in vmState. Each probe first needs a window of class
// MstnTop. It then tries a running Automation object, then a DDE link whose reported version
// separates v7 from v8 at 8.01, then a guarded or plain creation of the object. When a probe finds
// nothing after its DDE attempt, it puts back the platform it held before that attempt.
// AnswersOverDde opens and closes the link itself, and TDialogOff keeps the not-running dialog
// away for that time.
constexpr const char* kV7 = "MicroStation.Application";
constexpr const char* kV8 = "MicroStationDGN.Application";
constexpr float kFirstV8 = 8.01f;

// Only whether the object is registered as running counts; the object itself is dropped.
bool Running(const char* progId)
{
    try {
        GetActiveObject(progId);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The not-running dialog stays away from a probe's attempts.
class TDialogOff {
public:
    // Restored by the destructor, so the user's setting comes back even when vmOpenLink or
    // vmGetCadVersion throws.
    TDialogOff() : saved_(vmState.ShowNotRunningDialog) { vmState.ShowNotRunningDialog = false; }
    ~TDialogOff() { vmState.ShowNotRunningDialog = saved_; }
    TDialogOff(const TDialogOff&) = delete;
    TDialogOff& operator=(const TDialogOff&) = delete;

private:
    bool saved_;
};

// The platform's link opened over DDE; True when MicroStation answered
// (the link is closed again).
bool AnswersOverDde(int Platform, float& Version)
{
    TCadLinkState& s = vmState;
    // OLE is switched off so that this attempt opens the link over DDE.
    s.UseOle = false;
    s.Platform = Platform;
    const TDialogOff off;
    vmOpenLink();
    if (!s.Connected) {
        // The link can be open without having reached the program; it is closed so that no
        // half-open link stays behind.
        if (s.Linked)
            vmCloseLink();
        return false;
    }
    // The version is read while the link is still open, and only then is the link closed.
    Version = vmGetCadVersion();
    vmCloseLink();
    return true;
}

// The guarded creation for Platform; its switches are those stored for it,
// with OLE on when the creation succeeded.
void CreateGuarded(const char* progId, int Platform)
{
    TCadLinkState& s = vmState;
    TVariant app;
    bool created = false;
    try {
        vmCreateOleObjectGuarded(progId, app);
        // An empty variant counts as a failure even when no exception was raised.
        created = !app.IsEmpty();
    } catch (const std::exception&) {
    }
    s.Platform = Platform;
    // Platform must be set first because vmReadSettings reads that platform's key. vmReadSettings
    // also resets UseOle and ComObjMode, so the values set after it are the ones that hold.
    vmReadSettings("");
    if (created) {
        s.ComObjMode = 1;
        s.UseOle = true;
        s.App = app;
    } else {
        DebugLog(std::string("ole z użyciem CreateOleObject dla ") + progId + " nie powiodło się");
        s.UseOle = false;
    }
}

// MicroStation XM answers only to a plain creation of its object.
bool CreateXm()
{
    TCadLinkState& s = vmState;
    try {
        const TAutoObjectPtr app = CreateAutoObject(kV8);
        if (!app)
            return false;
        // Platform and version are set before the settings are read, so the XM key is the one
        // read.
        s.Platform = cpMicroStation8;
        s.VersionCode = cvMicroStationXM;
        vmReadSettings("");
        s.ComObjMode = 1;
        s.UseOle = true;
        s.App = TVariant(app);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Always returns True, so a probe can return its result directly.
bool Found(int Platform)
{
    vmState.Platform = Platform;
    vmState.UseOle = true;
    return true;
}

} // namespace

bool vmProbeMicroStationV8(bool AllowV7)
{
    TCadLinkState& s = vmState;
    // With no MicroStation window, nothing is tried and the state is left untouched.
    if (!vmWindowClassExists("MstnTop"))
        return false;
    DebugLog("Próbuję ole dla Ustn v8");
    if (Running(kV8))
        return Found(cpMicroStation8);
    DebugLog("getobj dla Ustn v8 nie powiodło się");
    const int saved = s.Platform;
    DebugLog("Próbuję dde dla ustn");
    float version = 0;
    if (AnswersOverDde(cpMicroStation8, version)) {
        DebugLog("dde powiodło się, sprawdzam wersję ustn");
        // A reported 7.1 takes the v7 path, while 8.05 goes on to the v8 creation.
        if (version < kFirstV8) {
            if (!AllowV7) {
                s.Platform = saved;
                return false;
            }
            DebugLog("Próbuję ole dla Ustn v7");
            if (Running(kV7))
                return Found(cpMicroStation7);
            DebugLog("Próbuję jeszcze raz ole z użyciem CreateOleObject dla ustn v7");
            CreateGuarded(kV7, cpMicroStation7);
            // MicroStation answered over DDE, so the probe reports it found whether or not the
            // creation worked; a failed creation leaves UseOle off and the link goes over DDE.
            return true;
        }
        DebugLog("Próbuję jeszcze raz ole z użyciem CreateOleObject dla ustn v8");
        CreateGuarded(kV8, cpMicroStation8);
        return true;
    }
    DebugLog("dde dla ustn nie powiodło się");
    DebugLog("Próbuję jeszcze raz ole z użyciem CreateOleObject dla ustn v8 (XM)");
    // Reached when v8 is neither registered as running nor answering over DDE; the plain creation
    // is the last road tried.
    if (CreateXm())
        return true;
    s.Platform = saved;
    return false;
}

bool vmProbeMicroStationV7(bool AllowV8)
{
    TCadLinkState& s = vmState;
    if (!vmWindowClassExists("MstnTop"))
        return false;
    DebugLog("Próbuję OLE dla Ustn v7");
    if (Running(kV7)) {
        Found(cpMicroStation7);
        // The version is read over OLE. At 8.01 or above the program is treated as v8 and the v8
        // probe runs with AllowV7 False, so it cannot hand control back to this probe.
        if (AllowV8) {
            float version;
            {
                const TDialogOff off;
                version = vmGetCadVersion();
            }
            if (version < kFirstV8)
                return true;
            s.Platform = cpMicroStation8;
            return vmProbeMicroStationV8(false);
        }
    } else {
        DebugLog("GetObj dla Ustn v7 nie powiodło się");
    }
    // Reached when v7 is not registered as running, and also when it is running but AllowV8 is
    // False.
    const int saved = s.Platform;
    DebugLog("Próbuję DDE dla ustn");
    float version = 0;
    if (AnswersOverDde(cpMicroStation7, version)) {
        DebugLog("DDE powiodło się, sprawdzam wersję ustn");
        if (version < kFirstV8) {
            DebugLog("Próbuję jeszcze raz OLE z użyciem CreateOleObject dla ustn v7");
            CreateGuarded(kV7, cpMicroStation7);
            return true;
        }
        // A v8 answer while v8 is not allowed means not found, with the platform put back.
        if (!AllowV8) {
            s.Platform = saved;
            return false;
        }
        DebugLog("Próbuję OLE dla Ustn v8");
        if (Running(kV8))
            return Found(cpMicroStation8);
        DebugLog("Próbuję jeszcze raz OLE z użyciem CreateOleObject dla ustn v8");
        CreateGuarded(kV8, cpMicroStation8);
        return true;
    }
    DebugLog("DDE dla ustn nie powiodło się");
    // With no DDE answer, a guarded v8 creation is tried only when v8 is allowed. A non-empty
    // object is taken to be MicroStation XM.
    if (AllowV8) {
        DebugLog("Próbuję jeszcze raz OLE z użyciem CreateOleObject dla ustn v8");
        TVariant app;
        try {
            vmCreateOleObjectGuarded(kV8, app);
        } catch (const std::exception&) {
        }
        if (!app.IsEmpty()) {
            s.Platform = cpMicroStation8;
            s.VersionCode = cvMicroStationXM;
            vmReadSettings("");
            s.ComObjMode = 1;
            s.UseOle = true;
            s.App = app;
            return true;
        }
    }
    s.Platform = saved;
    return false;
}
