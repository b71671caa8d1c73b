/*
 * Tests the point transformation paths against each other: the fast double path of
 * TBuiltInTransform against its reference path, the texts written through TPointWorker,
 * Hausbrandt's residual correction, and workers on many threads for built-in, Helmert, polynomial
 * and PROJ transformations. Source points come from AreaPoints, which projects a jittered latitude
 * and longitude grid into a system, or from Spread, which fills a disc. RunThreads gives every
 * thread its own TPointWorker over one shared TPointTransform, and ExpectSameBits demands results
 * equal to the bit. The PROJ tests drive the ProjScratch fixture's engine through SourceProjName,
 * DestProjName and SetupTransformation before taking CurrentTransformation.
 */
#include "engine/BuiltIn.h"
#include "engine/PointTransform.h"
#include "engine/Transform.h"
#include "foundation/Funkcje.h"
#include "proj_scratch.h"
#include "tests/support/ParamName.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// These are the system names the tests loop over or are instantiated with. The fast path is
// checked from every one of them to every one.
const char* const kSystems[] = {"1965/1",  "1965/2",     "1965/3",     "1965/4",      "1965/5",
                                "GUGiK-80", "2000/5",     "2000/6",     "2000/7",      "2000/8",
                                "1992",     "1942/15",    "1942/18",    "1942/21",     "1942/24",
                                "1942/15(6)", "1942/21(6)", "1992 ETRF89", "2000/7 ETRF89"};

// Source points of a system over Poland and around it: a jittered grid in
// latitude and longitude, projected by the system's own formulas.
std::vector<std::pair<double, double>> AreaPoints(const std::string& system, double step,
                                                  std::uint64_t seed)
{
    // g serves only to project latitude and longitude through GaussKrugerForward after the wanted
    // system is set as its destination.
    TBuiltInTransform g;
    g.SetSourceProjection("1992", false);
    g.SetDestProjection(system, false);
    // A fixed seed makes the jitter, and so every point, repeat from run to run. Each offset lies
    // in [0, step), so points fall between grid nodes.
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> jitter(0, step);
    std::vector<std::pair<double, double>> points;
    for (double B = 47.8; B <= 56.2; B += step)
        for (double L = 13.0; L <= 25.5; L += step) {
            long double X, Y;
            g.GaussKrugerForward(X, Y, B + jitter(rng), L + jitter(rng));
            points.emplace_back(static_cast<double>(X), static_cast<double>(Y));
        }
    return points;
}

} // namespace

// The double path's bound holds wherever it accepts a point, for every
// ordered pair with and without the 1965 corrections; inside the area it
// accepts all but the rare point whose geocentric iteration stops close to
// its limits. A case per source system.
class BuiltInFastFrom : public ::testing::TestWithParam<const char*> {};

TEST_P(BuiltInFastFrom, StaysWithinItsBoundOnGridsToEverySystem)
{
    const char* src = GetParam();
    double worst = 0;
    // The seed comes from the source name, so each instance has its own jitter yet keeps it
    // between runs of one build.
    const auto points = AreaPoints(src, 0.25, std::hash<std::string>()(src));
    for (const char* dst : kSystems)
        for (bool kor65 : {false, true}) {
            TBuiltInTransform t;
            ASSERT_TRUE(t.SetSourceProjection(src, kor65) && t.SetDestProjection(dst, kor65));
            int accepted = 0;
            for (const auto& [X, Y] : points) {
                double rx, ry, fx = 0, fy = 0;
                // TransformBuiltIn gives the reference. The fast path may refuse a point, which
                // leaves it out of the comparison, but any point it accepts must lie within
                // BuiltInFastBound of the reference in both coordinates.
                t.TransformBuiltIn(rx, ry, X, Y);
                if (!t.TransformBuiltInFast(fx, fy, X, Y))
                    continue;
                ++accepted;
                worst = std::fmax(worst, std::fmax(std::fabs(fx - rx), std::fabs(fy - ry)));
                ASSERT_LE(std::fabs(fx - rx), BuiltInFastBound) << src << " -> " << dst;
                ASSERT_LE(std::fabs(fy - ry), BuiltInFastBound) << src << " -> " << dst;
            }
            // Refusing every point would pass the bound checks, so each pair must accept more than
            // a fifth of the points.
            EXPECT_GT(accepted, static_cast<int>(points.size()) / 5) << src << " -> " << dst;
        }
    // The largest difference over all pairs is written to the test report as worst_metres.
    RecordProperty("worst_metres", std::to_string(worst));
}

