/*
 * Runs the first connection to the CAD program by reading the settings and finding or asking for
 * the platform. A routine for each platform then opens the link and sets the shared vmState for
 * the product variant: name, version code, cancel prefix, DXF and document-command switches, and
 * point objects. It also picks the VBA project file or switches VBA off. Variant detection needs
 * the link first, because it reads application properties, and the project choice follows because
 * it depends on the version code and name.
 */
#include "cadlink/link/CadFirstConnection.h"

#include "cadlink/link/CadCall.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadLinkGui.h"
#include "cadlink/link/CadLinkState.h"
#include "cadlink/link/CadSeams.h"
#include "cadlink/link/CadSettings.h"
#include "cadlink/link/CadText.h"
#include "cadlink/link/CadWindowMessages.h"
#include "foundation/MyUtls.h"
#include "foundation/NvDebug.h"
#include "foundation/NvLang.h"
#include "platform/Windows.h"

#include <ctime>
#include <filesystem>

#include <sys/stat.h>

namespace {

// A single escape character, used as the cancel prefix of several variants.
const std::string kEscPrefix(1, '\x1b');

bool Has(const std::string& s, const char* part)
{
    return s.find(part) != std::string::npos;
}

bool Begins(const std::string& s, const char* prefix)
{
    return s.rfind(prefix, 0) == 0;
}

// A property of the application; empty when it cannot be read.
std::string AppText(const char* member)
{
    try {
        return vmGet(vmState.App, member).AsString();
    } catch (const std::exception&) {
        return std::string();
    }
}

int IntOrZero(const std::string& text)
{
    int v = 0;
    return vmTryParseInt(text, v) ? v : 0;
}

// The ZwCAD rules of the IntelliCAD family.
void ZwCadVariant(const std::string& Ver)
{
    // The tests run in order and later matches overwrite VersionCode, so the final if/else decides
    // over the year tests above it. For example, a version text starting "18." moves the program
    // to the AutoCAD platform, turns VBA off and keeps the ProgID that was found.
    TCadLinkState& s = vmState;
    s.CadName = "ZwCAD";
    s.IcadDocumentCommand = false;
    if (Has(Ver, "2007."))
        s.VersionCode = cvZwCad2007;
    if (Has(Ver, "2008."))
        s.VersionCode = cvZwCad2008;
    if (Has(Ver, "2009.")) {
        s.VersionCode = cvZwCad2009;
        s.ModelSpaceIndexBase = 0;
    }
    for (const char* year : {"2010.", "2011.", "2012.", "2015."})
        if (Has(Ver, year))
            s.VersionCode = cvZwCad2010;
    const int year = IntOrZero(Ver);
    if (Begins(Ver, "18.") || Begins(Ver, "19.")) {
        s.CadName = "ZwCAD+";
        s.Platform = cpAutoCad;
        s.ZwCadPlusProgId = s.FoundProgId;
        s.CancelPrefix = kEscPrefix;
        s.UseVba = false;
        s.PreferVba = false;
    } else if (Has(Ver, "2017") || year == 2017 || year == 2018 || Has(Ver, "2019") || year >= 2019) {
        s.CancelPrefix = kEscPrefix;
        s.UseVba = false;
        s.IcadUseDxf = true;
        s.PreferVba = false;
        s.VersionCode = (Has(Ver, "2017") || year == 2017 || year == 2018) ? cvZwCad2017 : cvZwCad2019;
    }
}

void IntelliCadVariant()
{
    TCadLinkState& s = vmState;
    std::string Name;
    try {
        const std::string full = vmGet(s.App, "FullName").AsString();
        Name = vmUpperText(full);
        std::error_code ec;
        // An existing program file lets its modification time decide the document command.
        // Otherwise the Name property is read, and a name starting "ARES" sets the name tested
        // below.
        if (!full.empty() && std::filesystem::is_regular_file(full, ec)) {
            s.IcadDocumentCommand = vmProgramFileIsNewer(full);
        } else {
            Name = vmUpperText(AppText("Name"));
            if (Begins(Name, "ARES"))
                s.CadName = "Ares";
        }
    } catch (const std::exception&) {
        // When reading FullName raised, only the name is taken and the "ARES" test is skipped.
        Name = vmUpperText(AppText("Name"));
    }
    std::string Ver;
    try {
        Ver = vmGet(s.App, "Version").AsString();
    } catch (const std::exception&) {
        // An unreadable version becomes this fixed text, which the ZWCAD branch reads as its 2017
        // rule.
        Ver = "ZwCAD 2017";
    }

    if (s.CadName == "Ares") {
        s.CancelPrefix.clear();
        if (s.CadVersion == 0)
            vmGetCadVersion();
        // The version is read only when still 0; below 17 the document command is used.
        s.IcadDocumentCommand = s.CadVersion < 17;
    } else if (Has(Name, "ZWCAD")) {
        ZwCadVariant(Ver);
    } else if (Has(Name, "GSTAR")) {
        s.IcadDocumentCommand = false;
        s.CadName = "GstarCAD";
        if (Begins(Ver, "7.") || Begins(Ver, "12.")) {
            if (Has(Name, "2010") || Has(Name, "2011"))
                s.VersionCode = cvGstarCad2010;
            else if (Has(Name, "2012"))
                s.VersionCode = cvGstarCad2012;
        }
        // Names containing "GSTARCAD8", or a 201x/202x name with a version text starting "3.",
        // switch to the escape prefix and the other spelling.
        if (Has(Name, "GSTARCAD8") || ((Has(Name, "201") || Has(Name, "202")) && Begins(Ver, "3."))) {
            s.CancelPrefix = kEscPrefix;
            s.CadName = "GStarCAD";
        }
    } else if (Has(Name, "PROGECAD")) {
        s.CadName = "progeCAD";
        if (Has(Name, "2010") || Has(Name, "2011")) {
            s.VersionCode = cvProgeCad2010;
        } else if (Has(Name, "2013")) {
            s.VersionCode = cvProgeCad2013;
        } else if (Has(Name, "2017") || Has(Name, "2018")) {
            s.VersionCode = cvProgeCad2017;
            s.IcadDocumentCommand = false;
        }
    } else if (Has(Name, "INTERSOFT")) {
        if (Has(Ver, "10."))
            s.IcadDocumentCommand = true;
        s.VersionCode = cvIntersoftIcad;
    } else if (Has(Name, "CARLSON_ICAD2019")) {
        s.VersionCode = cvCarlsonIcad2019;
    } else if (Has(Name, "CAD") && Has(Name, "NANO")) {
        s.IcadDocumentCommand = false;
        s.VersionCode = cvNanoCad;
    }

    // Points are objects when both the library and the utility make them.
    try {
        TAutoArgs origin{TVariant(0.0), TVariant(0.0), TVariant(0.0)};
        const TVariant point = vmGet(s.App, "Library").AsObject()->Invoke("CreatePoint", origin);
        // A raise from the library lookup, the point creation or PolarPoint leaves PointObjects
        // false.
        vmCall(s.Utility, "PolarPoint", {point, TVariant(1.0), TVariant(1.0)});
        s.PointObjects = true;
    } catch (const std::exception&) {
        s.PointObjects = false;
    }
}

// The VBA project of the IntelliCAD family's variant.
void IntelliCadProject()
{
    TCadLinkState& s = vmState;
    // VBA starts off and is switched on only for a version code that has a project file, and only
    // if that file is then found.
    s.UseVba = false;
    s.PreferVba = false;
    if (s.VersionCode == cvZwCad2007 || s.VersionCode == cvZwCad2008)
        s.IcadUseDxf = false;
    if (FindWindowByCaption("INTERsoft IntelliCAD 5.0", 1))
        s.IcadUseDxf = false;
    std::string project;
    const char* file = nullptr;
    switch (s.VersionCode) {
    case cvGstarCad2010: file = "Velmor_1_3.vbi"; break;
    case cvGstarCad2012: file = "Velmor_1_gstar2012_3.vbi"; break;
    case cvProgeCad2010: file = "Velmor_1_proge.vbi"; break;
    case cvProgeCad2013: file = "Velmor_1_proge2013_2.vbi"; break;
    default: break;
    }
    if (s.VersionCode == cvZwCad2010) {
        s.UseVba = s.PreferVba = true;
        s.IcadUseDxf = false;
        project = vmFindCadFile("Velmor_1_5.zvb");
        if (!project.empty()) {
            try {
                // Loading the ZVB proves that the project works. The own window is raised again
                // afterwards and an unload failure is ignored, but a load failure empties the
                // project, so VBA stays off.
                vmCall(s.App, "LoadZvb", {TVariant(project)});
                vmRaiseOwnWindow();
                try {
                    vmCall(s.App, "UnloadZvb", {TVariant(project)});
                } catch (const std::exception&) {
                }
            } catch (const std::exception&) {
                project.clear();
            }
        }
    } else if (file) {
        s.UseVba = s.PreferVba = true;
        project = vmFindCadFile(file);
    }
    if (project.empty())
        s.UseVba = s.PreferVba = false;
    s.VbaProject = project;
}

bool InitIntelliCad()
{
    TCadLinkState& s = vmState;
    s.CancelPrefix = "^C^C";
    // The prefix is set before opening so that the variant code can override it. The project step
    // runs even when the link was not made.
    const bool result = vmOpenLink();
    if (s.Linked)
        IntelliCadVariant();
    IntelliCadProject();
    return result;
}

// The project of an AutoCAD-family program; empty for a 64-bit AutoCAD
// seen from a 32-bit Dorvik, and for ZwCAD+.
void AutoCadProject()
{
    TCadLinkState& s = vmState;
    // wow keeps vmIsWow64's result unless the path contains "(x86)"; while it is True, no default
    // project is chosen. Without a connection the path is never read, so wow is left as it was.
    bool wow = vmIsWow64();
    std::string path;
    // A link left open by an outer operation may have no program behind it.
    if (s.UseOle && s.Connected) {
        path = AppText("Path");
        if (wow)
            wow = !Has(path, "(x86)");
        // A version of 20 or more clears the cancel prefix; a raise while reading it passes to the
        // caller.
        if (StrToFloatTolerant(vmGet(s.App, "version").AsString()) >= 20.0)
            s.CancelPrefix.clear();
    }
    std::string project = wow ? std::string() : vmFindCadFile("Velmor_1_2.dvb");
    // This CadName ignores wow and picks its project only by "V11" or "V12" in the path; any other
    // path leaves VBA off.
    if (s.CadName == "Bricscad")
        project = Has(path, "V11")   ? vmFindCadFile("Velmor_1_Brics11_2.dvb")
                  : Has(path, "V12") ? vmFindCadFile("Velmor_1_Brics12_2.dvb")
                                     : std::string();
    else if (s.CadName == "ZwCAD+")
        project.clear();
    if (project.empty())
        s.UseVba = s.PreferVba = false;
    s.VbaProject = project;
}

bool InitAutoCad()
{
    TCadLinkState& s = vmState;
    s.CancelPrefix = "(command)\r";
    s.PointObjects = false;
    bool result;
    if (s.Linked) {
        // An already linked state is re-attached rather than reopened. Any positive code (1 to 3)
        // counts as connected, and the result is True.
        s.Connected = vmGetCadObjects() > 0;
        result = true;
    } else {
        result = vmOpenLink();
    }
    if (s.Linked)
        AutoCadProject();
    // When the program does not answer in automatic mode, the other transport is tried once by
    // flipping UseOle and opening afresh.
    if (!s.Connected && s.UseAutoSettings && s.CadName != "Bricscad" && s.CadName != "ZwCAD+") {
        s.UseOle = !s.UseOle;
        s.Linked = false;
        result = vmOpenLink();
    }
    if (s.Connected && s.CadName == "Bricscad" &&
        StrToFloatTolerant(vmGet(s.App, "version").AsString().substr(0, 4)) >= 17)
        s.VersionCode = cvBricscad17;
    // VbaCheckPending limits the check to once per run, and only when the program answered and VBA
    // is in use.
    if (s.Connected && s.UseVba && s.VbaCheckPending)
        CadLinkGui().CheckVba();
    return result;
}

bool InitMicroStation8()
{
    TCadLinkState& s = vmState;
    // In automatic mode with no application supplied, a failed probe re-reads the settings. The
    // probe accepts version 7 only while detecting with that platform enabled.
    if (s.UseAutoSettings && !s.AppSupplied &&
        !vmProbeMicroStationV8(s.Detecting && vmIsPlatformEnabled(cpMicroStation7)))
        vmReadSettings("");
    const bool result = vmOpenLink();
    if (s.Connected)
        vmGetCadVersion();
    // A version of 8.1109578 is below 10 and gets the MVBA project; 10.000025 gets none, which
    // switches VBA off.
    const std::string project = s.CadVersion < 10.0f ? vmFindCadFile("Velmor_1_2.mvba") : std::string();
    if (project.empty())
        s.UseVba = s.PreferVba = false;
    s.VbaProject = project;
    return result;
}

bool InitDesignCad()
{
    TCadLinkState& s = vmState;
    s.ServerTested = 0;
    s.VersionCode = cvDesignCadExpress;
    const bool dialog = s.ShowNotRunningDialog;
    // The first try runs as the Express variant with the not-running dialog suppressed. Only the
    // fallback try, with no version code, may show the dialog.
    s.ShowNotRunningDialog = false;
    bool result = vmOpenLink();
    s.ShowNotRunningDialog = dialog;
    if (!s.Connected) {
        s.Linked = false;
        s.VersionCode = cvNone;
        result = vmOpenLink();
    }
    if (s.Connected) {
        try {
            // Six zero arguments probe whether the document answers DrawingBoundingBox; a raise
            // sets the no-bounding-box flag.
            vmCall(s.Document, "DrawingBoundingBox",
                   {TVariant(0.0), TVariant(0.0), TVariant(0.0), TVariant(0.0), TVariant(0.0), TVariant(0.0)});
            s.DesignCadNoBoundingBox = false;
        } catch (const std::exception&) {
            s.DesignCadNoBoundingBox = true;
        }
    }
    return result;
}

} // namespace

