// The drawing operations, element identity and the in-host request: the
// texts they send, and what they do to the simulated CAD program (cadhost
// --serve).
#include "cadlink/service/CadDrawingOps.h"
#include "cadlink/service/CadElementIdentity.h"
#include "cadlink/service/CadInHostRequest.h"
#include "cadlink/link/CadSeams.h"
#include "cadlink/link/CadWindowOps.h"
#include "foundation/AppIniFile.h"
#include "tests/cadlink/CadLinkFixture.h"
#include "platform/Session.h"
#include "platform/Shell.h"
#include "platform/WindowMessages.h"
#include "tests/support/FaultProfile.h"
#include "tests/support/ServedCadhost.h"
#include "tools/cadhost/session/Profile.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

class CadDrawingOps : public CadLinkTest {
protected:
    // The link is closed before the served program is killed, whether or not the test already
    // stopped it.
    void TearDown() override
    {
        vmCloseLink();
        cad.Kill();
        CadLinkTest::TearDown();
    }
    // The program on the profile (faults appended when given), the
    // drawing a copy of the sample or a design of two elements; its
    // server loads from the program folder.
    void Serve(const std::string& profile, const std::string& faults = "")
    {
        // Writes the profile with the given faults appended into faults.ini and returns the file
        // the program is started with.
        const std::string file = ProfileWithFaults(profile, faults, dir / "faults.ini");
        // Profiles starting with "mstn" get a JSON design of elements 5000 and 5001; all others
        // get a copy of the sample DXF. Either way, drawing is assigned inside the expression.
        if (profile.rfind("mstn", 0) == 0)
            std::ofstream(drawing = dir / "plan.json")
                << R"({"fileName": "/p/plan.dgn", "elements": [{"type": 3, "id": 5000, "vertices": [[0, 0, 0], [1, 1, 0]]},)"
                   R"({"type": 3, "id": 5001, "vertices": [[0, 0, 0], [2, 2, 0]]}]})";
        else
            std::filesystem::copy_file(DORVIK_TEST_DATA "/../../cadhost/data/sample2000.dxf", drawing = dir / "plan.dxf",
                                       std::filesystem::copy_options::overwrite_existing);
        env.Set("DORVIK_PROGRAM_PATH", ProgramPath());
        ASSERT_TRUE(cad.Start({"--profile", file, "--drawing", drawing, "--journal", journal}));
    }
    // Journal lines holding the text.
    int Journalled(const std::string& text) const
    {
        std::ifstream in(journal);
        int n = 0;
        for (std::string line; std::getline(in, line);)
            n += line.find(text) != std::string::npos;
        return n;
    }
    // A file that cannot be opened reads as an empty string, which the polling loops below rely
    // on.
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Keeps the message loop running until the file exists, with a limit of 20000 passed to
    // RunMessageLoop, and reports whether it appeared.
    static bool AwaitFile(const std::string& path)
    {
        return RunMessageLoop([&] { return std::filesystem::exists(path); }, 20000);
    }
    // Tests that serve more than once reassign journal before each Serve, so counts from one run
    // do not mix with another.
    std::string drawing, journal = dir / "journal.jsonl";
    TServedCadhost cad;
};

TEST_F(CadDrawingOps, FileOpenCommandsAndRefusedPaths)
{
    struct TCase {
        const char* path;
        bool accepted;
        const char* command;
    } cases[] = {
        {"/d/plan.dwg", true, "(command)\r_FILEOPEN /d/plan.dwg\r"},
        {"/d/my plan.dwg", true, "(command)\r_FILEOPEN \"/d/my plan.dwg\"\r"},
        {"/d/a\"b.dwg", false, ""},
        {"/d/a\nb.dwg", false, ""},
        {"/d/a\rb.dwg", false, ""},
    };
    for (const TCase& c : cases) {
        std::string command = "unchanged";
        EXPECT_EQ(vmFileOpenCommand(c.path, command), c.accepted) << c.path;
        EXPECT_EQ(command, c.accepted ? c.command : "unchanged") << c.path;
    }
    std::string keyIn;
    EXPECT_TRUE(vmDesignOpenKeyIn("/d/my plan.dgn", keyIn));
    EXPECT_EQ(keyIn, "RD=/d/my plan.dgn");
    // The key-in takes the spaced path unquoted but refuses ";" and line breaks.
    for (const char* refused : {"/d/a;DELETE ELEMENT.dgn", "/d/a\rDELETE.dgn", "/d/a\nb.dgn"})
        EXPECT_FALSE(vmDesignOpenKeyIn(refused, keyIn)) << refused;
}

