// The connection to a running CAD program: ProgIDs and name rules, the
// working objects, opening and closing the link, DDE services and the
// command-line switches that attach. The CAD programs are cadhost
// processes serving the user's session.
#include "cadlink/channels/CadChannels.h"
#include "cadlink/link/CadSettings.h"
#include "platform/Dde.h"
#include "platform/VelmorServer.h"
#include "platform/WindowMessages.h"
#include "tests/cadlink/CadLinkFixture.h"
#include "tests/support/IdleHolders.h"
#include "tests/support/ParamName.h"
#include "tests/support/ServedCadhost.h"

#include <memory>

namespace {

// Each test starts served hosts from profiles written into the fixture directory. The vector owns
// the hosts, so they end with the fixture or at StopAll.
class CadConnect : public CadLinkTest {
protected:
    // A profile of these [Product] lines and further sections.
    std::string Profile(const std::string& name, const std::string& product, const std::string& more = "")
    {
        const std::string path = dir / (name + ".ini");
        // The product lines must end with a newline, as Product's do, because the further sections
        // are appended right after them.
        WriteAll(path, "[Product]\n" + product + more);
        return path;
    }
    // [Product] lines of a program; its Version tells the processes apart.
    static std::string Product(const std::string& family, const std::string& name, const std::string& progIds,
                               const std::string& tag = "1.0", const std::string& caption = "")
    {
        // With no caption given, the caption is the name followed by " - [%s]".
        return "Family=" + family + "\nName=" + name + "\nVersion=" + tag + "\nCaption=" +
               (caption.empty() ? name + " - [%s]" : caption) + "\nProgIDs=" + progIds + "\n";
    }
    std::string Drawing(const std::string& name)
    {
        const std::string path = dir / (name + ".json");
        // A drawing with no entities is enough, because the tests only need a file that the
        // program opens and reports by its full name.
        WriteAll(path, R"({"format": "cadhost-drawing", "version": 1, "dxfVersion": "AC1015", "entities": []})");
        return path;
    }
    // A served cadhost; it ends with the test at the latest.
    TServedCadhost& Run(const std::string& profile, const std::string& drawing = "")
    {
        hosts.push_back(std::make_unique<TServedCadhost>());
        std::vector<std::string> args{"--profile", profile};
        if (!drawing.empty())
            args.insert(args.end(), {"--drawing", drawing});
        // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that
        // returns a reference; the test still gets the host when the start fails.
        EXPECT_TRUE(hosts.back()->Start(args)) << profile;
        return *hosts.back();
    }
    // Ends every program at once (a stopped program's entries stay
    // behind in the session, as after a crash).
    void StopAll() { hosts.clear(); }
    // Tag reads the Version line of the attached program's profile, which the tests set to tell
    // the programs apart.
    static std::string Tag(const TVariant& app) { return app.AsObject()->Get("Version").AsString(); }
    static bool IsObject(const TVariant& v) { return v.Type() == TVarType::Object; }

