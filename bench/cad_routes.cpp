// The drawing transformation's routes on one drawing of N entities (lines,
// polylines, circles, texts and block references, a fifth each) between two
// built-in systems: the in-host library inside the simulated AutoCAD
// (cadhost --serve), asking this process's point service for every point;
// the object-model walker driving the same program from this process; and
// the DXF transformer on the drawing saved as DXF; and the two-pass BASIC
// macro in the simulated MicroStation V8i on a design of N elements
// (lines, line strings, arcs, texts), every point of the saved design
// checked against the engine. Prints, per route, the points asked for, the
// whole run and the points per second; for the in-host route (with the
// many-point record, then point by point) also the exchanges and the
// processor time of this process (Dorvik's side) and of cadhost (the
// library's walk and the CAD's own work); for cadhost its opening, saving
// and peak memory (journal written, as in the tests).
// Goal: the in-host route at least 50,000 points per second.
// Usage: cad_routes [N] [acad|mstn] (default 100000, both); run from a
// build's bin folder.
#include "app/FileTransform.h"
#include "cadlink/link/CadCodes.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadLinkState.h"
#include "cadlink/service/LibraryParamFile.h"
#include "cadlink/service/PointService.h"
#include "cadlink/walkers/DgnTransformMacro.h"
#include "cadlink/walkers/TransformFunc.h"
#include "engine/PointTransform.h"
#include "engine/Transform.h"
#include "platform/Automation.h"
#include "platform/InHostExport.h"
#include "platform/VelmorServer.h"
#include "platform/WindowMessages.h"
#include "tests/support/ServedCadhost.h"
#include "tools/cadhost/drawing/DrawingIo.h"
#include "tools/cadhost/mstn/MstnDesign.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::unique_ptr<TPointWorker> gWorker;
long long gPoints = 0;
long long gExchanges = 0;
// The service answers many-point requests (else the library asks point by point).
bool gBatches = true;

// Processor seconds of this process, and of another from /proc.
double OwnCpuSeconds()
{
    rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double CpuSecondsOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    long long ticks = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i)
        if (i == 14 || i == 15)
            ticks += std::atoll(f.c_str());
    return double(ticks) / double(::sysconf(_SC_CLK_TCK));
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Callback(double X, double Y, double& NewX, double& NewY)
{
    ++gPoints;
    gWorker->Transform(X, Y, NewX, NewY);
}

// Coordinates of the zone of "2000/7".
void WriteDrawing(const std::string& path, int n)
{
    std::ofstream out(path);
    out << R"({"format": "cadhost-drawing", "version": 1, "dxfVersion": "AC1015", "entities": [)";
    for (int i = 0; i < n; ++i) {
        const double x = 7500000 + (i % 1000) * 7.5, y = 5800000 + (i / 1000) * 9.25;
        out << (i ? "," : "");
        switch (i % 5) {
        case 0:
            out << R"({"type": "LINE", "points": [[)" << x << ", " << y << ", 0], [" << x + 3 << ", " << y + 4 << ", 0]]}";
            break;
        case 1:
            out << R"({"type": "LWPOLYLINE", "flags": 1, "points": [[)" << x << ", " << y << ", 0], [" << x + 5 << ", "
                << y << ", 0], [" << x + 5 << ", " << y + 5 << ", 0], [" << x << ", " << y + 5 << ", 0]]}";
            break;
        case 2:
            out << R"({"type": "CIRCLE", "radius": 2, "points": [[)" << x << ", " << y << ", 0]]}";
            break;
        case 3:
            out << R"({"type": "TEXT", "text": "T", "height": 1, "points": [[)" << x << ", " << y << ", 0], [0, 0, 0]]}";
            break;
        default:
            out << R"({"type": "INSERT", "name": "B", "points": [[)" << x << ", " << y << ", 0]]}";
        }
    }
    out << R"(], "blocks": [{"name": "B", "handle": "20", "base": [0, 0, 0], "entities": [)"
        << R"({"type": "LINE", "points": [[0, 0, 0], [1, 0, 0]]}]}]})";
}

