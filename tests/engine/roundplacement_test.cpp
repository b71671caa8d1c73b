#include "engine/RoundPlacement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace {

// A conformal map whose scale grows by 3.4e-9 a metre eastward, as from
// 1992 to "2000/7" some 137 km east of 1992's meridian, turned 1e-4 and
// moved: z -> t + e^(i 1e-4) (z + 1.7e-9 z^2).
TRoundPoint Conformal(const TRoundPoint& p)
{
    const std::complex<double> z(p.x, p.y);
    const std::complex<double> w = std::polar(1.0, 1e-4) * (z + 1.7e-9 * z * z) + std::complex<double>(250, -40);
    return {w.real(), w.imag()};
}

struct TRoundCase {
    const char* what;
    double cx, cy, radius, start, end;
    bool closed;
    bool holds, holdsTurned;  // written freely; only turned and scaled
};

const TRoundCase kCases[] = {
    {"a 3 km arc with its ends east and west", 137000, 0, 3000, 0.3, 2.5, false, false, false},
    {"a 3 km circle", 137000, 0, 3000, 0, 0, true, false, false},
    // Its sweep grows by 11 mm along the curve: a turn and a scale miss.
    {"a 3 km arc with its ends at the same scale", 137000, 0, 3000, 5.4832, 0.8, false, true, false},
    {"a 300 m arc", 137000, 0, 300, 0.3, 2.5, false, true, true},
    {"a 300 m circle", 137000, 0, 300, 0, 0, true, true, true},
    {"a 1 km circle", 137000, 0, 1000, 0, 0, true, true, true},
    {"a 1.5 km circle", 137000, 0, 1500, 0, 0, true, false, false},
};

TEST(RoundPlacement, EveryDefiningPointWithinTheBoundOrNoPlacement)
{
    for (const TRoundCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const TRoundPoint centre{c.cx, c.cy}, image = Conformal(centre);
        std::vector<TRoundPoint> points, images;
        for (double a : RoundAngles(c.closed, c.start, c.end)) {
            points.push_back(RoundPointAt(centre, c.radius, a));
            images.push_back(Conformal(points.back()));
        }
        ASSERT_EQ(points.size(), c.closed ? 4u : 2u);
        const TRoundFree free = PlaceRoundFree(image, images);
        const TRoundSimilarity similar = PlaceRoundSimilar(centre, image, points, images);
        EXPECT_EQ(free.Holds(), c.holds);
        EXPECT_EQ(similar.Holds(), c.holdsTurned);
        // Where it holds, the placed points are the engine's within the bound.
        for (size_t k = 0; k < images.size(); ++k) {
            const TRoundPoint f = RoundPointAt(image, free.radius, free.angles[k]), s = similar.placed[k];
            if (c.holds)
                EXPECT_LE(std::hypot(f.x - images[k].x, f.y - images[k].y), kRoundBound) << k;
            if (c.holdsTurned)
                EXPECT_LE(std::hypot(s.x - images[k].x, s.y - images[k].y), kRoundBound) << k;
        }
    }
}

// A similarity keeps circles: any radius is placed exactly.
TEST(RoundPlacement, ASimilarityPlacesEveryCircle)
{
    const double c = std::cos(0.7), s = std::sin(0.7);
    auto map = [&](const TRoundPoint& p) { return TRoundPoint{5 + 1.2 * (c * p.x - s * p.y), -3 + 1.2 * (s * p.x + c * p.y)}; };
    const TRoundPoint centre{500, 700};
    std::vector<TRoundPoint> points, images;
    for (double a : RoundAngles(true, 0.2, 0)) {
        points.push_back(RoundPointAt(centre, 20000, a));
        images.push_back(map(points.back()));
    }
    const TRoundFree free = PlaceRoundFree(map(centre), images);
    const TRoundSimilarity similar = PlaceRoundSimilar(centre, map(centre), points, images);
    EXPECT_NEAR(free.radius, 24000, 1e-6);
    EXPECT_NEAR(similar.scale, 1.2, 1e-12);
    EXPECT_NEAR(similar.rotation, 0.7, 1e-12);
    EXPECT_LE(free.miss, 1e-6);
    EXPECT_LE(similar.miss, 1e-6);
}

} // namespace
