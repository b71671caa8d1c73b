/*
 * Places arcs and circles under a transformation: RoundAngles picks the defining angles,
 * RoundPointAt turns them into points, and the caller's images of those points are fed to one of
 * two placements. PlaceRoundFree fits a free radius and free angles about the new centre.
 * PlaceRoundSimilar fits one turn and one scale about it. Each placement records its worst miss
 * for Holds to test against kRoundBound, and any non-finite result forces the miss to HUGE_VAL so
 * that Holds fails.
 */
#include "engine/RoundPlacement.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// A closed curve ignores end. Start 0 gives 0, pi/2, pi and 3pi/2.
std::vector<double> RoundAngles(bool closed, double start, double end)
{
    if (!closed)
        return {start, end};
    const double q = std::numbers::pi / 2;
    return {start, start + q, start + 2 * q, start + 3 * q};
}

TRoundPoint RoundPointAt(const TRoundPoint& centre, double radius, double a)
{
    return {centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)};
}

TRoundFree PlaceRoundFree(const TRoundPoint& centreImage, const std::vector<TRoundPoint>& images)
{
    TRoundFree f;
    std::vector<double> reach;
    for (const TRoundPoint& p : images) {
        reach.push_back(std::hypot(p.x - centreImage.x, p.y - centreImage.y));
        f.angles.push_back(std::atan2(p.y - centreImage.y, p.x - centreImage.x));
        // The mean is built term by term. Reaches 10 and 12 give radius 11 and, below, a miss of
        // 1. With no images the radius stays 0, so Holds fails.
        f.radius += reach.back() / static_cast<double>(images.size());
    }
    for (double r : reach)
        f.miss = std::max(f.miss, std::fabs(r - f.radius));
    // std::max never takes up a NaN difference, so a NaN reach is caught here through the radius
    // instead.
    if (!std::isfinite(f.radius) || !std::isfinite(f.miss))
        f.miss = HUGE_VAL;
    return f;
}

TRoundSimilarity PlaceRoundSimilar(const TRoundPoint& centre, const TRoundPoint& centreImage,
                                   const std::vector<TRoundPoint>& points, const std::vector<TRoundPoint>& images)
{
    TRoundSimilarity s;
    const double n = static_cast<double>(points.size());
    double turn = 0, scale = 0;
    for (size_t k = 0; k < points.size(); ++k) {
        const double dx = points[k].x - centre.x, dy = points[k].y - centre.y;
        const double ix = images[k].x - centreImage.x, iy = images[k].y - centreImage.y;
        // Without remainder, an image at 3.1 rad and a point at -3.1 rad would add 6.2 to the
        // mean. Remainder wraps that to about -0.08.
        turn += std::remainder(std::atan2(iy, ix) - std::atan2(dy, dx), 2 * std::numbers::pi) / n;
        // A point at the centre divides by zero. The resulting infinite scale is caught below.
        scale += std::hypot(ix, iy) / std::hypot(dx, dy) / n;
    }
    s.rotation = turn;
    s.scale = scale;
    const double c = std::cos(turn), sn = std::sin(turn);
    for (size_t k = 0; k < points.size(); ++k) {
        const double dx = points[k].x - centre.x, dy = points[k].y - centre.y;
        // Each offset from the old centre is rotated by the mean turn, scaled, and added to the
        // image of the centre.
        s.placed.push_back({centreImage.x + scale * (c * dx - sn * dy), centreImage.y + scale * (sn * dx + c * dy)});
        // The miss is the worst distance over all points. With no points, scale stays 0 and Holds
        // fails.
        s.miss = std::max(s.miss, std::hypot(s.placed[k].x - images[k].x, s.placed[k].y - images[k].y));
    }
    if (!std::isfinite(s.scale) || !std::isfinite(s.miss))
        s.miss = HUGE_VAL;
    return s;
}
