/*
 * Tests the control-point fitting routines. FitHelmert fits a four-parameter similarity, and
 * FitPolynomial an affine, bilinear, second- or third-order map, from Xp, Yp to Xw, Yw; both write
 * per-point residuals VX, VY and the RMS values Mx, My, Mt. Results are checked against exact
 * synthetic maps, an in-file modified Gram-Schmidt least-squares solve, and gdaltransform when it
 * is installed. A refused fit must return Ok 0 and leave every output and residual as it was,
 * which the -1 and 77/88 sentinels expose. All data come from seeded generators, so each run sees
 * the same points.
 */
#include "engine/Fitting.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr long double kPi = std::numbers::pi_v<long double>;

// Every output starts at -1, so a refused fit that writes nothing can be told from one that
// writes. Ok also starts at -1, so neither answer is assumed.
struct HelmertResult {
    long double MeanXp = -1, MeanYp = -1, MeanXw = -1, MeanYw = -1, B = -1, A = -1;
    long double Rotation = -1, Scale = -1, Mx = -1, My = -1, Mt = -1;
    int Ok = -1;
};

// pts is a non-const reference because the fit writes the residuals VX, VY into the points.
HelmertResult RunHelmert(std::vector<TControlPoint>& pts, int count)
{
    HelmertResult r;
    FitHelmert(count, pts, r.MeanXp, r.MeanYp, r.MeanXw, r.MeanYw, r.B, r.A, r.Rotation, r.Scale,
               r.Mx, r.My, r.Mt, r.Ok);
    return r;
}

struct PolyResult {
    long double MeanXp = -1, MeanYp = -1, A0 = -1, B0 = -1, Mx = -1, My = -1, Mt = -1;
    // Ten slots hold the longest term list. A fit writes slots 1 to PolynomialTermCount − 1; slot
    // 0 stays -1 because the constant terms come back in A0 and B0.
    std::vector<long double> CoefX = std::vector<long double>(10, -1);
    std::vector<long double> CoefY = std::vector<long double>(10, -1);
    int Ok = -1;
};

PolyResult RunPolynomial(TPolynomialKind kind, std::vector<TControlPoint>& pts, int count)
{
    PolyResult r;
    FitPolynomial(kind, count, pts, r.MeanXp, r.MeanYp, r.A0, r.B0, r.CoefX, r.CoefY, r.Mx, r.My,
                  r.Mt, r.Ok);
    return r;
}

// Deterministic scatter of source points over a 2 km square of survey coordinates.
std::vector<TControlPoint> Scatter(int count, unsigned seed)
{
    std::vector<TControlPoint> pts(count);
    unsigned s = seed;
    auto next = [&s] {
        // Linear congruential step, wrapping modulo 2^32 in unsigned arithmetic. Bits 8 to 23
        // divided by 65535 give a value in [0, 1], so the same seed always yields the same points.
        s = s * 1103515245u + 12345u;
        return ((s >> 8) & 0xFFFF) / 65535.0L;
    };
    for (auto& p : pts) {
        p.Xp = 5800000 + 2000 * next();
        p.Yp = 7500000 + 2000 * next();
    }
    return pts;
}

// A small deterministic disturbance of a few centimetres.
long double Noise(int n, int axis)
{
    // Amplitude 0.03 m; the axis shifts the phase so a point's X and Y disturbances differ.
    return 0.03L * std::sin(1.7L * n + 0.9L * axis + 0.3L);
}

const TPolynomialKind kAllKinds[] = {pkAffine, pkBilinear, pkSecondOrder, pkThirdOrder};

// Residuals (3, 4) and (−3, −4) give mx = sqrt((9 + 9) / 2) = 3, my = 4 and mt = sqrt(3² + 4²) =
// 5. The sums are therefore divided by the point count, not by a redundancy.
TEST(ControlPointRMS, DividesByTheCount)
{
    std::vector<TControlPoint> pts(2);
    pts[0].VX = 3; pts[0].VY = 4;
    pts[1].VX = -3; pts[1].VY = -4;
    long double mx = 0, my = 0, mt = 0;
    ControlPointRMS(2, pts, mx, my, mt);
    EXPECT_DOUBLE_EQ(static_cast<double>(mx), 3);
    EXPECT_DOUBLE_EQ(static_cast<double>(my), 4);
    EXPECT_DOUBLE_EQ(static_cast<double>(mt), 5);
    // Only the first Count points count.
    pts.push_back(TControlPoint{});
    pts[2].VX = 1000;
    ControlPointRMS(2, pts, mx, my, mt);
    EXPECT_DOUBLE_EQ(static_cast<double>(mx), 3);
}

