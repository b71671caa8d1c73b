// The engine's shared point transformation gives the main window's point
// routine's doubles, Hausbrandt correction included, for every method.
#include "app/TransformSetup.h"
#include "engine/BuiltIn.h"
#include "engine/PointTransform.h"
#include "engine/Transform.h"
#include "foundation/Funkcje.h"
#include "foundation/gui/NvGrid.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// A grid of control points: a rotated, scaled square with a few
// centimetres of noise, so that every fit leaves residuals.
TNvGridModel NoisyGrid()
{
    TNvGridModel g;
    g.SetColCount(10);
    g.SetRowCount(2);
    g.SetNaglowek({"t   ll.p.", "t   lNumer p.", "f3   Xp", "f3   Yp", "t   lNumer w.", "f3   Xw",
                   "f3   Yw", "f3   odch. X", "f3   odch. Y", "f3   odch. XY"});
    const int n = 24;
    g.SetRowCount(n + 1);
    for (int i = 0; i < n; ++i) {
        const double x = 5600000 + 900.0 * (i % 5) + 37 * i, y = 7400000 + 1100.0 * (i / 5);
        const double noise = 0.03 * std::sin(i * 1.7), noise2 = 0.02 * std::cos(i * 2.3);
        const double xw = 100 + 0.9998 * x - 0.0021 * y + noise;
        const double yw = -300 + 0.0021 * x + 0.9998 * y + noise2 + 1e-9 * (x - 5600000) * (y - 7400000);
        g.SetCell(cpColXp, i + 1, FloatToStrNoNegZero(x, 3));
        g.SetCell(cpColYp, i + 1, FloatToStrNoNegZero(y, 3));
        g.SetCell(cpColXw, i + 1, FloatToStrNoNegZero(xw, 3));
        g.SetCell(cpColYw, i + 1, FloatToStrNoNegZero(yw, 3));
    }
    return g;
}

std::shared_ptr<const TPointTransform> FromFit(int method)
{
    const TFittedParameters& f = FittedParameters;
    std::vector<TControlPoint> cps;
    if (UseHausbrandt)
        cps.assign(ControlPoints.begin(), ControlPoints.begin() + ControlPointCount);
    if (method == tmHelmert)
        return TPointTransform::Helmert({f.MeanXp, f.MeanYp, f.MeanXw, f.MeanYw, f.A, f.B}, cps);
    TPolynomialParams p;
    p.Kind = PolynomialKindOfMethod(method);
    p.MeanXp = f.MeanXp;
    p.MeanYp = f.MeanYp;
    p.A0 = f.A0;
    p.B0 = f.B0;
    p.CoefX = f.CoefX;
    p.CoefY = f.CoefY;
    return TPointTransform::Polynomial(p, cps);
}

void ExpectSameAsPointRoutine(int method, TPointWorker& worker)
{
    for (int i = 0; i < 400; ++i) {
        const double xp = 5599000 + 11.3 * i, yp = 7399000 + 17.9 * i;
        double xw = 0, yw = 0, fx = 0, fy = 0;
        bool toDeg = false;
        TransformPointBy(method, xp, yp, xw, yw, toDeg);
        worker.Transform(xp, yp, fx, fy);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(fx), std::bit_cast<std::uint64_t>(xw)) << method << " " << i;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(fy), std::bit_cast<std::uint64_t>(yw)) << method << " " << i;
    }
}

} // namespace

TEST(PointTransformOfTheSetup, FitsWithAndWithoutHausbrandt)
{
    TransformSetupReset();
    const TNvGridModel grid = NoisyGrid();
    for (int method : {tmHelmert, tmAffine, tmSecondOrder, tmThirdOrder, tmBilinear})
        for (bool hausbrandt : {false, true}) {
            GatherControlPoints(grid);
            ASSERT_TRUE(FitControlPoints(method)) << method;
            UseHausbrandt = hausbrandt;
            TPointWorker worker(FromFit(method));
            ExpectSameAsPointRoutine(method, worker);
        }
    TransformSetupReset();
}

TEST(PointTransformOfTheSetup, BuiltInPairOfTheEngine)
{
    SourceProjName = "1965/3";
    DestProjName = "2000/6";
    SetKor65Enabled(true);
    ASSERT_TRUE(SetupTransformation());
    auto t = TPointTransform::FromEngine();
    ASSERT_NE(t, nullptr);
    TPointWorker worker(t);
    ExpectSameAsPointRoutine(tmBetweenSystems, worker);
    TransformShutdown();
}
