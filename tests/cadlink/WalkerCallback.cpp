/*
 * Point callbacks for the walker tests and helpers that read a saved run's stage back.
 * SimilarityCallback takes (northing, easting), applies gSimilarity in the drawing's (easting,
 * northing) axes and hands the result back in the walker's order, counting every call.
 * EngineCallback routes the same kind of call through the engine's built-in pair. Tests call
 * ResetCallback between cases because the similarity and both counters are globals shared by every
 * callback call.
 */
#include "tests/cadlink/WalkerCallback.h"

#include "tools/cadhost/drawing/Drawing.h"
#include "tools/cadhost/mstn/MstnDesign.h"

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <stdexcept>

TSimilarity gSimilarity;
int gCallbackCalls = 0;
int gCallbackRaiseAt = 0;

// Degrees to radians, e.g. the default 30 gives pi/6, about 0.5236.
double TSimilarity::Radians() const
{
    return AngleDeg * std::numbers::pi / 180;
}

// Standard counter-clockwise rotation in the xy plane; z passes through unchanged.
TPt TSimilarity::Turn(const TPt& v) const
{
    const double c = std::cos(Radians()), s = std::sin(Radians());
    return {c * v.x - s * v.y, s * v.x + c * v.y, v.z};
}

// Rotation first, then Scale, then the shift. Default worked example: (1, 0) turns to (0.866,
// 0.5), scales to (1.732, 1) and shifts to (1001.732, -499).
TPt TSimilarity::Apply(const TPt& p) const
{
    TPt r = Turn(p);
    return {Scale * r.x + Dx, Scale * r.y + Dy, p.z};
}

void SimilarityCallback(double X, double Y, double& NewX, double& NewY)
{
    // The counter is raised before the comparison, so the first call is 1 and a raising call is
    // still counted; with gCallbackRaiseAt left at 0 the test never matches.
    if (++gCallbackCalls == gCallbackRaiseAt)
        throw std::runtime_error("Dorvik did not answer");
    // X is northing and Y easting, so they are swapped into (x, y) before Apply and swapped back
    // on output.
    const TPt p = gSimilarity.Apply({Y, X, 0});
    NewX = p.y;
    NewY = p.x;
}

void ResetCallback()
{
    gSimilarity = TSimilarity();
    gCallbackCalls = 0;
    gCallbackRaiseAt = 0;
}

const TBuiltInTransform& EnginePair()
{
    // Built once, on the first call, as a function-local static; later calls reuse the same
    // configured pair.
    static const TBuiltInTransform pair = [] {
        TBuiltInTransform p;
        p.SetSourceProjection("1992", false);
        p.SetDestProjection("2000/7", false);
        return p;
    }();
    return pair;
}

void EngineCallback(double X, double Y, double& NewX, double& NewY)
{
    // TransformBuiltIn takes its two outputs first and its two inputs after them, as ByEngine also
    // calls it.
    EnginePair().TransformBuiltIn(NewX, NewY, X, Y);
}

TDrawingRun RunOf(const std::string& source, const std::string& destination)
{
    TDrawingRun run;
    run.Source = source;
    run.Destination = destination;
    // The newline between the names keeps pairs such as ("ab", "c") and ("a", "bc") from giving
    // the same key text.
    run.Key = DrawingRunKey(source + "\n" + destination);
    return run;
}

std::optional<TRunStage> SavedRunStage(const TDrawing& Drawing)
{
    // No dictionary, or no "RUN" record in it, means the drawing has no run record, so the result
    // is empty rather than a stage.
    const auto dict = Drawing.dictionaries.find(DrawingRunName);
    if (dict == Drawing.dictionaries.end())
        return std::nullopt;
    const auto record = dict->second.records.find("RUN");
    if (record == dict->second.records.end())
        return std::nullopt;
    // Only the first value with code 70 is used; its real value is truncated to an int before it
    // is cast to the stage.
    for (const TXValue& v : record->second.data)
        if (v.code == 70)
            return static_cast<TRunStage>(static_cast<int>(v.real));
    // A record with no code-70 value reads as Walking.
    return TRunStage::Walking;
}

std::optional<TRunStage> SavedRunStage(const mstn::TMstnDesign& Design)
{
    const std::vector<mstn::TMstnXDatum> texts = mstn::XDataOf(Design.xdata, DrawingRunName);
    if (texts.empty())
        return std::nullopt;
    // Fewer than six XData texts means Walking; otherwise the sixth text goes through atoi, which
    // gives 0 for text that is not a number.
    return texts.size() > 5 ? static_cast<TRunStage>(std::atoi(texts[5].text.c_str())) : TRunStage::Walking;
}
