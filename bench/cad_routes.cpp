// The drawing transformation's routes on one drawing of N entities (lines,
// polylines, circles, texts and block references, a fifth each) between two
// built-in systems: the in-host library inside the simulated AutoCAD
// (cadhost --serve), asking this process's point service for every point;
// the object-model walker driving the same program from this process; and
// the DXF transformer on the drawing saved as DXF. Prints, per route, the
// points asked for, the whole run and the points per second.
// Goal: the in-host route at least 50,000 points per second.
// Usage: cad_routes [N] (default 100000); run from a build's bin folder.
#include "app/FileTransform.h"
#include "cadlink/link/CadCodes.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadLinkState.h"
#include "cadlink/service/LibraryParamFile.h"
#include "cadlink/service/PointService.h"
#include "cadlink/walkers/TransformFunc.h"
#include "engine/PointTransform.h"
#include "engine/Transform.h"
#include "platform/Automation.h"
#include "platform/InHostExport.h"
#include "platform/VelmorServer.h"
#include "platform/WindowMessages.h"
#include "tests/support/ServedCadhost.h"
#include "tools/cadhost/drawing/DrawingIo.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

std::unique_ptr<TPointWorker> gWorker;
long long gPoints = 0;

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
        TPointServiceData r;
        if (m.msg != WM_COPYDATA || !m.copyData || !DecodePointRequest(m.copyData->lpData, m.copyData->cbData, r))
            return std::intptr_t(0);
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
}

}  // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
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
        {
            TServedCadhost cad;
            if (!cad.Start({"--profile", "acad2018", "--drawing", json}, "/dev/null", 120000))
                return 4;
            TAutoObjectPtr server = CreateAutoObject(VmServerProgId);
            TAutoObjectPtr app = GetActiveObject("AutoCAD.Application");
            TLibraryParams p;
            p.TargetWindow = window;
            p.CancelFile = (dir / "tmp/VelmorTrans_br.tmp").string();
            std::ofstream(dir / "tmp/p", std::ios::binary) << LibraryParamFileBytes(p);
            const auto t0 = std::chrono::steady_clock::now();
            TAutoArgs args{TVariant(app), TVariant(0.0), TVariant(std::int32_t(cpAutoCad)), TVariant("DorvikLib"),
                           TVariant("TransformActiveDesign"), TVariant("p")};
            const int rc = server->Invoke("RunVmDllFunc", args).AsInt();
            Report("in-host", Seconds(t0));
            if (rc != VM_S_OK || std::ifstream(LibraryResultFileName((dir / "tmp/p").string())).get() != '1')
                status = 5;
            cad.Stop(120000);
        }
        {
            TServedCadhost cad;
            if (!cad.Start({"--profile", "acad2018", "--drawing", json}, "/dev/null", 120000))
                return 4;
            vmState.Platform = cpAutoCad;
            vmState.UseOle = true;
            vmOpenLink();
            const auto t0 = std::chrono::steady_clock::now();
            const bool ok = TransformActiveDwgByCom("", false, false, false, false, false, Callback);
            Report("walker", Seconds(t0));
            vmCloseLink();
            if (!ok)
                status = 6;
            cad.Stop(120000);
        }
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
