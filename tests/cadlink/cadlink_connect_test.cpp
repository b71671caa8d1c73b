// The connection to a running CAD program: ProgIDs and name rules, the
// working objects, opening and closing the link, DDE services, the version
// number and the command-line switches that attach. The CAD programs are
// minimal in-process stand-ins registered in the running-object table.
#include "cadlink/CadChannels.h"
#include "cadlink/CadSettings.h"
#include "tests/cadlink/CadLinkFixture.h"

#include <map>
#include <set>

namespace {

// An automation object whose properties hold values that a test can change
// or make raise (as a program that went away does).
class TStandIn : public TAutoDispatch {
public:
    TStandIn& Set(const std::string& name, TVariant value)
    {
        if (!values_.count(name))
            Property(name, [this, name](TAutoArgs&) {
                if (failing_.count(name))
                    throw EAutoError(aeDisconnected, "The object invoked has disconnected");
                return values_[name];
            });
        values_[name] = std::move(value);
        return *this;
    }
    void Fail(const std::string& name) { failing_.insert(name); }

private:
    std::map<std::string, TVariant> values_;
    std::set<std::string> failing_;
};

using TStandInPtr = std::shared_ptr<TStandIn>;

TStandInPtr NewStandIn()
{
    return std::make_shared<TStandIn>();
}

// An AutoCAD-family application with its active document.
struct TAcad {
    TStandInPtr app = NewStandIn(), doc = NewStandIn();
    explicit TAcad(const std::string& name = "AutoCAD", const std::string& drawing = "/d/plan.dwg")
    {
        app->Set("Name", name).Set("version", "24.1s (LMS Tech)").Set("ActiveDocument", TVariant(doc));
        SetDocument(doc, drawing);
    }
    static void SetDocument(const TStandInPtr& d, const std::string& drawing)
    {
        d->Set("Utility", TVariant(NewStandIn())).Set("ModelSpace", TVariant(NewStandIn())).Set("FullName", drawing);
    }
};

bool Is(const TVariant& v, const TAutoObjectPtr& o)
{
    return v.Type() == TVarType::Object && v.AsObject() == o;
}

class CadConnect : public CadLinkTest {};

TEST_F(CadConnect, ProgIdOrderAndNameRules)
{
    struct TReg {
        const char* progId;
        const char* name;
    };
    struct Case {
        const char* what;
        int platform, version;
        const char* icadClass;
        std::vector<TReg> running;
        int found;  // index into running, -1 none
        const char* cadName;
        int platformAfter, versionAfter;
    };
    const Case cases[] = {
        {"AutoCAD", 12, 0, "", {{"AutoCad.Application", "AutoCAD"}}, 0, "AutoCAD", 12, 0},
        {"Bricscad before a versioned AutoCAD", 12, 0, "",
         {{"AutoCAD.Application.20", "AutoCAD"}, {"BricscadApp.AcadApplication.13.0", "BricsCAD"}}, 1, "Bricscad", 12, 0},
        {"the first Bricscad ProgID", 12, 0, "",
         {{"BricscadApp.AcadApplication.2.6", "x"}, {"BricscadApp.AcadApplication.2", "y"}}, 1, "Bricscad", 12, 0},
        {"ZwCAD+ under the AutoCAD family", 12, 0, "", {{"ZwCAD+.Application", "ZWCAD+ 2015"}}, 0, "ZwCAD+", 12, 0},
        {"versioned AutoCAD in order", 12, 0, "",
         {{"AutoCAD.Application.25.2", "AutoCAD"}, {"AutoCAD.Application.15.1", "AutoCAD"}}, 1, "AutoCAD", 12, 0},
        {"LT by its name", 12, 0, "", {{"AutoCAD.Application.25.2", "AutoCAD LT 2025"}}, 0, "AutoCAD", 12, 122},
        {"Bricscad by its name", 12, 0, "", {{"AutoCad.Application", "BricsCAD"}}, 0, "Bricscad", 12, 0},
        {"ZwCAD by its name", 12, 0, "", {{"AutoCad.Application", "ZWCAD 2012"}}, 0, "ZwCAD", 12, 0},
        {"R14 takes the family's roads", 11, 0, "", {{"AutoCad.Application", "AutoCAD"}}, 0, "AutoCAD", 11, 0},
        {"nothing running", 12, 0, "", {{"Other.Application", "x"}}, -1, "AutoCAD", 12, 0},
        {"the class string first", 21, 0, "My.Icad", {{"ICAD.Application", "a"}, {"My.Icad", "b"}}, 1, "IntelliCAD", 21, 0},
        {"a custom class string falls back", 21, 0, "My.Icad", {{"ZWCAD.Application", "a"}, {"ICAD.Application", "b"}}, 1,
         "IntelliCAD", 21, 0},
        {"ZwCAD+ turns 21 into 12", 21, 0, "", {{"ZwCAD+.Application", "ZWCAD+"}}, 0, "ZwCAD+", 12, 0},
        {"ZwCAD 2017", 21, 0, "", {{"ZWCAD.Application.2017", "ZWCAD"}}, 0, "ZwCAD", 21, 0},
        {"Ares", 21, 0, "", {{"PCAD_AC_X.AcadApplication", "ARES"}}, 0, "Ares", 21, 0},
        {"GstarCAD in order", 21, 0, "", {{"GStarCAD.Application", "a"}, {"Gcad.Application.15", "b"}}, 1, "IntelliCAD", 21, 0},
        {"TurboCAD", 31, 0, "", {{"TurboCAD.Application", "t"}}, 0, "TurboCAD", 31, 0},
        {"DesignCAD", 41, 0, "", {{"DesignCADExpress.Application", "e"}, {"DesignCAD.Application", "d"}}, 1, "DesignCAD", 41, 0},
        {"DesignCAD Express", 41, 411, "", {{"DesignCAD.Application", "d"}, {"DesignCADExpress.Application", "e"}}, 1,
         "DesignCAD", 41, 411},
        {"the reserved code looks for nothing", 50, 0, "", {{"AutoCad.Application", "AutoCAD"}}, -1, "CAD", 50, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TStandInPtr> apps;
        for (const TReg& r : c.running) {
            apps.push_back(NewStandIn());
            apps.back()->Set("Name", r.name);
            RegisterObject(r.progId, apps.back());
        }
        SetPlatform(c.platform, c.version);
        if (*c.icadClass)
            vmState.IcadClassString = c.icadClass;
        TVariant app;
        vmOpenCadApplication("", app);
        if (c.found < 0) {
            EXPECT_TRUE(app.IsEmpty());
        } else {
            EXPECT_TRUE(Is(app, apps[static_cast<size_t>(c.found)]));
            EXPECT_EQ(vmState.LastAppInterface, apps[static_cast<size_t>(c.found)]);
        }
        EXPECT_EQ(vmState.CadName, c.cadName);
        EXPECT_EQ(vmState.Platform, c.platformAfter);
        EXPECT_EQ(vmState.VersionCode, c.versionAfter);
        for (int cookie : objectCookies)
            RevokeActiveObject(cookie);
        objectCookies.clear();
        CadLinkStartup();
    }
}

TEST_F(CadConnect, MicroStationNeedsAnOpenDesign)
{
    auto v8 = NewStandIn();
    RegisterObject("MicroStationDGN.Application", v8);
    SetPlatform(2);
    TVariant app;
    for (bool open : {true, false}) {
        v8->Set("HasActiveDesignFile", open);
        vmOpenCadApplication("", app);
        EXPECT_EQ(Is(app, v8), open);
    }
    v8->Fail("HasActiveDesignFile");
    vmOpenCadApplication("", app);
    EXPECT_TRUE(app.IsEmpty());

    auto v7 = NewStandIn(), info = NewStandIn();
    v7->Set("MbeDgnInfo", TVariant(info));
    RegisterObject("MicroStation.Application", v7);
    SetPlatform(1);
    for (const char* design : {"/d/a.dgn", ""}) {
        info->Set("dgnFileName", design);
        vmOpenCadApplication("", app);
        EXPECT_EQ(Is(app, v7), *design != 0);
    }
}

TEST_F(CadConnect, MicroStationNotFoundRunningIsCreatedWithTheGuard)
{
    auto created = NewStandIn();
    created->Set("HasActiveDesignFile", true);
    int creations = 0;
    RegisterFactory("MicroStationDGN.Application", [&]() -> TAutoObjectPtr {
        ++creations;
        return created;
    });
    bool mstnWindow = false;
    SetWindowClassProbe([&](const std::string& c) { return mstnWindow && c == "MstnTop"; });
    SetPlatform(2);
    TVariant app;
    struct Case {
        bool window;
        int mode;
        bool createdExpected;
    };
    for (const Case c : {Case{false, 1, false}, Case{true, 0, false}, Case{true, 1, true}}) {
        mstnWindow = c.window;
        vmState.ComObjMode = c.mode;
        creations = 0;
        vmOpenCadApplication("", app);
        EXPECT_EQ(creations, c.createdExpected ? 1 : 0);
        EXPECT_EQ(Is(app, created), c.createdExpected);
    }
    EXPECT_EQ(UserValue("SOFTWARE\\Norvel\\Velmor\\coLog", "MicroStationDGN.Application"), "1");
}

TEST_F(CadConnect, CorelByCaptionsAndByCreation)
{
    SetPlatform(60);
    auto x4 = NewStandIn(), designer = NewStandIn(), plain = NewStandIn(), made = NewStandIn();
    RegisterObject("CorelDRAW.Application.14", x4);
    RegisterObject("CorelDESIGNER.Application", designer);
    TVariant app;

    ShowWindows({"Notatnik", "CorelDRAW X4 - [Grafika1]"});
    vmOpenCadApplication("", app);
    EXPECT_TRUE(Is(app, x4));

    ShowWindows({"CorelDRAW X4 - [Grafika1]", "Corel DESIGNER - rys"});
    vmOpenCadApplication("", app);
    EXPECT_TRUE(Is(app, designer));

    ShowWindows({"Notatnik"});
    vmOpenCadApplication("", app);
    EXPECT_TRUE(app.IsEmpty());

    // X5 not running: created with the guard.
    ShowWindows({"CorelDRAW X5 (64-Bit)"});
    RegisterFactory("CorelDRAW.Application.15", [&]() -> TAutoObjectPtr { return made; });
    vmOpenCadApplication("", app);
    EXPECT_TRUE(Is(app, made));

    // X3 neither running nor creatable: the plain ProgID is tried.
    ShowWindows({"CorelDRAW X3"});
    vmOpenCadApplication("", app);
    EXPECT_TRUE(app.IsEmpty());
    RegisterObject("CorelDRAW.Application", plain);
    vmOpenCadApplication("", app);
    EXPECT_TRUE(Is(app, plain));
}

TEST_F(CadConnect, AttachResultsAndPickFlags)
{
    SetPlatform(12);
    auto setFlags = [] { vmState.NvGetPoint2Defined = vmState.NvGetElemDefined = vmState.NvGetRectDefined = true; };
    auto flagsSet = [] { return vmState.NvGetPoint2Defined && vmState.NvGetElemDefined && vmState.NvGetRectDefined; };
    auto flagsClear = [] { return !vmState.NvGetPoint2Defined && !vmState.NvGetElemDefined && !vmState.NvGetRectDefined; };

    // Not running: 0 and the not-running dialog.
    EXPECT_EQ(vmGetCadObjects(), 0);
    EXPECT_EQ(notRunningShown, 1);
    vmState.ShowNotRunningDialog = false;
    EXPECT_EQ(vmGetCadObjects(), 0);
    EXPECT_EQ(notRunningShown, 1);

    TAcad acad;
    RegisterObject("AutoCad.Application", acad.app);
    setFlags();
    EXPECT_EQ(vmGetCadObjects(), 3);  // the first attachment
    EXPECT_TRUE(Is(vmState.App, acad.app));
    EXPECT_TRUE(Is(vmState.Document, acad.doc));
    EXPECT_TRUE(Is(vmState.Utility, acad.doc->Get("Utility").AsObject()));
    EXPECT_TRUE(Is(vmState.ModelSpace, acad.doc->Get("ModelSpace").AsObject()));
    EXPECT_EQ(vmState.LastDrawingName, "/d/plan.dwg");
    EXPECT_TRUE(flagsClear());

    setFlags();
    EXPECT_EQ(vmGetCadObjects(), 1);  // the same drawing
    EXPECT_TRUE(flagsSet());

    // Another drawing became active.
    auto other = NewStandIn();
    TAcad::SetDocument(other, "/d/other.dwg");
    acad.app->Set("ActiveDocument", TVariant(other));
    EXPECT_EQ(vmGetCadObjects(), 3);
    EXPECT_TRUE(flagsClear());
    EXPECT_EQ(vmState.LastDrawingName, "/d/other.dwg");

    // The old document went away, the name is the same.
    setFlags();
    other->Fail("Utility");
    auto again = NewStandIn();
    TAcad::SetDocument(again, "/d/other.dwg");
    acad.app->Set("ActiveDocument", TVariant(again));
    EXPECT_EQ(vmGetCadObjects(), 3);
    EXPECT_TRUE(flagsSet());

    // The old application went away; a new one runs with the same drawing.
    TAcad restarted("AutoCAD", "/d/other.dwg");
    for (int cookie : objectCookies)
        RevokeActiveObject(cookie);
    RegisterObject("AutoCad.Application", restarted.app);
    acad.app->Fail("ActiveDocument");
    EXPECT_EQ(vmGetCadObjects(), 2);
    EXPECT_TRUE(Is(vmState.App, restarted.app));

    // A drawing without a name: the flags go, the result stays.
    auto unnamed = NewStandIn();
    TAcad::SetDocument(unnamed, "");
    restarted.app->Set("ActiveDocument", TVariant(unnamed));
    EXPECT_EQ(vmGetCadObjects(), 3);
    setFlags();
    EXPECT_EQ(vmGetCadObjects(), 1);
    EXPECT_TRUE(flagsClear());
    unnamed->Fail("FullName");
    setFlags();
    EXPECT_EQ(vmGetCadObjects(), 1);
    EXPECT_TRUE(flagsClear());

    // Attaching raises: -4, and no drawing change is reported.
    restarted.app->Fail("ActiveDocument");
    EXPECT_EQ(vmGetCadObjects(), -4);

    vmState.UseOle = false;
    EXPECT_EQ(vmGetCadObjects(), -1);
}

TEST_F(CadConnect, WorkingObjectsOfTheOtherPlatforms)
{
    struct Case {
        int platform;
        const char* progId;
        const char* docMember;
        const char* subMember;  // "" none
        TVariant TCadLinkState::*sub;
    };
    const Case cases[] = {
        {2, "MicroStationDGN.Application", "ActiveDesignFile", "", nullptr},
        {60, "CorelDRAW.Application", "ActiveDocument", "", nullptr},
        {31, "TurboCAD.Application", "ActiveDrawing", "ActiveView", &TCadLinkState::View},
        {41, "DesignCAD.Application", "ActiveDocument", "Entities", &TCadLinkState::ModelSpace},
    };
    ShowWindows({"CorelDRAW"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platform);
        CadLinkStartup();
        SetPlatform(c.platform);
        auto app = NewStandIn(), doc = NewStandIn(), sub = NewStandIn();
        app->Set("HasActiveDesignFile", true).Set(c.docMember, TVariant(doc));
        if (*c.subMember)
            doc->Set(c.subMember, TVariant(sub));
        RegisterObject(c.progId, app);
        EXPECT_EQ(vmGetCadObjects(), *c.subMember ? 3 : 2);
        EXPECT_TRUE(Is(vmState.App, app));
        EXPECT_TRUE(Is(vmState.Document, doc));
        if (c.sub) {
            EXPECT_TRUE(Is(vmState.*c.sub, sub));
        }
        EXPECT_EQ(vmGetCadObjects(), 1);
        app->Fail(c.docMember);
        EXPECT_EQ(vmGetCadObjects(), -4);
    }
}

TEST_F(CadConnect, ALinkOpenedInsideAnotherIsLeftOpen)
{
    TAcad acad;
    RegisterObject("AutoCad.Application", acad.app);
    SetPlatform(12);
    ASSERT_TRUE(vmOpenLink());
    EXPECT_TRUE(vmState.Linked);
    EXPECT_TRUE(vmState.Connected);
    EXPECT_FALSE(vmOpenLink());  // the inner operation
    EXPECT_TRUE(vmState.Linked);
    EXPECT_TRUE(Is(vmState.Document, acad.doc));
    vmCloseLink();  // by the outer one
    EXPECT_FALSE(vmState.Linked);
    EXPECT_TRUE(vmState.Connected);  // not cleared by closing

    // A program that went away: the call still opened the link.
    for (int cookie : objectCookies)
        RevokeActiveObject(cookie);
    objectCookies.clear();
    EXPECT_TRUE(vmOpenLink());
    EXPECT_FALSE(vmState.Connected);
    EXPECT_FALSE(vmState.Linked);
}

TEST_F(CadConnect, ClosingReleasesThePlatformsObjects)
{
    struct Case {
        int platform;
        bool document, utility, modelSpace, view;  // kept
    };
    const Case cases[] = {
        {1, true, true, true, true},     {2, true, true, true, true},     {11, false, false, false, true},
        {12, false, false, false, true}, {21, false, false, false, true}, {31, false, true, true, false},
        {41, false, true, false, true},  {60, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platform);
        SetPlatform(c.platform);
        vmState.UseOle = true;
        vmState.Linked = true;
        for (TVariant* v : {&vmState.App, &vmState.Document, &vmState.Utility, &vmState.ModelSpace, &vmState.View})
            *v = TVariant(TAutoObjectPtr(NewStandIn()));
        vmCloseLink();
        EXPECT_FALSE(vmState.Linked);
        EXPECT_TRUE(vmState.App.IsEmpty());
        EXPECT_EQ(!vmState.Document.IsEmpty(), c.document);
        EXPECT_EQ(!vmState.Utility.IsEmpty(), c.utility);
        EXPECT_EQ(!vmState.ModelSpace.IsEmpty(), c.modelSpace);
        EXPECT_EQ(!vmState.View.IsEmpty(), c.view);
    }
}

// DDE servers that answer for some services.
class TFakeDde final : public TCadDdeConversation {
public:
    struct TLog {
        std::vector<std::string> tried;
        std::set<std::string> answering;
        int open = 0, closed = 0;
    };
    explicit TFakeDde(TLog& log) : log_(log) { ++log_.open; }
    ~TFakeDde() override { ++log_.closed; }
    bool SetLink(const std::string& service, const std::string& topic) override
    {
        log_.tried.push_back(service + "|" + topic);
        return log_.answering.count(service) > 0;
    }
    void CloseLink() override {}
    bool ExecuteMacro(const std::string&, bool) override { return true; }

private:
    TLog& log_;
};

TEST_F(CadConnect, DdeServicesAreTriedInOrderAndTheOneThatAnsweredIsKept)
{
    TFakeDde::TLog log;
    SetCadDdeFactory([&] { return std::make_unique<TFakeDde>(log); });
    std::vector<std::string> all = {"AutoCAD LT.DDE|SYSTEM", "AutoCAD.DDE|SYSTEM"};
    for (int r = 13; r <= 25; ++r)
        all.push_back("AutoCAD.R" + std::to_string(r) + ".DDE|SYSTEM");

    struct Case {
        int platform;
        const char* answering;  // "" none
        size_t tries, index;
        int version;
        bool prefixCleared;
    };
    const Case cases[] = {
        {12, "", 15, 0, 0, false},
        {12, "AutoCAD LT.DDE", 1, 1, 122, false},
        {12, "AutoCAD.R19.DDE", 9, 9, 0, false},
        {12, "AutoCAD.R20.DDE", 10, 10, 0, true},
        {11, "AutoCAD.R25.DDE", 15, 15, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answering);
        CadLinkStartup();
        SetPlatform(c.platform);
        vmState.UseOle = false;
        notRunningShown = 0;
        log = TFakeDde::TLog();
        if (*c.answering)
            log.answering.insert(c.answering);
        EXPECT_TRUE(vmOpenLink());
        EXPECT_TRUE(vmState.Linked);
        EXPECT_EQ(vmState.Connected, *c.answering != 0);
        EXPECT_EQ(log.tried, std::vector<std::string>(all.begin(), all.begin() + static_cast<long>(c.tries)));
        EXPECT_EQ(vmState.DdeServiceIndex, static_cast<int>(c.index));
        EXPECT_EQ(vmState.VersionCode, c.version);
        EXPECT_EQ(vmState.CancelPrefix.empty(), c.prefixCleared);
        EXPECT_EQ(notRunningShown, *c.answering ? 0 : 1);
        vmCloseLink();
        EXPECT_EQ(log.closed, 1);
        if (!*c.answering)
            continue;
        // From now on that service alone.
        log.tried.clear();
        EXPECT_TRUE(vmOpenLink());
        EXPECT_EQ(log.tried, std::vector<std::string>{all[c.index - 1]});
        log.answering.clear();
        EXPECT_TRUE(vmReopenLink());
        EXPECT_FALSE(vmState.Connected);
        EXPECT_EQ(log.tried.size(), 2u);
        vmCloseLink();
    }

    // MicroStation: service "Ustn", topic "keyin"; other platforms open none.
    CadLinkStartup();
    SetPlatform(1);
    vmState.UseOle = false;
    log = TFakeDde::TLog();
    log.answering.insert("Ustn");
    EXPECT_TRUE(vmOpenLink());
    EXPECT_TRUE(vmState.Connected);
    EXPECT_EQ(log.tried, std::vector<std::string>{"Ustn|keyin"});
    // A conversation left over is reused.
    vmState.Linked = false;
    EXPECT_TRUE(vmOpenLink());
    EXPECT_EQ(log.open, 1);
    vmReleaseAll();
    EXPECT_FALSE(vmState.Linked);
    EXPECT_EQ(log.closed, 1);
    EXPECT_EQ(vmState.DdeConv, nullptr);
}

TEST_F(CadConnect, VersionNumbers)
{
    struct Case {
        int platform;
        bool useOle;
        const char* member;
        const char* text;
        float version;
    };
    const Case cases[] = {
        {2, true, "Version", "Version 08.11.09.578", 8.1109578f},
        {2, true, "Version", "1", 0},
        {2, false, "Version", "08.11.09.578", 0},  // the macro road gives nothing yet
        {1, true, "Version", "07.01", 0},          // V7 always by macro
        {12, true, "version", "24.1s (LMS Tech)", 24},
        {12, true, "version", "R15.0", 1},
        {12, false, "version", "24.1s", -100},
        {21, true, "version", "9.2", 9},
        {31, true, "version", "21", 21},
        {41, true, "ProgramVersion", "25", 25},
        {11, true, "version", "24", -100},
        {50, true, "version", "24", -100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.platform) + " " + c.text);
        CadLinkStartup();
        SetPlatform(c.platform);
        auto app = NewStandIn();
        app->Set(c.member, c.text).Set("FullName", "/opt/cad/cad");
        vmState.App = TVariant(TAutoObjectPtr(app));
        vmState.UseOle = c.useOle;
        vmState.Linked = true;  // inside an operation: the objects stay
        EXPECT_FLOAT_EQ(vmGetCadVersion(), c.version);
        EXPECT_FLOAT_EQ(vmState.CadVersion, c.version);
        EXPECT_TRUE(vmState.Linked);
        app->Fail(c.member);
        const float failed = c.version == -100 ? -100 : 0;
        EXPECT_FLOAT_EQ(vmGetCadVersion(), failed);
    }
    // The macro asks for MicroStation's version and product.
    CadLinkStartup();
    SetPlatform(1);
    vmState.Linked = true;
    vmGetCadVersion();
    ASSERT_EQ(vmMacroLines.size(), 10u);
    EXPECT_EQ(vmMacroLines[3], "version = MbeSession.msVersion");
    EXPECT_EQ(vmMacroLines[5].rfind("Open \"", 0), 0u);
}

TEST_F(CadConnect, OleOnlyProgramsConnectWhateverTheRegistrySays)
{
    RegWriteString(HKEY_CURRENT_USER, "SOFTWARE\\Norvel\\Velmor\\ICAD", "useaxauto", "0");
    TAcad icad("IntelliCAD");
    RegisterObject("ICAD.Application", icad.app);
    vmParseCommandLineArgs({"/cad:21", "/cadddde"});
    EXPECT_EQ(vmState.Platform, 21);
    EXPECT_TRUE(vmState.Connected);
    EXPECT_TRUE(vmState.UseOle);
    EXPECT_GT(vmGetCadObjects(), 0);
}

TEST_F(CadConnect, CadSwitchesAttachAndThenApplyTheRoadSwitches)
{
    TAcad acad;
    RegisterObject("AutoCad.Application", acad.app);
    vmParseCommandLineArgs({"task.tr", "/CAD:12"});
    EXPECT_EQ(vmState.Platform, 12);
    EXPECT_EQ(vmState.CadName, "AutoCAD");
    EXPECT_TRUE(vmState.Connected);
    EXPECT_FALSE(vmState.Linked);
    EXPECT_TRUE(vmState.UseOle);
    EXPECT_EQ(vmState.LastDrawingName, "/d/plan.dwg");

    // Connected over OLE first, then DDE for the rest of the run.
    CadLinkStartup();
    vmParseCommandLineArgs({"/cad:12", "/CADDDDE", "/cadnoprefervba", "/cadnousevba"});
    EXPECT_TRUE(vmState.Connected);
    EXPECT_EQ(vmState.LastDrawingName, "/d/plan.dwg");
    EXPECT_FALSE(vmState.UseOle);
    EXPECT_FALSE(vmState.UseVba);
    EXPECT_FALSE(vmState.PreferVba);
}

// The CAD-side server's list of registered programs.
class TServerStandIn : public TAutoDispatch {
public:
    struct TEntry {
        int platform;
        double version;
        TAutoObjectPtr app;
    };
    explicit TServerStandIn(std::vector<TEntry> entries) : entries_(std::move(entries))
    {
        Property("CadAppItemType", [this](TAutoArgs& a) { return TVariant(static_cast<std::int32_t>(At(a).platform)); });
        Property("CadAppItemVer", [this](TAutoArgs& a) { return TVariant(At(a).version); });
        Property("CadAppItemIUnk", [this](TAutoArgs& a) { return TVariant(At(a).app); });
    }

private:
    const TEntry& At(TAutoArgs& a)
    {
        RequireArgs(a, 1, 1);
        const int i = a[0].AsInt();
        if (i < 0 || i >= static_cast<int>(entries_.size()))
            throw EAutoError(aeException, "Index out of range");
        return entries_[static_cast<size_t>(i)];
    }
    std::vector<TEntry> entries_;
};

TEST_F(CadConnect, ServerSwitchAttachesToARegisteredProgram)
{
    TAcad first, second("BricsCAD"), third("ZWCAD", "/d/third.dwg");
    RegisterObject("VelmorSvr.VmApplication",
                   std::make_shared<TServerStandIn>(std::vector<TServerStandIn::TEntry>{
                       {12, 0, first.app}, {12, 126.4, second.app}, {21, 215.5, third.app}}));
    vmParseCommandLineArgs({"/vmsvr:2"});
    EXPECT_EQ(vmState.Platform, 21);
    EXPECT_EQ(vmState.VersionCode, 216);  // rounded half to even
    EXPECT_TRUE(vmState.AppSupplied);
    EXPECT_TRUE(Is(vmState.SuppliedApp, third.app));
    EXPECT_TRUE(vmState.Connected);
    EXPECT_FALSE(vmState.Linked);
    EXPECT_TRUE(vmState.UseOle);
    EXPECT_EQ(vmState.LastDrawingName, "/d/third.dwg");
    // Every lookup by ProgID yields the supplied program.
    TVariant app;
    vmOpenCadApplication("ICAD.Application", app);
    EXPECT_TRUE(Is(app, third.app));

    // An index past the list changes nothing.
    CadLinkStartup();
    vmParseCommandLineArgs({"/vmsvr:3"});
    EXPECT_EQ(vmState.Platform, 0);
    EXPECT_FALSE(vmState.AppSupplied);
    EXPECT_TRUE(vmState.SuppliedApp.IsEmpty());
}

TEST_F(CadConnect, ASuppliedProgramIsAttachedWhateverTheRegistrySays)
{
    RegWriteString(HKEY_CURRENT_USER, "SOFTWARE\\Norvel\\Velmor\\ACAD", "useaxauto", "0");
    TAcad acad;
    SetPlatform(12);
    vmReadSettings("");
    ASSERT_FALSE(vmState.UseOle);
    vmState.SuppliedApp = TVariant(TAutoObjectPtr(acad.app));
    vmState.AppSupplied = true;
    EXPECT_TRUE(vmOpenLink());
    EXPECT_TRUE(vmState.Connected);
    EXPECT_TRUE(Is(vmState.Document, acad.doc));
    EXPECT_TRUE(Is(vmState.Utility, acad.doc->Get("Utility").AsObject()));
}

} // namespace