    std::vector<std::unique_ptr<TServedCadhost>> hosts;
};

// The ProgIDs looked for per platform and the rules on the program's name,
// a row per case (each starts its own programs).
struct TProgIdReg {
    const char* family;
    const char* progIds;
    const char* name;
};
struct TProgIdCase {
    const char* what;
    int platform, version;
    const char* icadClass;
    std::vector<TProgIdReg> running;
    int found;  // index into running, -1 none
    const char* cadName;
    // The platform and version code expected afterwards, because some rows change them: one moves
    // 21 to 12, and one by its name sets version 122.
    int platformAfter, versionAfter;
};
constexpr const char* A = "AutoCAD";
constexpr const char* I = "IntelliCAD";
// Within a row, the expected index shows that the platform's ProgID order decides, not the start
// order. In the first row, for example, the program started second is the one found.
const TProgIdCase kProgIdCases[] = {
    {"Bricscad before a versioned AutoCAD", 12, 0, "",
     {{A, "AutoCAD.Application.20", "AutoCAD"}, {A, "BricscadApp.AcadApplication.13.0", "BricsCAD"}}, 1, "Bricscad",
     12, 0},
    {"the first Bricscad ProgID", 12, 0, "",
     {{A, "BricscadApp.AcadApplication.2.6", "x"}, {A, "BricscadApp.AcadApplication.2", "y"}}, 1, "Bricscad", 12, 0},
    {"ZwCAD+ under the AutoCAD family", 12, 0, "", {{A, "ZwCAD+.Application", "ZWCAD+ 2015"}}, 0, "ZwCAD+", 12, 0},
    {"versioned AutoCAD in order", 12, 0, "",
     {{A, "AutoCAD.Application.25.2", "AutoCAD"}, {A, "AutoCAD.Application.15.1", "AutoCAD"}}, 1, "AutoCAD", 12, 0},
    {"LT by its name", 12, 0, "", {{A, "AutoCAD.Application.25.2", "AutoCAD LT 2025"}}, 0, "AutoCAD", 12, 122},
    {"Bricscad by its name", 12, 0, "", {{A, "AutoCad.Application", "BricsCAD"}}, 0, "Bricscad", 12, 0},
    {"ZwCAD by its name", 12, 0, "", {{A, "AutoCad.Application", "ZWCAD 2012"}}, 0, "ZwCAD", 12, 0},
    {"R14 takes the family's roads", 11, 0, "", {{A, "AutoCad.Application", "AutoCAD"}}, 0, "AutoCAD", 11, 0},
    {"nothing running", 12, 0, "", {}, -1, "AutoCAD", 12, 0},
    {"the class string first", 21, 0, "My.Icad", {{I, "ICAD.Application", "a"}, {I, "My.Icad", "b"}}, 1,
     "IntelliCAD", 21, 0},
    {"a custom class string falls back", 21, 0, "My.Icad",
     {{I, "ZWCAD.Application", "a"}, {I, "ICAD.Application", "b"}}, 1, "IntelliCAD", 21, 0},
    {"ZwCAD+ turns 21 into 12", 21, 0, "", {{A, "ZwCAD+.Application", "ZWCAD+"}}, 0, "ZwCAD+", 12, 0},
    {"ZwCAD 2017", 21, 0, "", {{I, "ZWCAD.Application.2017", "ZWCAD"}}, 0, "ZwCAD", 21, 0},
    {"Ares", 21, 0, "", {{I, "PCAD_AC_X.AcadApplication", "ARES"}}, 0, "Ares", 21, 0},
    {"GstarCAD in order", 21, 0, "", {{I, "GStarCAD.Application", "a"}, {I, "Gcad.Application.15", "b"}}, 1,
     "IntelliCAD", 21, 0},
    {"TurboCAD", 31, 0, "", {{"TurboCAD", "TurboCAD.Application", "t"}}, 0, "TurboCAD", 31, 0},
    {"DesignCAD", 41, 0, "",
     {{"DesignCAD", "DesignCADExpress.Application", "e"}, {"DesignCAD", "DesignCAD.Application", "d"}}, 1,
     "DesignCAD", 41, 0},
    {"DesignCAD Express", 41, 411, "",
     {{"DesignCAD", "DesignCAD.Application", "d"}, {"DesignCAD", "DesignCADExpress.Application", "e"}}, 1,
     "DesignCAD", 41, 411},
    {"the reserved code looks for nothing", 50, 0, "", {{A, "AutoCad.Application", "AutoCAD"}}, -1, "CAD", 50, 0},
};

// Lets gtest show a failing row by its description rather than as raw bytes.
void PrintTo(const TProgIdCase& c, std::ostream* os)
{
    *os << c.what;
}

class CadConnectProgIds : public CadConnect, public ::testing::WithParamInterface<TProgIdCase> {};

INSTANTIATE_TEST_SUITE_P(Rows, CadConnectProgIds, ::testing::ValuesIn(kProgIdCases),
                         [](const ::testing::TestParamInfo<TProgIdCase>& info) {
                             return ParamTestName(info.param.what);
                         });

TEST_P(CadConnectProgIds, ProgIdOrderAndNameRules)
{
    const TProgIdCase& c = GetParam();
    for (size_t i = 0; i < c.running.size(); ++i) {
        const TProgIdReg& r = c.running[i];
        // Program i gets the version tag "7.i", which the check compares against the expected
        // index.
        Run(Profile("p" + std::to_string(i), Product(r.family, r.name, r.progIds, "7." + std::to_string(i))));
    }
    CadLinkStartup();
    SetPlatform(c.platform, c.version);
    // An empty icadClass leaves IcadClassString as it was.
    if (*c.icadClass)
        vmState.IcadClassString = c.icadClass;
    TVariant app;
    vmOpenCadApplication("", app);
    if (c.found < 0) {
        EXPECT_TRUE(app.IsEmpty());
    } else {
        ASSERT_TRUE(IsObject(app));
        EXPECT_EQ(Tag(app), "7." + std::to_string(c.found));
        EXPECT_NE(vmState.LastAppInterface, nullptr);
    }
    // CadName is checked even when nothing is found, as in the row with nothing running.
    EXPECT_EQ(vmState.CadName, c.cadName);
    EXPECT_EQ(vmState.Platform, c.platformAfter);
    EXPECT_EQ(vmState.VersionCode, c.versionAfter);
}

// For platform codes 1 and 2 alike, an object is expected only when the host was started with a
// design. Each row stops its host before the next one starts.
TEST_F(CadConnect, MicroStationNeedsAnOpenDesign)
{
    struct Case {
        const char* profile;
        int platform;
        bool design;
    };
    const std::string design = Drawing("plan");
    for (const Case& c : {Case{"mstn-v8", 2, true}, Case{"mstn-v8", 2, false}, Case{"mstn-95", 1, true},
                          Case{"mstn-95", 1, false}}) {
        SCOPED_TRACE(std::string(c.profile) + (c.design ? " with a design" : " without a design"));
        Run(c.profile, c.design ? design : "");
        SetPlatform(c.platform);
        TVariant app;
        vmOpenCadApplication("", app);
        EXPECT_EQ(IsObject(app), c.design);
        StopAll();
    }
}

TEST_F(CadConnect, MicroStationNotFoundRunningIsCreatedWithTheGuard)
{
    static constexpr const char* kKey = "SOFTWARE\\Norvel\\Velmor\\coLog";
    // The running-object ProgID is unused, so the application can only come through the class
    // factory. The WindowClass line gives the program the window that the first call, made with no
    // host running, does not find.
    const std::string profile = Profile("mstn", "Family=MicroStation\nName=MicroStation V8\nVersion=08.11.09.578\n"
                                                "Caption=MicroStation V8\nWindowClass=MstnTop\n"
                                                "ProgIDs=Dorvik.Unused\nClassFactories=MicroStationDGN.Application\n");
    SetPlatform(2);
    vmState.ComObjMode = 1;
    TVariant app;
    vmOpenCadApplication("", app);  // no MicroStation window
    EXPECT_TRUE(app.IsEmpty());
    Run(profile, Drawing("plan"));
    // With ComObjMode 0 a running program still yields nothing, and the empty mark shows that the
    // guarded creation was never reached.
    vmState.ComObjMode = 0;
    vmOpenCadApplication("", app);
    EXPECT_TRUE(app.IsEmpty());
    EXPECT_EQ(UserValue(kKey, "MicroStationDGN.Application"), "");  // no creation tried
    // With ComObjMode 1 the guarded creation runs. The object has an active design and the mark
    // reads "1", as after a clean creation.
    vmState.ComObjMode = 1;
    vmOpenCadApplication("", app);
    ASSERT_TRUE(IsObject(app));
    EXPECT_TRUE(app.AsObject()->Get("HasActiveDesignFile").AsBool());
    EXPECT_EQ(UserValue(kKey, "MicroStationDGN.Application"), "1");
}

TEST_F(CadConnect, CorelByCaptionsAndByCreation)
{
    // Starts a platform 60 program whose Version is its name, so Tag shows which one answered.
    auto corel = [&](const std::string& name, const std::string& caption, const std::string& progIds,
                     const std::string& factories = "") {
        std::string product = Product("Corel", "CorelDRAW", progIds, name, caption);
        if (!factories.empty())
            product += "ClassFactories=" + factories + "\n";
        Run(Profile(name, product));
    };
    SetPlatform(60);
    TVariant app;
    corel("x4", "CorelDRAW X4 - [Grafika1]", "CorelDRAW.Application.14");
    vmOpenCadApplication("", app);
    ASSERT_TRUE(IsObject(app));
    EXPECT_EQ(Tag(app), "x4");

    // Started while the first still runs, and it is the one expected to answer.
    corel("designer", "Corel DESIGNER - rys", "CorelDESIGNER.Application");
    vmOpenCadApplication("", app);
    ASSERT_TRUE(IsObject(app));
    EXPECT_EQ(Tag(app), "designer");

    StopAll();
    vmOpenCadApplication("", app);
    EXPECT_TRUE(app.IsEmpty());

    // X5 not running: created with the guard.
    corel("x5", "CorelDRAW X5 (64-Bit)", "CorelDRAW.Document.15", "CorelDRAW.Application.15");
    vmOpenCadApplication("", app);
    ASSERT_TRUE(IsObject(app));
    EXPECT_EQ(Tag(app), "x5");
    StopAll();

    // X3 neither running nor creatable: the plain ProgID is tried.
    corel("x3", "CorelDRAW X3", "CorelDRAW.Application");
    vmOpenCadApplication("", app);
    ASSERT_TRUE(IsObject(app));
    EXPECT_EQ(Tag(app), "x3");
}

// The expected results: 0 when nothing runs, 3 on a first attachment or a change of drawing, 1 for
// the same drawing, -4 when attaching raises and -1 with UseOle off. The three pick flags are
// cleared when the drawing's name changes and kept when the same name is opened anew.
TEST_F(CadConnect, AttachResultsAndPickFlags)
{
    SetPlatform(12);
    auto setFlags = [] { vmState.NvGetPoint2Defined = vmState.NvGetElemDefined = vmState.NvGetRectDefined = true; };
    auto flagsSet = [] { return vmState.NvGetPoint2Defined && vmState.NvGetElemDefined && vmState.NvGetRectDefined; };
    auto flagsClear = [] { return !vmState.NvGetPoint2Defined && !vmState.NvGetElemDefined && !vmState.NvGetRectDefined; };
    const std::string acad = Profile("acad", Product("AutoCAD", "AutoCAD", "AutoCad.Application"));
    const std::string plan = Drawing("plan"), other = Drawing("other");

    // Not running: 0 and the not-running dialog.
    EXPECT_EQ(vmGetCadObjects(), 0);
    // notRunningShown counts the not-running dialogs; with ShowNotRunningDialog off, the second
    // failure shows none.
    EXPECT_EQ(notRunningShown, 1);
    vmState.ShowNotRunningDialog = false;
    EXPECT_EQ(vmGetCadObjects(), 0);
    EXPECT_EQ(notRunningShown, 1);

    TServedCadhost& first = Run(acad, plan);
    setFlags();
    EXPECT_EQ(vmGetCadObjects(), 3);  // the first attachment
    // On platform 12 all four working objects are filled.
    for (const TVariant* v : {&vmState.App, &vmState.Document, &vmState.Utility, &vmState.ModelSpace})
        EXPECT_TRUE(IsObject(*v));
    EXPECT_EQ(vmState.LastDrawingName, plan);
    EXPECT_TRUE(flagsClear());

    setFlags();
    EXPECT_EQ(vmGetCadObjects(), 1);  // the same drawing
    EXPECT_TRUE(flagsSet());

    // Another drawing became active.
    TAutoObjectPtr documents = vmState.App.AsObject()->Get("Documents").AsObject();
    // Opening through the program's own Documents collection changes the active drawing without
    // the link taking part.
    documents->Call("Open", {TVariant(other)});
    EXPECT_EQ(vmGetCadObjects(), 3);
    EXPECT_TRUE(flagsClear());
    EXPECT_EQ(vmGetCadObjects(), 1);
    EXPECT_EQ(vmState.LastDrawingName, other);

    // The drawing opened anew: the old document went away, the name is the same.
    setFlags();
    documents->Call("Open", {TVariant(other)});
    EXPECT_EQ(vmGetCadObjects(), 3);
    EXPECT_TRUE(flagsSet());

    // The program ended; it runs again with the same drawing. The link
    // forgets the one that ended and starts afresh, as the first
    // connection leaves it for the platform.
    auto reattach = [] {
        EXPECT_TRUE(vmForgetEndedProgram());
        EXPECT_EQ(vmState.Platform, cpNone);
        EXPECT_EQ(vmState.LastDrawingName, "");
        vmState.ShowNotRunningDialog = false;
        SetPlatform(12);
    };
    first.Kill();
    Run(acad, other);
    reattach();
    EXPECT_EQ(vmGetCadObjects(), 3);
    EXPECT_TRUE(flagsClear());
    EXPECT_FALSE(vmForgetEndedProgram());  // the program now attached runs
    EXPECT_EQ(vmGetCadObjects(), 1);
    StopAll();

    // A drawing whose name cannot be read (twice) counts as unnamed: the
    // flags go, the result stays.
    Run(Profile("noname", Product("AutoCAD", "AutoCAD", "AutoCad.Application"),
                "[Faults]\nDocument.FullName:get=raise 2\n"),
        other);
    reattach();
    setFlags();
    // The first read of the name fails, so the result is 3 with an empty name. The next call
    // reports the same unnamed drawing (1) but clears the flags again, and the third reads the
    // name and reports a change.
    EXPECT_EQ(vmGetCadObjects(), 3);
    EXPECT_EQ(vmState.LastDrawingName, "");
    EXPECT_TRUE(flagsClear());
    setFlags();
    EXPECT_EQ(vmGetCadObjects(), 1);
    EXPECT_TRUE(flagsClear());
    EXPECT_EQ(vmGetCadObjects(), 3);  // the name comes back
    EXPECT_EQ(vmState.LastDrawingName, other);
    StopAll();

    // Attaching raises: -4, and no drawing change is reported.
    Run(Profile("nodoc", Product("AutoCAD", "AutoCAD", "AutoCad.Application"),
                "[Faults]\nApplication.ActiveDocument:get=raise\n"),
        plan);
    reattach();
    // Set beforehand to show that the failed attachment leaves the name untouched.
    vmState.LastDrawingName = other;
    EXPECT_EQ(vmGetCadObjects(), -4);
    EXPECT_EQ(vmState.LastDrawingName, other);

    // With UseOle off the result is -1, although the program still runs.
    vmState.UseOle = false;
    EXPECT_EQ(vmGetCadObjects(), -1);
}

// The first attachment yields 2 on the platforms with no extra object and 3 on those with one. sub
// points at the member that must then hold an object.
TEST_F(CadConnect, WorkingObjectsOfTheOtherPlatforms)
{
    struct Case {
        int platform;
        const char* profile;
        TVariant TCadLinkState::*sub;  // nullptr: none
        int first;
    };
    const Case cases[] = {
        {2, "mstn-v8", nullptr, 2},
        {60, "coreldraw", nullptr, 2},
        {31, "turbocad", &TCadLinkState::View, 3},
        {41, "designcad", &TCadLinkState::ModelSpace, 3},
    };
    const std::string drawing = Drawing("plan");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platform);
        CadLinkStartup();
        SetPlatform(c.platform);
        Run(c.profile, drawing);
        EXPECT_EQ(vmGetCadObjects(), c.first);
        EXPECT_TRUE(IsObject(vmState.App));
        EXPECT_TRUE(IsObject(vmState.Document));
        if (c.sub) {
            // .* applies the member pointer to vmState.
            EXPECT_TRUE(IsObject(vmState.*c.sub));
        }
        EXPECT_EQ(vmGetCadObjects(), 1);
        // Stopped so that the next row's program is the only one running.
        StopAll();
    }
}