TEST_F(CadDrawingOps, CancelHelperArguments)
{
    const std::vector<std::string> base{"Trwa transformacja plików CAD", "Przerwij", "/t/VelmorTrans_op.tmp",
                                        "/t/Velmor \"br\".tmp"};
    EXPECT_EQ(vmCancelHelperArgs(base[0], base[1], base[2], base[3], false), base);
    std::vector<std::string> flagged = base;
    flagged.push_back("X");
    EXPECT_EQ(vmCancelHelperArgs(base[0], base[1], base[2], base[3], true), flagged);
    // The owner's process and window come after the four texts and the flag.
    std::vector<std::string> owned = flagged;
    owned.insert(owned.end(), {"--parent=4242", "--over=10,-20,800,600"});
    // Owner data follows the flag as "--parent=pid" and "--over=x,y,w,h": {4242, 10, -20, 800,
    // 600} gives "--parent=4242" and "--over=10,-20,800,600".
    EXPECT_EQ(vmCancelHelperArgs(base[0], base[1], base[2], base[3], true, {4242, 10, -20, 800, 600}), owned);
    owned = base;
    owned.push_back("--parent=7");
    // Here the last field is 0, and only "--parent=7" is added with no "--over".
    EXPECT_EQ(vmCancelHelperArgs(base[0], base[1], base[2], base[3], false, {7, 0, 0, 800, 0}), owned);
}

TEST_F(CadDrawingOps, ServerRequestsInAutoLisp)
{
    // Inside the AutoLISP string, the path's backslashes are doubled and its quote becomes \", so
    // C:\tmp\a"b is sent as "C:\\tmp\\a\"b".
    EXPECT_EQ(vmTestServerLisp(216, 21, "C:\\tmp\\a\"b"),
              "(vl-load-com) (setq vmapp (vlax-create-object \"VelmorSvr.VmApplication\")) "
              "(vlax-invoke-method vmapp 'Test (vlax-get-Acad-Object) 216 21 \"C:\\\\tmp\\\\a\\\"b\") "
              "(vlax-release-object vmapp)");
    EXPECT_EQ(vmRunDllFuncLisp(0, 12, "/opt/d\\x/DorvikLib", "TransformActiveDesign", "/t/p \"1\".txt"),
              "(vl-load-com) (setq vmapp (vlax-create-object \"VelmorSvr.VmApplication\")) "
              "(vlax-invoke-method vmapp 'RunVmDllFunc (vlax-get-Acad-Object) 0 12 \"/opt/d\\\\x/DorvikLib\" "
              "\"TransformActiveDesign\" \"/t/p \\\"1\\\".txt\") (vlax-release-object vmapp)");
}

TEST_F(CadDrawingOps, LibraryBase)
{
    // An empty name gives ProgramPath() + "Lib", a bare name is taken from ProgramDir(), and an
    // absolute path is kept as it is.
    EXPECT_EQ(vmLibraryBase(""), ProgramPath() + "Lib");
    EXPECT_EQ(vmLibraryBase("OtherLib"), ProgramDir() + "OtherLib");
    EXPECT_EQ(vmLibraryBase("/opt/velmor/OtherLib"), "/opt/velmor/OtherLib");
}

TEST_F(CadDrawingOps, FilePositionsWithoutOle)
{
    SetPlatform(cpMicroStation8);
    vmState.UseOle = false;
    // Without OLE the file position is the handle read as an integer, and text that is not a
    // number gives 0.
    EXPECT_EQ(vmElementFilePos("1234"), 1234);
    EXPECT_EQ(vmElementFilePos("abc"), 0);
    std::string handle;
    vmElementHandleAtFilePos(77, handle, 0);
    EXPECT_EQ(handle, "77");
    TVariant element;
    vmElementByHandle("1234", element);
    EXPECT_EQ(element.AsInt(), 1);
}