TEST(ControlPointCentroids, MeansOfTheUsedPoints)
{
    // Only the first two points are averaged: (1 + 3) / 2 = 2, (2 + 6) / 2 = 4, (3 + 9) / 2 = 6,
    // (4 + 12) / 2 = 8. The third point would pull every mean far off.
    std::vector<TControlPoint> pts = {{1, 2, 3, 4, 0, 0}, {3, 6, 9, 12, 0, 0}, {100, 100, 100, 100, 0, 0}};
    long double a = 0, b = 0, c = 0, d = 0;
    ControlPointCentroids(2, pts, a, b, c, d);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 4);
    EXPECT_EQ(c, 6);
    EXPECT_EQ(d, 8);
}

struct SimilarityCase {
    const char* name;
    long double rotationDeg, scale, shiftX, shiftY;
};

TEST(FitHelmert, ExactSimilarities)
{
    // Destinations are X = a x − b y + shift and Y = b x + a y + shift, with a = scale·cos and b =
    // scale·sin. A, B, Scale and Rotation must come back exactly, and −135 returning as −135 shows
    // Rotation is given in signed degrees.
    const SimilarityCase cases[] = {
        {"pure shift", 0, 1, 100, -50},
        {"90 degrees", 90, 1, 0, 0},
        {"30 degrees, scale 2", 30, 2, 0, 0},
        {"-135 degrees, scale 0.5, shifted", -135, 0.5, -1234.5, 987.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Four corners of a rectangle.
        std::vector<TControlPoint> pts = {{0, 0}, {0, 300}, {200, 300}, {200, 0}};
        const long double a = c.scale * std::cos(c.rotationDeg * kPi / 180);
        const long double b = c.scale * std::sin(c.rotationDeg * kPi / 180);
        for (auto& p : pts) {
            p.Xw = a * p.Xp - b * p.Yp + c.shiftX;
            p.Yw = b * p.Xp + a * p.Yp + c.shiftY;
        }
        const HelmertResult r = RunHelmert(pts, 4);
        ASSERT_EQ(r.Ok, 1);
        EXPECT_NEAR(static_cast<double>(r.A), static_cast<double>(a), 1e-15);
        EXPECT_NEAR(static_cast<double>(r.B), static_cast<double>(b), 1e-15);
        EXPECT_NEAR(static_cast<double>(r.Scale), static_cast<double>(c.scale), 1e-15);
        EXPECT_NEAR(static_cast<double>(r.Rotation), static_cast<double>(c.rotationDeg), 1e-12);
        EXPECT_NEAR(static_cast<double>(r.Mt), 0, 1e-9);
        for (const auto& p : pts) {
            EXPECT_NEAR(static_cast<double>(p.VX), 0, 1e-9);
            EXPECT_NEAR(static_cast<double>(p.VY), 0, 1e-9);
        }
    }
}

// A quarter turn: A must vanish to 1e-16, and B, Scale and Rotation must be 1, 1 and 90 to within
// a few units in the last place.
TEST(FitHelmert, NinetyDegreesGivesAZeroAndBOne)
{
    std::vector<TControlPoint> pts = {{10, 20}, {-5, 40}, {30, -7}};
    for (auto& p : pts) {
        p.Xw = -p.Yp;
        p.Yw = p.Xp;
    }
    const HelmertResult r = RunHelmert(pts, 3);
    ASSERT_EQ(r.Ok, 1);
    EXPECT_NEAR(static_cast<double>(r.A), 0, 1e-16);
    EXPECT_DOUBLE_EQ(static_cast<double>(r.B), 1);
    EXPECT_DOUBLE_EQ(static_cast<double>(r.Scale), 1);
    EXPECT_DOUBLE_EQ(static_cast<double>(r.Rotation), 90);
}

// Two points fix all four parameters, so the residuals vanish. ApplyHelmert, fed with the fit's
// means, B and A, must map each source point onto its destination.
TEST(FitHelmert, TwoPointsFitExactly)
{
    std::vector<TControlPoint> pts = {{5800100, 7500200, 5799000.5, 7501000.25},
                                      {5800900, 7500950, 5799850.75, 7501700.5}};
    const HelmertResult r = RunHelmert(pts, 2);
    ASSERT_EQ(r.Ok, 1);
    for (const auto& p : pts) {
        EXPECT_NEAR(static_cast<double>(p.VX), 0, 1e-8);
        EXPECT_NEAR(static_cast<double>(p.VY), 0, 1e-8);
        long double x = 0, y = 0;
        ApplyHelmert(x, y, r.MeanXp, r.MeanYp, r.MeanXw, r.MeanYw, r.B, r.A, p.Xp, p.Yp);
        EXPECT_NEAR(static_cast<double>(x), static_cast<double>(p.Xw), 1e-8);
        EXPECT_NEAR(static_cast<double>(y), static_cast<double>(p.Yw), 1e-8);
    }
}

// Least squares of the four-parameter similarity X = tx + a x - b y,
// Y = ty + b x + a y, solved by modified Gram-Schmidt on the raw design.
void SimilarityLeastSquares(const std::vector<TControlPoint>& pts, long double& a, long double& b,
                            long double& tx, long double& ty, long double ox, long double oy);

// The independent solve reduces to the fixed origin 5800000, 7500000 rather than the centroids. A
// and B do not depend on that origin, so they must agree. So must the residuals, and the RMS
// values, which divide by the 12 points.
TEST(FitHelmert, AgreesWithAnIndependentLeastSquaresSolve)
{
    auto pts = Scatter(12, 7);
    const long double a = 0.99995L, b = 0.0123L;
    for (std::size_t n = 0; n < pts.size(); ++n) {
        auto& p = pts[n];
        p.Xw = 5500000 + a * (p.Xp - 5800000) - b * (p.Yp - 7500000) + Noise(int(n), 0);
        p.Yw = 4500000 + b * (p.Xp - 5800000) + a * (p.Yp - 7500000) + Noise(int(n), 1);
    }
    const HelmertResult r = RunHelmert(pts, 12);
    ASSERT_EQ(r.Ok, 1);
    long double la = 0, lb = 0, tx = 0, ty = 0;
    SimilarityLeastSquares(pts, la, lb, tx, ty, 5800000, 7500000);
    EXPECT_NEAR(static_cast<double>(r.A), static_cast<double>(la), 1e-12);
    EXPECT_NEAR(static_cast<double>(r.B), static_cast<double>(lb), 1e-12);
    long double sx = 0, sy = 0;
    for (const auto& p : pts) {
        const long double x = tx + la * (p.Xp - 5800000) - lb * (p.Yp - 7500000);
        const long double y = ty + lb * (p.Xp - 5800000) + la * (p.Yp - 7500000);
        EXPECT_NEAR(static_cast<double>(p.VX), static_cast<double>(p.Xw - x), 1e-8);
        EXPECT_NEAR(static_cast<double>(p.VY), static_cast<double>(p.Yw - y), 1e-8);
        sx += (p.Xw - x) * (p.Xw - x);
        sy += (p.Yw - y) * (p.Yw - y);
    }
    EXPECT_NEAR(static_cast<double>(r.Mx), std::sqrt(static_cast<double>(sx / 12)), 1e-9);
    EXPECT_NEAR(static_cast<double>(r.My), std::sqrt(static_cast<double>(sy / 12)), 1e-9);
    EXPECT_GT(r.Mt, 0.001L);   // the noise is really there
}

// Too few points, a count larger than the array, and coinciding source points (nothing then fixes
// scale or rotation) must each give Ok 0. Every output must stay at its sentinel, and the
// residuals must stay 77 and 88.
TEST(FitHelmert, RefusesWithoutWritingAnything)
{
    struct Case {
        const char* name;
        std::vector<TControlPoint> pts;
        int count;
    };
    const Case cases[] = {
        {"one point", {{1, 2, 3, 4}}, 1},
        {"no points", {}, 0},
        {"count beyond the array", {{1, 2, 3, 4}, {5, 6, 7, 8}}, 3},
        {"all source points equal", {{5, 5, 1, 2}, {5, 5, 3, 4}, {5, 5, 8, 9}}, 3},
    };
    // Copied because cases is const and the fit writes into the points.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        for (auto& p : c.pts) {
            p.VX = 77;
            p.VY = 88;
        }
        const HelmertResult r = RunHelmert(c.pts, c.count);
        EXPECT_EQ(r.Ok, 0);
        const HelmertResult untouched;
        EXPECT_EQ(r.MeanXp, untouched.MeanXp);
        EXPECT_EQ(r.MeanXw, untouched.MeanXw);
        EXPECT_EQ(r.A, untouched.A);
        EXPECT_EQ(r.B, untouched.B);
        EXPECT_EQ(r.Scale, untouched.Scale);
        EXPECT_EQ(r.Rotation, untouched.Rotation);
        EXPECT_EQ(r.Mt, untouched.Mt);
        for (const auto& p : c.pts) {
            EXPECT_EQ(p.VX, 77);
            EXPECT_EQ(p.VY, 88);
        }
    }
}