// gtest accepts only letters, digits and underscores in instance names, while the system names
// hold slashes, spaces and brackets. So each instance is named through ParamTestName.
INSTANTIATE_TEST_SUITE_P(EverySource, BuiltInFastFrom, ::testing::ValuesIn(kSystems),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return ParamTestName(info.param);
                         });

TEST(BuiltInFast, RefusesPointsOutsideTheShownArea)
{
    TBuiltInTransform t;
    ASSERT_TRUE(t.SetSourceProjection("2000/7", false) && t.SetDestProjection("1992", false));
    // x and y start at values that a refusal must leave untouched.
    double x = 1, y = 2;
    // 60 degrees north, and 10 degrees east of the zone's meridian.
    EXPECT_FALSE(t.TransformBuiltInFast(x, y, 6654000, 7500000));
    EXPECT_FALSE(t.TransformBuiltInFast(x, y, 5800000, 8200000));
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);
    // Only the easting differs from the second point, so that easting alone caused the refusal.
    EXPECT_TRUE(t.TransformBuiltInFast(x, y, 5800000, 7500000));
}

// The texts written with the double path are those of the reference path,
// at every decimal count the transformers use.
TEST(PointWorker, TextsOfTheDoublePathAreTheReferenceTexts)
{
    // The pairs mix the built-in families and one ETRF89 variant, all with the 1965 corrections
    // on.
    const std::pair<const char*, const char*> kPairs[] = {
        {"1992", "2000/7"}, {"1965/3", "2000/6"}, {"1942/21", "1992"}, {"2000/7 ETRF89", "1965/1"}};
    for (const auto& [src, dst] : kPairs) {
        TBuiltInTransform pair;
        ASSERT_TRUE(pair.SetSourceProjection(src, true) && pair.SetDestProjection(dst, true));
        TPointWorker worker(TPointTransform::BuiltInPair(pair));
        long tried = 0;
        for (const auto& [X, Y] : AreaPoints(src, 0.3, 5)) {
            for (int d : {0, 2, 3, 4, 6, 8}) {
                double rx, ry, fx, fy;
                // Transform gives the reference doubles, while TransformForText may take the fast
                // path. Its results need only print the same at d decimals through
                // FloatToStrNoNegZero.
                worker.Transform(X, Y, rx, ry);
                worker.TransformForText(X, Y, d, d, fx, fy);
                ASSERT_EQ(FloatToStrNoNegZero(fx, d), FloatToStrNoNegZero(rx, d)) << src << " " << d;
                ASSERT_EQ(FloatToStrNoNegZero(fy, d), FloatToStrNoNegZero(ry, d)) << src << " " << d;
                ++tried;
            }
        }
        // tried counts each point once for each of the six decimal counts, so FastPoints must
        // exceed a quarter of all TransformForText calls.
        EXPECT_GT(worker.FastPoints(), tried / 4) << src;
    }
}