TEST_F(CadDrawingOps, ServerTestedOncePerConnectionAndTheExportReached)
{
    const std::string reached = dir / "tmp/testexport.txt";
    // The server is made inside the program: by the object model, by an
    // AutoLISP file loaded, or by an evaluated expression.
    struct TCase {
        const char* profile;
        int platform;
        const char* made;
    } cases[] = {{"mstn-v8", cpMicroStation8, "CreateObjectInMicroStation"},
                 {"acad2018", cpAutoCad, R"("kind":"file","name":"load")"},
                 {"progecad2018", cpIntelliCad, "VelmorSvr.VmApplication"}};
    for (const TCase& c : cases) {
        journal = dir / (std::string(c.profile) + ".jsonl");
        Serve(c.profile);
        SetPlatform(c.platform);
        // -1 marks a new connection, so the first vmTestServer below must contact the server
        // again.
        vmState.ServerTested = -1;  // a new connection
        vmState.UseOle = true;
        vmOpenLink();
        const std::string made = c.made;
        // Awaited by what the program writes: no fixed pause, no poll of
        // CMDACTIVE (acad2018 answers it busy twice after a command).
        const int polls = Journalled("CMDACTIVE");
        std::vector<int> sleeps;
        // The sleeper seam records every pause the link asks for. The check after vmTestServer
        // requires none.
        SetCadSleeper([&sleeps](int ms) { sleeps.push_back(ms); });
        EXPECT_TRUE(vmTestServer()) << c.profile;
        SetCadSleeper({});
        EXPECT_EQ(sleeps, std::vector<int>{}) << c.profile;
        EXPECT_EQ(Journalled("CMDACTIVE"), polls) << c.profile;
        const int asked = Journalled(made);
        EXPECT_GT(asked, 0) << c.profile;
        EXPECT_TRUE(vmTestServer()) << c.profile;
        // The second test on the same connection leaves no new journal entries: the result is
        // kept.
        EXPECT_EQ(Journalled(made), asked) << c.profile;

        // No library: False, and the server is not asked.
        std::filesystem::remove(reached);
        // No "TestLib" file in the program folder: the request is not sent and the server is never
        // asked.
        EXPECT_FALSE(vmRunDllFunc("TestLib", "TransformActiveDesign", "p.txt").Sent) << c.profile;
        EXPECT_EQ(Journalled(made), asked) << c.profile;

        // Copying the test library as TestLib64.so in the program folder is what lets the name
        // "TestLib" be found.
        std::filesystem::copy_file(CADLINK_TESTLIB, ProgramDir() + "TestLib64.so",
                                   std::filesystem::copy_options::overwrite_existing);
        {
            // Over AutoLISP the load may run after the send: the request
            // lives until the export is reached.
            const TDllRequest request = vmRunDllFunc("TestLib", "TransformActiveDesign", "p.txt");
            EXPECT_TRUE(request.Sent) << c.profile;
            ASSERT_TRUE(AwaitFile(reached)) << c.profile;
        }
        // The export writes its arguments to testexport.txt, including the platform number and the
        // "p.txt" passed above.
        EXPECT_EQ(Read(reached), "0 " + std::to_string(c.platform) + " p.txt 1\n") << c.profile;

        // The server cannot call the library: a missing function, a damaged
        // file. Over the object model the request fails; over AutoLISP it
        // was sent, and the server's error comes as the failure file.
        const std::string failure = dir / "tmp/p.txt_err";
        EXPECT_FALSE(std::filesystem::exists(failure)) << c.profile;
        std::ofstream(ProgramDir() + "BadLib64.so") << "not a library";
        for (const auto& [lib, func] : {std::pair{"TestLib", "NoSuchExport"}, std::pair{"BadLib", "TransformActiveDesign"}}) {
            const TDllRequest request = vmRunDllFunc(lib, func, "p.txt");
            // Over the MicroStation object model the failing call is refused at once; the other
            // profiles report it only through the failure file.
            if (c.platform == cpMicroStation8) {
                EXPECT_FALSE(request.Sent) << c.profile;
                continue;
            }
            EXPECT_TRUE(request.Sent) << c.profile;
            ASSERT_TRUE(RunMessageLoop([&] { return !Read(failure).empty(); }, 20000)) << c.profile;
            // rfind at position 0 checks that the failure text begins with "error: ".
            EXPECT_EQ(Read(failure).rfind("error: ", 0), 0u) << Read(failure);
            std::filesystem::remove(failure);
        }
        std::filesystem::remove(ProgramDir() + "TestLib64.so");
        std::filesystem::remove(ProgramDir() + "BadLib64.so");
        vmCloseLink();
        // Stop must return 0 for every profile.
        EXPECT_EQ(cad.Stop(), 0);
    }
}