// With destination = source + (100, −50), the fit must give CoefX[1] = 1 for the dx term, CoefY[2]
// = 1 for the dy term, and zero elsewhere. A0 and B0 carry the shift added to the source centroid,
// because the terms use coordinates reduced to MeanXp, MeanYp.
TEST(FitPolynomial, PureShiftForEveryKind)
{
    for (TPolynomialKind kind : kAllKinds) {
        SCOPED_TRACE(kind);
        auto pts = Scatter(14, 3);
        for (auto& p : pts) {
            p.Xw = p.Xp + 100;
            p.Yw = p.Yp - 50;
        }
        const PolyResult r = RunPolynomial(kind, pts, 14);
        ASSERT_EQ(r.Ok, 1);
        const long double meanXp = r.MeanXp, meanYp = r.MeanYp;
        EXPECT_NEAR(static_cast<double>(r.A0), static_cast<double>(meanXp + 100), 1e-8);
        EXPECT_NEAR(static_cast<double>(r.B0), static_cast<double>(meanYp - 50), 1e-8);
        const int g = PolynomialTermCount(kind);
        for (int k = 1; k < g; ++k) {
            EXPECT_NEAR(static_cast<double>(r.CoefX[k]), k == 1 ? 1.0 : 0.0, 1e-9) << "CoefX " << k;
            EXPECT_NEAR(static_cast<double>(r.CoefY[k]), k == 2 ? 1.0 : 0.0, 1e-9) << "CoefY " << k;
        }
        for (int k = g; k < 10; ++k)
            EXPECT_EQ(r.CoefX[k], -1) << "beyond the kind's terms";
        EXPECT_EQ(r.CoefX[0], -1);
        EXPECT_NEAR(static_cast<double>(r.Mt), 0, 1e-8);
    }
}

