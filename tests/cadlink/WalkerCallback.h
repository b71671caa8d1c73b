#pragma once
// The point callbacks of the walker tests, in the walkers' (northing,
// easting) order: a similarity with a raising call to choose, and the
// engine's pair of built-in systems; the record of a run between two of them.
#include "cadlink/walkers/DrawingRun.h"
#include "engine/BuiltIn.h"

#include <optional>

class TDrawing;
namespace mstn {
class TMstnDesign;
}

struct TPt {
    double x = 0, y = 0, z = 0;
};

// The test's transformation in the drawing's axes: rotation by AngleDeg
// counter-clockwise, Scale, then a shift.
struct TSimilarity {
    double AngleDeg = 30, Scale = 2, Dx = 1000, Dy = -500;
    TPt Apply(const TPt& p) const;  // z kept
    TPt Turn(const TPt& v) const;   // rotation only
    double Radians() const;
};
extern TSimilarity gSimilarity;
extern int gCallbackCalls;
extern int gCallbackRaiseAt;  // the call that raises (counting from 1); 0 never
// The point callback of the similarity (northing, easting order).
void SimilarityCallback(double X, double Y, double& NewX, double& NewY);
void ResetCallback();

// "1992" to "2000/7" by the engine's own formulas.
const TBuiltInTransform& EnginePair();
void EngineCallback(double X, double Y, double& NewX, double& NewY);
// The engine's result for a drawing point (x easting, y northing).
template <typename TPoint>
TPt ByEngine(const TPoint& p)
{
    double n = 0, e = 0;
    EnginePair().TransformBuiltIn(n, e, p.y, p.x);
    return {e, n, p.z};
}

// A walk's record of the transformation from source to destination.
TDrawingRun RunOf(const std::string& source, const std::string& destination);

// The stage of the run's record a saved drawing or design carries; none
// without a record.
std::optional<TRunStage> SavedRunStage(const TDrawing& Drawing);
std::optional<TRunStage> SavedRunStage(const mstn::TMstnDesign& Design);