// Only the outermost vmOpenLink returns true. An inner call returns false, leaves Linked set and
// keeps the same Document, so only the outer caller closes.
TEST_F(CadConnect, ALinkOpenedInsideAnotherIsLeftOpen)
{
    TServedCadhost& cad = Run("acad2018", Drawing("plan"));
    SetPlatform(12);
    ASSERT_TRUE(vmOpenLink());
    EXPECT_TRUE(vmState.Linked);
    EXPECT_TRUE(vmState.Connected);
    const TAutoObjectPtr document = vmState.Document.AsObject();
    EXPECT_FALSE(vmOpenLink());  // the inner operation
    EXPECT_TRUE(vmState.Linked);
    EXPECT_EQ(vmState.Document.AsObject(), document);
    vmCloseLink();  // by the outer one
    EXPECT_FALSE(vmState.Linked);
    EXPECT_TRUE(vmState.Connected);  // not cleared by closing

    // A program that went away: the call still opened the link.
    vmState.AttachedProcess = 0;  // as when its process cannot be told
    cad.Kill();
    // With the program gone, the call still returns true but sets neither Connected nor Linked.
    EXPECT_TRUE(vmOpenLink());
    EXPECT_FALSE(vmState.Connected);
    EXPECT_FALSE(vmState.Linked);
}