// Coefficients of every term for X and Y, in the reduced coordinates of
// the points' centroid.
const long double kCoefX[10] = {5500000, 0.9998L, -0.0201L, 2e-6L, -3e-6L, 1.5e-6L, 4e-10L, -2e-10L, 3e-10L, 1e-10L};
const long double kCoefY[10] = {4500000, 0.0199L, 1.0003L, -1e-6L, 2.5e-6L, -2e-6L, -1e-10L, 3e-10L, 2e-10L, -4e-10L};

// Sums the first g of the terms 1, dx, dy, dx·dy, dx², dy², dx³, dx²·dy, dx·dy², dy³, in the same
// order as the coefficient slots of a fit.
long double EvalTerms(const long double* c, int g, long double dx, long double dy)
{
    const long double t[10] = {1, dx, dy, dx * dy, dx * dx, dy * dy, dx * dx * dx, dx * dx * dy, dx * dy * dy, dy * dy * dy};
    long double v = 0;
    for (int k = 0; k < g; ++k)
        v += c[k] * t[k];
    return v;
}

TEST(FitPolynomial, ExactFitsRecoverTheCoefficients)
{
    for (TPolynomialKind kind : kAllKinds) {
        SCOPED_TRACE(kind);
        const int g = PolynomialTermCount(kind);
        // The fewest points the kind needs (3 points: an exact affine fit), and more.
        for (int count : {g, g + 9}) {
            auto pts = Scatter(count, 11 + count);
            long double mx = 0, my = 0;
            for (const auto& p : pts) {
                mx += p.Xp;
                my += p.Yp;
            }
            // The data are generated about the points' own centroid, the same reduction the fit
            // uses, so the fitted coefficients compare directly with kCoefX and kCoefY.
            mx /= count;
            my /= count;
            for (auto& p : pts) {
                p.Xw = EvalTerms(kCoefX, g, p.Xp - mx, p.Yp - my);
                p.Yw = EvalTerms(kCoefY, g, p.Xp - mx, p.Yp - my);
            }
            const PolyResult r = RunPolynomial(kind, pts, count);
            ASSERT_EQ(r.Ok, 1);
            EXPECT_NEAR(static_cast<double>(r.A0), static_cast<double>(kCoefX[0]), 1e-6);
            EXPECT_NEAR(static_cast<double>(r.B0), static_cast<double>(kCoefY[0]), 1e-6);
            for (int k = 1; k < g; ++k) {
                // Reduced coordinates reach about 1000 m, so a degree-d coefficient acts roughly
                // times 1000^d. Scaling by 1e3, 1e6 or 1e9 (terms 1–2, 3–5, 6–9) compares each at
                // the size of its effect. For example, kCoefX[6] = 4e-10 becomes 0.4 against a
                // tolerance of 1e-5.
                const double scale = std::pow(1000.0, k < 3 ? 1 : k < 6 ? 2 : 3);
                EXPECT_NEAR(static_cast<double>(r.CoefX[k]) * scale, static_cast<double>(kCoefX[k]) * scale, 1e-5) << k;
                EXPECT_NEAR(static_cast<double>(r.CoefY[k]) * scale, static_cast<double>(kCoefY[k]) * scale, 1e-5) << k;
            }
            EXPECT_NEAR(static_cast<double>(r.Mt), 0, 1e-6);
        }
    }
}

