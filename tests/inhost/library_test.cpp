// DorvikLib64.so loaded by the CAD-side server inside the simulated CAD
// program (cadhost --serve), called as the server calls it, with this
// process standing in for Dorvik's main window: it answers every point
// request by WM_COPYDATA to the library's reply window.
#include "cadlink/service/LibraryParamFile.h"
#include "cadlink/service/PointService.h"
#include "platform/Automation.h"
#include "platform/InHostExport.h"
#include "platform/Session.h"
#include "platform/VelmorServer.h"
#include "platform/WindowMessages.h"
#include "tests/support/ServedCadhost.h"
#include "tools/cadhost/drawing/DrawingIo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>

namespace fs = std::filesystem;

namespace {

// The point routine of the stand-in: 30 degrees and an offset, in the
// program's (X northing, Y easting) order.
void Similarity(double x, double y, double& nx, double& ny)
{
    const double a = std::numbers::pi / 6;
    nx = x * std::cos(a) - y * std::sin(a) + 1000;
    ny = x * std::sin(a) + y * std::cos(a) + 2000;
}

// How the stand-in answers a request.
enum class TAnswer { Point, Untransformable, NoReply, ShortReply, ResultZero };

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first line of a result file ("1" or "0"), with its line end.
std::string Outcome(const std::string& path)
{
    const std::string text = Read(path);
    return text.substr(0, text.find('\n') + 1);
}

class InHostLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/dorvik-inhost-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        fs::create_directories(dir / "tmp");
        fs::create_directories(dir / "cfg");
        ::setenv("DORVIK_TEMP_DIR", (dir / "tmp").c_str(), 1);
        ::setenv("DORVIK_REGISTRY_USER", (dir / "reg-user").c_str(), 1);
        ::setenv("DORVIK_REGISTRY_MACHINE", (dir / "reg-machine").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir / "cfg").c_str(), 1);
        // The server loads from the folder of the built programs, where the library is.
        ::setenv("DORVIK_PROGRAM_PATH", DORVIK_BIN_DIR "/cadhost", 1);
        SetAutoCallTimeout(120000);
        window = CreateSessionWindow("TDorvikFrm", "Dorvik", [this](TWindowHandle own, const TWindowMessage& m) {
            return m.msg == WM_COPYDATA && m.copyData ? Serve(own, *m.copyData) : std::intptr_t(0);
        }, false);
        ASSERT_NE(window, 0u);
    }
    void TearDown() override
    {
        DestroySessionWindow(window);
        SetAutoCallTimeout(0);
        cad.Kill();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    std::intptr_t Serve(TWindowHandle own, const TCopyData& data)
    {
        TPointServiceData request;
        if (data.dwData != PointServiceCode || !DecodePointRequest(data.lpData, data.cbData, request))
            return 0;
        ++requests;
        if (onRequest)
            onRequest(requests);
        if (answer == TAnswer::NoReply)
            return 1;
        double nx = 0, ny = 0;
        Similarity(request.X, request.Y, nx, ny);
        std::string reply = EncodePointReply(nx, ny, answer != TAnswer::Untransformable);
        if (answer == TAnswer::ShortReply)
            reply.resize(15);
        std::intptr_t result = 0;
        SendCopyData(request.ReplyWindow, own, PointServiceCode, reply.data(), reply.size(), 5000, result);
        return answer == TAnswer::ResultZero ? 0 : 1;
    }

    // The drawing: LINE 100 from (100, 200) to (150, 260), TEXT 101 unrotated,
    // and Lines more lines.
    void StartCad(const std::string& profile = "acad2018", int lines = 0)
    {
        const bool mstn = profile.rfind("mstn", 0) == 0;
        drawing = (dir / (mstn ? "plan.dgn.json" : "plan.json")).string();
        saved = (dir / "saved.json").string();
        std::ofstream out(drawing);
        if (mstn) {
            out << R"({"fileName": "/p/plan.dgn", "elements": [{"type": 3, "id": 5000, "vertices": [[0, 0, 0], [1, 1, 0]]}]})";
        } else {
            out << R"({"format": "cadhost-drawing", "version": 1, "dxfVersion": "AC1015", "entities": [)"
                << R"({"type": "LINE", "handle": "100", "points": [[100, 200, 0], [150, 260, 0]]},)"
                << R"({"type": "TEXT", "handle": "101", "text": "AB", "height": 2, "points": [[10, 20, 0], [0, 0, 0]]})";
            for (int i = 0; i < lines; ++i)
                out << R"(,{"type": "LINE", "points": [[)" << i << ", 0, 0], [" << i << ", 1, 0]]}";
            out << R"(], "blocks": []})";
        }
        out.close();
        ASSERT_TRUE(cad.Start({"--profile", profile, "--drawing", drawing, "--save", saved}));
        server = CreateAutoObject(VmServerProgId);
        app = GetActiveObject(mstn ? "MicroStationDGN.Application" : "AutoCAD.Application");
        ASSERT_TRUE(server && app);
    }

    // The parameter file "p" with option lines as given (lines 4 to 8).
    std::string WriteParams(const std::string& name, const std::string& options = "0\r\n0\r\n0\r\n0\r\n0\r\n")
    {
        const std::string path = (dir / "tmp" / name).string();
        std::ofstream(path, std::ios::binary) << "Transform\r\n" << window << "\r\n"
                                              << (dir / "tmp/VelmorTrans_br.tmp").string() << "\r\n"
                                              << options << "Trwa transformacja rysunku...\r\n";
        return path;
    }

    // The export as the server calls it; its status.
    std::int32_t Run(int platform, const std::string& param, double version = 0)
    {
        TAutoArgs args{TVariant(app), TVariant(version), TVariant(std::int32_t(platform)), TVariant("DorvikLib"),
                       TVariant("TransformActiveDesign"), TVariant(param)};
        return server->Invoke("RunVmDllFunc", args).AsInt();
    }

    TDrawing Saved()
    {
        server.reset();
        app.reset();
        EXPECT_EQ(cad.Stop(), 0);
        return LoadDrawing(saved);
    }

    static const TEntity& Entity(const TDrawing& d, const std::string& handle)
    {
        for (const TEntity& e : d.entities)
            if (e.handle == handle)
                return e;
        throw std::runtime_error("no entity " + handle);
    }

    // LINE 100 as the stand-in's point routine moves it (drawing x, y).
    static void ExpectLineTransformed(const TDrawing& d, bool transformed)
    {
        const TEntity& line = Entity(d, "100");
        const double from[2][2] = {{100, 200}, {150, 260}};
        for (int i = 0; i < 2; ++i) {
            double nx = from[i][1], ny = from[i][0];
            if (transformed)
                Similarity(from[i][1], from[i][0], nx, ny);
            EXPECT_NEAR(line.points[i].x, ny, 1e-6) << i;
            EXPECT_NEAR(line.points[i].y, nx, 1e-6) << i;
        }
    }

    fs::path dir;
    std::string drawing = "", saved = "";
    TWindowHandle window = 0;
    TServedCadhost cad;
    TAutoObjectPtr server, app;
    TAnswer answer = TAnswer::Point;
    int requests = 0;
    std::function<void(int)> onRequest;
};

} // namespace

