/*
 * Checks what an entity reads back against what a walk expected: written vertices by a seven-value
 * digest, and a body moved whole by its box before and after a move, turn or scale about a pivot.
 * A move or scale must give the box within Noise, while a turn only bounds it by the turned
 * corners' hull and a minimum size.
 */
#include "cadlink/walkers/ReadBackChecks.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

// Written points read back within this.
constexpr double kWrittenBound = 0.001;
// A dropped turn that moves no corner further than this is not looked for.
constexpr double kPlaceBound = 0.002;

// What a save or a box's own computation may change of a coordinate.
double Noise(double v)
{
    // Fixed floor plus a part relative to magnitude: v = 0 gives 1e-6, v = 1e6 gives 1e-6 + 1e-6 =
    // 2e-6.
    return 1e-6 + 1e-12 * std::fabs(v);
}

bool Near(double a, double b)
{
    return std::fabs(a - b) <= Noise(a);
}

bool SameBox(const TPlaneBox& a, const TPlaneBox& b)
{
    return Near(a.x0, b.x0) && Near(a.y0, b.y0) && Near(a.x1, b.x1) && Near(a.y1, b.y1);
}

} // namespace

std::vector<double> VertexDigest(const std::vector<TPlanePoint>& points)
{
    // Slots: 0 count, 1–2 first x,y, 3–4 last x,y, 5–6 offset sums; an empty list returns all
    // seven as zero.
    std::vector<double> d(7, 0.0);
    d[0] = static_cast<double>(points.size());
    if (points.empty())
        return d;
    d[1] = points.front().x;
    d[2] = points.front().y;
    d[3] = points.back().x;
    d[4] = points.back().y;
    for (const TPlanePoint& p : points) {
        // The first point adds zero; e.g. (10,0), (12,1), (13,3) give d[5] = 0+2+3 = 5 and d[6] =
        // 0+1+3 = 4.
        d[5] += p.x - d[1];
        d[6] += p.y - d[2];
    }
    return d;
}

bool DigestHeld(const std::vector<double>& digest, const std::vector<TPlanePoint>& back)
{
    if (digest.size() != 7)
        return false;
    const std::vector<double> now = VertexDigest(back);
    if (now[0] != digest[0])
        return false;
    for (size_t k = 1; k < 5; ++k)
        if (!(std::fabs(now[k] - digest[k]) <= kWrittenBound))
            return false;
    // The sums' tolerance grows with count and first point: 100 vertices, first at (5e5, 6e6),
    // give 100 × (1e-6 + 6.5e-6) = 7.5e-4.
    const double sums = now[0] * Noise(std::fabs(digest[1]) + std::fabs(digest[2]));
    return std::fabs(now[5] - digest[5]) <= sums && std::fabs(now[6] - digest[6]) <= sums;
}

bool MoveHeld(const TPlaneBox& before, const TPlaneBox& after, double dx, double dy)
{
    return SameBox(after, {before.x0 + dx, before.y0 + dy, before.x1 + dx, before.y1 + dy});
}

bool TurnHeld(const TPlaneBox& before, const TPlaneBox& after, const TPlanePoint& pivot, double radians)
{
    const double c = std::cos(radians), s = std::sin(radians);
    TPlaneBox hull{1e300, 1e300, -1e300, -1e300};
    double reach = 0;
    for (double x : {before.x0, before.x1})
        for (double y : {before.y0, before.y1}) {
            const double dx = x - pivot.x, dy = y - pivot.y;
            const double tx = pivot.x + c * dx - s * dy, ty = pivot.y + s * dx + c * dy;
            hull = {std::min(hull.x0, tx), std::min(hull.y0, ty), std::max(hull.x1, tx), std::max(hull.y1, ty)};
            reach = std::max(reach, std::hypot(tx - x, ty - y));
        }
    // Inside the turned box, no smaller than the turn leaves its content.
    const double w = before.x1 - before.x0, h = before.y1 - before.y0, ac = std::fabs(c), as = std::fabs(s);
    if (!(after.x0 >= hull.x0 - Noise(hull.x0) && after.y0 >= hull.y0 - Noise(hull.y0) &&
          after.x1 <= hull.x1 + Noise(hull.x1) && after.y1 <= hull.y1 + Noise(hull.y1)))
        return false;
    if (!(after.x1 - after.x0 >= w * ac - h * as - Noise(hull.x1) &&
          after.y1 - after.y0 >= h * ac - w * as - Noise(hull.y1)))
        return false;
    // A turn that moves no corner past kPlaceBound passes with the box unchanged; a larger one
    // must change it, so a dropped turn fails.
    return reach <= kPlaceBound || !SameBox(after, before);
}

bool ScaleHeld(const TPlaneBox& before, const TPlaneBox& after, const TPlanePoint& pivot, double factor)
{
    auto at = [&](double v, double p) { return p + factor * (v - p); };
    return SameBox(after, {at(before.x0, pivot.x), at(before.y0, pivot.y), at(before.x1, pivot.x), at(before.y1, pivot.y)});
}