TEST(FitPolynomial, RefusesWithoutWritingAnything)
{
    struct Case {
        const char* name;
        TPolynomialKind kind;
        int count;
        bool onOneLine;
    };
    // Counts 2, 3, 5 and 9 are refused for the four kinds, and 5 is no known kind. When Xp is
    // equal for all points, every reduced dx is zero, so all dx terms vanish.
    const Case cases[] = {
        {"affine, 2 points", pkAffine, 2, false},
        {"bilinear, 3 points", pkBilinear, 3, false},
        {"second order, 5 points", pkSecondOrder, 5, false},
        {"third order, 9 points", pkThirdOrder, 9, false},
        {"unknown kind", static_cast<TPolynomialKind>(5), 20, false},
        {"affine, all points on one northing", pkAffine, 8, true},
        {"third order, all points on one northing", pkThirdOrder, 20, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pts = Scatter(c.count, 5);
        for (auto& p : pts) {
            // Only Xp is flattened; Yp keeps its scatter.
            if (c.onOneLine)
                p.Xp = 5801000;
            p.Xw = p.Xp + 1;
            p.Yw = p.Yp + 2;
            p.VX = 77;
            p.VY = 88;
        }
        const PolyResult r = RunPolynomial(c.kind, pts, c.count);
        EXPECT_EQ(r.Ok, 0);
        const PolyResult untouched;
        EXPECT_EQ(r.MeanXp, untouched.MeanXp);
        EXPECT_EQ(r.A0, untouched.A0);
        EXPECT_EQ(r.B0, untouched.B0);
        EXPECT_EQ(r.Mt, untouched.Mt);
        EXPECT_EQ(r.CoefX, untouched.CoefX);
        EXPECT_EQ(r.CoefY, untouched.CoefY);
        for (const auto& p : pts) {
            EXPECT_EQ(p.VX, 77);
            EXPECT_EQ(p.VY, 88);
        }
    }
}

// Survey points along an oblique line (a 2 km traverse), each moved off
// the line by `offset` metres alternately left and right; `width` spreads
// them across the line over five rows that far apart in all (0: one row).
std::vector<TControlPoint> Traverse(int count, long double offset, long double width)
{
    std::vector<TControlPoint> pts(count);
    for (int n = 0; n < count; ++n) {
        // Needs a count of at least 2; along runs from 0 to 2000 m in equal steps.
        const long double along = 2000.0L * n / (count - 1);
        // The offset alternates sign with parity, and (n·3) % 5 cycles 0, 3, 1, 4, 2. Width times
        // that over 4 puts points on the rows 0, width/4, ..., width. For example, n = 1 with
        // width 100 sits 75 m plus the offset across.
        const long double across = (n % 2 ? offset : -offset) + width * ((n * 3) % 5) / 4;
        // Direction (0.6, 0.8); across (-0.8, 0.6).
        pts[n].Xp = 5801234.567L + 0.6L * along - 0.8L * across;
        pts[n].Yp = 7502345.678L + 0.8L * along + 0.6L * across;
        // Destinations add a shift plus along² and along·across terms; in dx, dy these need the
        // full set of quadratic terms.
        pts[n].Xw = pts[n].Xp - 300123.4L + 1e-6L * along * along;
        pts[n].Yw = pts[n].Yp + 200456.7L + 2e-6L * along * across;
        pts[n].VX = 77;
        pts[n].VY = 88;
    }
    return pts;
}

// A fit on collinear or nearly collinear points is refused instead of
// giving coefficients of noise; a narrow but real strip still fits.
TEST(FitPolynomial, SingularToWorkingPrecisionIsRefused)
{
    struct Case {
        const char* name;
        long double offset, width;
        bool ok;
    };
    // Even with 25 points, exact collinearity and offsets of 0.1 mm or 1 µm must be refused for
    // every kind. A 100 m strip with 0.5 m offsets must fit.
    const Case cases[] = {
        {"collinear", 0, 0, false},
        {"within 0.1 mm of a line", 0.0001L, 0, false},
        {"within 1 micrometre of a line", 1e-6L, 0, false},
        {"a strip 100 m wide", 0.5L, 100, true},
    };
    for (TPolynomialKind kind : kAllKinds) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", kind " + std::to_string(kind));
            auto pts = Traverse(25, c.offset, c.width);
            const PolyResult r = RunPolynomial(kind, pts, 25);
            EXPECT_EQ(r.Ok, c.ok ? 1 : 0);
            if (!c.ok) {
                const PolyResult untouched;
                EXPECT_EQ(r.CoefX, untouched.CoefX);
                // pts[3] stands for all points: the refused fit must leave its residual sentinel.
                EXPECT_EQ(pts[3].VX, 77);
                continue;
            }
            // The strip's own (second-order) map is met to a millimetre by
            // the kinds that hold its terms, and all coefficients are sane.
            for (int k = 1; k < PolynomialTermCount(kind); ++k) {
                EXPECT_LT(std::fabs(static_cast<double>(r.CoefX[k])), 10.0) << k;
            }
            if (kind != pkAffine && kind != pkBilinear) {
                EXPECT_LT(static_cast<double>(r.Mt), 1e-3);
            }
        }
    }
}

