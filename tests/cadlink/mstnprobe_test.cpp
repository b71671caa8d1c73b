// Which MicroStation runs and by which road it answers, and the VBA
// project chosen by its version. Each case is a cadhost process on a
// MicroStation profile: its running object, its class factories, its DDE
// service whose macros print the profile's version.
#include "cadlink/link/CadFirstConnection.h"
#include "cadlink/link/CadSettings.h"
#include "tests/cadlink/CadhostLink.h"
#include "tests/support/ParamName.h"

#include <filesystem>

namespace {

// One row of a probe table: window through v7Factory shape the simulated program in Arrange, allow
// is passed to the probe, and result through comObjMode are what Expect compares with the probe's
// answer and vmState.
struct TProbeCase {
    const char* what;
    bool window;
    bool v8Running, v7Running;
    bool dde;
    // Must not be null, since Arrange builds a std::string from it; when empty, Arrange chooses a
    // full version for the profile itself.
    const char* ddeVersion;
    bool v8Factory, v7Factory;
    bool allow;
    // Expected
    bool result;
    int platform, variant;
    bool useOle;
    int comObjMode;
};

class MstnProbe : public CadhostLinkTest {
protected:
    void SetUp() override
    {
        CadhostLinkTest::SetUp();
        // The version macro's answer file is awaited for its full bound.
        SetWaitForFileSecond(1000);
        // The same value is stored under all three product keys before every case, so the
        // ComObjMode each case expects starts from one known setting.
        RegWriteString(HKEY_CURRENT_USER, "SOFTWARE\\Norvel\\Velmor\\USTN", "vmGetComObjMode", "0");
        RegWriteString(HKEY_CURRENT_USER, "SOFTWARE\\Norvel\\Velmor\\USTN7", "vmGetComObjMode", "0");
        RegWriteString(HKEY_CURRENT_USER, "SOFTWARE\\Norvel\\Velmor\\USTNXM", "vmGetComObjMode", "0");
    }
    // The program of the case: a V7 profile when V7 runs or its DDE answers
    // 7.x, else V8; the object runs under its ProgID only when the case says
    // so; a case that creates nothing gets factories whose creation raises.
    void Arrange(const TProbeCase& c)
    {
        // The profile is V7 when the version starts with "07": "07.01" gives mstn-se, while
        // "08.11" or an empty version gives mstn-v8 unless V7 runs.
        const bool v7 = c.v7Running || std::string(c.ddeVersion).rfind("07", 0) == 0;
        std::string version = c.ddeVersion;
        if (version.empty())
            version = v7 ? "07.01.05.01" : "08.11.09.578";
        TProfileEdit edit{{"Product", "Version", version}};
        if (!c.window)
            edit.push_back({"Product", "WindowClass", "OtherTop"});
        if (!c.v8Running && !c.v7Running)
            edit.push_back({"Product", "ProgIDs", "Dorvik.Unused"});
        if (!c.dde)
            edit.push_back({"Product", "DdeServices", ""});
        std::string factories;
        if (c.v8Factory)
            factories = "MicroStationDGN.Application";
        // With both flags set the list is "MicroStationDGN.Application,MicroStation.Application";
        // the comma is added only after a V8 entry.
        if (c.v7Factory)
            factories += std::string(factories.empty() ? "" : ",") + "MicroStation.Application";
        if (factories.empty()) {
            factories = "MicroStationDGN.Application,MicroStation.Application";
            edit.push_back({"Product", "OnCreate", "raise"});
        }
        edit.push_back({"Product", "ClassFactories", factories});
        // The link is restarted after the program starts, then the dialog flag and counter are
        // reset, so Expect can see that the probe itself left the flag set and showed no dialog.
        StartCad(v7 ? "mstn-se" : "mstn-v8", edit);
        RestartLink();
        vmState.ShowNotRunningDialog = true;
        notRunningShown = 0;
    }
    // Besides the five expected values, every case requires the probe never to show the
    // not-running dialog nor clear the permission to show it.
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
};

const TProbeCase kV8Cases[] = {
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

class MstnProbeV8 : public MstnProbe, public ::testing::WithParamInterface<TProbeCase> {};

TEST_P(MstnProbeV8, V8Probe)
{
    const TProbeCase& c = GetParam();
    Arrange(c);
    // Arrange restarts the link, so the platform and the settings are set after it and before the
    // probe runs.
    SetPlatform(cpMicroStation8);
    vmReadSettings("");
    Expect(c, vmProbeMicroStationV8(c.allow));
}

INSTANTIATE_TEST_SUITE_P(Cases, MstnProbeV8, ::testing::ValuesIn(kV8Cases),
                         [](const auto& info) { return ParamTestName(info.param.what); });

// "V7 running, V8 not allowed: DDE decides", traced: V7 running selects mstn-se with version
// "07.01", only the V7 factory is listed, and the probe is expected to answer true with platform
// 1, OLE and mode 1.
const TProbeCase kV7Cases[] = {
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

class MstnProbeV7 : public MstnProbe, public ::testing::WithParamInterface<TProbeCase> {};

TEST_P(MstnProbeV7, V7Probe)
{
    const TProbeCase& c = GetParam();
    Arrange(c);
    SetPlatform(cpMicroStation7);
    vmReadSettings("");
    Expect(c, vmProbeMicroStationV7(c.allow));
}

INSTANTIATE_TEST_SUITE_P(Cases, MstnProbeV7, ::testing::ValuesIn(kV7Cases),
                         [](const auto& info) { return ParamTestName(info.param.what); });

// One project file is placed; a V8.11 program selects it and turns VBA use on, a version 10
// program selects none and leaves both VBA flags off.
TEST_F(MstnProbe, ProjectByVersion)
{
    PutCadFile("Velmor_1_2.mvba");
    struct Case {
        const char* version;
        const char* expected;
        bool useVba;
    } cases[] = {{"08.11.09.578", "Velmor_1_2.mvba", true}, {"10.00.00.25", "", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        StartCad("mstn-v8", {{"Product", "Version", c.version}});
        RestartLink();
        SetPlatform(cpMicroStation8);
        // The link is closed only when initialization succeeded; the checks that follow read
        // vmState in either case.
        if (vmInitialize())
            vmCloseLink();
        EXPECT_TRUE(vmState.Connected);
        EXPECT_EQ(std::filesystem::path(vmState.VbaProject).filename().string(), c.expected);
        EXPECT_EQ(vmState.UseVba, c.useVba);
        EXPECT_EQ(vmState.PreferVba, c.useVba);
    }
}

} // namespace
