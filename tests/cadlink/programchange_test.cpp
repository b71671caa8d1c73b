// The CAD program changes while Dorvik runs: once the program the link was
// attached to has ended, the next call recognises whatever runs now afresh
// (platform, variant, version, project and the VBA check), and a program
// that still runs is not recognised again. The roads the command line
// turned off for the platform "/cad:" named stay off for a program of that
// platform recognised afresh; a program of another platform takes its own.
#include "cadlink/CadLink.h"
#include "cadlink/link/CadFirstConnection.h"
#include "cadlink/link/CadSettings.h"
#include "tests/cadlink/CadhostLink.h"
#include "tests/support/ParamName.h"

#include <QLabel>

#include <filesystem>

namespace {

class ProgramChange : public CadhostLinkTest {
protected:
    void SetUp() override
    {
        CadhostLinkTest::SetUp();
        // The detection window: its timer handler runs until it closes.
        modalAnswer = [this](QDialog& d) {
            auto* f = qobject_cast<TVelmordetectFrm*>(&d);
            if (!f)
                return int(mrCancel);
            ++detections;
            for (int n = 0; n < 100 && !f->Closed(); ++n)
                f->Timer1Timer();
            return int(mrOk);
        };
        for (const char* f : {"Velmor_1_2.dvb", "Velmor_1_Brics11_2.dvb", "Velmor_1_2.mvba"})
            PutCadFile(f);
        vmState.VbaCheckPending = true;  // as the main window arms it
    }
    // A call of the window (a pick, a start) begins like this.
    void Call() { vmEnsureConnected(); }
    std::string ProjectName() const { return std::filesystem::path(vmState.VbaProject).filename().string(); }

    int detections = 0;
};

struct TChangeCase {
    const char* what;
    const char* first;
    const char* firstName;
    const char* firstProject;
    const char* then;
    int platform, variant;
    const char* cadName;
    const char* project;
    float minVersion;  // MicroStation's version number at least
};

const TChangeCase kChangeCases[] = {
    {"Bricscad V11, then AutoCAD 2018", "bricscad-v11", "Bricscad", "Velmor_1_Brics11_2.dvb", "acad2018",
     cpAutoCad, cvNone, "AutoCAD", "Velmor_1_2.dvb", 0},
    {"Bricscad V20, then AutoCAD 2018", "bricscad-v20", "Bricscad", "", "acad2018", cpAutoCad, cvNone,
     "AutoCAD", "Velmor_1_2.dvb", 0},
    {"MicroStation V8, then version 10", "mstn-v8", "MicroStation", "Velmor_1_2.mvba", "mstn-connect",
     cpMicroStation8, cvNone, "MicroStation", "", 10},
};

class ProgramStartedAfter : public ProgramChange, public ::testing::WithParamInterface<TChangeCase> {};

INSTANTIATE_TEST_SUITE_P(Change, ProgramStartedAfter, ::testing::ValuesIn(kChangeCases),
                         [](const ::testing::TestParamInfo<TChangeCase>& info) {
                             return ParamTestName(info.param.what);
                         });

TEST_P(ProgramStartedAfter, TheFirstIsRecognisedAfresh)
{
    const TChangeCase& c = GetParam();
    StartCad(c.first);
    Call();
    ASSERT_NE(vmState.Platform, cpNone);
    EXPECT_EQ(vmState.CadName, c.firstName);
    EXPECT_EQ(ProjectName(), c.firstProject);
    // While it runs, later calls keep what was recognised.
    Call();
    EXPECT_EQ(detections, 1);

    StopCad();
    StartCad(c.then);
    Call();
    EXPECT_EQ(detections, 2);
    EXPECT_EQ(vmState.Platform, c.platform);
    EXPECT_EQ(vmState.VersionCode, c.variant);
    EXPECT_EQ(vmState.CadName, c.cadName);
    EXPECT_EQ(ProjectName(), c.project);
    EXPECT_TRUE(vmState.Connected);
    EXPECT_FALSE(vmState.Linked);
    if (c.minVersion > 0) {
        EXPECT_GE(vmGetCadVersion(), c.minVersion);
    }
    if (c.platform == cpAutoCad) {
        // The new program gets its own VBA check.
        EXPECT_EQ(JournalCount("macro", "VbaCheck"), 1u);
        EXPECT_TRUE(vmState.UseVba);
    }
}

TEST_F(ProgramChange, AProgramGoneWithNoneStartedIsReportedOnceAndForgotten)
{
    StartCad("acad2018");
    Call();
    ASSERT_EQ(vmState.Platform, cpAutoCad);
    StopCad();
    Call();
    EXPECT_EQ(vmState.Platform, cpNone);
    EXPECT_EQ(vmState.CadName, "CAD");
    EXPECT_EQ(notRunningShown, 1);
    EXPECT_EQ(detections, 2);
}

struct TRoadsCase {
    const char* what;
    const char* then;
    int platform;
    bool switchesHold;
};

const TRoadsCase kRoadsCases[] = {
    {"AutoCAD ended, AutoCAD started again", "acad2018", cpAutoCad, true},
    {"AutoCAD ended, MicroStation V8 started", "mstn-v8", cpMicroStation8, false},
};

class CommandLineRoads : public ProgramChange, public ::testing::WithParamInterface<TRoadsCase> {};

INSTANTIATE_TEST_SUITE_P(Change, CommandLineRoads, ::testing::ValuesIn(kRoadsCases),
                         [](const ::testing::TestParamInfo<TRoadsCase>& info) {
                             return ParamTestName(info.param.what);
                         });

TEST_P(CommandLineRoads, HoldForTheSamePlatformRecognisedAfresh)
{
    const TRoadsCase& c = GetParam();
    StartCad("acad2018");
    vmParseCommandLineArgs({"/cad:12", "/cadddde", "/cadnoprefervba", "/cadnousevba"});
    ASSERT_EQ(vmState.Platform, cpAutoCad);
    ASSERT_FALSE(vmState.UseOle);

    StopCad();
    StartCad(c.then);
    Call();
    EXPECT_EQ(detections, 1);
    ASSERT_EQ(vmState.Platform, c.platform);
    EXPECT_EQ(vmState.UseOle, !c.switchesHold);
    EXPECT_EQ(vmState.UseVba, !c.switchesHold);
    EXPECT_EQ(vmState.PreferVba, !c.switchesHold);
    // The next call takes the road in use, and the program answers on it.
    {
        TLinkForCall link;
        EXPECT_TRUE(vmState.Connected);
        EXPECT_EQ(vmState.DdeConv != nullptr, c.switchesHold);
    }
    EXPECT_EQ(vmState.UseOle, !c.switchesHold);
}

} // namespace