TEST(HausbrandtCorrection, MeetsTheControlPointsAndBlendsBetweenThem)
{
    // Residuals sit at (100,100), (200,100) and (100,300). The expected values below take the
    // fields left unset as zero.
    std::vector<TControlPoint> points(3);
    points[0].Xp = 100;
    points[0].Yp = 100;
    points[0].VX = 0.5;
    points[0].VY = -0.25;
    points[1].Xp = 200;
    points[1].Yp = 100;
    points[1].VX = -0.5;
    points[2].Xp = 100;
    points[2].Yp = 300;
    points[2].VY = 1;
    double x = 10, y = 20;
    // At a control point the correction is that point's own residual: 10 + 0.5 and 20 − 0.25.
    HausbrandtCorrection(points, 100, 100, x, y);
    EXPECT_NEAR(x, 10.5, 1e-12);
    EXPECT_NEAR(y, 19.75, 1e-12);
    // Halfway between the first two: their residuals cancel in X; in Y the
    // third, further point weighs 1/17 of each near one.
    x = y = 0;
    HausbrandtCorrection(points, 150, 100, x, y);
    EXPECT_NEAR(x, 0, 1e-12);
    // The squared distances from (150,100) are 2500, 2500 and 50² + 200² = 42500. With weights
    // 1/d², Y is the weighted mean of −0.25, 0 and 1.
    EXPECT_NEAR(y, (-0.25 + 1.0 / 17) / (2 + 1.0 / 17), 1e-12);
    x = y = 7;
    // With no control points the coordinates stay as given.
    HausbrandtCorrection({}, 1, 1, x, y);
    EXPECT_EQ(x, 7);
}

namespace {

using TPoints = std::vector<std::pair<double, double>>;

// Every point by one worker per thread; the doubles in input order.
std::vector<double> RunThreads(const std::shared_ptr<const TPointTransform>& t, const TPoints& pts,
                               int threads)
{
    // out is sized before the threads start and never resized. Each thread writes only its own
    // pairs of slots, so no slot is written twice.
    std::vector<double> out(pts.size() * 2);
    std::vector<std::thread> pool;
    for (int k = 0; k < threads; ++k)
        pool.emplace_back([&, k] {
            // Each thread gets its own worker; only the transformation is shared.
            TPointWorker w(t);
            for (std::size_t i = static_cast<std::size_t>(k); i < pts.size();
                 i += static_cast<std::size_t>(threads))
                w.Transform(pts[i].first, pts[i].second, out[2 * i], out[2 * i + 1]);
        });
    for (auto& th : pool)
        th.join();
    return out;
}

// Bit patterns are compared, which is stricter than ==: 0.0 and −0.0 differ, and identical NaNs
// match.
void ExpectSameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(std::bit_cast<std::uint64_t>(a[i]), std::bit_cast<std::uint64_t>(b[i])) << i;
}

TPoints Spread(double x0, double y0, double r, int n)
{
    TPoints pts;
    for (int i = 0; i < n; ++i) {
        // The angle grows by a fixed step per point and the radius with the square root of (i +
        // 0.5)/n. So the n points spread evenly over the disc of radius r around (x0, y0) instead
        // of crowding its middle.
        const double a = i * 2.399963, d = r * std::sqrt((i + 0.5) / n);
        pts.emplace_back(x0 + d * std::cos(a), y0 + d * std::sin(a));
    }
    return pts;
}

} // namespace

TEST(PointWorker, ManyThreadsGiveTheDoublesOfOne)
{
    TBuiltInTransform pair;
    ASSERT_TRUE(pair.SetSourceProjection("1965/3", true) && pair.SetDestProjection("2000/6", true));
    // 4000 points within 90 km of one place in the source system.
    const TPoints pts = Spread(5999000, 3501000, 90000, 4000);
    auto builtIn = TPointTransform::BuiltInPair(pair);
    const auto one = RunThreads(builtIn, pts, 1);
    // The single thread gives the engine's own doubles.
    for (std::size_t i = 0; i < pts.size(); i += 97) {
        double x, y;
        pair.TransformBuiltIn(x, y, pts[i].first, pts[i].second);
        ASSERT_EQ(x, one[2 * i]);
        ASSERT_EQ(y, one[2 * i + 1]);
    }
    ExpectSameBits(RunThreads(builtIn, pts, 8), one);

    std::vector<TControlPoint> cps;
    for (int i = 0; i < 50; ++i) {
        TControlPoint c;
        // Control points lie on a grid 7 wide, 1000 apart in one direction and 1300 in the other.
        // i / 7 runs to 7, so the last row holds one point, and the residuals cycle with i.
        c.Xp = 5999000 + 1000.0 * (i % 7);
        c.Yp = 3501000 + 1300.0 * (i / 7);
        c.VX = 0.01 * (i % 5) - 0.02;
        c.VY = 0.013 * (i % 3) - 0.01;
        cps.push_back(c);
    }
    THelmertParams h{5999000, 3501000, 5760000, 6500000, 0.9999, 0.0123};
    auto helmert = TPointTransform::Helmert(h, cps);
    // Helmert and polynomial results are compared across thread counts, not against an outside
    // reference.
    ExpectSameBits(RunThreads(helmert, pts, 8), RunThreads(helmert, pts, 1));

    TPolynomialParams p;
    p.Kind = pkThirdOrder;
    p.MeanXp = 5999000;
    p.MeanYp = 3501000;
    p.A0 = 5760000;
    p.B0 = 6500000;
    // Index 0 is left at its default. The terms from 1 on fall off with i² in X and with i³ in Y.
    for (int i = 1; i < MaxPolynomialTerms; ++i) {
        p.CoefX[static_cast<std::size_t>(i)] = 1e-3L / (i * i);
        p.CoefY[static_cast<std::size_t>(i)] = -2e-3L / (i * i * i);
    }
    auto poly = TPointTransform::Polynomial(p, cps);
    ExpectSameBits(RunThreads(poly, pts, 8), RunThreads(poly, pts, 1));
}