TEST_F(CadDrawingOps, MicroStationElementIdentity)
{
    Serve("mstn-v8");
    SetPlatform(cpMicroStation8);
    vmState.UseOle = true;
    vmOpenLink();
    TVariant element;
    // A handle finds the element, and the element gives the same handle back. The file position
    // obtained for "5001" leads back to it as well.
    vmElementByHandle("5001", element);
    ASSERT_EQ(element.Type(), TVarType::Object);
    std::string handle;
    vmElementHandle(element, handle);
    EXPECT_EQ(handle, "5001");
    const int pos = vmElementFilePos("5001");
    EXPECT_GT(pos, 0);
    vmElementHandleAtFilePos(pos, handle, 0);
    EXPECT_EQ(handle, "5001");
    // The lookup can also be limited to model "1", where element 5000 is found.
    vmElementByHandleInModel("5000", "1", element);
    vmElementHandle(element, handle);
    EXPECT_EQ(handle, "5000");

    // Errors leave the stated values.
    vmElementByHandle("abc", element);
    EXPECT_EQ(element.AsInt(), 1);
    vmElementHandleAtFilePos(999999, handle, 0);
    EXPECT_EQ(handle, "");
    EXPECT_EQ(vmElementFilePos("abc"), 0);
}

TEST_F(CadDrawingOps, AutoCadHandles)
{
    Serve("acad2018");
    SetPlatform(cpAutoCad);
    vmState.UseOle = true;
    vmOpenLink();
    TVariant element;
    // Handle "104" is an entity of the sample2000.dxf copy that Serve starts the program with.
    vmElementByHandle("104", element);
    ASSERT_EQ(element.Type(), TVarType::Object);
    std::string handle;
    vmElementHandle(element, handle);
    EXPECT_EQ(handle, "104");
}

TEST_F(CadDrawingOps, ActiveDrawingName)
{
    struct TCase {
        const char* profile;
        int platform;
        const char* faults;
        std::string name;
    } cases[] = {
        {"mstn-se", cpMicroStation7, "", "plan.dgn"},
        {"mstn-v8", cpMicroStation8, "", "/p/plan.dgn"},
        {"mstn-v8", cpMicroStation8, "DesignFile.FullName=raise", ""},
        {"acad2018", cpAutoCad, "", "plan.dxf"},
    };
    for (const TCase& c : cases) {
        Serve(c.profile, c.faults);
        SetPlatform(c.platform);
        // Only MicroStation 7 is read without OLE; its name is checked as ending in "plan.dgn".
        vmState.UseOle = c.platform != cpMicroStation7;
        std::string name = "old";
        vmGetActiveDrawingName(name);
        // With DesignFile.FullName failing, the name must be cleared rather than left as "old".
        if (c.name.empty())
            EXPECT_EQ(name, "") << c.profile << " " << c.faults;
        else
            EXPECT_TRUE(name.ends_with(c.name)) << c.profile << ": " << name;
        vmCloseLink();
        EXPECT_EQ(cad.Stop(), 0);
    }
    // Platforms without a name query clear the name.
    for (int platform : {cpAutoCadR14, cpTurboCad, cpDesignCad, cpCorel}) {
        SetPlatform(platform);
        std::string name = "old";
        vmGetActiveDrawingName(name);
        EXPECT_EQ(name, "") << platform;
    }
}

