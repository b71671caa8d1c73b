#pragma once
// The DXF transformer on a file by the engine's own formulas for the walker
// tests' pair of systems: what a drawing walked in the CAD program must match.
#include "app/FileTransform.h"
#include "tests/cadlink/WalkerCallback.h"

#include <string>

inline TFileReport TransformDxfByEngine(const std::string& source, const std::string& destination)
{
    TFileTransformContext ctx;
    ctx.TransformPoint = [](double xp, double yp, double& xw, double& yw) {
        EngineCallback(xp, yp, xw, yw);
        return true;
    };
    ctx.Threads = 1;
    double testX = 0, testY = 0;
    return TransformDXF(source, destination, false, testX, testY, ctx);
}
