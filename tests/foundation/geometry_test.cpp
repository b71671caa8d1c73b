/*
 * Pins the conventions of the geometry helpers: ArcTan2 takes y first and covers the full circle,
 * NormalizeToPeriod reduces a value into one period, PointDistance keeps precision on large survey
 * coordinates, and PolarToXY puts the cosine term first. Each test runs a table of cases against a
 * fixed tolerance.
 */
#include "foundation/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr long double kPi = std::numbers::pi_v<long double>;
constexpr double kTwoPi = 2 * std::numbers::pi;

TEST(ArcTan2, YFirstFullCircle)
{
    struct Case { long double y, x, angle; };
    // Angles run from -pi to pi, with (0, -1) giving +pi rather than -pi.
    const Case cases[] = {
        {1, -1, 3 * kPi / 4},
        {0, -1, kPi},
        {-1, 0, -kPi / 2},
        {1, 0, kPi / 2},
        {-1, -1, -3 * kPi / 4},
        {0, 1, 0},
        {2, 2 * std::sqrt(3.0L), kPi / 6},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(static_cast<double>(ArcTan2(c.y, c.x)), static_cast<double>(c.angle), 1e-15)
            << c.y << ", " << c.x;
}

TEST(NormalizeToPeriod, ReducesIntoOnePeriod)
{
    struct Case { bool positiveOnly; double value, period, result; };
    // With positiveOnly the result lies in [0, period): -90 with period 400 gives 310 and -800
    // gives 0; without it -90 stays as it is while 725 still reduces to 325.
    const Case cases[] = {
        {true, kTwoPi, kTwoPi, 0},
        {true, -0.5, kTwoPi, kTwoPi - 0.5},
        {true, -90, 400, 310},
        {true, 725, 400, 325},
        {true, -800, 400, 0},
        {true, 399.5, 400, 399.5},
        {true, 7 * kTwoPi + 1, kTwoPi, 1},
        {true, -1e-17, kTwoPi, 0},   // would round to the period itself
        {false, -90, 400, -90},
        {false, 725, 400, 325},
    };
    for (const auto& c : cases) {
        const double r = NormalizeToPeriod(c.positiveOnly, c.value, c.period);
        EXPECT_NEAR(r, c.result, 1e-12) << c.value << " / " << c.period;
        if (c.positiveOnly) {
            EXPECT_GE(r, 0);
            EXPECT_LT(r, c.period);
        }
    }
}

TEST(PointDistance, ExtendedPrecisionOnSurveyCoordinates)
{
    struct Case { long double x1, y1, x2, y2, d; };
    // Coordinates near 5.8e6 and 7.5e6 that differ by 3 and 4 must still give a distance of 5
    // within 1e-9.
    const Case cases[] = {
        {0, 0, 3, 4, 5},
        {5800000.1L, 7500000.2L, 5800003.1L, 7500004.2L, 5},
        {1, 1, 1, 1, 0},
        {-2, 3, 3, -9, 13},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(static_cast<double>(PointDistance(c.x1, c.y1, c.x2, c.y2)), static_cast<double>(c.d), 1e-9);
}

TEST(PolarToXY, CosineFirst)
{
    struct Case { double angle, length, a, b; };
    const Case cases[] = {
        {0, 2, 2, 0},
        {std::numbers::pi / 2, 3, 0, 3},
        {std::numbers::pi, 1, -1, 0},
        {std::numbers::pi / 6, 10, 10 * std::sqrt(3.0) / 2, 5},
    };
    for (const auto& c : cases) {
        // Both outputs start at 99 so a missing write fails.
        double a = 99, b = 99;
        PolarToXY(c.angle, c.length, a, b);
        EXPECT_NEAR(a, c.a, 1e-12);
        EXPECT_NEAR(b, c.b, 1e-12);
    }
}

}  // namespace
