/*
 * Builds immutable transformations of four kinds: a built-in pair, a PROJ pair, Helmert and
 * polynomial. They are shared as shared_ptr<const>, and TPointWorker runs points through them. A
 * worker creates its own PROJ operations from the pair's definitions, plus WGS 84 round-trip
 * operations for each side that has a geographic grid (Mode 2). Transform dispatches on the kind,
 * then adds the Hausbrandt correction when control points are given. For a PROJ pair the path is
 * source extras, PROJ, then destination extras, with optional degree detection. FLastError,
 * FInDegrees and FConverted describe only the latest call.
 */
#include "engine/PointTransform.h"

#include "engine/Kor65.h"
#include "engine/ProjAdapter.h"
#include "foundation/FastNumbers.h"
#include "foundation/FormatSettings.h"

#include <cmath>
#include <numbers>
#include <utility>

// Adds to the result the inverse-square-distance weighted mean of the control points' residuals,
// with distances measured from the input point. Example: distances 1 and 2 give weights 1 and
// 0.25; residuals 0.01 and 0.03 give (0.01 + 0.0075)/1.25 = 0.014. The 1e-15 keeps the weight
// finite at a control point. An empty span leaves the result unchanged.
void HausbrandtCorrection(std::span<const TControlPoint> points, double xp, double yp,
                          double& xw, double& yw)
{
    double sumW = 0, sumX = 0, sumY = 0;
    for (const TControlPoint& p : points) {
        const long double dx = p.Xp - xp, dy = p.Yp - yp;
        const double w = static_cast<double>(1.0L / (dx * dx + dy * dy + 1e-15L));
        sumW += w;
        sumX += w * static_cast<double>(p.VX);
        sumY += w * static_cast<double>(p.VY);
    }
    if (sumW > 0) {
        xw += sumX / sumW;
        yw += sumY / sumW;
    }
}

namespace {

constexpr double kPi = std::numbers::pi;

// The 1965 correction stores the decimal separator whenever it runs; a
// shared transformation stores it once, when it is made.
void NoteKor65(const TBuiltInTransform& pair)
{
    if (pair.SourceCorrection() || pair.DestCorrection())
        SetDecimalSeparator('.');
}

} // namespace

std::shared_ptr<const TPointTransform> TPointTransform::BuiltInPair(const TBuiltInTransform& pair)
{
    std::shared_ptr<TPointTransform> t(new TPointTransform());
    t->FKind = pkBuiltInPair;
    t->FPair.Mode = emBuiltIn;
    t->FPair.BuiltIn = pair;
    NoteKor65(pair);
    return t;
}

std::shared_ptr<const TPointTransform> TPointTransform::SystemsPair(TSystemsPair pair)
{
    // emNone gives no transformation, and emBuiltIn is routed to BuiltInPair.
    if (pair.Mode == emNone)
        return nullptr;
    if (pair.Mode == emBuiltIn)
        return BuiltInPair(pair.BuiltIn);
    std::shared_ptr<TPointTransform> t(new TPointTransform());
    t->FKind = pkProjPair;
    t->FPair = std::move(pair);
    // The worker tests only Count, the zone and the grid mode, so resetting them here is what
    // turns off a side's extras.
    if (!t->UsesSourceExtras()) {
        t->FPair.SourceLocal = TLocalTrans();
        t->FPair.SourceKor65Zone = 0;
        t->FPair.SourceGrid = TSideGrid();
    }
    if (!t->UsesDestExtras()) {
        t->FPair.DestLocal = TLocalTrans();
        t->FPair.DestKor65Zone = 0;
        t->FPair.DestGrid = TSideGrid();
    }
    NoteKor65(t->FPair.BuiltIn);
    return t;
}

std::shared_ptr<const TPointTransform> TPointTransform::Helmert(const THelmertParams& params,
                                                                std::vector<TControlPoint> hausbrandt)
{
    std::shared_ptr<TPointTransform> t(new TPointTransform());
    t->FKind = pkHelmert;
    t->FHelmert = params;
    t->FHausbrandt = std::move(hausbrandt);
    return t;
}

std::shared_ptr<const TPointTransform> TPointTransform::Polynomial(
    const TPolynomialParams& params, std::vector<TControlPoint> hausbrandt)
{
    std::shared_ptr<TPointTransform> t(new TPointTransform());
    t->FKind = pkPolynomial;
    t->FPolynomial = params;
    t->FHausbrandt = std::move(hausbrandt);
    return t;
}

// A type 2 grid holds one PROJ operation inside its TGridShift, which every worker using that grid
// would call.
bool TPointTransform::SharedByThreads() const
{
    for (const TSideGrid* g : {&FPair.SourceGrid, &FPair.DestGrid})
        if (g->Mode != 0 && g->Grid && g->Grid->GridType() == 2)
            return false;
    return true;
}