TEST_F(CadConnect, IdleConnectionsOfOtherProcessesDoNotHideTheProgram)
{
    TServedCadhost& cad = Run("acad2018", Drawing("plan"));
    // As many connections as the program serves, held by four other
    // processes of the user, one of them stopped within a frame.
    TIdleHolders holders(cad.Pid(), "AutoCAD.Application", 4, 4, true);
    ASSERT_TRUE(holders.Ready());
    SetPlatform(12);
    ASSERT_TRUE(vmOpenLink());
    EXPECT_TRUE(vmState.Connected) << "the running program is found";
    // A non-null Document shows that the attachment reached the active drawing and not only the
    // application.
    EXPECT_TRUE(vmState.Document.AsObjectOrNull());
    vmCloseLink();
}

// Every row starts from the same running program's objects, whatever the platform code. The flags
// name which of Document, Utility, ModelSpace and View vmCloseLink keeps, and App is emptied in
// each row.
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
    Run("acad2018", Drawing("plan"));
    const TAutoObjectPtr app = GetActiveObject("AutoCAD.Application");
    const TAutoObjectPtr doc = app->Get("ActiveDocument").AsObject();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platform);
        SetPlatform(c.platform);
        vmState.UseOle = true;
        vmState.Linked = true;
        // App and View both get the application object, so View is checked as a slot of its own.
        vmState.App = vmState.View = TVariant(app);
        vmState.Document = TVariant(doc);
        vmState.Utility = doc->Get("Utility");
        vmState.ModelSpace = doc->Get("ModelSpace");
        vmCloseLink();
        EXPECT_FALSE(vmState.Linked);
        EXPECT_TRUE(vmState.App.IsEmpty());
        EXPECT_EQ(!vmState.Document.IsEmpty(), c.document);
        EXPECT_EQ(!vmState.Utility.IsEmpty(), c.utility);
        EXPECT_EQ(!vmState.ModelSpace.IsEmpty(), c.modelSpace);
        EXPECT_EQ(!vmState.View.IsEmpty(), c.view);
    }
    // What is kept still reaches the program.
    EXPECT_EQ(vmState.Document.AsObject()->Get("FullName").AsString(), dir / "plan.json");
}

