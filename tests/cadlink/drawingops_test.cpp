// The drawing operations, element identity and the in-host request: the
// texts they send, and their calls on in-process stand-ins of the CAD
// programs.
#include "cadlink/CadDrawingOps.h"
#include "cadlink/CadElementIdentity.h"
#include "cadlink/CadInHostRequest.h"
#include "cadlink/CadWindowOps.h"
#include "foundation/AppIniFile.h"
#include "tests/cadlink/CadLinkFixture.h"
#include "tests/cadlink/WalkerStandIn.h"

#include <fstream>

namespace {

class CadDrawingOps : public CadLinkTest {
protected:
    void TearDown() override
    {
        SetCadWindowOps({});
        CadLinkTest::TearDown();
    }
    // MicroStation V8 over OLE, its link open for the test.
    TMsApplicationPtr OpenMicroStation()
    {
        auto app = std::make_shared<TMsApplication>();
        RegisterObject("MicroStationDGN.Application", app);
        SetPlatform(cpMicroStation8);
        vmState.UseOle = true;
        return app;
    }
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
    EXPECT_FALSE(vmDesignOpenKeyIn("/d/a;DELETE ELEMENT.dgn", keyIn));
}

TEST_F(CadDrawingOps, CancelHelperArguments)
{
    const std::vector<std::string> base{"Trwa transformacja plików CAD", "Przerwij", "/t/VelmorTrans_op.tmp",
                                        "/t/Velmor \"br\".tmp"};
    EXPECT_EQ(vmCancelHelperArgs(base[0], base[1], base[2], base[3], false), base);
    std::vector<std::string> flagged = base;
    flagged.push_back("X");
    EXPECT_EQ(vmCancelHelperArgs(base[0], base[1], base[2], base[3], true), flagged);
}

TEST_F(CadDrawingOps, ServerRequestsInAutoLisp)
{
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
    EXPECT_EQ(vmLibraryBase(""), ProgramPath() + "Lib");
    EXPECT_EQ(vmLibraryBase("OtherLib"), ProgramDir() + "OtherLib");
    EXPECT_EQ(vmLibraryBase("/opt/velmor/OtherLib"), "/opt/velmor/OtherLib");
}

TEST_F(CadDrawingOps, ServerTestedOncePerConnectionAndLibraryRequired)
{
    auto app = OpenMicroStation();
    vmOpenLink();
    EXPECT_TRUE(vmTestServer());
    EXPECT_TRUE(vmTestServer());
    EXPECT_EQ(app->serversMade, 1);
    ASSERT_EQ(app->serverCalls.size(), 1u);
    EXPECT_EQ(app->serverCalls[0][0], "Test");
    EXPECT_EQ(app->serverCalls[0][2], "2");

    // No library: False, and the server is not asked.
    EXPECT_FALSE(vmRunDllFunc("", "TransformActiveDesign", "/t/p.txt"));
    EXPECT_EQ(app->serverCalls.size(), 1u);

    std::ofstream(ProgramPath() + "Lib64.so") << "";
    EXPECT_TRUE(vmRunDllFunc("", "TransformActiveDesign", "/t/p.txt"));
    ASSERT_EQ(app->serverCalls.size(), 2u);
    EXPECT_EQ(app->serverCalls[1], (std::vector<std::string>{"RunVmDllFunc", "0", "2", ProgramPath() + "Lib",
                                                             "TransformActiveDesign", "/t/p.txt"}));
    vmCloseLink();
}

TEST_F(CadDrawingOps, ServerThatDoesNotAnswer)
{
    auto app = OpenMicroStation();
    app->serverAnswers = false;
    std::ofstream(ProgramPath() + "Lib.so") << "";
    vmOpenLink();
    EXPECT_FALSE(vmRunDllFunc("", "TransformActiveDesign", "/t/p.txt"));
    EXPECT_EQ(vmState.ServerTested, 0);
    EXPECT_FALSE(vmTestServer());
    EXPECT_EQ(app->serversMade, 1);
    vmCloseLink();
}

TEST_F(CadDrawingOps, MicroStationElementIdentity)
{
    auto app = OpenMicroStation();
    app->model->Add(3, {{0, 0, 0}, {1, 1, 0}});
    auto second = app->model->Add(3, {{0, 0, 0}, {2, 2, 0}});
    auto inOther = app->otherModel->Add(4, {{0, 0, 0}, {3, 3, 0}});
    vmOpenLink();

    TVariant element;
    vmElementByHandle("5001", element);
    EXPECT_EQ(element.AsObject(), second);
    std::string handle;
    vmElementHandle(element, handle);
    EXPECT_EQ(handle, "5001");
    vmElementHandleAtFilePos(140, handle, 0);
    EXPECT_EQ(handle, "5001");
    EXPECT_EQ(vmElementFilePos("5001"), 140);
    vmElementByHandleInModel("5000", "77", element);
    EXPECT_EQ(element.AsObject(), inOther);

    // Errors leave the stated values.
    vmElementByHandle("abc", element);
    EXPECT_EQ(element.AsInt(), 1);
    vmElementHandleAtFilePos(999, handle, 0);
    EXPECT_EQ(handle, "");
    EXPECT_EQ(vmElementFilePos("abc"), 0);
    vmCloseLink();
}

TEST_F(CadDrawingOps, FilePositionsWithoutOle)
{
    SetPlatform(cpMicroStation8);
    vmState.UseOle = false;
    EXPECT_EQ(vmElementFilePos("1234"), 1234);
    EXPECT_EQ(vmElementFilePos("abc"), 0);
    std::string handle;
    vmElementHandleAtFilePos(77, handle, 0);
    EXPECT_EQ(handle, "77");
    TVariant element;
    vmElementByHandle("1234", element);
    EXPECT_EQ(element.AsInt(), 1);
}

TEST_F(CadDrawingOps, AutoCadHandles)
{
    TAcDrawing d;
    auto line = d.AddLine({0, 0, 0}, {1, 0, 0});
    RegisterObject("AutoCad.Application", d.app);
    SetPlatform(cpAutoCad);
    vmOpenLink();
    TVariant element;
    vmElementByHandle(line->handle, element);
    EXPECT_EQ(element.AsObject(), line);
    std::string handle;
    vmElementHandle(element, handle);
    EXPECT_EQ(handle, line->handle);
    vmCloseLink();
}

TEST_F(CadDrawingOps, ActiveDrawingName)
{
    auto app = OpenMicroStation();
    std::string name = "old";
    vmGetActiveDrawingName(name);
    EXPECT_EQ(name, "/work/plan.dgn");
    app->faults.insert("ActiveDesignFile");
    vmGetActiveDrawingName(name);
    EXPECT_EQ(name, "");

    for (int platform : {cpAutoCadR14, cpTurboCad, cpDesignCad, cpCorel}) {
        SetPlatform(platform);
        name = "old";
        vmGetActiveDrawingName(name);
        EXPECT_EQ(name, "") << platform;
    }
    TAcDrawing d;
    RegisterObject("AutoCad.Application", d.app);
    SetPlatform(cpAutoCad);
    vmGetActiveDrawingName(name);
    EXPECT_EQ(name, "/work/plan.dwg");
}

TEST_F(CadDrawingOps, OpeningPerPlatform)
{
    auto app = OpenMicroStation();
    EXPECT_EQ(vmOpenDrawing("/d/next.dgn"), 1);
    EXPECT_EQ(app->opened, std::vector<std::string>{"/d/next.dgn"});
    EXPECT_FALSE(vmState.Linked);

    SetPlatform(cpAutoCad);
    vmState.UseOle = false;
    vmState.NvGetPoint2Defined = true;
    EXPECT_EQ(vmOpenDrawing("/d/next plan.dwg"), 0);
    EXPECT_FALSE(vmState.NvGetPoint2Defined);
    for (int platform : {cpTurboCad, cpDesignCad, cpCorel}) {
        SetPlatform(platform);
        EXPECT_EQ(vmOpenDrawing("/d/x"), -100) << platform;
    }
}

TEST_F(CadDrawingOps, MainWindowToTheFront)
{
    struct TWin {
        TWindowHandle h;
        std::string cls;
        bool visible;
    };
    std::vector<TWin> windows{{7, "MstnTop", true}, {8, "DesignCAD3DMAX16", false}, {2, "", true}, {3, "", true}};
    std::vector<std::string> log;
    std::string mainCaption = "Dorvik - MicroStation";
    std::string captionDuringSearch;
    TCadWindowOps ops;
    ops.FindByClass = [&](const std::string& c) {
        for (const TWin& w : windows)
            if (w.cls == c)
                return w.h;
        return TWindowHandle(0);
    };
    ops.IsVisible = [&](TWindowHandle h) {
        for (const TWin& w : windows)
            if (w.h == h)
                return w.visible;
        return false;
    };
    ops.Raise = [&](TWindowHandle h) { log.push_back("raise " + std::to_string(h)); };
    ops.ShowNormal = [&](TWindowHandle h) { log.push_back("show " + std::to_string(h)); };
    ops.Send = [&](TWindowHandle h, unsigned m) { log.push_back("send " + std::to_string(h) + " " + std::to_string(m)); };
    ops.SetForeground = [&](TWindowHandle h) { log.push_back("front " + std::to_string(h)); };
    ops.MainCaption = [&] { return mainCaption; };
    ops.SetMainCaption = [&](const std::string& c) { mainCaption = c; };
    SetCadWindowOps(ops);
    SetWindowLister([&] {
        captionDuringSearch = mainCaption;
        return std::vector<TTopLevelWindow>{{1, mainCaption}, {2, "MicroStation V8 - plan.dgn"}, {3, "My TurboCAD"}};
    });

    struct TCase {
        int platform;
        std::vector<std::string> expected;
    } cases[] = {
        {cpMicroStation7, {"raise 7", "front 7"}},
        {cpDesignCad, {"show 8", "send 8 1024", "front 8"}},
        {cpTurboCad, {"raise 3", "front 3"}},
        {cpAutoCadR14, {}},
    };
    for (const TCase& c : cases) {
        SetPlatform(c.platform);
        log.clear();
        vmActivateCadWindow();
        EXPECT_EQ(log, c.expected) << c.platform;
    }
    // MicroStation V8 by its caption; Dorvik's own title is kept out of the search.
    OpenMicroStation();
    log.clear();
    vmActivateCadWindow();
    EXPECT_EQ(log, (std::vector<std::string>{"raise 2", "front 2"}));
    EXPECT_EQ(captionDuringSearch, "...");
    EXPECT_EQ(mainCaption, "Dorvik - MicroStation");
}

TEST_F(CadDrawingOps, BatchModeEndsOnceOnMicroStation)
{
    auto app = OpenMicroStation();
    vmSetBatchMode(true);
    vmSetBatchMode(false);
    vmSetBatchMode(false);
    EXPECT_EQ(app->batchCalls, std::vector<bool>{false});
    SetPlatform(cpAutoCad);
    vmSetBatchMode(true);
    vmSetBatchMode(false);
    EXPECT_EQ(app->batchCalls.size(), 1u);
}

} // namespace