TPointWorker::TPointWorker(std::shared_ptr<const TPointTransform> transform)
    : FTransform(std::move(transform))
{
    const TPointTransform& t = *FTransform;
    // Kinds other than a PROJ pair need no PROJ operations.
    if (t.FKind != TPointTransform::pkProjPair)
        return;
    const TSystemsPair& p = t.FPair;
    FProj = std::make_unique<TProjThreadOperation>(p.SourceDefinition, p.DestDefinition, p.SearchPaths);
    if (p.SourceGrid.Mode == 2 && p.SourceGrid.Grid) {
        FSourceToWgs = std::make_unique<TProjThreadOperation>(p.SourceDefinition, WGS84LatLongDef, p.SearchPaths);
        FWgsToSource = std::make_unique<TProjThreadOperation>(WGS84LatLongDef, p.SourceDefinition, p.SearchPaths);
    }
    if (p.DestGrid.Mode == 2 && p.DestGrid.Grid) {
        FDestToWgs = std::make_unique<TProjThreadOperation>(p.DestDefinition, WGS84LatLongDef, p.SearchPaths);
        FWgsToDest = std::make_unique<TProjThreadOperation>(WGS84LatLongDef, p.DestDefinition, p.SearchPaths);
    }
}

TPointWorker::~TPointWorker() = default;

bool TPointWorker::Proj(TProjThreadOperation& op, double& x, double& y, bool threeD)
{
    double z = 0;
    // z is discarded. A failure stores the code, which is 0 when only the finiteness check failed.
    const int code = threeD ? op.Transform(x, y, z) : op.Transform2D(x, y);
    if (code == 0 && std::isfinite(x) && std::isfinite(y))
        return true;
    FLastError = code;
    return false;
}

// A plane grid works on (x = easting, y = northing); a geographic one on
// WGS 84 radians, reached through PROJ.
bool TPointWorker::GeographicShift(const TSideGrid& side, TProjThreadOperation& toWgs,
                                   TProjThreadOperation& fromWgs, double& X, double& Y, bool add)
{
    // X is the northing and Y the easting, so they are swapped for PROJ and the grid. AddShift's
    // result is ignored, so a point outside the grid passes through unshifted.
    double x = Y, y = X;
    if (!Proj(toWgs, x, y, false))
        return false;
    if (add)
        side.Grid->AddShift(x, y);
    else
        side.Grid->SubstractShift(x, y);
    if (!Proj(fromWgs, x, y, false))
        return false;
    Y = x;
    X = y;
    return true;
}

namespace {

void PlaneShift(const TSideGrid& side, double& X, double& Y, bool add)
{
    // The same swap applies here, and a point outside the grid is likewise left unshifted.
    double x = Y, y = X;
    if (add)
        side.Grid->AddShift(x, y);
    else
        side.Grid->SubstractShift(x, y);
    Y = x;
    X = y;
}

} // namespace

// The order is: plane grid removed, localtrans, the 1965 inverse branch (direction 2), then the
// geographic grid removed. DestExtras applies the mirror steps in reverse order.
bool TPointWorker::SourceExtras(double& X, double& Y)
{
    const TSystemsPair& p = FTransform->FPair;
    if (p.SourceGrid.Mode == 1 && p.SourceGrid.Grid)
        PlaneShift(p.SourceGrid, X, Y, false);
    if (p.SourceLocal.Count > 0)
        ApplyLocalTrans(p.SourceLocal, X, Y);
    if (p.SourceKor65Zone > 0)
        Kor65Correct(X, Y, p.SourceKor65Zone, 2);
    if (FSourceToWgs)
        return GeographicShift(p.SourceGrid, *FSourceToWgs, *FWgsToSource, X, Y, false);
    return true;
}

bool TPointWorker::DestExtras(double& X, double& Y)
{
    const TSystemsPair& p = FTransform->FPair;
    if (FDestToWgs && !GeographicShift(p.DestGrid, *FDestToWgs, *FWgsToDest, X, Y, true))
        return false;
    if (p.DestKor65Zone > 0)
        Kor65Correct(X, Y, p.DestKor65Zone, 1);
    if (p.DestLocal.Count > 0)
        ApplyLocalTrans(p.DestLocal, X, Y);
    if (p.DestGrid.Mode == 1 && p.DestGrid.Grid)
        PlaneShift(p.DestGrid, X, Y, true);
    return true;
}