// The session's DDE conversations, with the services asked for written down.
class TDdeSpy final : public TCadDdeConversation {
public:
    struct TLog {
        std::vector<std::string> tried;
        int open = 0, closed = 0;
    };
    // Wraps a real TDdeClientConv: each SetLink is logged as "service|topic", constructions and
    // destructions are counted, and macros are passed on with a wait of 10000. The log is held by
    // reference, so it must outlive every spy the factory makes.
    explicit TDdeSpy(TLog& log) : log_(log) { ++log_.open; }
    ~TDdeSpy() override { ++log_.closed; }
    bool SetLink(const std::string& service, const std::string& topic) override
    {
        log_.tried.push_back(service + "|" + topic);
        return conv_.SetLink(service, topic);
    }
    void CloseLink() override { conv_.CloseLink(); }
    bool ExecuteMacro(const std::string& text, bool wait) override { return conv_.ExecuteMacro(text, wait, 10000); }

private:
    TLog& log_;
    TDdeClientConv conv_;
};

TEST_F(CadConnect, DdeServicesAreTriedInOrderAndTheOneThatAnsweredIsKept)
{
    TDdeSpy::TLog log;
    SetCadDdeFactory([&] { return std::make_unique<TDdeSpy>(log); });
    // The expected order is the two unversioned services and then R13 to R25, 15 in all.
    std::vector<std::string> all = {"AutoCAD LT.DDE|SYSTEM", "AutoCAD.DDE|SYSTEM"};
    for (int r = 13; r <= 25; ++r)
        all.push_back("AutoCAD.R" + std::to_string(r) + ".DDE|SYSTEM");

    struct Case {
        int platform;
        const char* services;  // of the running program, "" none runs
        // tries is how many services were asked; index is the 1-based position of the one that
        // answered, 0 for none.
        size_t tries, index;
        int version;
        bool prefixCleared;
    };
    // The list order decides: a program offering R20 and R19 is reached at R19, the 9th entry (2 +
    // 19 - 13 + 1). The first service sets version 122. Answers from R20 on clear CancelPrefix,
    // while an answer at R19 does not.
    const Case cases[] = {
        {12, "", 15, 0, 0, false},
        {12, "AutoCAD LT.DDE", 1, 1, 122, false},
        {12, "AutoCAD.R20.DDE,AutoCAD.R19.DDE", 9, 9, 0, false},
        {12, "AutoCAD.R20.DDE", 10, 10, 0, true},
        {11, "AutoCAD.R25.DDE", 15, 15, 0, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.services);
        TServedCadhost* cad = nullptr;
        if (*c.services)
            cad = &Run(Profile("dde" + std::to_string(n++), Product("AutoCAD", "AutoCAD", "Dorvik.Unused") +
                                                                "DdeServices=" + c.services + "\n"));
        CadLinkStartup();
        SetPlatform(c.platform);
        vmState.UseOle = false;
        // Reset for each row so that the dialog count and the log cover this row only.
        notRunningShown = 0;
        log = TDdeSpy::TLog();
        EXPECT_TRUE(vmOpenLink());
        EXPECT_TRUE(vmState.Linked);
        EXPECT_EQ(vmState.Connected, cad != nullptr);
        EXPECT_EQ(log.tried, std::vector<std::string>(all.begin(), all.begin() + static_cast<long>(c.tries)));
        EXPECT_EQ(vmState.DdeServiceIndex, static_cast<int>(c.index));
        EXPECT_EQ(vmState.VersionCode, c.version);
        EXPECT_EQ(vmState.CancelPrefix.empty(), c.prefixCleared);
        EXPECT_EQ(notRunningShown, cad ? 0 : 1);
        vmCloseLink();
        // Closing the link ends the one conversation that was opened.
        EXPECT_EQ(log.closed, 1);
        if (!cad)
            continue;
        // From now on that service alone.
        log.tried.clear();
        EXPECT_TRUE(vmOpenLink());
        EXPECT_TRUE(vmState.Connected);
        // index is 1-based, so the kept service is all[index - 1].
        EXPECT_EQ(log.tried, std::vector<std::string>{all[c.index - 1]});
        cad->Kill();
        // After the kill, reopening still returns true after one more attempt, but leaves
        // Connected false.
        EXPECT_TRUE(vmReopenLink());
        EXPECT_FALSE(vmState.Connected);
        EXPECT_EQ(log.tried.size(), 2u);
        vmCloseLink();
        StopAll();
    }

    // MicroStation: service "Ustn", topic "keyin".
    Run("mstn-v8", Drawing("plan"));
    CadLinkStartup();
    SetPlatform(1);
    vmState.UseOle = false;
    log = TDdeSpy::TLog();
    EXPECT_TRUE(vmOpenLink());
    EXPECT_TRUE(vmState.Connected);
    EXPECT_EQ(log.tried, std::vector<std::string>{"Ustn|keyin"});
    // A conversation left over is reused.
    vmState.Linked = false;
    EXPECT_TRUE(vmOpenLink());
    EXPECT_EQ(log.open, 1);
    // vmReleaseAll ends the conversation and drops DdeConv.
    vmReleaseAll();
    EXPECT_FALSE(vmState.Linked);
    EXPECT_EQ(log.closed, 1);
    EXPECT_EQ(vmState.DdeConv, nullptr);
}