// Dorvik's point service: the point routine, the reply to the sender.
TWindowHandle ServePoints()
{
    return CreateSessionWindow("TDorvikFrm", "Dorvik", [](TWindowHandle own, const TWindowMessage& m) {
        if (m.msg != WM_COPYDATA || !m.copyData)
            return std::intptr_t(0);
        if (m.copyData->dwData == PointBatchServiceCode) {
            TWindowHandle replyTo = 0;
            std::vector<double> xy;
            if (!gBatches || !DecodePointBatchRequest(m.copyData->lpData, m.copyData->cbData, replyTo, xy))
                return std::intptr_t(0);
            int answered = 0, failed = 0;
            const std::string reply = AnswerPointBatch(
                xy, [](double x, double y, double& nx, double& ny) { return gWorker->Transform(x, y, nx, ny); },
                answered, failed);
            gPoints += answered + failed;
            ++gExchanges;
            std::intptr_t result = 0;
            SendCopyData(replyTo, own, PointBatchServiceCode, reply.data(), reply.size(), 5000, result);
            return std::intptr_t(1);
        }
        TPointServiceData r;
        if (!DecodePointRequest(m.copyData->lpData, m.copyData->cbData, r))
            return std::intptr_t(0);
        ++gExchanges;
        ++gPoints;
        double x = 0, y = 0;
        const bool ok = gWorker->Transform(r.X, r.Y, x, y);
        const std::string reply = EncodePointReply(x, y, ok);
        std::intptr_t result = 0;
        SendCopyData(r.ReplyWindow, own, PointServiceCode, reply.data(), reply.size(), 5000, result);
        return std::intptr_t(1);
    }, false);
}

void Report(const char* route, double seconds)
{
    std::printf("%-10s %9lld points %8.2f s %10.0f points/s\n", route, gPoints, seconds, gPoints / seconds);
    gPoints = 0;
    gExchanges = 0;
}

// The peak resident memory of a running process, in MiB.
double PeakMiB(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    double kib = 0;
    while (in >> key)
        if (key == "VmHWM:" && in >> kib)
            break;
    return kib / 1024;
}

// Stops cadhost (it saves); prints its opening, saving and peak memory.
int StopAndReport(TServedCadhost& cad, const char* route, double open)
{
    const double peak = PeakMiB(cad.Pid());
    const auto t0 = std::chrono::steady_clock::now();
    const int status = cad.Stop(600000);
    std::printf("%-10s cadhost open %.2f s, save %.2f s, peak %.0f MiB\n", route, open, Seconds(t0), peak);
    return status;
}

// A design of n elements in the zone of "2000/7", a quarter each of lines,
// line strings, arcs and texts.
void WriteDesign(const std::string& path, int n)
{
    std::ofstream out(path);
    out << R"({"fileName": "/p/plan.dgn", "uorPerMaster": 1000, "elements": [)";
    for (int i = 0; i < n; ++i) {
        const double x = 7500000 + (i % 1000) * 7.5, y = 5800000 + (i / 1000) * 9.25;
        out << (i ? "," : "") << R"({"id": )" << i + 1 << ", ";
        switch (i % 4) {
        case 0:
            out << R"("type": 3, "vertices": [[)" << x << ", " << y << ", 0], [" << x + 3 << ", " << y + 4 << ", 0]]}";
            break;
        case 1:
            out << R"("type": 4, "vertices": [[)" << x << ", " << y << ", 0], [" << x + 5 << ", " << y << ", 0], ["
                << x + 5 << ", " << y + 5 << ", 0], [" << x << ", " << y + 5 << ", 0]]}";
            break;
        case 2:
            out << R"("type": 16, "origin": [)" << x << ", " << y
                << R"(, 0], "primaryAxis": 2, "secondaryAxis": 2, "startAngle": 0.3, "sweepAngle": 2.2})";
            break;
        default:
            out << R"("type": 17, "text": "T", "charWidth": 1, "charHeight": 1, "origin": [)" << x << ", " << y
                << ", 0]}";
        }
    }
    out << "]}";
}

