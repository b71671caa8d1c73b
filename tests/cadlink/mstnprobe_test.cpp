// Which MicroStation runs and by which road it answers, and the VBA
// project chosen by its version. The MicroStation programs are in-process
// stand-ins: running objects, class factories, a DDE server whose macros
// print the scripted version.
#include "cadlink/CadFirstConnection.h"
#include "cadlink/CadSettings.h"
#include "foundation/SafeFile.h"
#include "tests/cadlink/CadLinkFixture.h"
#include "tests/cadlink/CadStandIn.h"

#include <filesystem>

namespace {

// A MicroStation application object with an open design.
class TMstnApp : public TAutoDispatch {
public:
    explicit TMstnApp(std::string version)
    {
        Property("Version", [version](TAutoArgs&) { return TVariant(version); });
        Property("FullName", [](TAutoArgs&) { return TVariant("/bentley/ustation"); });
        Property("HasActiveDesignFile", [](TAutoArgs&) { return TVariant(true); });
        auto dgn = std::make_shared<TAutoDispatch>();
        Property("ActiveDesignFile", [dgn](TAutoArgs&) { return TVariant(TAutoObjectPtr(dgn)); });
    }
};

struct TProbeCase {
    const char* what;
    bool window;
    bool v8Running, v7Running;
    bool dde;
    const char* ddeVersion;
    bool v8Factory, v7Factory;
    bool allow;
    // Expected
    bool result;
    int platform, variant;
    bool useOle;
    int comObjMode;
};

class MstnProbe : public CadLinkTest {
protected:
    void SetUp() override
    {
        CadLinkTest::SetUp();
        SetCadSleeper([](int) {});
        SetCadDdeFactory([this] { return cad.NewDdeConversation(); });
        RegWriteString(HKEY_CURRENT_USER, "SOFTWARE\\Norvel\\Velmor\\USTN", "vmGetComObjMode", "0");
        RegWriteString(HKEY_CURRENT_USER, "SOFTWARE\\Norvel\\Velmor\\USTN7", "vmGetComObjMode", "0");
        RegWriteString(HKEY_CURRENT_USER, "SOFTWARE\\Norvel\\Velmor\\USTNXM", "vmGetComObjMode", "0");
    }
    void Arrange(const TProbeCase& c)
    {
        for (int k : objectCookies)
            RevokeActiveObject(k);
        for (int k : factoryCookies)
            RevokeClassFactory(k);
        objectCookies.clear();
        factoryCookies.clear();
        CadLinkShutdown();
        CadLinkStartup();
        SetWindowClassProbe([w = c.window](const std::string& cls) { return w && cls == "MstnTop"; });
        if (c.v8Running)
            RegisterObject("MicroStationDGN.Application", std::make_shared<TMstnApp>("08.11.09.578"));
        if (c.v7Running)
            RegisterObject("MicroStation.Application", std::make_shared<TMstnApp>("07.01.05.01"));
        if (c.v8Factory)
            RegisterFactory("MicroStationDGN.Application", [] { return std::make_shared<TMstnApp>("08.05"); });
        if (c.v7Factory)
            RegisterFactory("MicroStation.Application", [] { return std::make_shared<TMstnApp>("07.01"); });
        cad.ddeServices = c.dde ? std::set<std::string>{"Ustn"} : std::set<std::string>{};
        cad.macroValues["version"] = c.ddeVersion;
        vmState.ShowNotRunningDialog = true;
        notRunningShown = 0;
    }
    void Expect(const TProbeCase& c, bool result) const
    {
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(vmState.Platform, c.platform);
        EXPECT_EQ(vmState.VersionCode, c.variant);
        EXPECT_EQ(vmState.UseOle, c.useOle);
        EXPECT_EQ(vmState.ComObjMode, c.comObjMode);
        EXPECT_TRUE(vmState.ShowNotRunningDialog);
        EXPECT_EQ(notRunningShown, 0);
    }
    TStandInCad cad;
};

TEST_F(MstnProbe, V8Probe)
{
    const TProbeCase cases[] = {
        {"no MstnTop window", false, true, false, true, "08.11", true, true, true, false, 2, 0, true, 0},
        {"V8 running", true, true, false, false, "", false, false, false, true, 2, 0, true, 0},
        {"DDE answers 8.11: created", true, false, false, true, "08.11.09.578", true, false, false, true, 2, 0, true, 1},
        {"DDE answers 8.11: creation fails", true, false, false, true, "08.11.09.578", false, false, false, true, 2, 0,
         false, 0},
        {"DDE answers 8.01", true, false, false, true, "08.01", true, false, false, true, 2, 0, true, 1},
        {"DDE answers 7.1, V7 not allowed", true, false, true, true, "07.01", true, true, false, false, 2, 0, false,
         0},
        {"DDE answers 7.1, V7 running", true, false, true, true, "07.01", false, false, true, true, 1, 0, true, 0},
        {"DDE answers 7.1, V7 created", true, false, false, true, "07.01", false, true, true, true, 1, 0, true, 1},
        {"DDE answers 7.1, V7 creation fails", true, false, false, true, "07.01", false, false, true, true, 1, 0, false,
         0},
        {"no DDE: XM by a plain creation", true, false, false, false, "", true, false, false, true, 2, 201, true, 1},
        {"no DDE, no creation", true, false, false, false, "", false, false, false, false, 2, 0, false, 0},
    };
    for (const TProbeCase& c : cases) {
        SCOPED_TRACE(c.what);
        Arrange(c);
        SetPlatform(cpMicroStation8);
        vmReadSettings("");
        Expect(c, vmProbeMicroStationV8(c.allow));
    }
}

TEST_F(MstnProbe, V7Probe)
{
    const TProbeCase cases[] = {
        {"no MstnTop window", false, false, true, true, "07.01", true, true, true, false, 1, 0, false, 0},
        {"V7 running, V8 allowed, its version unreadable", true, false, true, false, "", false, false, true, true, 1, 0,
         true, 0},
        {"V7 running, V8 not allowed: DDE decides", true, false, true, true, "07.01", false, true, false, true, 1, 0,
         true, 1},
        {"V7 running, V8 not allowed, no DDE", true, false, true, false, "", false, false, false, false, 1, 0, false,
         0},
        {"DDE answers 7.1: created", true, false, false, true, "07.01", false, true, false, true, 1, 0, true, 1},
        {"DDE answers 8.11, V8 not allowed", true, false, false, true, "08.11", true, false, false, false, 1, 0,
         false, 0},
        {"DDE answers 8.11, V8 running", true, true, false, true, "08.11", false, false, true, true, 2, 0, true, 0},
        {"DDE answers 8.11, V8 created", true, false, false, true, "08.11", true, false, true, true, 2, 0, true, 1},
        {"no DDE, V8 allowed: XM", true, false, false, false, "", true, false, true, true, 2, 201, true, 1},
        {"no DDE, V8 not allowed", true, false, false, false, "", true, false, false, false, 1, 0, false, 0},
    };
    for (const TProbeCase& c : cases) {
        SCOPED_TRACE(c.what);
        Arrange(c);
        SetPlatform(cpMicroStation7);
        vmReadSettings("");
        Expect(c, vmProbeMicroStationV7(c.allow));
    }
}

TEST_F(MstnProbe, ProjectByVersion)
{
    const std::string project = dir / "root/prog/Velmor_1_2.mvba";
    ASSERT_TRUE(WriteFileAtomically(project, "project"));
    struct Case {
        const char* version;
        const char* expected;
        bool useVba;
    } cases[] = {{"08.11.09.578", "Velmor_1_2.mvba", true}, {"10.00.00.25", "", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        CadLinkShutdown();
        CadLinkStartup();
        for (int k : objectCookies)
            RevokeActiveObject(k);
        objectCookies.clear();
        RegisterObject("MicroStationDGN.Application", std::make_shared<TMstnApp>(c.version));
        SetWindowClassProbe([](const std::string& cls) { return cls == "MstnTop"; });
        SetPlatform(cpMicroStation8);
        if (vmInitialize())
            vmCloseLink();
        EXPECT_TRUE(vmState.Connected);
        EXPECT_EQ(std::filesystem::path(vmState.VbaProject).filename().string(), c.expected);
        EXPECT_EQ(vmState.UseVba, c.useVba);
        EXPECT_EQ(vmState.PreferVba, c.useVba);
    }
}

} // namespace