// Each program reports its text as its version. OLE on platform 2 parses the text as
// vmVersionFromText does; platform 1 and the macro road on 2 give 0; platform 12 without OLE and
// platform 11 give -100. For "24.1s" and "9.2" only the whole part is kept.
TEST_F(CadConnect, VersionNumbers)
{
    struct Case {
        int platform;
        const char* family;
        bool useOle;
        const char* text;
        float version;
    };
    const Case cases[] = {
        {2, "MicroStation", true, "Version 08.11.09.578", 8.1109578f},
        {2, "MicroStation", false, "08.11.09.578", 0},  // the macro road gives nothing yet
        {1, "MicroStation", true, "07.01", 0},          // V7 always by macro
        {12, "AutoCAD", true, "24.1s (LMS Tech)", 24},
        {12, "AutoCAD", true, "R15.0", 1},
        {12, "AutoCAD", false, "24.1s", -100},
        {21, "IntelliCAD", true, "9.2", 9},
        {31, "TurboCAD", true, "21", 21},
        {41, "DesignCAD", true, "25", 25},
        {11, "AutoCAD", true, "24", -100},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.platform) + " " + c.text);
        Run(Profile("v" + std::to_string(n++), Product(c.family, c.family, "Dorvik.Version", c.text)));
        CadLinkStartup();
        SetPlatform(c.platform);
        // App is set directly from the running object, so the version is read without opening a
        // link.
        vmState.App = TVariant(GetActiveObject("Dorvik.Version"));
        vmState.UseOle = c.useOle;
        vmState.Linked = true;  // inside an operation: the objects stay
        EXPECT_FLOAT_EQ(vmGetCadVersion(), c.version);
        EXPECT_FLOAT_EQ(vmState.CadVersion, c.version);
        EXPECT_TRUE(vmState.Linked);
        StopAll();
        if (!c.useOle)
            continue;
        // The program went away.
        const float failed = c.version == -100 ? -100 : 0;
        EXPECT_FLOAT_EQ(vmGetCadVersion(), failed);
    }
    // The macro asks for MicroStation's version and product.
    CadLinkStartup();
    SetPlatform(1);
    vmState.Linked = true;
    vmGetCadVersion();
    // Platform 1 with no program: only the generated macro is checked. It has ten lines, the
    // fourth reads the version and the sixth begins with an Open statement.
    ASSERT_EQ(vmMacroLines.size(), 10u);
    EXPECT_EQ(vmMacroLines[3], "version = MbeSession.msVersion");
    EXPECT_EQ(vmMacroLines[5].rfind("Open \"", 0), 0u);
}