// The points that define an element: vertices, an arc's end points, a text's origin.
std::vector<mstn::TMstnPoint> Defining(const mstn::TMstnElement& e)
{
    if (!e.vertices.empty())
        return e.vertices;
    if (e.type != mstn::mtArc)
        return {e.origin};
    std::vector<mstn::TMstnPoint> ends;
    for (double t : {e.startAngle, e.startAngle + e.sweepAngle}) {
        const double a = e.primaryAxis * std::cos(t), b = e.secondaryAxis * std::sin(t);
        ends.push_back({e.origin.x + a * e.matrix[0] + b * e.matrix[3], e.origin.y + a * e.matrix[1] + b * e.matrix[4], 0});
    }
    return ends;
}

// Elements of the saved design whose points are not within 2 mm of where
// the engine puts those of the original (or that are missing).
int MisplacedElements(const std::string& original, const std::string& saved)
{
    mstn::TMstnDesign before = mstn::TMstnDesign::Load(original), after = mstn::TMstnDesign::Load(saved);
    int wrong = 0;
    for (const mstn::TMstnElement& e : before.elements) {
        const mstn::TMstnElement* now = after.ById(e.id);
        const std::vector<mstn::TMstnPoint> was = Defining(e), got = now ? Defining(*now) : was;
        bool ok = now && got.size() == was.size();
        for (size_t k = 0; ok && k < was.size(); ++k) {
            double north = 0, east = 0;
            ok = gWorker->Transform(was[k].y, was[k].x, north, east) &&
                 std::hypot(got[k].x - east, got[k].y - north) <= 0.002;
        }
        wrong += ok ? 0 : 1;
    }
    return wrong;
}

