/*
 * Opens and closes the link to the running CAD program, keeping all of it in the shared vmState.
 * vmOpenLink takes one of two roads. One is OLE Automation, through vmGetCadObjects and
 * vmOpenCadApplication; the other is a DDE conversation. vmCloseLink releases the objects and
 * applies any pending command-line switches. vmLinkStartup and vmLinkShutdown reset the state and
 * register or revoke the message filter. vmForgetEndedProgram resets the state once the attached
 * process has ended, so the next open detects the CAD anew.
 */
#include "cadlink/link/CadConnect.h"

#include "cadlink/link/CadFirstConnection.h"
#include "cadlink/link/CadLinkGui.h"
#include "cadlink/link/CadLinkState.h"
#include "cadlink/link/CadMessageFilter.h"
#include "cadlink/link/CadSettings.h"
#include "foundation/NvDebug.h"
#include "platform/Shell.h"

#include <array>

namespace {

// The AutoCAD DDE services in the order they are tried.
const std::array<std::string, 15>& AutoCadDdeServices()
{
    // Built once. Position 1 is the LT service and position 2 the plain one. R13 to R25 sit at
    // index r-11: R13 at index 2 (position 3), R20 at index 9 (position 10), R25 at index 14
    // (position 15).
    static const std::array<std::string, 15> services = [] {
        std::array<std::string, 15> s;
        s[0] = "AutoCAD LT.DDE";
        s[1] = "AutoCAD.DDE";
        for (int r = 13; r <= 25; ++r)
            s[static_cast<size_t>(r - 11)] = "AutoCAD.R" + std::to_string(r) + ".DDE";
        return s;
    }();
    return services;
}

// Any raise from the conversation counts as a failed link.
bool DdeLink(const std::string& service, const std::string& topic)
{
    try {
        return vmState.DdeConv->SetLink(service, topic);
    } catch (const std::exception&) {
        return false;
    }
}

void ConnectAutoCadDde()
{
    TCadLinkState& s = vmState;
    s.Connected = false;
    const auto& services = AutoCadDdeServices();
    // Positions are 1-based, as stored in DdeServiceIndex. Index 0 of the array is therefore
    // position 1.
    auto tryAt = [&](int position) {
        if (!DdeLink(services[static_cast<size_t>(position - 1)], "SYSTEM"))
            return false;
        s.Connected = true;
        s.DdeServiceIndex = position;
        if (position == 1)
            s.VersionCode = cvAutoCadLt;
        if (position >= 10)  // R20 and later
            s.CancelPrefix.clear();
        return true;
    };
    // Once a service has answered, only that one is tried again. If it fails, Connected stays
    // false and no other service is scanned.
    if (s.DdeServiceIndex > 0 && s.DdeServiceIndex <= static_cast<int>(services.size())) {
        tryAt(s.DdeServiceIndex);
        return;
    }
    // The first service that links, in array order, wins, and its position is remembered for later
    // opens.
    for (int p = 1; p <= static_cast<int>(services.size()); ++p)
        if (tryAt(p))
            return;
}

bool IsAutoCadFamily(int platform)
{
    return platform == cpAutoCadR14 || platform == cpAutoCad || platform == cpIntelliCad;
}

// Whether the object answers a read of member.
bool Answers(const TVariant& object, const std::string& member)
{
    try {
        object.AsObject()->Get(member);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

TVariant Member(const TVariant& object, const std::string& member)
{
    return object.AsObject()->Get(member);
}

// The automation objects of the platform (over OLE) or the DDE conversation.
void ReleaseLinkObjects()
{
    TCadLinkState& s = vmState;
    // Under OLE only the objects the platform's attachment fills are reset, and the DDE
    // conversation is not touched.
    if (s.UseOle) {
        s.App = TVariant();
        if (IsAutoCadFamily(s.Platform)) {
            s.Document = TVariant();
            s.Utility = TVariant();
            s.ModelSpace = TVariant();
        } else if (s.Platform == cpTurboCad) {
            s.Document = TVariant();
            s.View = TVariant();
        } else if (s.Platform == cpDesignCad) {
            s.Document = TVariant();
            s.ModelSpace = TVariant();
        }
        return;
    }
    // Errors on close are ignored. The conversation is destroyed so that the next DDE open creates
    // a new one.
    if (s.DdeConv) {
        try {
            s.DdeConv->CloseLink();
        } catch (const std::exception&) {
        }
        s.DdeConv.reset();
    }
}

} // namespace

// Returns false unless the link is outside the host, not linked, has a known attached process, and
// that process no longer runs. Only then is the state replaced with defaults. The fields kept
// belong to the run: the dialog switch, the user's end of the call and the command line. The
// switches are due again when the command line named a platform. The VBA check is pending again if
// it was pending or had already run, so the new program is checked too.
bool vmForgetEndedProgram()
{
    TCadLinkState& s = vmState;
    if (s.InHost || s.Linked || s.AttachedProcess <= 0 || ProcessRunning(s.AttachedProcess))
        return false;
    DebugLog(s.CadName + " zakończył działanie, CAD zostanie rozpoznany ponownie");
    TCadLinkState fresh;
    // What belongs to the run rather than to the program stays.
    fresh.ShowNotRunningDialog = s.ShowNotRunningDialog;
    fresh.CallEndedByUser = s.CallEndedByUser;
    fresh.CommandLine = s.CommandLine;
    fresh.CommandLineSwitchesDue = s.CommandLine.Platform != cpNone;
    fresh.VbaCheckPending = s.VbaCheckPending || s.VbaCheckRan;
    vmState = std::move(fresh);
    return true;
}

// Returns false only when a link is already open, and vmInitialize's result when no platform is
// known. Otherwise it returns true and Connected tells whether the attachment worked. Linked is
// set before attaching, so a nested call returns false.
bool vmOpenLink()
{
    TCadLinkState& s = vmState;
    vmForgetEndedProgram();
    if (s.Platform == cpNone)
        return vmInitialize();
    if (s.Linked)
        return false;
    if (s.CallEndedByUser) {
        // As a failed attempt, without trying.
        s.Connected = false;
        return true;
    }
    s.Linked = true;
    if (s.AppSupplied) {
        s.App = s.SuppliedApp;
        // A supplied object is reached by OLE Automation; the switch goes on
        // before attaching so the objects are taken now.
        s.UseOle = true;
        vmGetCadObjects();
        s.Connected = true;
        return true;
    }
    DebugLog("Podłączanie do " + s.CadName + " " + std::to_string(s.Platform));
    // The OLE-only platforms always take this road, whatever UseOle says. Only a positive result
    // from vmGetCadObjects counts. On failure Linked is cleared so that the next call tries again.
    if (s.UseOle || s.Platform == cpIntelliCad || s.Platform == cpTurboCad ||
        s.Platform == cpDesignCad || s.Platform == cpCorel) {
        DebugLog("OLE włączone");
        s.Connected = vmGetCadObjects() > 0;
        if (!s.Connected) {
            DebugLog("Podłączenie do OLE nie powiodło się");
            s.Linked = false;
        }
        return true;
    }
    DebugLog("DDE włączone");
    if (s.DdeConv)
        DebugLog("vmDDEClientConv powinien być nil a nie jest");
    else
        s.DdeConv = CreateCadDdeConversation();
    if (s.Platform == cpMicroStation7 || s.Platform == cpMicroStation8)
        s.Connected = DdeLink("Ustn", "keyin");
    else if (s.Platform == cpAutoCad || s.Platform == cpAutoCadR14)
        ConnectAutoCadDde();
    // The server's process is remembered so that vmForgetEndedProgram can notice when the program
    // ends.
    if (s.Connected && s.DdeConv->ServerProcess() > 0)
        s.AttachedProcess = s.DdeConv->ServerProcess();
    // A failed DDE link still returns true; the user learns of it from the dialog, when that is
    // switched on.
    if (!s.Connected && s.ShowNotRunningDialog)
        CadLinkGui().ShowNotRunningDialog();
    if (!s.Connected)
        DebugLog("Podłączenie do DDE nie powiodło się");
    return true;
}

void vmCloseLink()
{
    TCadLinkState& s = vmState;
    DebugLog("Zakończono połączenie z CAD");
    s.Linked = false;
    ReleaseLinkObjects();
    // The roads change only while the link is closed.
    if (s.CommandLineSwitchesDue && !s.Detecting) {
        s.CommandLineSwitchesDue = false;
        if (s.Platform == s.CommandLine.Platform)
            vmApplyCommandLineSwitches();
    }
}

bool vmReopenLink()
{
    vmCloseLink();
    return vmOpenLink();
}

// Result codes: -1 means no OLE or an unhandled platform; 0 means no running program; -4 means the
// attachment raised. 1 means the old application object still answered and 2 means it did not. 3
// means the old document lost its sub-object or, for the AutoCAD family, the drawing name changed.
int vmGetCadObjects()
{
    vmEnsureConnected();
    TCadLinkState& s = vmState;
    if (!s.UseOle)
        return -1;
    TVariant app;
    try {
        vmOpenCadApplication("", app);
    } catch (const std::exception&) {
        app = TVariant();
    }
    if (app.Type() != TVarType::Object) {
        if (s.ShowNotRunningDialog)
            CadLinkGui().ShowNotRunningDialog();
        return 0;
    }
    // A positive owner process replaces the attached process, whatever road found it.
    if (const pid_t owner = AutoObjectProcess(app.AsObject()); owner > 0)
        s.AttachedProcess = owner;
    // The old objects are tested against the running program first.
    int result = -1;
    try {
        switch (s.Platform) {
        case cpAutoCadR14:
        case cpAutoCad:
        case cpIntelliCad:
            result = Answers(s.App, "ActiveDocument") ? 1 : 2;
            if (!Answers(s.Document, "Utility"))
                result = 3;
            s.App = app;
            s.Document = Member(s.App, "ActiveDocument");
            s.Utility = Member(s.Document, "Utility");
            s.ModelSpace = Member(s.Document, "ModelSpace");
            break;
        case cpMicroStation8:
            result = Answers(s.App, "ActiveDesignFile") ? 1 : 2;
            s.App = app;
            s.Document = Member(s.App, "ActiveDesignFile");
            return result;
        case cpMicroStation7:
        case cpCorel:
            result = Answers(s.App, "ActiveDocument") ? 1 : 2;
            s.App = app;
            s.Document = Member(s.App, "ActiveDocument");
            return result;
        case cpTurboCad:
            result = Answers(s.App, "ActiveDrawing") ? 1 : 2;
            if (!Answers(s.Document, "ActiveView"))
                result = 3;
            s.App = app;
            s.Document = Member(s.App, "ActiveDrawing");
            s.View = Member(s.Document, "ActiveView");
            return result;
        case cpDesignCad:
            result = Answers(s.App, "ActiveDocument") ? 1 : 2;
            if (!Answers(s.Document, "Entities"))
                result = 3;
            s.App = app;
            s.Document = Member(s.App, "ActiveDocument");
            s.ModelSpace = Member(s.Document, "Entities");
            return result;
        default:
            return -1;
        }
    } catch (const std::exception&) {
        // A failed attachment stays a failure; the drawing name is not read.
        return -4;
    }
    std::string name;
    try {
        name = Member(s.Document, "FullName").AsString();
    } catch (const std::exception&) {
        name.clear();
    }
    // Only the AutoCAD family reaches this point. A new name gives 3, e.g. an old name "a.dwg" and
    // a new one "b.dwg". A repeated non-empty name keeps 1 or 2 and leaves the flags alone. An
    // empty name seen twice keeps the result but still clears the flags.
    if (name != s.LastDrawingName) {
        s.LastDrawingName = name;
        result = 3;
    } else if (!name.empty()) {
        return result;
    }
    // The AutoLISP pick commands belong to one drawing.
    vmClearPickCommandFlags();
    return result;
}

void vmLinkStartup()
{
    // Starts from a default state, so nothing from an earlier link survives.
    vmState = TCadLinkState();
    vmMacroLines.clear();
    vmClearPickCommandFlags();
    // Learnt once while the program runs, from the module's start on.
    vmTrustedPathsMode = 0;
    try {
        // A failure to register the filter is ignored; the link still starts.
        RegisterFilter();
    } catch (const std::exception&) {
    }
}

void vmReleaseAll()
{
    TCadLinkState& s = vmState;
    vmMacroLines.clear();
    vmMacroLines.shrink_to_fit();
    // The DDE conversation is closed explicitly before vmCloseLink releases the objects.
    if (s.Linked) {
        if (s.DdeConv) {
            try {
                s.DdeConv->CloseLink();
            } catch (const std::exception&) {
            }
        }
        vmCloseLink();
    }
    // These are cleared even when no link is open. The supplied object and the last interface are
    // dropped as well.
    s.Document = TVariant();
    s.Utility = TVariant();
    s.ModelSpace = TVariant();
    s.App = TVariant();
    s.SuppliedApp = TVariant();
    s.LastAppInterface.reset();
}

void vmLinkShutdown()
{
    // Read before anything is released. Inside the host both the objects and the state are left as
    // they are, and only the filter is revoked.
    const bool inHost = vmState.InHost;
    // Inside the host the host releases its objects.
    if (!inHost)
        vmReleaseAll();
    try {
        RevokeFilter();
    } catch (const std::exception&) {
    }
    if (!inHost)
        vmState = TCadLinkState();
}