TEST_F(InHostLibrary, OptionLinesReachTheWalker)
{
    // Line 6 is NoRotateUnrotatedText: an unrotated text keeps its angle
    // when the option is on; "x" is no integer: no walk, the result "0".
    struct TCase {
        const char* line6;
        std::int32_t status;
        const char* result;
        bool textKeepsAngle;
    } cases[] = {{"0", VM_S_OK, "1", false}, {"1", VM_S_OK, "1", true}, {"2", VM_S_OK, "1", true},
                 {"-1", VM_S_OK, "1", true}, {"x", VM_E_UNEXPECTED, "0", true}};
    for (const TCase& c : cases) {
        StartCad();
        const std::string param = WriteParams("p", std::string("0\r\n0\r\n") + c.line6 + "\r\n0\r\n0\r\n");
        EXPECT_EQ(Run(12, "p"), c.status) << c.line6;
        EXPECT_EQ(Outcome(param + "_out"), std::string(c.result) + "\r\n") << c.line6;
        // A walk tells how many entities it changed: both.
        EXPECT_EQ(ReadLibraryResultFile(param).Changed, c.status == VM_S_OK ? 2 : -1) << c.line6;
        const TDrawing d = Saved();
        ExpectLineTransformed(d, c.status == VM_S_OK);
        EXPECT_EQ(Entity(d, "101").rotation == 0, c.textKeepsAngle) << c.line6;
        // The parameter file is Dorvik's to delete.
        EXPECT_TRUE(fs::exists(param)) << c.line6;
    }
}

