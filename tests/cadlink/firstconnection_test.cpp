// The first connection against the simulated CAD program's profiles: the
// product variant, display name, cancel prefix, flags and VBA project of
// each rule of the IntelliCAD and AutoCAD families, and the VBA check.
#include "cadlink/link/CadFirstConnection.h"
#include "foundation/GWindows.h"
#include "foundation/MyUtls.h"
#include "platform/Shell.h"
#include "tests/cadlink/CadhostLink.h"
#include "tests/support/ParamName.h"

#include <filesystem>

namespace {

// Expected cancel prefix for the newer rows of the first table; the older rows expect kIcadCancel
// instead, and the last row expects an empty prefix.
const std::string kEsc(1, '\x1b');

// One row of the first family's table: profile and edit start the simulated program, windows and
// files set the scene around it, and every later field is a value the link state must hold after
// connecting.
struct TVariantCase {
    const char* what;
    const char* profile;
    // Overrides applied to the profile, written in the rows as section, key and value, e.g. a
    // "Faults" entry that makes a call raise.
    TProfileEdit edit;
    std::vector<std::string> windows;  // other top-level windows
    std::vector<std::string> files;    // VBA projects beside the program
    // Compared with Platform and VersionCode; the 18.x row expects platform 12 rather than 21, so
    // detection can move a first-family connection over to the other family.
    int platform, variant;
    const char* cadName;
    std::string cancelPrefix;
    bool documentCommand, pointObjects, useVba, preferVba, icadUseDxf;
    // Compared with only the file name of VbaProject, so an empty path gives an empty name and
    // matches "".
    const char* project;  // file name, "" none
    // Compared with ModelSpaceIndexBase; only the first row expects 0.
    int modelSpaceBase;
};

// Fixture for every test here; StartCad, PutCadFile, JournalCount, questions and vmState used by
// the tests come from its bases.
class FirstConnection : public CadhostLinkTest {
protected:
    // The family's platform as the detection or the choice sets it.
    void Connect(int platform)
    {
        // The platform is set first because it decides which detection rules vmInitialize runs;
        // the link is closed only when initializing succeeded, so every Connect leaves no open
        // link and a test can connect again.
        SetPlatform(platform);
        if (vmInitialize())
            vmCloseLink();
    }
};

// The IntelliCAD family's variants, a case per profile and edit.
const std::string kIcadCancel = "^C^C";
// Rows that share a profile differ only by their scene: a raising LoadZvb keeps the file but
// expects no project and no VBA, a raising Version read yields the 2017 code 216 with the 2012
// profile, another window's title turns icadUseDxf off, and with version 9.1 a program file dated
// 1 March expects documentCommand true while 29 February expects false.
const TVariantCase kIcadCases[] = {
    {"ZwCAD 2009", "zwcad2009", {}, {}, {}, 21, 214, "ZwCAD", kIcadCancel, false, true, false, false, true, "", 0},
    {"ZwCAD 2012 with its project", "zwcad2012", {}, {}, {"Velmor_1_5.zvb"}, 21, 215, "ZwCAD", kIcadCancel, false, true,
     true, true, false, "Velmor_1_5.zvb", 1},
    {"ZwCAD 2012 without .zvb", "zwcad2012", {}, {}, {}, 21, 215, "ZwCAD", kIcadCancel, false, true, false, false,
     false, "", 1},
    {"ZwCAD 2012 whose LoadZvb raises", "zwcad2012",
     {{"Faults", "LoadZvb", "raise"}}, {}, {"Velmor_1_5.zvb"}, 21, 215,
     "ZwCAD", kIcadCancel, false, true, false, false, false, "", 1},
    {"ZwCAD 2017", "zwcad2017", {}, {}, {}, 21, 216, "ZwCAD", kEsc, false, false, false, false, true, "", 1},
    {"ZwCAD 2019", "zwcad2019", {}, {}, {}, 21, 217, "ZwCAD", kEsc, false, false, false, false, true, "", 1},
    {"an unreadable Version is ZwCAD 2017", "zwcad2012",
     {{"Faults", "Version", "raise"}}, {}, {}, 21, 216, "ZwCAD", kEsc,
     false, true, false, false, true, "", 1},
    {"18.x is ZwCAD+ of the AutoCAD family", "zwcad-icadplus", {}, {}, {}, 12, 0, "ZwCAD+", kEsc, false, false,
     false, false, true, "", 1},
    {"GstarCAD 2011", "gstarcad2011", {}, {}, {"Velmor_1_3.vbi"}, 21, 222, "GstarCAD", kIcadCancel, false, true, true,
     true, true, "Velmor_1_3.vbi", 1},
    {"GstarCAD 2012 without its project", "gstarcad2012", {}, {}, {}, 21, 223, "GstarCAD", kIcadCancel, false, true,
     false, false, true, "", 1},
    {"GstarCAD 2020", "gstarcad2020", {}, {}, {}, 21, 0, "GStarCAD", kEsc, false, false, false, false, true, "", 1},
    {"progeCAD 2011", "progecad2011", {}, {}, {"Velmor_1_proge.vbi"}, 21, 210, "progeCAD", kIcadCancel, false, true,
     true, true, true, "Velmor_1_proge.vbi", 1},
    {"progeCAD 2013", "progecad2013", {}, {}, {"Velmor_1_proge2013_2.vbi"}, 21, 233, "progeCAD", kIcadCancel, false,
     true, true, true, true, "Velmor_1_proge2013_2.vbi", 1},
    {"progeCAD 2018", "progecad2018", {}, {}, {}, 21, 237, "progeCAD", kIcadCancel, false, true, false, false, true, "",
     1},
    {"INTERsoft IntelliCAD 10", "intersoft-icad10", {}, {}, {}, 21, 260, "IntelliCAD", kIcadCancel, true, true, false,
     false, true, "", 1},
    {"the INTERsoft IntelliCAD 5.0 window", "intersoft-icad10", {}, {"INTERsoft IntelliCAD 5.0 - [a.dwg]"}, {}, 21,
     260, "IntelliCAD", kIcadCancel, true, true, false, false, false, "", 1},
    {"a program file from 1 March 2016", "intersoft-icad10",
     {{"Product", "Version", "9.1"}, {"Product", "ProgramFileDate", "2016-03-01"}}, {}, {}, 21, 260, "IntelliCAD",
     kIcadCancel, true, true, false, false, true, "", 1},
    {"a program file from 29 February 2016", "intersoft-icad10",
     {{"Product", "Version", "9.1"}, {"Product", "ProgramFileDate", "2016-02-29"}}, {}, {}, 21, 260, "IntelliCAD",
     kIcadCancel, false, true, false, false, true, "", 1},
    {"Carlson IntelliCAD 2019", "carlson_icad2019", {}, {}, {}, 21, 261, "IntelliCAD", kIcadCancel, true, true, false,
     false, true, "", 1},
    {"nanoCAD", "nanocad", {{"Product", "ProgIDs", "ICAD.Application"}}, {}, {}, 21, 250,
     "IntelliCAD", kIcadCancel, false, false, false, false, true, "", 1},
    {"ARES by its Name", "ares2018", {}, {}, {}, 21, 0, "Ares", "", false, false, false, false, true, "", 1},
};

// gtest calls this to show a failing parameter, so only the row's description is printed rather
// than the struct's raw bytes.
void PrintTo(const TVariantCase& c, std::ostream* os)
{
    *os << c.what;
}

class FirstConnectionIcad : public FirstConnection, public ::testing::WithParamInterface<TVariantCase> {};

// Each row's description becomes its test name through ParamTestName, so descriptions must stay
// distinct: gtest fails on duplicate parameter names.
INSTANTIATE_TEST_SUITE_P(Variants, FirstConnectionIcad, ::testing::ValuesIn(kIcadCases),
                         [](const ::testing::TestParamInfo<TVariantCase>& info) {
                             return ParamTestName(info.param.what);
                         });

TEST_P(FirstConnectionIcad, IntelliCadVariantsByProfile)
{
    const TVariantCase& c = GetParam();
    RestartLink();
    // Projects are placed before the program starts, so detection can find them beside it; they
    // are removed from the same root/prog folder at the end.
    for (const std::string& f : c.files)
        PutCadFile(f);
    ShowWindows(c.windows);
    StartCad(c.profile, c.edit);
    Connect(cpIntelliCad);
    const TCadLinkState& s = vmState;
    EXPECT_TRUE(s.Connected);
    EXPECT_EQ(s.Platform, c.platform);
    EXPECT_EQ(s.VersionCode, c.variant);
    EXPECT_EQ(s.CadName, c.cadName);
    EXPECT_EQ(s.CancelPrefix, c.cancelPrefix);
    EXPECT_EQ(s.IcadDocumentCommand, c.documentCommand);
    EXPECT_EQ(s.PointObjects, c.pointObjects);
    EXPECT_EQ(s.UseVba, c.useVba);
    EXPECT_EQ(s.PreferVba, c.preferVba);
    EXPECT_EQ(s.IcadUseDxf, c.icadUseDxf);
    // Only the file name is compared because PutCadFile places the project under the test folder,
    // whose full path varies.
    EXPECT_EQ(std::filesystem::path(s.VbaProject).filename().string(), c.project);
    EXPECT_EQ(s.ModelSpaceIndexBase, c.modelSpaceBase);
    for (const std::string& f : c.files)
        std::filesystem::remove(dir / ("root/prog/" + f));
}

// With one project file and the 2012 profile, the connection must raise the window exactly once,
// send one load and one unload macro, and keep the full path PutCadFile returned.
TEST_F(FirstConnection, ZwCad2010LoadsItsProjectOnceAndBringsDorvikForward)
{
    int raised = 0;
    // Only the last hook is set; it counts its calls in raised.
    SetCadWindowLayer({{}, {}, {}, [&] { ++raised; }});
    const std::string project = PutCadFile("Velmor_1_5.zvb");
    StartCad("zwcad2012");
    Connect(cpIntelliCad);
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(JournalCount("macro", "load"), 1u);
    EXPECT_EQ(JournalCount("macro", "unload"), 1u);
    EXPECT_EQ(vmState.VbaProject, project);
}

// One row of the second family's table: wow is what the WOW64 probe answers, files are placed
// beside the program, and the remaining fields are expected state.
struct TAcadCase {
    const char* what;
    const char* profile;
    bool wow;
    std::vector<std::string> files;
    int variant;
    const char* cadName;
    std::string cancelPrefix;
    const char* project;
    bool useVba;
};

// The AutoCAD family's variants, a case per profile.
const std::string kCommandPrefix = "(command)\r";
// Most rows place all three projects, so each row shows which one detection picks: the first for
// the version rows and the second for the V11 row.
const std::vector<std::string> kAllAcadProjects = {"Velmor_1_2.dvb", "Velmor_1_Brics11_2.dvb",
                                                   "Velmor_1_Brics12_2.dvb"};
// The 64-bit program under WOW64 expects no project and no VBA while the 32-bit one keeps its
// project; the V20 row expects no project despite all files, and code 126; acad2010 keeps
// kCommandPrefix while acad2015 and acad2018 clear it.
const TAcadCase kAcadCases[] = {
    {"AutoCAD 2018", "acad2018", false, kAllAcadProjects, 0, "AutoCAD", "", "Velmor_1_2.dvb", true},
    {"version 18 keeps the prefix", "acad2010", false, kAllAcadProjects, 0, "AutoCAD", kCommandPrefix,
     "Velmor_1_2.dvb", true},
    {"version 20 clears it", "acad2015", false, kAllAcadProjects, 0, "AutoCAD", "", "Velmor_1_2.dvb", true},
    {"a 64-bit AutoCAD under WOW64", "acad2018", true, kAllAcadProjects, 0, "AutoCAD", "", "", false},
    {"a 32-bit AutoCAD under WOW64", "acad2010", true, kAllAcadProjects, 0, "AutoCAD", kCommandPrefix,
     "Velmor_1_2.dvb", true},
    {"no project file", "acad2018", false, {}, 0, "AutoCAD", "", "", false},
    {"Bricscad V11 by its path", "bricscad-v11", false, kAllAcadProjects, 0, "Bricscad", kCommandPrefix,
     "Velmor_1_Brics11_2.dvb", true},
    {"Bricscad V20: no project, 126", "bricscad-v20", false, kAllAcadProjects, 126, "Bricscad", "", "", false},
    {"ZwCAD+ has no project", "zwcadplus2015", false, kAllAcadProjects, 0, "ZwCAD+", "", "", false},
};

void PrintTo(const TAcadCase& c, std::ostream* os)
{
    *os << c.what;
}

class FirstConnectionAcad : public FirstConnection, public ::testing::WithParamInterface<TAcadCase> {};

INSTANTIATE_TEST_SUITE_P(Variants, FirstConnectionAcad, ::testing::ValuesIn(kAcadCases),
                         [](const ::testing::TestParamInfo<TAcadCase>& info) {
                             return ParamTestName(info.param.what);
                         });

TEST_P(FirstConnectionAcad, AutoCadFamilyProjectsAndPrefixes)
{
    const TAcadCase& c = GetParam();
    RestartLink();
    for (const std::string& f : c.files)
        PutCadFile(f);
    // The probe answers the row's wow flag each time it is asked.
    SetWow64Probe([&c] { return c.wow; });
    StartCad(c.profile);
    Connect(cpAutoCad);
    const TCadLinkState& s = vmState;
    EXPECT_TRUE(s.Connected);
    EXPECT_EQ(s.VersionCode, c.variant);
    EXPECT_EQ(s.CadName, c.cadName);
    EXPECT_EQ(s.CancelPrefix, c.cancelPrefix);
    // No row of this family expects point objects.
    EXPECT_FALSE(s.PointObjects);
    EXPECT_EQ(std::filesystem::path(s.VbaProject).filename().string(), c.project);
    EXPECT_EQ(s.UseVba, c.useVba);
    for (const std::string& f : c.files)
        std::filesystem::remove(dir / ("root/prog/" + f));
}

TEST_F(FirstConnection, TheOtherRoadIsTriedExceptForBricscad)
{
    int ddeLinks = 0;
    // Each conversation this factory makes counts its SetLink calls and always fails, so ddeLinks
    // tells whether the DDE road was tried without any DDE server.
    SetCadDdeFactory([&] {
        struct TNoServer : TCadDdeConversation {
            int& links;
            explicit TNoServer(int& l) : links(l) {}
            // The comma expression counts the attempt, then reports failure.
            bool SetLink(const std::string&, const std::string&) override { return ++links, false; }
            void CloseLink() override {}
            bool ExecuteMacro(const std::string&, bool) override { return false; }
        };
        return std::make_unique<TNoServer>(ddeLinks);
    });
    // No AutoCAD runs: OLE fails, DDE is tried (the not-running dialog off,
    // as in a probe).
    vmState.ShowNotRunningDialog = false;
    Connect(cpAutoCad);
    EXPECT_FALSE(vmState.Connected);
    EXPECT_FALSE(vmState.UseOle);
    EXPECT_GT(ddeLinks, 0);

    // With the dialog on, "Zakończ" after the failed OLE attempt ends the
    // connection there: no other road, no second dialog.
    RestartLink();
    // The factory holds a reference to ddeLinks, so resetting the variable resets the count seen
    // by later conversations.
    ddeLinks = 0;
    Connect(cpAutoCad);
    EXPECT_FALSE(vmState.Connected);
    // One dialog and zero DDE attempts show the user's choice stopped the call before the other
    // road.
    EXPECT_EQ(notRunningShown, 1);
    EXPECT_EQ(ddeLinks, 0);
    EXPECT_TRUE(vmState.CallEndedByUser);
    // It holds for that call only: the event loop's next turn ends it.
    QCoreApplication::processEvents();
    EXPECT_FALSE(vmState.CallEndedByUser);

    // A Bricscad that does not answer keeps its road.
    RestartLink();
    ddeLinks = 0;
    // The raising ActiveDocument leaves the program unanswering, yet its name is detected and the
    // test expects OLE to stay chosen with no DDE attempt.
    StartCad("bricscad-v20", {{"Faults", "ActiveDocument", "raise"}});
    Connect(cpAutoCad);
    EXPECT_FALSE(vmState.Connected);
    EXPECT_EQ(vmState.CadName, "Bricscad");
    EXPECT_TRUE(vmState.UseOle);
    EXPECT_EQ(ddeLinks, 0);
}

// Linked is set with no program started: vmInitialize reports success for the open link, but
// Connected must stay false.
TEST_F(FirstConnection, LinkAlreadyOpenCountsOnlyAnAnsweringProgram)
{
    SetPlatform(cpAutoCad);
    vmState.Linked = true;  // opened by an outer operation, nothing runs
    EXPECT_TRUE(vmInitialize());
    EXPECT_FALSE(vmState.Connected);
}

// warning is matched as the start of the first question's text, so "" rows expect no question at
// all.
struct TVbaCase {
    const char* what;
    const char* profile;
    TProfileEdit edit;
    std::vector<std::string> windows;
    bool ok;
    int variant;
    const char* warning;  // message key text start, "" none
};

TEST_F(FirstConnection, VbaCheckOncePerRun)
{
    // The two blocked rows differ only in version: 17.9s expects a different warning from the
    // higher version; the LT row expects code 121 and no question.
    const TVbaCase cases[] = {
        {"VBA works", "acad2018", {}, {}, true, 0, ""},
        {"VBA blocked, version above 17.9", "acad2018-novba", {}, {}, false, 0, "Wystąpił problem"},
        {"VBA blocked, version 17.9", "acad2018-novba", {{"Product", "Version", "17.9s"}}, {}, false, 0,
         "Wykryto prawdopodobne"},
        {"an AutoCAD LT by its FullName", "acadlt2018",
         {{"Product", "ProgIDs", "AutoCAD.Application"}, {"Product", "Name", "AutoCAD"}, {"Behaviour", "Vba", "blocked"}},
         {}, false, 121, ""},
    };
    for (const TVbaCase& c : cases) {
        SCOPED_TRACE(c.what);
        RestartLink();
        // Questions are cleared and every question is answered no, so each row counts its own
        // dialogs.
        questions.clear();
        answer = mrNo;
        const std::string project = PutCadFile("Velmor_1_2.dvb");
        ShowWindows(c.windows);
        StartCad(c.profile, c.edit);
        // The pending flag makes this connection run the VBA check; the expectations below require
        // it cleared afterwards.
        vmState.VbaCheckPending = true;
        Connect(cpAutoCad);
        const TCadLinkState& s = vmState;
        EXPECT_TRUE(s.Connected);
        EXPECT_FALSE(s.VbaCheckPending);
        EXPECT_EQ(s.UseVba, c.ok);
        EXPECT_EQ(s.PreferVba, c.ok);
        EXPECT_EQ(s.VersionCode, c.variant);
        EXPECT_EQ(JournalCount("macro", "unload"), 1u);
        // The check's temporary file must be gone once the connection returns.
        EXPECT_FALSE(std::filesystem::exists(dir / "tmp/Velmor_chk.tmp"));
        if (*c.warning) {
            ASSERT_EQ(questions.size(), 1u);
            // rfind with position 0 is a starts-with test; on failure the whole question text is
            // streamed.
            EXPECT_EQ(questions[0].text.toStdString().rfind(c.warning, 0), 0u) << questions[0].text.toStdString();
        } else {
            EXPECT_TRUE(questions.empty());
        }
        // Once per run.
        Connect(cpAutoCad);
        // The second Connect finds the flag cleared, so the journal still holds one VbaCheck.
        EXPECT_EQ(JournalCount("macro", "VbaCheck"), 1u);
    }
}

TEST_F(FirstConnection, OverDde)
{
    // Reached over DDE under WOW64: no project either.
    RegWriteString(HKEY_CURRENT_USER, "SOFTWARE\\Norvel\\Velmor\\ACAD", "useaxauto", "0");
    PutCadFile("Velmor_1_2.dvb");
    SetWow64Probe([] { return true; });
    StartCad("acad2015");
    Connect(cpAutoCad);
    EXPECT_TRUE(vmState.Connected);
    EXPECT_FALSE(vmState.UseOle);
    EXPECT_EQ(vmState.VbaProject, "");
    EXPECT_FALSE(vmState.UseVba);

    // An AutoCAD LT recognised by its window when VBA fails over DDE.
    RestartLink();
    // An empty probe replaces the one answering true in the first half.
    SetWow64Probe({});
    ShowWindows({"AutoCAD LT 2018 - [a.dwg]"});
    StartCad("acad2018-novba", {{"Product", "DdeServices", "AutoCAD.DDE"}});
    vmState.VbaCheckPending = true;
    Connect(cpAutoCad);
    EXPECT_TRUE(vmState.Connected);
    EXPECT_EQ(vmState.VersionCode, 121);
    EXPECT_FALSE(vmState.UseVba);
    EXPECT_TRUE(questions.empty());
    // The unload sent over DDE is run by the program in its own time.
    EXPECT_TRUE(RunMessageLoop([this] { return JournalCount("macro", "unload") == 1; }, 20000));
}

TEST_F(FirstConnection, FirstVbaWarningOpensOnlyAWebSupportAddress)
{
    const std::string opened = dir / "opened.txt";
    const std::string opener = dir / "opener.sh";
    // The script appends its first argument as one line to opened.txt, so every URL handed to the
    // opener is recorded.
    ASSERT_TRUE(WriteFileAtomically(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + opened + "\n"));
    // owner_all includes execute permission, which the opener needs to run as a program.
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    // The environment variable points the code at the recording script instead of a real opener.
    env.Set("DORVIK_OPENER", opener);
    PutCadFile("Velmor_1_2.dvb");
    // Answering yes to the warning's question is what leads the code to open the configured URL.
    answer = mrYes;
    // The first URL uses the file scheme and the second https; only the https one is expected in
    // opened.txt, exactly once.
    for (const char* url : {"file:///etc/passwd", "https://support.example/vba"}) {
        RestartLink();
        RegWriteString(HKEY_CURRENT_USER, "SOFTWARE\\Norvel\\Velmor", "vmVbaSupportUrl", url);
        StartCad("acad2018-novba");
        vmState.VbaCheckPending = true;
        Connect(cpAutoCad);
    }
    // The opener's file exists before its line is written: wait for the
    // line itself (a loaded machine may show the empty file first).
    std::string text;
    const std::string wanted = "https://support.example/vba\n";
    RunMessageLoop([&] {
        // Launched programs are collected on every turn of the wait.
        ReapStartedPrograms();
        // The condition requires a complete last line, not merely an existing file.
        return ReadFileBytes(opened, text) && text.size() >= wanted.size() && text.back() == '\n';
    }, 20000);
    EXPECT_EQ(text, wanted);
}

TEST_F(FirstConnection, DesignCadAtTheSecondAttemptAndItsBoundingBox)
{
    // The first attempt asks for DesignCAD Express; a DesignCAD without the
    // three-dimensional interface refuses the six-value bounding box.
    for (const char* profile : {"designcad", "designcad-2d"}) {
        SCOPED_TRACE(profile);
        RestartLink();
        StartCad(profile);
        // Reset per profile: a failed first attempt must not show the not-running dialog.
        notRunningShown = 0;
        Connect(cpDesignCad);
        EXPECT_TRUE(vmState.Connected);
        EXPECT_EQ(vmState.VersionCode, 0);
        // Only the two-dimensional profile must set the flag.
        EXPECT_EQ(vmState.DesignCadNoBoundingBox, std::string(profile) == "designcad-2d");
        EXPECT_EQ(notRunningShown, 0);
    }
}

} // namespace
