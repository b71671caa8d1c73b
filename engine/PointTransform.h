#pragma once
// The prepared point transformation: a pair of built-in systems, a pair
// of systems through PROJ (with its extras: "localtrans", 1965 corrections,
// grid shifts), or a fitted Helmert or polynomial transformation with the
// optional Hausbrandt correction. The object is immutable once made and
// shared through std::shared_ptr<const TPointTransform>: the set-up or a
// fit makes one, the engine holds it as the current transformation
// (CurrentTransformation, engine/Transform.h), and everyone who computes
// points holds a copy, so a set-up made meanwhile leaves theirs whole.
// Points are computed by a TPointWorker, one per thread: PROJ's objects
// belong to one context each, so every worker makes its own PROJ context
// and operations. A text grid is read-only data that workers share; an
// NTv2 grid goes through PROJ's default context, so a transformation with
// one is used by one thread at a time (SharedByThreads).
#include "engine/BuiltIn.h"
#include "engine/Fitting.h"
#include "engine/GridShift.h"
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

// One side's grid shift: mode 1 in the plane, 2 on WGS 84 geographic
// coordinates; 0 none.
struct TSideGrid {
    int Mode = 0;
    std::shared_ptr<const TGridShift> Grid;
};

// A pair of systems as SetupTransformation prepares it.
struct TSystemsPair {
    TEngineMode Mode = emNone;
    // AutoDegrees as it stood when the pair was prepared.
    bool AutoDegrees = false;
    // The built-in pair, or the built-in half of a mixed pair.
    TBuiltInTransform BuiltIn;
    // PROJ's side: the two definitions, the grid folders, the extras.
    std::string SourceDefinition, DestDefinition;
    std::vector<std::string> SearchPaths;
    TLocalTrans SourceLocal, DestLocal;
    int SourceKor65Zone = 0, DestKor65Zone = 0;
    TSideGrid SourceGrid, DestGrid;
};

class TPointTransform {
public:
    enum TKind { pkBuiltInPair, pkProjPair, pkHelmert, pkPolynomial };

    // A prepared pair of built-in systems (copied).
    static std::shared_ptr<const TPointTransform> BuiltInPair(const TBuiltInTransform& pair);
    // A pair of systems; emBuiltIn gives BuiltInPair, emNone null.
    static std::shared_ptr<const TPointTransform> SystemsPair(TSystemsPair pair);
    // Fitted transformations; the Hausbrandt correction is on when
    // hausbrandt holds control points (their Xp, Yp, VX, VY are used).
    static std::shared_ptr<const TPointTransform> Helmert(const THelmertParams& params,
                                                          std::vector<TControlPoint> hausbrandt);
    static std::shared_ptr<const TPointTransform> Polynomial(
        const TPolynomialParams& params, std::vector<TControlPoint> hausbrandt);

    TKind Kind() const { return FKind; }
    // emNone for fits.
    TEngineMode Mode() const { return FPair.Mode; }
    // True when a point may come out in geographic degrees (a PROJ
    // destination with degree detection on).
    bool CanGiveDegrees() const
    {
        return FKind == pkProjPair && FPair.AutoDegrees &&
               (FPair.Mode == emProj || FPair.Mode == emBuiltInToProj);
    }
    // False when its workers must run one at a time (an NTv2 grid in use).
    bool SharedByThreads() const;

private:
    friend class TPointWorker;
    TPointTransform() = default;
    // Whether the mode applies the source's extras (before PROJ), the destination's (after).
    bool UsesSourceExtras() const { return FPair.Mode == emProj || FPair.Mode == emProjToBuiltIn; }
    bool UsesDestExtras() const { return FPair.Mode == emProj || FPair.Mode == emBuiltInToProj; }

    TKind FKind = pkBuiltInPair;
    TSystemsPair FPair;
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
    // True when the last point was turned into degrees, for any PROJ mode
    // (the engine's ResultInDegrees rule).
    bool ConvertedToDegrees() const { return FConverted; }
    // PROJ's error number of the last point that failed in PROJ, else 0.
    int LastError() const { return FLastError; }
    // How many TransformForText points took the double path so far.
    long FastPoints() const { return FFastPoints; }

private:
    // One PROJ step; false (FLastError set) when it fails.
    bool Proj(TProjThreadOperation& op, double& x, double& y, bool threeD);
    bool GeographicShift(const TSideGrid& side, TProjThreadOperation& toWgs,
                         TProjThreadOperation& fromWgs, double& X, double& Y, bool add);
    bool SourceExtras(double& X, double& Y);
    bool DestExtras(double& X, double& Y);
    bool TransformProj(double X, double Y, double& xw, double& yw);

    std::shared_ptr<const TPointTransform> FTransform;
    std::unique_ptr<TProjThreadOperation> FProj;
    // A side's way to WGS 84 and back, for its geographic grid.
    std::unique_ptr<TProjThreadOperation> FSourceToWgs, FWgsToSource, FDestToWgs, FWgsToDest;
    bool FInDegrees = false;
    bool FConverted = false;
    int FLastError = 0;
    long FFastPoints = 0;
};