class PointWorkerProj : public ProjScratch {};

// PROJ pairs through a context per worker give the engine's doubles, with
// its extras and degree detection, on any number of threads.
TEST_F(PointWorkerProj, ThreadsGiveTheEnginesDoubles)
{
    // The pair names used below come from proj_pipeline.txt, installed under ProgramTransf().
    InstallList(ProgramTransf(), "proj_pipeline.txt");
    struct TCase {
        const char* src;
        const char* dst;
        bool degrees;
        TPoints points;
    };
    const TCase kCases[] = {
        {"UTM 34N local", "UTM 34N", false, Spread(5787000, 512000, 50000, 600)},
        {"UTM 34N", "WGS 84", true, Spread(5787000, 512000, 50000, 600)},
        {"1992", "UTM 34N", false, Spread(450000, 600000, 60000, 600)},
        {"K65", "1965/1", false, Spread(5467000, 4637000, 60000, 600)},
        {"WGS 84", "1992", true, Spread(52, 20, 1, 600)},
    };
    for (const TCase& c : kCases) {
        // The engine is driven through its globals. SetupTransformation must succeed before
        // TransformCoordinates or CurrentTransformation are used.
        SourceProjName = c.src;
        DestProjName = c.dst;
        AutoDegrees = c.degrees;
        ASSERT_TRUE(SetupTransformation()) << c.src;
        std::vector<double> engine;
        std::vector<bool> engineDegrees;
        for (const auto& [X, Y] : c.points) {
            double x = 0, y = 0;
            // The engine's own results, one point at a time, are the reference for the threads.
            TransformCoordinates(x, y, X, Y);
            engine.push_back(x);
            engine.push_back(y);
            // The degree flag expected of a worker is the engine's ResultInDegrees, except in
            // emProjToBuiltIn mode, where it is taken as false.
            engineDegrees.push_back(ResultInDegrees && EngineMode != emProjToBuiltIn);
        }
        auto t = CurrentTransformation();
        ASSERT_NE(t, nullptr);
        // Four threads over the shared transformation must reproduce the engine's doubles to the
        // bit.
        ExpectSameBits(RunThreads(t, c.points, 4), engine);
        TPointWorker w(t);
        // Every 50th point is run again on one worker to compare its degree flag with the
        // engine's.
        for (std::size_t i = 0; i < c.points.size(); i += 50) {
            double x, y;
            EXPECT_TRUE(w.Transform(c.points[i].first, c.points[i].second, x, y));
            EXPECT_EQ(w.ResultInDegrees(), engineDegrees[i]) << c.src;
        }
    }
}