// Least squares by modified Gram-Schmidt on the design matrix (columns of
// terms), long double throughout; returns the coefficients.
std::vector<long double> QrLeastSquares(std::vector<std::vector<long double>> cols, std::vector<long double> rhs)
{
    const std::size_t g = cols.size(), m = rhs.size();
    std::vector<std::vector<long double>> R(g, std::vector<long double>(g, 0));
    for (std::size_t j = 0; j < g; ++j) {
        for (std::size_t k = 0; k < j; ++k) {
            long double d = 0;
            for (std::size_t i = 0; i < m; ++i)
                d += cols[k][i] * cols[j][i];
            R[k][j] = d;
            for (std::size_t i = 0; i < m; ++i)
                cols[j][i] -= d * cols[k][i];
        }
        long double norm = 0;
        for (std::size_t i = 0; i < m; ++i)
            norm += cols[j][i] * cols[j][i];
        norm = std::sqrt(norm);
        R[j][j] = norm;
        for (std::size_t i = 0; i < m; ++i)
            cols[j][i] /= norm;
    }
    std::vector<long double> qtb(g, 0), x(g, 0);
    for (std::size_t j = 0; j < g; ++j)
        for (std::size_t i = 0; i < m; ++i)
            qtb[j] += cols[j][i] * rhs[i];
    // Counts j down from g − 1 to 0 without going below zero in unsigned arithmetic.
    for (std::size_t j = g; j-- > 0;) {
        long double v = qtb[j];
        for (std::size_t k = j + 1; k < g; ++k)
            v -= R[j][k] * x[k];
        x[j] = v / R[j][j];
    }
    return x;
}

void SimilarityLeastSquares(const std::vector<TControlPoint>& pts, long double& a, long double& b,
                            long double& tx, long double& ty, long double ox, long double oy)
{
    // Unknowns tx, ty, a, b; two equations per point.
    std::vector<std::vector<long double>> cols(4);
    std::vector<long double> rhs;
    for (const auto& p : pts) {
        const long double x = p.Xp - ox, y = p.Yp - oy;
        // The X row is tx·1 + a·x − b·y and the Y row is ty·1 + a·y + b·x, matching the column
        // order tx, ty, a, b.
        cols[0].push_back(1); cols[1].push_back(0); cols[2].push_back(x); cols[3].push_back(-y);
        rhs.push_back(p.Xw);
        cols[0].push_back(0); cols[1].push_back(1); cols[2].push_back(y); cols[3].push_back(x);
        rhs.push_back(p.Yw);
    }
    const auto s = QrLeastSquares(cols, rhs);
    tx = s[0]; ty = s[1]; a = s[2]; b = s[3];
}