bool TPointWorker::TransformProj(double X, double Y, double& Xout, double& Yout)
{
    const TSystemsPair& p = FTransform->FPair;
    const bool detect = p.AutoDegrees;
    // When both values are within ±180 they are taken as degrees, so (52, 21) becomes (0.9076,
    // 0.3665) rad. Small plane coordinates are caught by this test as well.
    if (detect && std::fabs(X) <= 180 && std::fabs(Y) <= 180) {
        X = X * kPi / 180;
        Y = Y * kPi / 180;
    }
    // The source's extras, PROJ (easting first), the destination's extras.
    auto proj = [&](double& ox, double& oy, double ix, double iy) {
        ox = ix;
        oy = iy;
        // oy is passed first, so PROJ receives the easting (Y) as its first coordinate.
        return Proj(*FProj, oy, ox, true);
    };
    switch (p.Mode) {
    case emProj:
        if (!SourceExtras(X, Y) || !proj(Xout, Yout, X, Y) || !DestExtras(Xout, Yout))
            return false;
        break;
    case emBuiltInToProj: {
        double x = 0, y = 0;
        // In this mode the source side is built in, so no source extras are applied.
        p.BuiltIn.TransformBuiltIn(x, y, X, Y);
        if (!proj(Xout, Yout, x, y) || !DestExtras(Xout, Yout))
            return false;
        break;
    }
    case emProjToBuiltIn: {
        double x = 0, y = 0;
        if (!SourceExtras(X, Y) || !proj(x, y, X, Y))
            return false;
        p.BuiltIn.TransformBuiltIn(Xout, Yout, x, y);
        break;
    }
    default:
        return false;
    }
    // Both outputs within ±π are taken as radians and converted back. FInDegrees is set only when
    // PROJ gives the final result.
    if (detect && std::fabs(Xout) <= kPi && std::fabs(Yout) <= kPi) {
        Xout = Xout * 180 / kPi;
        Yout = Yout * 180 / kPi;
        FConverted = true;
        FInDegrees = p.Mode == emProj || p.Mode == emBuiltInToProj;
    }
    return true;
}

bool TPointWorker::Transform(double xp, double yp, double& xw, double& yw)
{
    const TPointTransform& t = *FTransform;
    // Per-call state is reset and outputs are zeroed first, so every exit reports only this point.
    FInDegrees = false;
    FConverted = false;
    FLastError = 0;
    xw = 0;
    yw = 0;
    bool ok = true;
    switch (t.FKind) {
    case TPointTransform::pkBuiltInPair:
        t.FPair.BuiltIn.TransformBuiltIn(xw, yw, xp, yp);
        break;
    case TPointTransform::pkProjPair:
        ok = TransformProj(xp, yp, xw, yw);
        break;
    case TPointTransform::pkHelmert: {
        const THelmertParams& h = t.FHelmert;
        long double X = 0, Y = 0;
        ApplyHelmert(X, Y, h.MeanXp, h.MeanYp, h.MeanXw, h.MeanYw, h.B, h.A, xp, yp);
        xw = static_cast<double>(X);
        yw = static_cast<double>(Y);
        break;
    }
    case TPointTransform::pkPolynomial: {
        const TPolynomialParams& p = t.FPolynomial;
        long double X = 0, Y = 0;
        ApplyPolynomial(p.Kind, p.CoefX, p.MeanXp, p.MeanYp, p.A0, p.B0, p.CoefY, xp, yp, X, Y);
        xw = static_cast<double>(X);
        yw = static_cast<double>(Y);
        break;
    }
    }
    // A failed PROJ path reports zeros and clears the degree flags.
    if (!ok) {
        xw = 0;
        yw = 0;
        FInDegrees = false;
        FConverted = false;
    }
    if (!t.FHausbrandt.empty())
        HausbrandtCorrection(t.FHausbrandt, xp, yp, xw, yw);
    return ok;
}

// The fast route is tried only for a built-in pair. It is accepted when TransformBuiltInFast
// succeeds and FixedTextIsStable accepts both values at their decimal counts. Otherwise the full
// Transform runs.
bool TPointWorker::TransformForText(double xp, double yp, int decimalsX, int decimalsY,
                                    double& xw, double& yw)
{
    const TPointTransform& t = *FTransform;
    if (t.FKind == TPointTransform::pkBuiltInPair) {
        double x, y;
        if (t.FPair.BuiltIn.TransformBuiltInFast(x, y, xp, yp) &&
            FixedTextIsStable(x, decimalsX, BuiltInFastBound) &&
            FixedTextIsStable(y, decimalsY, BuiltInFastBound)) {
            FInDegrees = false;
            FConverted = false;
            FLastError = 0;
            xw = x;
            yw = y;
            // FFastPoints counts the points that took the fast route.
            ++FFastPoints;
            return true;
        }
    }
    return Transform(xp, yp, xw, yw);
}
