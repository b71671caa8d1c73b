#pragma once
// A prepared point transformation that workers on several threads share:
// a pair of built-in systems, the engine's PROJ pairs (each worker with a
// PROJ context and operation of its own), or a fitted Helmert or
// polynomial transformation with the optional Hausbrandt correction. The
// object is immutable once made; a TPointWorker per thread computes points.
#include "engine/BuiltIn.h"
#include "engine/Fitting.h"
#include "engine/LocalTrans.h"
#include "engine/Transform.h"

#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

class TProjThreadOperation;

// The weighted mean of the residuals added to (xw, yw): the weight of
// point i is 1 / ((Xp_i - xp)^2 + (Yp_i - yp)^2 + 1e-15) in extended
// precision, stored as a double; the three sums are doubles.
void HausbrandtCorrection(std::span<const TControlPoint> points, double xp, double yp,
                          double& xw, double& yw);

// Helmert parameters as FitHelmert gives them.
struct THelmertParams {
    long double MeanXp = 0, MeanYp = 0, MeanXw = 0, MeanYw = 0, A = 0, B = 0;
};

// Polynomial parameters as FitPolynomial gives them.
struct TPolynomialParams {
    TPolynomialKind Kind = pkAffine;
    long double MeanXp = 0, MeanYp = 0, A0 = 0, B0 = 0;
    std::array<long double, MaxPolynomialTerms> CoefX{}, CoefY{};
};

class TPointTransform {
public:
    enum TKind { pkBuiltInPair, pkProjPair, pkHelmert, pkPolynomial };

    // A prepared pair of built-in systems (copied).
    static std::shared_ptr<const TPointTransform> BuiltInPair(const TBuiltInTransform& pair);
    // The engine's pair as SetupTransformation prepared it, with AutoDegrees
    // as it stands. Null when no pair is prepared, or when a side has a grid
    // shift (grids are read through state of their own).
    static std::shared_ptr<const TPointTransform> FromEngine();
    // Fitted transformations; the Hausbrandt correction is on when
    // hausbrandt holds control points (their Xp, Yp, VX, VY are used).
    static std::shared_ptr<const TPointTransform> Helmert(const THelmertParams& params,
                                                          std::vector<TControlPoint> hausbrandt);
    static std::shared_ptr<const TPointTransform> Polynomial(
        const TPolynomialParams& params, std::vector<TControlPoint> hausbrandt);

    TKind Kind() const { return FKind; }
    // True when a point may come out in geographic degrees (a PROJ
    // destination with degree detection on).
    bool CanGiveDegrees() const
    {
        return FKind == pkProjPair && FAutoDegrees && (FMode == emProj || FMode == emBuiltInToProj);
    }

private:
    friend class TPointWorker;
    TPointTransform() = default;

    TKind FKind = pkBuiltInPair;
    // Built-in pairs and the built-in half of a mixed pair.
    TBuiltInTransform FBuiltIn;
    // PROJ pairs: the engine mode, the two definitions and the extras.
    TEngineMode FMode = emNone;
    bool FAutoDegrees = false;
    std::string FSourceDefinition, FDestDefinition;
    std::vector<std::string> FSearchPaths;
    TLocalTrans FSourceLocal, FDestLocal;
    int FSourceKor65Zone = 0, FDestKor65Zone = 0;
    // Fits.
    THelmertParams FHelmert;
    TPolynomialParams FPolynomial;
    std::vector<TControlPoint> FHausbrandt;
};

// One thread's handle on a shared transformation; not itself shared. Any
// thread may make one, also while the engine prepares another pair.
class TPointWorker {
public:
    // Raises EProjError when a PROJ pair's operation cannot be made.
    explicit TPointWorker(std::shared_ptr<const TPointTransform> transform);
    ~TPointWorker();
    TPointWorker(const TPointWorker&) = delete;
    TPointWorker& operator=(const TPointWorker&) = delete;

    // The doubles of the main window's point routine. False when the point
    // could not be transformed: the pair is then (0, 0) before the
    // Hausbrandt correction, as there.
    bool Transform(double xp, double yp, double& xw, double& yw);
    // A pair whose FloatToStrNoNegZero texts with decimalsX and decimalsY
    // are those of Transform's pair: a built-in pair takes the double path
    // where its bound leaves the texts unchanged, every other point and
    // kind Transform itself.
    bool TransformForText(double xp, double yp, int decimalsX, int decimalsY, double& xw,
                          double& yw);
    // True when the last point came out in geographic degrees for a PROJ
    // destination (the point routine's ToDeg rule).
    bool ResultInDegrees() const { return FInDegrees; }
    // How many TransformForText points took the double path so far.
    long FastPoints() const { return FFastPoints; }

private:
    bool TransformProj(double X, double Y, double& xw, double& yw);

    std::shared_ptr<const TPointTransform> FTransform;
    std::unique_ptr<TProjThreadOperation> FProj;
    bool FInDegrees = false;
    long FFastPoints = 0;
};
