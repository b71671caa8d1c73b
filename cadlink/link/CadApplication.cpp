// The application object by ProgID, per platform and variant.
#include "cadlink/link/CadConnect.h"

#include "cadlink/channels/CadChannels.h"
#include "cadlink/link/CadCodes.h"
#include "cadlink/link/CadLinkState.h"
#include "cadlink/link/CadText.h"
#include "cadlink/link/CadWindowClass.h"
#include "platform/Windows.h"

#include <utility>

namespace {

// Only an object variant counts as found; an empty variant or any other value does not.
bool Found(const TVariant& app)
{
    return app.Type() == TVarType::Object;
}

// One attempt: the running object of progId; a raising attempt leaves App empty.
bool Attempt(const std::string& progId, TVariant& App)
{
    try {
        vmGetActiveApplication(progId, App);
    } catch (const std::exception&) {
        App = TVariant();
    }
    // The ProgID that answered is recorded, so FoundProgId names the entry that actually found the
    // program.
    if (Found(App))
        vmState.FoundProgId = progId;
    return Found(App);
}

// The next ProgID of a list, only while nothing was found.
bool InTurn(const std::string& progId, TVariant& App)
{
    // Because of the short-circuit, once an object is found every later entry is skipped. The
    // order of each list is therefore its priority.
    return !Found(App) && Attempt(progId, App);
}

void OpenMicroStation(std::string progId, TVariant& App)
{
    TCadLinkState& s = vmState;
    // An empty ProgID is chosen by platform: V7 uses "MicroStation.Application", anything else the
    // DGN one.
    if (progId.empty())
        progId = s.Platform == cpMicroStation7 ? "MicroStation.Application" : "MicroStationDGN.Application";
    try {
        vmGetActiveApplication(progId, App);
    } catch (const std::exception&) {
        App = TVariant();
        // A new object is created only when ComObjMode is 1 and a window of class "MstnTop"
        // already exists. Otherwise App stays empty.
        if (s.ComObjMode == 1 && vmWindowClassExists("MstnTop"))
            vmCreateOleObjectGuarded(progId, App);
    }
    // Without an open design the program is of no use.
    try {
        if (vmSameText(progId, "MicroStationDGN.Application")) {
            if (!App.AsObject()->Get("HasActiveDesignFile").AsBool())
                App = TVariant();
        } else if (vmSameText(progId, "MicroStation.Application")) {
            if (App.AsObject()->Get("MbeDgnInfo").AsObject()->Get("dgnFileName").AsString().empty())
                App = TVariant();
        }
    } catch (const std::exception&) {
        App = TVariant();
    }
}

void OpenAutoCad(std::string progId, TVariant& App)
{
    TCadLinkState& s = vmState;
    // The order is: the given or default ProgID, the Bricscad IDs, ZwCAD+, then AutoCAD 15 to 25.
    // E.g. when "AutoCad.Application" answers, nothing else is tried and CadName stays as it was
    // unless the product name below changes it.
    if (progId.empty())
        progId = "AutoCad.Application";
    Attempt(progId, App);
    for (const char* p : {"BricscadApp.AcadApplication", "BricscadApp.AcadApplication.2",
                          "BricscadApp.AcadApplication.2.6", "BricscadApp.AcadApplication.12.0",
                          "BricscadApp.AcadApplication.13.0"})
        if (InTurn(p, App))
            s.CadName = "Bricscad";
    if (InTurn("ZwCAD+.Application", App))
        s.CadName = "ZwCAD+";
    // Each version n gives three tries, e.g. "AutoCAD.Application.15", ".15.1" and ".15.2", which
    // makes 33 at most.
    for (int n = 15; n <= 25; ++n) {
        const std::string base = "AutoCAD.Application." + std::to_string(n);
        InTurn(base, App);
        InTurn(base + ".1", App);
        InTurn(base + ".2", App);
    }
    // A ZwCAD+ found on the IntelliCAD road is reached again as it was.
    if (!s.ZwCadPlusProgId.empty())
        InTurn(s.ZwCadPlusProgId, App);
    // When nothing answered, App is left empty and the state's names and codes are not changed.
    if (!Found(App)) {
        App = TVariant();
        return;
    }
    std::string name;
    try {
        name = vmLowerText(App.AsObject()->Get("Name").AsString());
    } catch (const std::exception&) {
        name.clear();
    }
    // The lowercase name is tested for "zwcad+" before "zwcad", because "zwcad+" also contains
    // "zwcad".
    if (name.find("bricscad") != std::string::npos)
        s.CadName = "Bricscad";
    if (name.find("autocad lt") != std::string::npos)
        s.VersionCode = cvAutoCadLt;
    if (name.find("zwcad+") != std::string::npos)
        s.CadName = "ZwCAD+";
    else if (name.find("zwcad") != std::string::npos)
        s.CadName = "ZwCAD";
}

void OpenIntelliCad(std::string progId, TVariant& App)
{
    TCadLinkState& s = vmState;
    // An empty ProgID falls back to the class string kept in the state.
    if (progId.empty())
        progId = s.IcadClassString;
    Attempt(progId, App);
    if (!vmSameText(progId, "ICAD.Application"))
        InTurn("ICAD.Application", App);
    InTurn("ZWCAD.Application", App);
    // A ZwCAD+ found here moves the platform to the AutoCAD family.
    if (InTurn("ZwCAD+.Application", App)) {
        s.CadName = "ZwCAD+";
        s.Platform = cpAutoCad;
    }
    if (InTurn("ZWCAD.Application.2017", App))
        s.CadName = "ZwCAD";
    if (InTurn("PCAD_AC_X.AcadApplication", App))
        s.CadName = "Ares";
    // These entries set no CadName when they answer.
    for (const char* p : {"Gcad.Application", "Gcad.Application.13", "Gcad.Application.15",
                          "GStarCAD.Application"})
        InTurn(p, App);
}

// Corel's ProgID by the captions of the top-level windows (first match);
// the second choice looks for the two plain captions only.
std::string CorelProgId(bool all)
{
    struct TRow {
        const char* caption;
        const char* progId;
        bool plain;
    };
    // The first row whose caption finds a window wins. The second choice looks only at the rows
    // marked plain.
    static const TRow kRows[] = {
        {"Corel DESIGNER", "CorelDESIGNER.Application", true},
        {"CorelDRAW X5", "CorelDRAW.Application.15", false},
        {"CorelDRAW X4", "CorelDRAW.Application.14", false},
        {"CorelDRAW X3", "CorelDRAW.Application.13", false},
        {"CorelDRAW 12", "CorelDRAW.Application.12", false},
        {"CorelDRAW", "CorelDRAW.Application", true},
    };
    for (const TRow& r : kRows)
        if ((all || r.plain) && FindWindowByCaption(r.caption, 0) != 0)
            return r.progId;
    return std::string();
}

void OpenCorel(std::string progId, TVariant& App)
{
    // A given ProgID gets a single attempt, with no fallback and no creation.
    if (!progId.empty()) {
        Attempt(progId, App);
        return;
    }
    // When no caption matches, App stays empty and nothing is tried.
    progId = CorelProgId(true);
    App = TVariant();
    if (progId.empty())
        return;
    try {
        vmGetActiveApplication(progId, App);
        return;
    } catch (const std::exception&) {
        App = TVariant();
    }
    // When no running object answers, one is created by the same ProgID.
    try {
        vmCreateOleObjectGuarded(progId, App);
        return;
    } catch (const std::exception&) {
        App = TVariant();
    }
    // When creation also raises, the plain captions give one last attempt, with no creation this
    // time.
    progId = CorelProgId(false);
    if (!progId.empty())
        Attempt(progId, App);
}

} // namespace