// The two-pass macro route in MicroStation V8i; 0 when every point landed.
int MstnMacroRoute(const fs::path& dir, int n)
{
    const std::string design = (dir / "design.json").string(), saved = (dir / "saved.json").string();
    WriteDesign(design, n);
    TServedCadhost cad;
    auto t0 = std::chrono::steady_clock::now();
    if (!cad.Start({"--profile", "mstn-v8i", "--drawing", design, "--save", saved, "--journal",
                    (dir / "mstn.jsonl").string()},
                   (dir / "mstn.err").string(), 600000))
        return 4;
    const double open = Seconds(t0);
    vmState.Platform = cpMicroStation8;
    vmState.CadName = vmPlatformName(cpMicroStation8);
    vmState.UseOle = true;
    double godx = 0, gody = 0;
    const TDgnPointTransform point = [](double X, double Y, double& Xw, double& Yw) {
        ++gPoints;
        return gWorker->Transform(X, Y, Xw, Yw);
    };
    t0 = std::chrono::steady_clock::now();
    const bool done = vmTransformDgnByMacro({}, {}, point, godx, gody);
    Report("mstn macro", Seconds(t0));
    vmCloseLink();
    if (!done)
        std::printf("mstn macro failed: %s\n", DgnMacroOutcomeText(LastDgnMacroOutcome()).c_str());
    if (StopAndReport(cad, "mstn", open) != 0 || !done)
        return 7;
    const int wrong = MisplacedElements(design, saved);
    std::printf("%-10s %d of %d elements not where the engine puts them\n", "mstn", wrong, n);
    return wrong ? 8 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    const std::string routes = argc > 2 ? argv[2] : "";
    const bool acad = routes.empty() || routes == "acad", microStation = routes.empty() || routes == "mstn";
    char pattern[] = "/tmp/dorvik-bench-XXXXXX";
    if (!::mkdtemp(pattern))
        return 2;
    const fs::path dir = pattern;
    fs::create_directories(dir / "tmp");
    ::setenv("DORVIK_TEMP_DIR", (dir / "tmp").c_str(), 1);
    ::setenv("DORVIK_RUNTIME_DIR", (dir / "rt").c_str(), 1);
    ::setenv("DORVIK_REGISTRY_USER", (dir / "reg-user").c_str(), 1);
    ::setenv("DORVIK_REGISTRY_MACHINE", (dir / "reg-machine").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
    ::setenv("DORVIK_PROGRAM_PATH", DORVIK_BIN_DIR "/cadhost", 1);

    TransformStartup();
    SourceProjName = "2000/7";
    DestProjName = "1992";
    if (!SetupTransformation())
        return 3;
    gWorker = std::make_unique<TPointWorker>(CurrentTransformation());
    const std::string json = (dir / "plan.json").string(), dxf = (dir / "plan.dxf").string();
    WriteDrawing(json, n);
    SaveDrawing(LoadDrawing(json), dxf);
    int status = 0;
    try {
        const TWindowHandle window = ServePoints();
        const std::vector<std::string> served = {"--profile",  "acad2018", "--drawing", json, "--save",
                                                 (dir / "saved.json").string(), "--journal",
                                                 (dir / "acad.jsonl").string()};
        for (const bool batches : {true, false}) {
            if (!acad)
                break;
            gBatches = batches;
            TServedCadhost cad;
            auto t0 = std::chrono::steady_clock::now();
            if (!cad.Start(served, "/dev/null", 600000))
                return 4;
            const double open = Seconds(t0);
            TAutoObjectPtr server = CreateAutoObject(VmServerProgId);
            TAutoObjectPtr app = GetActiveObject("AutoCAD.Application");
            TLibraryParams p;
            p.TargetWindow = window;
            p.CancelFile = (dir / "tmp/VelmorTrans_br.tmp").string();
            std::ofstream(dir / "tmp/p", std::ios::binary) << LibraryParamFileBytes(p);
            const double cadCpu0 = CpuSecondsOf(cad.Pid()), ownCpu0 = OwnCpuSeconds();
            t0 = std::chrono::steady_clock::now();
            TAutoArgs args{TVariant(app), TVariant(0.0), TVariant(std::int32_t(cpAutoCad)), TVariant("DorvikLib"),
                           TVariant("TransformActiveDesign"), TVariant("p")};
            const int rc = server->Invoke("RunVmDllFunc", args).AsInt();
            const double wall = Seconds(t0);
            const long long exchanges = gExchanges;
            Report(batches ? "in-host" : "in-host 1", wall);
            std::printf("%-10s %9lld exchanges, CPU: Dorvik %.2f s, cadhost %.2f s\n", "", exchanges,
                        OwnCpuSeconds() - ownCpu0, CpuSecondsOf(cad.Pid()) - cadCpu0);
            if (rc != VM_S_OK || std::ifstream(LibraryResultFileName((dir / "tmp/p").string())).get() != '1')
                status = 5;
            StopAndReport(cad, "in-host", open);
        }
        if (acad) {
            TServedCadhost cad;
            auto t0 = std::chrono::steady_clock::now();
            if (!cad.Start(served, "/dev/null", 600000))
                return 4;
            const double open = Seconds(t0);
            vmState.Platform = cpAutoCad;
            vmState.UseOle = true;
            vmOpenLink();
            t0 = std::chrono::steady_clock::now();
            const bool ok = TransformActiveDwgByCom("", false, false, false, false, false, Callback);
            Report("walker", Seconds(t0));
            vmCloseLink();
            if (!ok)
                status = 6;
            StopAndReport(cad, "walker", open);
        }
        if (microStation && status == 0)
            status = MstnMacroRoute(dir, n);
        if (acad) {
            TFileTransformContext ctx;
            ctx.Transform = CurrentTransformation();
            ctx.TransformPoint = [](double x, double y, double& nx, double& ny) {
                ++gPoints;
                return gWorker->Transform(x, y, nx, ny);
            };
            double tx = 0, ty = 0;
            auto t0 = std::chrono::steady_clock::now();
            TransformDXF(dxf, (dir / "out.dxf").string(), false, tx, ty, ctx);
            const double threaded = Seconds(t0);
            std::printf("%-10s %9s %8.2f s (%d entities, worker threads)\n", "dxf", "-", threaded, n);
            ctx.Transform.reset();
            ctx.Threads = 1;
            gPoints = 0;
            t0 = std::chrono::steady_clock::now();
            TransformDXF(dxf, (dir / "out1.dxf").string(), false, tx, ty, ctx);
            Report("dxf 1 thr", Seconds(t0));
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        status = 1;
    }
    SessionShutdown();
    TransformShutdown();
    std::error_code ec;
    fs::remove_all(dir, ec);
    return status;
}
