#include "engine/PointTransform.h"

#include "engine/Kor65.h"
#include "engine/ProjAdapter.h"
#include "foundation/FastNumbers.h"
#include "foundation/FormatSettings.h"

#include <cmath>
#include <numbers>
#include <utility>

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
    t->FMode = emBuiltIn;
    t->FBuiltIn = pair;
    NoteKor65(pair);
    return t;
}

std::shared_ptr<const TPointTransform> TPointTransform::FromEngine()
{
    if (EngineMode == emNone || SourceGridShiftMode() != 0 || DestGridShiftMode() != 0)
        return nullptr;
    if (EngineMode == emBuiltIn)
        return BuiltInPair(BuiltIn());
    if (SourceProj() == nullptr || DestProj() == nullptr)
        return nullptr;
    std::shared_ptr<TPointTransform> t(new TPointTransform());
    t->FKind = pkProjPair;
    t->FMode = EngineMode;
    t->FAutoDegrees = AutoDegrees;
    t->FBuiltIn = BuiltIn();
    t->FSourceDefinition = SourceProj()->Definition();
    t->FDestDefinition = DestProj()->Definition();
    t->FSearchPaths = ProjSearchPaths();
    t->FSourceLocal = SourceLocalTrans;
    t->FDestLocal = DestLocalTrans;
    t->FSourceKor65Zone = SourceKor65Zone();
    t->FDestKor65Zone = DestKor65Zone();
    NoteKor65(t->FBuiltIn);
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

TPointWorker::TPointWorker(std::shared_ptr<const TPointTransform> transform)
    : FTransform(std::move(transform))
{
    if (FTransform->FKind == TPointTransform::pkProjPair)
        FProj = std::make_unique<TProjThreadOperation>(
            FTransform->FSourceDefinition, FTransform->FDestDefinition, FTransform->FSearchPaths);
}

TPointWorker::~TPointWorker() = default;

bool TPointWorker::TransformProj(double X, double Y, double& Xout, double& Yout)
{
    const TPointTransform& t = *FTransform;
    const bool detect = t.FAutoDegrees;
    if (detect && std::fabs(X) <= 180 && std::fabs(Y) <= 180) {
        X = X * kPi / 180;
        Y = Y * kPi / 180;
    }
    // The engine's source extras, PROJ (easting first), its destination extras.
    auto sourceExtras = [&](double& x, double& y) {
        if (t.FSourceLocal.Count > 0)
            ApplyLocalTrans(t.FSourceLocal, x, y);
        if (t.FSourceKor65Zone > 0)
            Kor65Correct(x, y, t.FSourceKor65Zone, 2);
    };
    auto destExtras = [&](double& x, double& y) {
        if (t.FDestKor65Zone > 0)
            Kor65Correct(x, y, t.FDestKor65Zone, 1);
        if (t.FDestLocal.Count > 0)
            ApplyLocalTrans(t.FDestLocal, x, y);
    };
    auto proj = [&](double& ox, double& oy, double ix, double iy) {
        ox = ix;
        oy = iy;
        double z = 0;
        const int code = FProj->Transform(oy, ox, z);
        return code == 0 && std::isfinite(ox) && std::isfinite(oy);
    };
    switch (t.FMode) {
    case emProj:
        sourceExtras(X, Y);
        if (!proj(Xout, Yout, X, Y))
            return false;
        destExtras(Xout, Yout);
        break;
    case emBuiltInToProj: {
        double x = 0, y = 0;
        t.FBuiltIn.TransformBuiltIn(x, y, X, Y);
        if (!proj(Xout, Yout, x, y))
            return false;
        destExtras(Xout, Yout);
        break;
    }
    case emProjToBuiltIn: {
        sourceExtras(X, Y);
        double x = 0, y = 0;
        if (!proj(x, y, X, Y))
            return false;
        t.FBuiltIn.TransformBuiltIn(Xout, Yout, x, y);
        break;
    }
    default:
        return false;
    }
    if (detect && std::fabs(Xout) <= kPi && std::fabs(Yout) <= kPi) {
        Xout = Xout * 180 / kPi;
        Yout = Yout * 180 / kPi;
        FInDegrees = t.FMode == emProj || t.FMode == emBuiltInToProj;
    }
    return true;
}

bool TPointWorker::Transform(double xp, double yp, double& xw, double& yw)
{
    const TPointTransform& t = *FTransform;
    FInDegrees = false;
    xw = 0;
    yw = 0;
    bool ok = true;
    switch (t.FKind) {
    case TPointTransform::pkBuiltInPair:
        t.FBuiltIn.TransformBuiltIn(xw, yw, xp, yp);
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
    if (!ok) {
        xw = 0;
        yw = 0;
        FInDegrees = false;
    }
    if (!t.FHausbrandt.empty())
        HausbrandtCorrection(t.FHausbrandt, xp, yp, xw, yw);
    return ok;
}

bool TPointWorker::TransformForText(double xp, double yp, int decimalsX, int decimalsY,
                                    double& xw, double& yw)
{
    const TPointTransform& t = *FTransform;
    if (t.FKind == TPointTransform::pkBuiltInPair) {
        double x, y;
        if (t.FBuiltIn.TransformBuiltInFast(x, y, xp, yp) &&
            FixedTextIsStable(x, decimalsX, BuiltInFastBound) &&
            FixedTextIsStable(y, decimalsY, BuiltInFastBound)) {
            FInDegrees = false;
            xw = x;
            yw = y;
            ++FFastPoints;
            return true;
        }
    }
    return Transform(xp, yp, xw, yw);
}