TEST_F(CadConnect, OleOnlyProgramsConnectWhateverTheRegistrySays)
{
    RegWriteString(HKEY_CURRENT_USER, "SOFTWARE\\Norvel\\Velmor\\ICAD", "useaxauto", "0");
    Run("intersoft-icad10", Drawing("plan"));
    // Even with useaxauto at 0 and the DDE switch given, platform 21 with this profile ends up
    // connected over OLE and attaches.
    vmParseCommandLineArgs({"/cad:21", "/cadddde"});
    EXPECT_EQ(vmState.Platform, 21);
    EXPECT_TRUE(vmState.Connected);
    EXPECT_TRUE(vmState.UseOle);
    EXPECT_GT(vmGetCadObjects(), 0);
}

TEST_F(CadConnect, CadSwitchesAttachAndThenApplyTheRoadSwitches)
{
    const std::string plan = Drawing("plan");
    Run("acad2018", plan);
    // The argument task.tr is passed over. /CAD:12 attaches and reads the drawing's name but
    // leaves Linked off.
    vmParseCommandLineArgs({"task.tr", "/CAD:12"});
    EXPECT_EQ(vmState.Platform, 12);
    EXPECT_EQ(vmState.CadName, "AutoCAD");
    EXPECT_TRUE(vmState.Connected);
    EXPECT_FALSE(vmState.Linked);
    EXPECT_TRUE(vmState.UseOle);
    EXPECT_EQ(vmState.LastDrawingName, plan);

    // Connected over OLE first, then DDE for the rest of the run.
    CadLinkStartup();
    // Switches are accepted in either case. The attachment happens over OLE, and then the other
    // switches turn off OLE and both VBA settings.
    vmParseCommandLineArgs({"/cad:12", "/CADDDDE", "/cadnoprefervba", "/cadnousevba"});
    EXPECT_TRUE(vmState.Connected);
    EXPECT_EQ(vmState.LastDrawingName, plan);
    EXPECT_FALSE(vmState.UseOle);
    EXPECT_FALSE(vmState.UseVba);
    EXPECT_FALSE(vmState.PreferVba);
}

