// The set-up's and the fits' transformations give the main window's point
// routine's doubles, Hausbrandt correction included, for every method; a
// later set-up or fit replaces the current one and leaves held ones whole.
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
    // The header row is set before the rows are grown to 25, which gives the header plus 24
    // points.
    TNvGridModel g;
    g.SetColCount(10);
    g.SetRowCount(2);
    g.SetNaglowek({"t   ll.p.", "t   lNumer p.", "f3   Xp", "f3   Yp", "t   lNumer w.", "f3   Xw",
                   "f3   Yw", "f3   odch. X", "f3   odch. Y", "f3   odch. XY"});
    const int n = 24;
    g.SetRowCount(n + 1);
    for (int i = 0; i < n; ++i) {
        // Points lie in rows of five, 900 apart in x and 1100 apart in y. The extra 37·i offset
        // keeps them out of an exact lattice.
        const double x = 5600000 + 900.0 * (i % 5) + 37 * i, y = 7400000 + 1100.0 * (i / 5);
        const double noise = 0.03 * std::sin(i * 1.7), noise2 = 0.02 * std::cos(i * 2.3);
        const double xw = 100 + 0.9998 * x - 0.0021 * y + noise;
        // The product term adds a small bilinear bend that no similarity can reproduce, so each
        // method fits it differently.
        const double yw = -300 + 0.0021 * x + 0.9998 * y + noise2 + 1e-9 * (x - 5600000) * (y - 7400000);
        g.SetCell(cpColXp, i + 1, FloatToStrNoNegZero(x, 3));
        g.SetCell(cpColYp, i + 1, FloatToStrNoNegZero(y, 3));
        g.SetCell(cpColXw, i + 1, FloatToStrNoNegZero(xw, 3));
        g.SetCell(cpColYw, i + 1, FloatToStrNoNegZero(yw, 3));
    }
    return g;
}

// Builds a transformation from the global FittedParameters. The control points are passed only
// when UseHausbrandt is set; otherwise the list is empty.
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

// Compares 400 points along a diagonal bit for bit. The worker must reproduce the very doubles of
// the point routine, not just come close to them.
void ExpectSameAsPointRoutine(int method, TPointWorker& worker)
{
    for (int i = 0; i < 400; ++i) {
        const double xp = 5599000 + 11.3 * i, yp = 7399000 + 17.9 * i;
        double xw = 0, yw = 0, fx = 0, fy = 0;
        bool toDeg = false;
        TransformPointBy(xp, yp, xw, yw, toDeg);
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
    // Every method is fitted with and without the correction. The control points are gathered
    // again before each fit.
    for (int method : {tmHelmert, tmAffine, tmSecondOrder, tmThirdOrder, tmBilinear})
        for (bool hausbrandt : {false, true}) {
            GatherControlPoints(grid);
            UseHausbrandt = hausbrandt;
            ASSERT_TRUE(FitControlPoints(method)) << method;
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
    // The worker is built from the engine's built-in pair, after SetupTransformation has prepared
    // it from the two system names.
    TPointWorker worker(TPointTransform::BuiltInPair(BuiltIn()));
    ExpectSameAsPointRoutine(tmBetweenSystems, worker);
    TransformShutdown();
}

TEST(PointTransformOfTheSetup, HeldTransformationOutlivesTheNextSetup)
{
    TransformSetupReset();
    SourceProjName = "1992";
    DestProjName = "2000/7";
    SetKor65Enabled(false);
    ASSERT_TRUE(SetupTransformation());
    // The worker shares this transformation. Later set-ups and fits replace the current one, but
    // this object stays as it is.
    const auto held = CurrentTransformation();
    ASSERT_NE(held, nullptr);
    TPointWorker worker(held);
    bool toDeg = false;
    double x1 = 0, y1 = 0;
    ASSERT_TRUE(TransformPointBy(500000, 500000, x1, y1, toDeg));

    // A second set-up of the same pair computes the same doubles.
    ASSERT_TRUE(SetupTransformation());
    double x2 = 0, y2 = 0;
    ASSERT_TRUE(TransformPointBy(500000, 500000, x2, y2, toDeg));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(x2), std::bit_cast<std::uint64_t>(x1));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(y2), std::bit_cast<std::uint64_t>(y1));

    // Another pair, then a fit, replace the current one; the worker keeps its own.
    DestProjName = "2000/5";
    ASSERT_TRUE(SetupTransformation());
    double x3 = 0, y3 = 0;
    ASSERT_TRUE(TransformPointBy(500000, 500000, x3, y3, toDeg));
    // Zone 7 and zone 5 differ in y by far more than 1000 at the same source point.
    EXPECT_GT(std::fabs(y3 - y1), 1000);
    GatherControlPoints(NoisyGrid());
    ASSERT_TRUE(FitControlPoints(tmHelmert));
    EXPECT_EQ(CurrentTransformation()->Kind(), TPointTransform::pkHelmert);
    double hx = 0, hy = 0;
    ASSERT_TRUE(worker.Transform(500000, 500000, hx, hy));
    EXPECT_EQ(hx, x1);
    EXPECT_EQ(hy, y1);

    // A failed fit keeps the current transformation; a failed set-up leaves none.
    const auto fit = CurrentTransformation();
    // One control point is below Helmert's minimum of two, so the fit fails and the current
    // transformation stays.
    ControlPointCount = 1;
    EXPECT_FALSE(FitControlPoints(tmHelmert));
    EXPECT_EQ(CurrentTransformation(), fit);
    DestProjName = "no such system";
    EXPECT_FALSE(SetupTransformation());
    // After a failed set-up there is no current transformation, and the point routine reports
    // failure with (0, 0).
    EXPECT_EQ(CurrentTransformation(), nullptr);
    double xw = 1, yw = 1;
    EXPECT_FALSE(TransformPointBy(500000, 500000, xw, yw, toDeg));
    EXPECT_EQ(xw, 0);
    EXPECT_EQ(yw, 0);
    TransformShutdown();
    TransformSetupReset();
}