TEST_F(InHostLibrary, PlatformChoosesTheWalker)
{
    // 2 runs the MicroStation walker, every other code the AutoCAD
    // family's, which finds no model space on a link of a platform it
    // does not know (99).
    struct TCase {
        const char* profile;
        int platform;
        bool transformed;
    } cases[] = {{"acad2018", 12, true}, {"acad2018", 21, true}, {"acad2018", 99, false}, {"acad2018", 2, false},
                 {"mstn-connect", 2, true}, {"mstn-connect", 12, false}};
    for (const TCase& c : cases) {
        StartCad(c.profile);
        const std::string param = WriteParams("p");
        requests = 0;
        EXPECT_EQ(Run(c.platform, "p", 123.9), VM_S_OK) << c.profile << " " << c.platform;
        EXPECT_EQ(Outcome(param + "_out"), c.transformed ? "1\r\n" : "0\r\n") << c.profile << " " << c.platform;
        EXPECT_EQ(requests > 0, c.transformed) << c.profile << " " << c.platform;
        if (std::string(c.profile) == "acad2018")
            ExpectLineTransformed(Saved(), c.transformed);
        else
            EXPECT_EQ(cad.Stop(), 0);
        server.reset();
        app.reset();
    }
}

TEST_F(InHostLibrary, AnUnansweredPointEndsTheRunAsFailed)
{
    // Every way a point can go without a usable reply: the walker raises,
    // the old result file is replaced by "0" and nothing is written as
    // an old pair.
    const TAnswer answers[] = {TAnswer::Untransformable, TAnswer::NoReply, TAnswer::ShortReply, TAnswer::ResultZero};
    for (const TAnswer a : answers) {
        StartCad();
        const std::string param = WriteParams("p");
        std::ofstream(param + "_out") << "1\r\n";
        answer = a;
        requests = 0;
        EXPECT_EQ(Run(12, "p"), VM_S_OK) << int(a);
        EXPECT_EQ(Outcome(param + "_out"), "0\r\n") << int(a);
        EXPECT_EQ(requests, 1) << int(a);
        ExpectLineTransformed(Saved(), false);
    }
}

TEST_F(InHostLibrary, BadParameterFileGivesZero)
{
    StartCad();
    struct TCase {
        const char* name;
        const char* content;  // nullptr: no file
    } cases[] = {{"missing", nullptr}, {"short", "Transform\r\n1\r\n"}, {"window", "Transform\r\nw\r\nc\r\n0\r\n0\r\n0\r\n0\r\n0\r\nt\r\n"}};
    for (const TCase& c : cases) {
        const std::string param = (dir / "tmp" / c.name).string();
        if (c.content)
            std::ofstream(param, std::ios::binary) << c.content;
        EXPECT_EQ(Run(12, c.name), VM_E_UNEXPECTED) << c.name;
        EXPECT_EQ(Outcome(param + "_out"), "0\r\n") << c.name;
    }
    // A name with a folder is refused before anything is written.
    EXPECT_EQ(Run(12, "../p"), VM_E_UNEXPECTED);
    EXPECT_FALSE(fs::exists(dir / "p_out"));
    EXPECT_EQ(requests, 0);
    ExpectLineTransformed(Saved(), false);
}

TEST_F(InHostLibrary, CancelMarkerStopsTheWalk)
{
    // The marker appears while the points are asked for, as the cancel
    // helper makes it; the library looks at every 200th entity.
    StartCad("acad2018", 600);
    const std::string param = WriteParams("p");
    onRequest = [&](int n) {
        if (n == 5)
            std::ofstream(dir / "tmp/VelmorTrans_br.tmp") << "";
    };
    EXPECT_EQ(Run(12, "p"), VM_S_OK);
    EXPECT_EQ(Outcome(param + "_out"), "1\r\n");
    EXPECT_GT(requests, 5);
    EXPECT_LT(requests, 1000);
    const TDrawing d = Saved();
    ExpectLineTransformed(d, true);
    EXPECT_DOUBLE_EQ(d.entities.back().points[0].y, 0.0);
    // Counted as far as it went: the line, the text and the lines moved.
    int moved = 2;
    for (size_t i = 2; i < d.entities.size(); ++i)
        moved += d.entities[i].points[0].y != 0.0;
    EXPECT_EQ(ReadLibraryResultFile(param).Changed, moved);
}

TEST_F(InHostLibrary, SecondRunDuringOneIsRefused)
{
    StartCad();
    const std::string param = WriteParams("p");
    const std::string other = WriteParams("q");
    std::int32_t nested = 1;
    onRequest = [&](int n) {
        if (n == 1)
            nested = Run(12, "q");
    };
    EXPECT_EQ(Run(12, "p"), VM_S_OK);
    EXPECT_EQ(nested, VM_E_UNEXPECTED);
    EXPECT_EQ(Outcome(param + "_out"), "1\r\n");
    EXPECT_EQ(Outcome(other + "_out"), "0\r\n");
    ExpectLineTransformed(Saved(), true);
}