// The AutoCAD family opens a drawing only when it is then the active one:
// over the object model, or by "_FILEOPEN" and the name read back through
// AutoLISP; a drawing the program cannot open leaves the old one active.
TEST_F(CadDrawingOps, OpeningPerPlatform)
{
    const std::string next = dir / "next plan.dxf", missing = dir / "missing.dxf";
    std::filesystem::copy_file(DORVIK_TEST_DATA "/../../cadhost/data/sample2000.dxf", next);
    // An AutoCAD reached over DDE that loads AutoLISP from the temporary folder.
    const std::string dde = dir / "acad-dde.ini";
    {
        // The copied profile differs only by SecureLoad=0. The replace length 12 is the length of
        // "SecureLoad=1", which the profile must contain.
        std::string text = Read(FindProfileFile("acad2018", ""));
        text.replace(text.find("SecureLoad=1"), 12, "SecureLoad=0");
        std::ofstream(dde) << text;
    }
    struct TCase {
        std::string profile;
        int platform;
        bool ole;
        std::string path;
        int result;
    } cases[] = {
        {"mstn-v8", cpMicroStation8, true, next, 1},
        {"mstn-v8", cpMicroStation8, false, next, 1},
        {"acad2018", cpAutoCad, true, next, 1},
        {dde, cpAutoCad, false, next, 1},
        {"acad2018", cpAutoCad, true, missing, 0},
        {dde, cpAutoCad, false, missing, 0},
    };
    int run = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.profile + (c.ole ? " OLE " : " ") + c.path);
        journal = dir / ("open" + std::to_string(++run) + ".jsonl");
        Serve(c.profile);
        SetPlatform(c.platform);
        vmState.UseOle = c.ole;
        // Set beforehand so that its reset after an AutoCAD open can be seen.
        vmState.NvGetPoint2Defined = true;
        // 1 means the drawing is active after the call and 0 means it was not opened; the link is
        // closed afterwards in both cases.
        EXPECT_EQ(vmOpenDrawing(c.path), c.result);
        EXPECT_FALSE(vmState.Linked);
        if (c.platform == cpAutoCad) {
            EXPECT_FALSE(vmState.NvGetPoint2Defined);  // the pick commands are sent again
        }
        // Waits until the program has journalled the path before counting its entries.
        ASSERT_TRUE(RunMessageLoop([&] { return Journalled(c.path) > 0; }, 20000));
        if (c.platform == cpAutoCad) {  // the drawing of the start, and the one opened
            // 2 session opens are journalled when the drawing opened, one at start and one for the
            // new drawing; a missing drawing leaves 1.
            EXPECT_EQ(Journalled(R"("kind":"session","name":"open")"), c.result == 1 ? 2 : 1);
        }
        EXPECT_EQ(cad.Stop(), 0);
    }
    for (int platform : {cpTurboCad, cpDesignCad, cpCorel}) {
        SetPlatform(platform);
        // -100 is the result for platforms with no open route.
        EXPECT_EQ(vmOpenDrawing("/d/x"), -100) << platform;
    }
}

TEST_F(CadDrawingOps, MainWindowToTheFront)
{
    struct TCase {
        const char* profile;
        int platform;
        bool hidden;
    } cases[] = {
        {"mstn-se", cpMicroStation7, false},
        {"mstn-v8", cpMicroStation8, false},
        {"designcad", cpDesignCad, true},
        {"turbocad", cpTurboCad, false},
        // Found by its window handle, and by the caption Application.Caption gives.
        {"acad2018", cpAutoCad, false},
        {"progecad2018", cpIntelliCad, false},
        {"zwcad2017", cpIntelliCad, true},
    };
    for (const TCase& c : cases) {
        journal = dir / (std::string(c.profile) + ".jsonl");
        Serve(c.profile);
        SetPlatform(c.platform);
        // Hidden before activation, so vmActivateCadWindow must show the window as well as bring
        // it to the front.
        if (c.hidden)
            ShowWindow(cad.MainWindow(), SW_HIDE);
        vmActivateCadWindow();
        EXPECT_TRUE(IsWindowVisible(cad.MainWindow())) << c.profile;
        EXPECT_EQ(GetForegroundWindow(), cad.MainWindow()) << c.profile;
        EXPECT_EQ(cad.Stop(), 0);
        // A window that was hidden is sent WM_USER once shown.
        EXPECT_EQ(Journalled(R"("kind":"message","name":"","msg":1024)"), c.hidden ? 1 : 0) << c.profile;
    }
}

TEST_F(CadDrawingOps, BatchModeEndsOnceOnMicroStation)
{
    Serve("mstn-v8");
    SetPlatform(cpMicroStation8);
    vmState.UseOle = true;
    // Three calls, one on and two off. Stopping the program before counting means all its entries
    // are in the journal, which must hold exactly one SetBatchMode line.
    vmSetBatchMode(true);
    vmSetBatchMode(false);
    vmSetBatchMode(false);
    EXPECT_EQ(cad.Stop(), 0);
    EXPECT_EQ(Journalled("SetBatchMode"), 1);
}

} // namespace