void vmOpenCadApplication(std::string ProgID, TVariant& App)
{
    // The connection is ensured before any lookup. An empty ProgID lets each opener choose its
    // default.
    vmEnsureConnected();
    switch (vmState.Platform) {
    case cpMicroStation7:
    case cpMicroStation8:
        OpenMicroStation(std::move(ProgID), App);
        break;
    case cpAutoCadR14:  // takes the roads of the AutoCAD family
    case cpAutoCad:
        OpenAutoCad(std::move(ProgID), App);
        break;
    case cpIntelliCad:
        OpenIntelliCad(std::move(ProgID), App);
        break;
    case cpTurboCad:
        // A given ProgID replaces the TurboCAD default and is tried once.
        Attempt(ProgID.empty() ? "TurboCAD.Application" : ProgID, App);
        break;
    case cpDesignCad:
        // The Express variant code selects the Express ProgID; every other code uses the full
        // product's.
        if (ProgID.empty())
            ProgID = vmState.VersionCode == cvDesignCadExpress ? "DesignCADExpress.Application"
                                                               : "DesignCAD.Application";
        Attempt(ProgID, App);
        break;
    case cpCorel:
        OpenCorel(std::move(ProgID), App);
        break;
    // For cpNone, cpReserved and unknown codes App is left untouched.
    default:
        break;
    }
}