TEST_F(PointWorkerProj, AFailingPointGivesZeroAndFalse)
{
    InstallList(ProgramTransf(), "proj_pipeline.txt");
    SourceProjName = "WGS 84";
    DestProjName = "Ortho";
    ASSERT_TRUE(SetupTransformation());
    TPointWorker w(CurrentTransformation());
    double x = 5, y = 5;
    // The far side of the globe has no orthographic image.
    EXPECT_FALSE(w.Transform(-0.9, -2.5, x, y));
    // A failure writes zero into both outputs instead of leaving the earlier 5.
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // A failed point does not spoil the worker for later points.
    EXPECT_TRUE(w.Transform(0.9, 0.33, x, y));
}

// A plane grid of the list goes with the pair: its shift is taken off the
// source and put on the destination, on any number of threads, and a
// worker of the pair keeps the grid after the next set-up frees the
// engine's.
TEST_F(PointWorkerProj, PlaneGridShiftTravelsWithThePair)
{
    // Both list entries share this definition and only the second adds the grid shift, so any
    // difference between them comes from the grid.
    const std::string def = "+proj=tmerc +lat_0=0 +lon_0=21 +k=1 +x_0=500000 +y_0=0 +ellps=GRS80 +units=m +no_defs";
    WriteList(ProgramTransf(), "Plane 0 0 1 1 0 \"" + def + "\"\n"
                               "Shifted 0 0 1 1 0 \"" + def + "\" \"gridshift=1,flat_dx.grd\"\n");
    // Easting 400000..600000, northing 5700000..5900000 in 2 x 2 cells,
    // every node dx = 1.5 (easting) and dy = -2 (northing).
    const std::string grids = ProgramTransf() + "/Grids";
    std::filesystem::create_directories(grids);
    // The header follows the layout in the comment above. It is followed by nine node values, one
    // for each node of the 3 by 3 net that 2 by 2 cells have.
    const std::string head = "400000\n5700000\n600000\n5900000\n2\n2\n";
    std::ofstream(grids + "/flat_dx.grd") << head << "1.5\n1.5\n1.5\n1.5\n1.5\n1.5\n1.5\n1.5\n1.5\n";
    std::ofstream(grids + "/flat_dy.grd") << head << "-2\n-2\n-2\n-2\n-2\n-2\n-2\n-2\n-2\n";
    // The points lie within 50 km of (5800000, 500000), well inside the grid.
    const TPoints points = Spread(5800000, 500000, 50000, 200);
    // As a source, Shifted has its shift taken off: +2 on northing and −1.5 on easting. As a
    // destination it puts the shift on: −2 and +1.5.
    struct TCase {
        const char *src, *dst;
        double dX, dY;  // what the pair adds to (X northing, Y easting)
    } cases[] = {
        {"Shifted", "Plane", 2, -1.5},
        {"Plane", "Shifted", -2, 1.5},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.src);
        SourceProjName = c.src;
        DestProjName = c.dst;
        ASSERT_TRUE(SetupTransformation());
        // The grid belongs to whichever end is named Shifted, and that end must report mode 1.
        ASSERT_EQ(std::string(c.src) == "Shifted" ? SourceGridShiftMode() : DestGridShiftMode(), 1);
        const auto t = CurrentTransformation();
        // The transformation must be marked for sharing before RunThreads hands it to four
        // threads.
        ASSERT_TRUE(t->SharedByThreads());
        const std::vector<double> out = RunThreads(t, points, 4);
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_NEAR(out[2 * i], points[i].first + c.dX, 1e-6) << i;
            EXPECT_NEAR(out[2 * i + 1], points[i].second + c.dY, 1e-6) << i;
        }
        // held keeps the transformation alive while the Plane to Plane set-up replaces the
        // engine's. held must still apply the shift, while the engine, now without a grid, returns
        // the point unchanged.
        TPointWorker held(t);
        SourceProjName = DestProjName = "Plane";
        ASSERT_TRUE(SetupTransformation());
        double x = 0, y = 0;
        ASSERT_TRUE(held.Transform(5800000, 500000, x, y));
        EXPECT_NEAR(x, 5800000 + c.dX, 1e-6);
        EXPECT_NEAR(y, 500000 + c.dY, 1e-6);
        TransformCoordinates(x, y, 5800000, 500000);
        EXPECT_NEAR(x, 5800000, 1e-6);
        EXPECT_NEAR(y, 500000, 1e-6);
    }
}
