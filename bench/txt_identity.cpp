// Writes a text file three ways with a pair of built-in systems: line by
// line through the reference routine, and through the block transformer
// on 1 and on N threads. bench/txt_identity.sh compares the three.
// Usage: txt_identity SOURCE DEST IN REF ONE MANY N
#include "app/FileTransform.h"
#include "engine/PointTransform.h"
#include "engine/Transform.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

namespace {

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 8)
        return 2;
    TransformStartup();
    SourceProjName = argv[1];
    DestProjName = argv[2];
    if (!SetupTransformation())
        return 3;
    const auto prepared = CurrentTransformation();
    if (!prepared)
        return 3;
    TPointWorker worker(prepared);
    TFileTransformContext ctx;
    ctx.TransformPoint = [&worker](double xp, double yp, double& xw, double& yw) {
        return worker.Transform(xp, yp, xw, yw) && std::isfinite(xw) && std::isfinite(yw);
    };
    try {
        auto t0 = std::chrono::steady_clock::now();
        std::ifstream in(argv[3], std::ios::binary);
        std::ofstream ref(argv[4], std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            const bool cr = !line.empty() && line.back() == '\r';
            if (cr)
                line.pop_back();
            ref << TransformTxtLine(line, ctx) << (cr ? "\r" : "") << (in.eof() ? "" : "\n");
        }
        ref.close();
        std::cout << "reference " << Seconds(t0) << " s\n";
        TFileTransformContext fast;
        fast.Transform = prepared;
        double x = 0, y = 0;
        for (int threads : {1, std::stoi(argv[7])}) {
            fast.Threads = threads;
            t0 = std::chrono::steady_clock::now();
            TransformTxtReport(argv[3], threads == 1 ? argv[5] : argv[6], false, x, y, fast);
            std::cout << "blocks, " << threads << " threads " << Seconds(t0) << " s\n";
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    TransformShutdown();
    return 0;
}