bool vmProgramFileIsNewer(const std::string& Path)
{
    struct stat st {};
    if (::stat(Path.c_str(), &st) != 0)
        return false;
    std::tm threshold{};
    threshold.tm_year = 2016 - 1900;
    threshold.tm_mon = 2;
    threshold.tm_mday = 1;
    // A tm_isdst of -1 lets mktime decide daylight saving, so the threshold is in local time.
    threshold.tm_isdst = -1;
    return st.st_mtime > std::mktime(&threshold);
}

bool vmInitialize()
{
    TCadLinkState& s = vmState;
    // A call the user ended leaves the link disconnected without reading the settings.
    if (s.CallEndedByUser) {
        s.Connected = false;
        return false;
    }
    DebugLog("Inicjalizacja Velmor");
    vmReadSettings("");
    vmClearPickCommandFlags();
    // ServerTested starts at -1, and several platform cases below reset it to 0 before opening.
    s.ServerTested = -1;
    if (s.Platform == cpNone) {
        if (s.AutoDetectPlatform) {
            DebugLog("Rozpoczynam wykrywanie CADa");
            s.Detecting = true;
            const bool found = CadLinkGui().DetectPlatform();
            s.Detecting = false;
            if (!found) {
                s.Connected = false;
                DebugLog("Nie rozpoznano CADa");
                // The generic name holds only while the not-running dialog shows, then the
                // platform's name replaces it.
                s.CadName = "CAD";
                if (s.ShowNotRunningDialog)
                    CadLinkGui().ShowNotRunningDialog();
                s.CadName = vmPlatformName(s.Platform);
                return false;
            }
            // A found platform turns automatic settings off. If detection already made the link,
            // False tells the caller not to close it.
            s.UseAutoSettings = false;
            if (s.Linked)
                return false;
        } else {
            DebugLog("Okno wyboru CADa");
            CadLinkGui().ChoosePlatform();
        }
        // A choice closed without OK can leave no platform, and then nothing is opened.
        if (s.Platform == cpNone)
            return false;
    }
    s.CadName = vmPlatformName(s.Platform);
    // Built here from the display name that the platform gives before any variant code runs.
    s.NotRespondingText = FormatMessageText(
        GetTranslatedMessage("VelmorNotResponding", "Program %s nie odpowiedział."), {s.CadName});
    DebugLog("Początkowe podłączanie do " + s.CadName + " " + std::to_string(s.Platform));
    if (s.UseAutoSettings)
        DebugLog("Włączony tryb Auto");

    bool result = false;
    switch (s.Platform) {
    case cpMicroStation7:
        s.ServerTested = 0;
        if (s.UseAutoSettings && !s.AppSupplied &&
            !vmProbeMicroStationV7(s.Detecting && vmIsPlatformEnabled(cpMicroStation8)))
            vmReadSettings("");
        result = vmOpenLink();
        break;
    case cpMicroStation8: result = InitMicroStation8(); break;
    case cpAutoCadR14:
        s.ServerTested = 0;
        s.CancelPrefix = "(command)\r";
        result = vmOpenLink();
        break;
    case cpAutoCad: result = InitAutoCad(); break;
    case cpIntelliCad: result = InitIntelliCad(); break;
    case cpTurboCad:
    case cpCorel:
        s.ServerTested = 0;
        result = vmOpenLink();
        break;
    case cpDesignCad: result = InitDesignCad(); break;
    default: result = vmOpenLink(); break;
    }
    DebugLog(s.Connected ? "Początkowe podłączanie CAD zakończono sukcesem"
                         : "Początkowe podłączanie CAD zakończono niepowodzeniem");
    return result;
}
