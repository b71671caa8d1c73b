// DorvikLib64.so loaded by the CAD-side server inside the simulated CAD
// program (cadhost --serve), called as the server calls it, with this
// process standing in for Dorvik's main window: it answers every point
// request by WM_COPYDATA to the library's reply window.
#include "cadlink/service/LibraryParamFile.h"
#include "cadlink/service/PointService.h"
#include "cadlink/walkers/TransformFunc.h"
#include "foundation/MyUtls.h"
#include "platform/Automation.h"
#include "platform/InHostExport.h"
#include "platform/Session.h"
#include "platform/VelmorServer.h"
#include "platform/WindowMessages.h"
#include "tests/cadlink/DgnTexts.h"
#include "tests/cadlink/WalkerCallback.h"
#include "tests/support/EnvScope.h"
#include "tests/support/FaultProfile.h"
#include "tests/support/ParamName.h"
#include "tests/support/ServedCadhost.h"
#include "tools/cadhost/drawing/DrawingIo.h"
#include "tools/cadhost/mstn/MstnDesign.h"
#include "tools/cadhost/session/Profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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

    // Every exchange, a point's or many points' (unless batches is off:
    // then refused as a service without them refuses it), is answered as
    // answer says.
    std::intptr_t Serve(TWindowHandle own, const TCopyData& data)
    {
        if (data.dwData == PointBatchServiceCode)
            return ServeBatch(own, data);
        TPointServiceData request;
        if (data.dwData != PointServiceCode || !DecodePointRequest(data.lpData, data.cbData, request))
            return 0;
        ++requests;
        if (onRequest)
            onRequest(requests);
        if (answer == TAnswer::NoReply)
            return 1;
        double nx = 0, ny = 0;
        routine(request.X, request.Y, nx, ny);
        std::string reply = EncodePointReply(nx, ny, answer != TAnswer::Untransformable);
        if (answer == TAnswer::ShortReply)
            reply.resize(15);
        std::intptr_t result = 0;
        SendCopyData(request.ReplyWindow, own, PointServiceCode, reply.data(), reply.size(), 5000, result);
        return answer == TAnswer::ResultZero ? 0 : 1;
    }

    std::intptr_t ServeBatch(TWindowHandle own, const TCopyData& data)
    {
        TWindowHandle replyTo = 0;
        std::vector<double> xy;
        if (!batches) {
            ++refusedBatches;
            return 0;
        }
        if (!DecodePointBatchRequest(data.lpData, data.cbData, replyTo, xy))
            return 0;
        ++requests;
        ++batchRequests;
        if (onRequest)
            onRequest(requests);
        if (answer == TAnswer::NoReply)
            return 1;
        int answered = 0, failed = 0;
        std::string reply = AnswerPointBatch(
            xy,
            [this](double x, double y, double& nx, double& ny) {
                routine(x, y, nx, ny);
                return answer != TAnswer::Untransformable;
            },
            answered, failed);
        if (answer == TAnswer::ShortReply)
            reply.resize(reply.size() - 1);
        std::intptr_t result = 0;
        SendCopyData(replyTo, own, PointBatchServiceCode, reply.data(), reply.size(), 5000, result);
        return answer == TAnswer::ResultZero ? 0 : 1;
    }

    // The drawing: LINE 100 from (100, 200) to (150, 260), TEXT 101 unrotated,
    // and Lines more lines.
    // A MicroStation design holds the line 5000 and Elements; Faults go
    // into a copy of the profile.
    void StartCad(const std::string& profile = "acad2018", int lines = 0, const std::string& elements = "",
                  const std::string& faults = "")
    {
        const bool mstn = profile.rfind("mstn", 0) == 0;
        std::string entities = R"({"type": "LINE", "handle": "100", "points": [[100, 200, 0], [150, 260, 0]]},)"
                               R"({"type": "TEXT", "handle": "101", "text": "AB", "height": 2, "points": [[10, 20, 0], [0, 0, 0]]})";
        for (int i = 0; i < lines; ++i)
            entities += R"(,{"type": "LINE", "points": [[)" + std::to_string(i) + ", 0, 0], [" + std::to_string(i) +
                        ", 1, 0]]}";
        StartCadWith(profile, mstn ? elements : entities, "", faults);
    }
    // The program on the profile (a copy with these faults when given) and
    // a drawing of these entities (a MicroStation design of the line 5000
    // and these elements after it).
    void StartCadWith(const std::string& profile, const std::string& entities, const std::string& blocks = "",
                      const std::string& faults = "", const char* progId = "AutoCAD.Application")
    {
        const bool mstn = profile.rfind("mstn", 0) == 0;
        drawing = (dir / (mstn ? "plan.dgn.json" : "plan.json")).string();
        saved = (dir / "saved.json").string();
        const std::string served = ProfileWithFaults(profile, faults, dir / "faults.ini");
        std::ofstream out(drawing);
        if (mstn)
            out << R"({"fileName": "/p/plan.dgn", "elements": [{"type": 3, "id": 5000, "vertices": [[0, 0, 0], [1, 1, 0]]})"
                << entities << "]}";
        else
            out << R"({"format": "cadhost-drawing", "version": 1, "dxfVersion": "AC1015", "entities": [)" << entities
                << R"(], "blocks": [)" << blocks << "]}";
        out.close();
        ASSERT_TRUE(cad.Start({"--profile", served, "--drawing", drawing, "--save", saved}));
        server = CreateAutoObject(VmServerProgId);
        app = GetActiveObject(mstn ? "MicroStationDGN.Application" : progId);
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
    void (*routine)(double, double, double&, double&) = Similarity;  // how the points are answered
    bool batches = true;
    int requests = 0, batchRequests = 0, refusedBatches = 0;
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

TEST_F(InHostLibrary, OnlyTheLibrarysEntryPointsAreCalled)
{
    // Exports of the program folder's other libraries take other arguments:
    // called with the server's, they would bring the CAD program down.
    StartCad();
    const struct {
        const char* lib;
        const char* func;
    } cases[] = {{"sarnevobase", "GetFormats"}, {"sarnevobase", "LoadGeoPntBase"}, {"cit2bmp", "C2BConvert"},
                 {"DorvikLib", "vmDumpProc"}, {"DorvikLib", "abort"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(fs::exists(fs::path(DORVIK_BIN_DIR) / (std::string(c.lib) + (c.lib[0] == 'D' ? "64.so" : ".so"))))
            << c.lib;
        TAutoArgs args{TVariant(app), TVariant(0.0), TVariant(std::int32_t(12)), TVariant(c.lib), TVariant(c.func),
                       TVariant("p")};
        std::int32_t code = 0;
        try {
            server->Invoke("RunVmDllFunc", args);
        } catch (const EAutoError& e) {
            code = e.Code();
        }
        EXPECT_EQ(code, aeProcNotFound) << c.func;
    }
    // The CAD program still runs the entry point.
    const std::string param = WriteParams("p");
    EXPECT_EQ(Run(12, "p"), VM_S_OK);
    EXPECT_EQ(Outcome(param + "_out"), "1\r\n");
    ExpectLineTransformed(Saved(), true);
}

// Without the folders' variables, in a shared temporary folder where
// another user (or a link, without root) took the user's name first.
class InHostLibraryInSharedTmp : public InHostLibrary {
protected:
    void SetUp() override
    {
        SessionShutdown();
        char pattern[] = "/tmp/dorvik-shared-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        shared = pattern;
        ::chmod(shared.c_str(), 01777);
        const fs::path taken = shared / ("dorvik-" + std::to_string(::getuid()));
        if (::geteuid() == 0) {
            fs::create_directory(taken);
            ASSERT_EQ(::chown(taken.c_str(), 65534, 65534), 0);
        } else {
            fs::create_directory_symlink(shared, taken);
        }
        env.Set("DORVIK_RUNTIME_DIR", nullptr);
        env.Set("XDG_RUNTIME_DIR", nullptr);
        env.Set("TMPDIR", shared.string());
        InHostLibrary::SetUp();
        env.Set("DORVIK_TEMP_DIR", nullptr);
    }
    void TearDown() override
    {
        InHostLibrary::TearDown();
        SessionShutdown();
        env.Restore();
        std::error_code ec;
        fs::remove_all(shared, ec);
    }
    fs::path shared;
    TEnvScope env;
};

TEST_F(InHostLibraryInSharedTmp, DorvikAndTheCadProgramMeetInTheUsersNextFolder)
{
    const std::string own = GetTempDir().substr(0, GetTempDir().size() - 1);
    EXPECT_EQ(own, (shared / ("dorvik-" + std::to_string(::getuid()) + "-1")).string());
    StartCad();
    EXPECT_EQ(RuntimeFolder(), own) << "the server was reached there";
    // The parameter file in Dorvik's temporary folder is the one the library reads.
    fs::rename(WriteParams("p"), own + "/p");
    EXPECT_EQ(Run(12, "p"), VM_S_OK);
    EXPECT_EQ(Outcome(own + "/p_out"), "1\r\n");
    EXPECT_GT(requests, 0);
    ExpectLineTransformed(Saved(), true);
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

namespace {

// Entities the library reads back after its change, and the faults that
// leave them elsewhere or unread.
const char* const kInHostBlock = R"({"type": "INSERT", "handle": "20A", "name": "TREE", "points": [[300, 400, 0]], "rotation": 0.1})";
const char* const kInHostText = R"({"type": "TEXT", "handle": "207", "text": "AB", "height": 2, "points": [[200, 100, 0], [0, 0, 0]], "rotation": 0.3})";
const char* const kInHostAligned =
    R"({"type": "TEXT", "handle": "208", "text": "CD", "height": 2, "halign": 1, "points": [[210, 120, 0], [215, 121, 0]]})";
const char* const kInHostLine = R"({"type": "LINE", "handle": "200", "points": [[100, 200, 0], [150, 260, 0]]})";
const char* const kInHostPolyline = R"({"type": "LWPOLYLINE", "handle": "203", "points": [[0, 0, 0], [20, 0, 0], [20, 30, 0]]})";

struct TInHostReadBack {
    const char* name;
    const char* profile;
    int platform;
    const char* progId;
    const char* faults;
    std::vector<const char*> entities;
    const char* left;   // the result file's kinds left
    const char* wrong;  // and found wrong
    std::vector<const char*> unchanged;  // handles left as they were
};

const TInHostReadBack kInHostReadBack[] = {
    {"good path", "acad2018", 12, "AutoCAD.Application", "", {kInHostBlock, kInHostText, kInHostAligned, kInHostLine, kInHostPolyline}, "", "", {}},
    {"move dropped", "acad2018", 12, "AutoCAD.Application", "Entity.Move=ignore", {kInHostBlock, kInHostText, kInHostLine}, "",
     "AcDbBlockReference=1;AcDbText=1", {}},
    {"rotate dropped", "acad2018", 12, "AutoCAD.Application", "Entity.Rotate=ignore", {kInHostBlock, kInHostText}, "",
     "AcDbBlockReference=1;AcDbText=1", {}},
    {"end point dropped", "acad2018", 12, "AutoCAD.Application", "Entity.EndPoint:put=ignore", {kInHostLine, kInHostPolyline}, "",
     "AcDbLine=1", {}},
    {"point x dropped", "progecad2018", 21, "ICAD.Application", "Point.x:put=ignore", {kInHostPolyline}, "", "AcDbPolyline=1", {}},
    {"insertion point unread", "acad2018", 12, "AutoCAD.Application", "Entity.InsertionPoint:get=raise",
     {kInHostBlock, kInHostText, kInHostLine}, "AcDbBlockReference=1;AcDbText=1", "", {"20A", "207"}},
    {"alignment point unread", "acad2018", 12, "AutoCAD.Application", "Entity.TextAlignmentPoint:get=raise",
     {kInHostAligned}, "AcDbText=1", "", {"208"}},
};

class InHostReadBack : public InHostLibrary, public ::testing::WithParamInterface<TInHostReadBack> {};

// The stand-in's point routine at a drawing point (x easting, y northing).
TPoint3 BySimilarity(const TPoint3& p)
{
    double nx = 0, ny = 0;
    Similarity(p.y, p.x, nx, ny);
    return {ny, nx, p.z};
}

} // namespace

TEST_P(InHostReadBack, ResultFileSaysSuccessOnlyForWhatWasReadBackRight)
{
    const TInHostReadBack& c = GetParam();
    std::string entities;
    for (const char* e : c.entities)
        entities += std::string(entities.empty() ? "" : ",") + e;
    StartCadWith(c.profile, entities,
                 R"({"name": "TREE", "handle": "20", "base": [0, 0, 0], "entities": [{"type": "LINE", "points": [[0, 0, 0], [10, 4, 0]]}]})",
                 c.faults, c.progId);
    const std::string param = WriteParams("p");
    EXPECT_EQ(Run(c.platform, "p"), VM_S_OK);
    const TLibraryResult r = ReadLibraryResultFile(param);
    EXPECT_TRUE(r.Present);
    EXPECT_EQ(r.Transformed, *c.left == 0 && *c.wrong == 0) << Read(param + "_out");
    EXPECT_EQ(LeftKindsField(r.Left), c.left);
    EXPECT_EQ(LeftKindsField(r.Wrong), c.wrong);
    const std::string ownName = std::string(c.name) + " ";
    const TDrawing before = LoadDrawing(drawing), after = Saved();
    for (const TEntity& b : before.entities) {
        const TEntity& a = Entity(after, b.handle);
        bool kept = false;
        for (const char* h : c.unchanged)
            kept = kept || b.handle == h;
        if (!kept && std::string(c.wrong).find(ObjectNameOf(b)) != std::string::npos)
            continue;  // found elsewhere: anywhere
        // A text's defining point is its alignment point where it has one.
        const bool aligned = b.type == "TEXT" && (b.points[1].x != 0 || b.points[1].y != 0);
        for (size_t i = 0; i < b.points.size(); ++i) {
            if ((b.points[i].x == 0 && b.points[i].y == 0) || (aligned && i == 0 && !kept))
                continue;
            const TPoint3 want = kept ? b.points[i] : BySimilarity(b.points[i]);
            EXPECT_NEAR(a.points[i].x, want.x, 1e-6) << ownName << b.handle << " " << i;
            EXPECT_NEAR(a.points[i].y, want.y, 1e-6) << ownName << b.handle << " " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, InHostReadBack, ::testing::ValuesIn(kInHostReadBack),
                         [](const auto& info) { return ParamTestName(info.param.name); });

namespace {

// MicroStation 10's design with the library inside: the result file says
// "1" only when every element was read back right, else "0" with the
// elements left and found wrong by kind.
struct TDgnLibraryCase {
    const char* what;
    const char* faults;
    bool transformed;
    std::map<std::string, int> left, wrong;
};

const TDgnLibraryCase kDgnLibraryCases[] = {
    {"no fault", "", true, {}, {}},
    {"move ignored", "Element.Move=ignore", false, {}, {{"ArcElement", 1}}},
    {"rewrite refused", "Element.Rewrite=raise", false, {{"ArcElement", 1}, {"LineElement", 1}}, {}},
};

class InHostDgnLibrary : public InHostLibrary, public ::testing::WithParamInterface<TDgnLibraryCase> {};

TEST_P(InHostDgnLibrary, ResultFileNamesWhatWasLeftOrFoundWrong)
{
    const TDgnLibraryCase& c = GetParam();
    StartCad("mstn-connect", 0, R"(,{"type": 16, "id": 5001, "origin": [300, 400, 0], "primaryAxis": 50, "sweepAngle": 1})",
             c.faults);
    const std::string param = WriteParams("p");
    EXPECT_EQ(Run(2, "p", 10.16), VM_S_OK);
    const TLibraryResult result = ReadLibraryResultFile(param);
    EXPECT_TRUE(result.Present);
    EXPECT_EQ(result.Transformed, c.transformed);
    EXPECT_EQ(result.Left.Kinds, c.left);
    EXPECT_EQ(result.Wrong.Kinds, c.wrong);
    EXPECT_EQ(cad.Stop(), 0);
    server.reset();
    app.reset();
    // The line is taken unless its Rewrite was refused.
    const mstn::TMstnDesign after = mstn::TMstnDesign::Load(saved);
    const mstn::TMstnElement* line = after.elements.empty() ? nullptr : &after.elements.front();
    ASSERT_TRUE(line && line->id == 5000);
    double nx = 1, ny = 1;
    if (c.left.count("LineElement") == 0)
        Similarity(1, 1, nx, ny);
    EXPECT_NEAR(line->vertices[1].x, ny, 1e-6);
    EXPECT_NEAR(line->vertices[1].y, nx, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Faults, InHostDgnLibrary, ::testing::ValuesIn(kDgnLibraryCases),
                         [](const auto& info) { return ParamTestName(info.param.what); });

// Texts of several justifications, long ones scaled, and tags of cells,
// each by its own origin, with the engine's points.
TEST_F(InHostLibrary, DgnTextsAndTagsLandByTheirOwnPoints)
{
    routine = EngineCallback;
    StartCad("mstn-connect", 0, "," + DgnTextsAndTags());
    const std::string param = WriteParams("p");
    EXPECT_EQ(Run(2, "p", 10.16), VM_S_OK);
    const TLibraryResult result = ReadLibraryResultFile(param);
    EXPECT_TRUE(result.Present);
    EXPECT_TRUE(result.Transformed);
    EXPECT_EQ(result.Left.Count + result.Wrong.Count, 0);
    server.reset();
    app.reset();
    EXPECT_EQ(cad.Stop(), 0);
    ExpectTextsAndTagsByEngine(mstn::TMstnDesign::Load(drawing), mstn::TMstnDesign::Load(saved), 1e-6);
}

} // namespace

TEST_F(InHostLibrary, ManyPointRequestsLeaveTheDrawingAsPointByPointDoes)
{
    // Every kind whose points go together (a line's ends, vertices, a
    // circle's and an arc's points on the curve) and those asked one by
    // one, with the many-point record and with a service that refuses it.
    const std::string entities =
        std::string(kInHostLine) + "," + kInHostPolyline + "," + kInHostBlock + "," + kInHostText + "," +
        kInHostAligned + R"(,{"type": "CIRCLE", "handle": "210", "points": [[50, 60, 0]], "radius": 3})"
        R"(,{"type": "ARC", "handle": "211", "points": [[70, 80, 0]], "radius": 4, "startAngle": 0.2, "endAngle": 1.4})"
        R"(,{"type": "POLYLINE", "handle": "212", "points": [[5, 5, 0], [9, 5, 0], [9, 8, 0]]})";
    std::vector<TDrawing> drawings;
    std::vector<int> exchanges;
    for (const bool many : {true, false}) {
        batches = many;
        requests = batchRequests = refusedBatches = 0;
        StartCadWith("acad2018", entities,
                     R"({"name": "TREE", "handle": "20", "base": [0, 0, 0], "entities": [{"type": "LINE", "points": [[0, 0, 0], [10, 4, 0]]}]})");
        const std::string param = WriteParams("p");
        EXPECT_EQ(Run(12, "p"), VM_S_OK) << many;
        EXPECT_EQ(Outcome(param + "_out"), "1\r\n") << many;
        drawings.push_back(Saved());
        exchanges.push_back(requests);
        // Refused once, the run goes on point by point.
        EXPECT_EQ(batchRequests > 0, many);
        EXPECT_EQ(refusedBatches, many ? 0 : 1);
    }
    EXPECT_LT(exchanges[0], exchanges[1]);
    // Moved at all, not merely alike.
    const TPoint3 start = BySimilarity({100, 200, 0});
    EXPECT_NEAR(Entity(drawings[0], "200").points[0].x, start.x, 1e-6);
    EXPECT_NEAR(Entity(drawings[0], "200").points[0].y, start.y, 1e-6);
    ASSERT_EQ(drawings[0].entities.size(), drawings[1].entities.size());
    for (size_t i = 0; i < drawings[0].entities.size(); ++i) {
        const TEntity& a = drawings[0].entities[i];
        const TEntity& b = drawings[1].entities[i];
        ASSERT_EQ(a.points.size(), b.points.size()) << a.handle;
        for (size_t k = 0; k < a.points.size(); ++k) {
            EXPECT_EQ(a.points[k].x, b.points[k].x) << a.handle << " " << k;
            EXPECT_EQ(a.points[k].y, b.points[k].y) << a.handle << " " << k;
        }
        EXPECT_EQ(a.radius, b.radius) << a.handle;
        EXPECT_EQ(a.startAngle, b.startAngle) << a.handle;
        EXPECT_EQ(a.endAngle, b.endAngle) << a.handle;
        EXPECT_EQ(a.rotation, b.rotation) << a.handle;
    }
}