// Types a command into the program's command line (WM_COPYDATA, UTF-16).
bool TypeCommand(const TServedCadhost& cad, const std::string& ascii)
{
    std::string bytes;
    // Each ASCII character becomes one UTF-16LE code unit through an added zero byte, so the text
    // must be ASCII; the carriage return submits the command.
    for (char ch : ascii + "\r")
        bytes += {ch, '\0'};
    // Two more zero bytes end the UTF-16 string.
    bytes += std::string(2, '\0');
    std::intptr_t result = 0;
    // Waits up to 20000 for the reply and counts success only when the window answers 1.
    return SendCopyData(cad.MainWindow(), 0, 0, bytes.data(), bytes.size(), 20000, result) && result == 1;
}

TEST_F(CadConnect, ServerSwitchAttachesToARegisteredProgram)
{
    // No server runs: nothing changes.
    vmParseCommandLineArgs({"/vmsvr:0"});
    EXPECT_EQ(vmState.Platform, 0);
    EXPECT_FALSE(vmState.AppSupplied);

    // Three programs register themselves through the connector, as the
    // loader does.
    struct TProgram {
        const char* profile;
        int platform;
    };
    const std::string third = Drawing("third");
    for (const TProgram& p : {TProgram{"acad2018", 12}, TProgram{"bricscad-v20", 12}, TProgram{"progecad2018", 21}}) {
        SCOPED_TRACE(p.profile);
        TServedCadhost& cad = Run(p.profile, p.platform == 21 ? third : Drawing(p.profile));
        // Passes the program's own application object, version 0 and its platform code to
        // AddCadApp.
        ASSERT_TRUE(TypeCommand(cad, "(vlax-invoke-method (vlax-get-or-create-object "
                                     "\"VelmorSvrConnector.VmConApplication\") 'AddCadApp (vlax-get-acad-object) 0 " +
                                         std::to_string(p.platform) + ")"));
    }
    const TAutoObjectPtr server = GetActiveObject(VmServerProgId);
    ASSERT_EQ(server->Get("CadAppItemCount").AsInt(), 3);

    // /vmsvr:n picks the entry at 0-based index n, so 2 is the third registration, the platform 21
    // program.
    vmParseCommandLineArgs({"/vmsvr:2"});
    EXPECT_EQ(vmState.Platform, 21);
    EXPECT_EQ(vmState.VersionCode, 237);  // the first connection knows progeCAD 2018
    EXPECT_TRUE(vmState.AppSupplied);
    ASSERT_TRUE(IsObject(vmState.SuppliedApp));
    EXPECT_EQ(Tag(vmState.SuppliedApp), "18.0.4");
    EXPECT_TRUE(vmState.Connected);
    EXPECT_FALSE(vmState.Linked);
    EXPECT_TRUE(vmState.UseOle);
    EXPECT_EQ(vmState.LastDrawingName, third);
    // Every lookup by ProgID yields the supplied program.
    TVariant app;
    // A ProgID of another platform still yields the supplied program.
    vmOpenCadApplication("AutoCAD.Application", app);
    ASSERT_TRUE(IsObject(app));
    EXPECT_EQ(Tag(app), "18.0.4");

    // The version is rounded half to even.
    server->Call("AddCadApp", {TVariant(GetActiveObject("AutoCAD.Application")), TVariant(126.5), TVariant(12)});
    CadLinkStartup();
    vmParseCommandLineArgs({"/vmsvr:3"});
    EXPECT_EQ(vmState.Platform, 12);
    EXPECT_EQ(vmState.VersionCode, 126);

    // An index past the list changes nothing.
    CadLinkStartup();
    // With four entries, index 4 is past the end.
    vmParseCommandLineArgs({"/vmsvr:4"});
    EXPECT_EQ(vmState.Platform, 0);
    EXPECT_FALSE(vmState.AppSupplied);
    EXPECT_TRUE(vmState.SuppliedApp.IsEmpty());
}

TEST_F(CadConnect, ASuppliedProgramIsAttachedWhateverTheRegistrySays)
{
    RegWriteString(HKEY_CURRENT_USER, "SOFTWARE\\Norvel\\Velmor\\ACAD", "useaxauto", "0");
    Run("acad2018", Drawing("plan"));
    SetPlatform(12);
    // With the registry value at 0, reading the settings turns UseOle off before the program is
    // supplied.
    vmReadSettings("");
    ASSERT_FALSE(vmState.UseOle);
    vmState.SuppliedApp = TVariant(GetActiveObject("AutoCAD.Application"));
    vmState.AppSupplied = true;
    // The supplied program is attached anyway, and Document and Utility are filled.
    EXPECT_TRUE(vmOpenLink());
    EXPECT_TRUE(vmState.Connected);
    EXPECT_TRUE(IsObject(vmState.Document));
    EXPECT_TRUE(IsObject(vmState.Utility));
}

} // namespace