// Destinations: a rotation with scale and a gentle bend, plus noise.
void Distort(std::vector<TControlPoint>& pts)
{
    for (std::size_t n = 0; n < pts.size(); ++n) {
        auto& p = pts[n];
        const long double x = p.Xp - 5801000, y = p.Yp - 7501000;
        p.Xw = 5600000 + 0.9997L * x - 0.0211L * y + 3e-6L * x * y - 2e-6L * y * y + 4e-10L * x * x * y + Noise(int(n), 0);
        p.Yw = 4400000 + 0.0211L * x + 0.9997L * y + 1e-6L * x * x + 5e-10L * y * y * y + Noise(int(n), 1);
    }
}

// The reference solve reduces to the fit's own MeanXp, MeanYp, so its coefficients are the same
// quantities. Linear terms are compared scaled by 1000 and the dx·dy term by 1e6, as in the
// exact-fit test.
TEST(FitPolynomial, BilinearAgreesWithAnIndependentLeastSquaresSolve)
{
    auto pts = Scatter(15, 21);
    Distort(pts);
    const PolyResult r = RunPolynomial(pkBilinear, pts, 15);
    ASSERT_EQ(r.Ok, 1);
    std::vector<std::vector<long double>> cols(4);
    std::vector<long double> rx, ry;
    for (const auto& p : pts) {
        const long double dx = p.Xp - r.MeanXp, dy = p.Yp - r.MeanYp;
        cols[0].push_back(1); cols[1].push_back(dx); cols[2].push_back(dy); cols[3].push_back(dx * dy);
        rx.push_back(p.Xw);
        ry.push_back(p.Yw);
    }
    const auto sx = QrLeastSquares(cols, rx);
    const auto sy = QrLeastSquares(cols, ry);
    EXPECT_NEAR(static_cast<double>(r.A0), static_cast<double>(sx[0]), 1e-7);
    EXPECT_NEAR(static_cast<double>(r.B0), static_cast<double>(sy[0]), 1e-7);
    for (int k = 1; k < 4; ++k) {
        const double scale = k < 3 ? 1000 : 1e6;
        EXPECT_NEAR(static_cast<double>(r.CoefX[k]) * scale, static_cast<double>(sx[k]) * scale, 1e-7) << k;
        EXPECT_NEAR(static_cast<double>(r.CoefY[k]) * scale, static_cast<double>(sy[k]) * scale, 1e-7) << k;
    }
    // Each residual is the destination minus the fitted value at that point.
    for (std::size_t n = 0; n < pts.size(); ++n) {
        const auto& p = pts[n];
        const long double dx = p.Xp - r.MeanXp, dy = p.Yp - r.MeanYp;
        EXPECT_NEAR(static_cast<double>(p.VX), static_cast<double>(p.Xw - (sx[0] + sx[1] * dx + sx[2] * dy + sx[3] * dx * dy)), 1e-7);
        EXPECT_NEAR(static_cast<double>(p.VY), static_cast<double>(p.Yw - (sy[0] + sy[1] * dx + sy[2] * dy + sy[3] * dx * dy)), 1e-7);
    }
}

std::string Num(long double v)
{
    char buf[64];
    // Six fixed decimals through double; a 7-digit coordinate then has 13 significant digits,
    // within double's precision.
    const auto res = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::fixed, 6);
    return std::string(buf, res.ptr);
}

bool HaveGdalTransform()
{
    // Zero only when the shell finds the command.
    return std::system("command -v gdaltransform >/dev/null 2>&1") == 0;
}

// gdaltransform's polynomial of the given order through the control
// points, evaluated at the query points.
bool GdalTransform(int order, const std::vector<TControlPoint>& gcps,
                   const std::vector<std::pair<long double, long double>>& query,
                   std::vector<std::pair<double, double>>& out)
{
    // Writes the query points to a temporary file, passes each control point on the command line
    // as -gcp source destination, feeds the file to stdin, and parses number pairs back. Returns
    // true only when exactly one pair per query point was read.
    const char* tmp = std::getenv("TMPDIR");
    // Uses TMPDIR when it is set and non-empty, else /tmp. mkstemp replaces the XXXXXX in a
    // writable, NUL-terminated buffer, hence the vector copy.
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/dorvik-gdal-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    char* inName = name.data();
    const int fd = mkstemp(inName);
    if (fd < 0)
        return false;
    std::string input;
    for (const auto& q : query)
        input += Num(q.first) + " " + Num(q.second) + "\n";
    // A short write counts as failure: the command is then not run, text stays empty, and the
    // count check returns false. The file is unlinked either way.
    const bool written = write(fd, input.data(), input.size()) == static_cast<ssize_t>(input.size());
    close(fd);
    std::string cmd = "gdaltransform -output_xy -order " + std::to_string(order);
    for (const auto& p : gcps)
        cmd += " -gcp " + Num(p.Xp) + " " + Num(p.Yp) + " " + Num(p.Xw) + " " + Num(p.Yw);
    // stdin comes from the quoted file name and stderr is discarded, so only the output lines are
    // read.
    cmd += std::string(" < '") + inName + "' 2>/dev/null";
    std::string text;
    if (written) {
        FILE* pipe = popen(cmd.c_str(), "r");
        if (pipe != nullptr) {
            char buf[256];
            while (std::fgets(buf, sizeof buf, pipe) != nullptr)
                text += buf;
            pclose(pipe);
        }
    }
    unlink(inName);
    out.clear();
    const char* s = text.c_str();
    const char* end = s + text.size();
    // Skips blanks and newlines and reads two doubles per point with from_chars. Any non-number
    // ends parsing, and success still depends on the count matching.
    while (s < end) {
        double v[2];
        for (double& x : v) {
            while (s < end && (*s == ' ' || *s == '\n' || *s == '\t'))
                ++s;
            const auto res = std::from_chars(s, end, x);
            if (res.ec != std::errc())
                return out.size() == query.size();
            s = res.ptr;
        }
        out.emplace_back(v[0], v[1]);
    }
    return out.size() == query.size();
}

TEST(FitPolynomial, AgreesWithGdalTransform)
{
    if (!HaveGdalTransform())
        GTEST_SKIP() << "gdaltransform (gdal-bin) is not installed";
    struct Case { TPolynomialKind kind; int order; int count; };
    // gdaltransform's -order 1, 2 and 3 are paired with the affine, second- and third-order kinds.
    const Case cases[] = {{pkAffine, 1, 9}, {pkSecondOrder, 2, 14}, {pkThirdOrder, 3, 22}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        auto pts = Scatter(c.count, 100 + c.order);
        // The command line carries 6 decimals: fit exactly those values.
        for (auto& p : pts) {
            p.Xp = std::round(p.Xp * 1e6L) / 1e6L;
            p.Yp = std::round(p.Yp * 1e6L) / 1e6L;
        }
        Distort(pts);
        for (auto& p : pts) {
            p.Xw = std::round(p.Xw * 1e6L) / 1e6L;
            p.Yw = std::round(p.Yw * 1e6L) / 1e6L;
        }
        const PolyResult r = RunPolynomial(c.kind, pts, c.count);
        ASSERT_EQ(r.Ok, 1);
        std::vector<std::pair<long double, long double>> query;
        // Five query points on a diagonal inside the scatter square, from (5800100, 7501900) to
        // (5801900, 7500180).
        for (int n = 0; n < 5; ++n)
            query.emplace_back(5800100 + 450 * n, 7501900 - 430 * n);
        std::vector<std::pair<double, double>> expected;
        ASSERT_TRUE(GdalTransform(c.order, pts, query, expected));
        for (std::size_t n = 0; n < query.size(); ++n) {
            long double x = 0, y = 0;
            // ApplyPolynomial takes CoefX before the means and CoefY after B0, an order unlike
            // FitPolynomial's.
            ApplyPolynomial(c.kind, r.CoefX, r.MeanXp, r.MeanYp, r.A0, r.B0, r.CoefY, query[n].first,
                            query[n].second, x, y);
            // Agreement to 3e-8 m: both must arrive at the same least-squares polynomial.
            EXPECT_NEAR(static_cast<double>(x), expected[n].first, 3e-8) << n;
            EXPECT_NEAR(static_cast<double>(y), expected[n].second, 3e-8) << n;
        }
    }
}

}  // namespace
