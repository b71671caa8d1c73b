/*
 * Compares the points of two drawings. PointsOf flattens an entity into labelled points: its own
 * points, the radius held as a point, each pair of extra groups with codes n and n+10 for n from
 * 10 to 18, then its attributes' points under their own labels. CompareEntityPoints pairs two such
 * lists by position and reports each pair farther apart than the tolerance. CompareDrawingPoints
 * looks each expected top-level entity up in got by handle and collects those reports up to a
 * limit.
 */
#include "tools/cadhost/drawing/DrawingCompare.h"

#include <cmath>

#include "tools/cadhost/drawing/DrawingIo.h"
#include "tools/cadhost/drawing/EntityGeometry.h"

namespace {

struct TPointOf {
    std::string what;
    TPoint3 p;
};

// A text's insertion point that follows from its alignment point (neither
// left-aligned nor between two points): not one of its own.
bool DerivedInsertionPoint(const TEntity& e)
{
    // Only a TEXT or ATTRIB with a second point, a nonzero TextAlignmentCode and not
    // TextBetweenTwoPoints has its first point skipped.
    return (e.type == "TEXT" || e.type == "ATTRIB") && e.points.size() > 1 && TextAlignmentCode(e) != 0 &&
           !TextBetweenTwoPoints(e);
}

std::vector<TPointOf> PointsOf(const TEntity& e)
{
    std::vector<TPointOf> out;
    for (size_t i = DerivedInsertionPoint(e) ? 1 : 0; i < e.points.size(); ++i)
        out.push_back({"point " + std::to_string(i), e.points[i]});
    // The radius goes in as x so the same distance test applies; an entity without one has 0 in
    // both lists and is skipped as unset.
    out.push_back({"radius", {e.radius, 0, 0}});
    const auto& g = e.extra;
    for (size_t i = 0; i + 1 < g.size(); ++i) {
        // Group 11 directly followed by 21 makes one point labelled with its code and its index in
        // extra, and ++i skips the 21; z groups are never read. A pair that does not parse is left
        // out of the list.
        if (g[i].code < 10 || g[i].code > 18 || g[i + 1].code != g[i].code + 10)
            continue;
        TPoint3 p;
        if (!ParseNumber(g[i].value, p.x) || !ParseNumber(g[i + 1].value, p.y))
            continue;
        out.push_back({"group " + std::to_string(g[i].code) + " at " + std::to_string(i), p});
        ++i;
    }
    for (size_t a = 0; a < e.attribs.size(); ++a)
        for (const TPointOf& p : PointsOf(e.attribs[a]))
            out.push_back({"attribute " + std::to_string(a) + " " + p.what, p.p});
    return out;
}

std::string Text(const TPoint3& p) { return NumberText(p.x) + " " + NumberText(p.y); }

} // namespace

std::vector<std::string> CompareDrawingPoints(const TDrawing& expected, const TDrawing& got, double tolerance,
                                              size_t limit)
{
    std::vector<std::string> out;
    auto add = [&](const std::string& text) {
        // Differences past the limit are dropped without a note.
        if (out.size() < limit)
            out.push_back(text);
    };
    // A different count is reported, yet the comparison still goes on by handle; entities only in
    // got are not listed.
    if (expected.entities.size() != got.entities.size())
        add(std::to_string(got.entities.size()) + " entities for " + std::to_string(expected.entities.size()));
    for (const TEntity& want : expected.entities) {
        const TDrawing::TRef ref = got.Find(want.handle);
        // Find may land on an attribute, vertex or end record; only a top-level entity of the same
        // type counts as found.
        const TEntity* have = ref.Valid() && ref.attrib < 0 && ref.vertex < 0 && !ref.seqend
                                  ? &got.entities[static_cast<size_t>(ref.entity)]
                                  : nullptr;
        const std::string name = want.type + " " + want.handle;
        if (!have || have->type != want.type) {
            add(name + ": missing");
            continue;
        }
        for (const std::string& d : CompareEntityPoints(want, *have, tolerance, name))
            add(d);
    }
    return out;
}

std::vector<std::string> CompareEntityPoints(const TEntity& expected, const TEntity& got, double tolerance,
                                             const std::string& what)
{
    std::vector<std::string> out;
    const std::vector<TPointOf> a = PointsOf(expected), b = PointsOf(got);
    // Points are paired by position, so different counts give one text and no point-by-point
    // comparison.
    if (a.size() != b.size())
        return {what + ": " + std::to_string(b.size()) + " points for " + std::to_string(a.size())};
    for (size_t i = 0; i < a.size(); ++i) {
        const TPoint3 &p = a[i].p, &q = b[i].p;
        // A pair that is (0, 0) in both is unset; only x and y are compared, so z never counts.
        if ((p.x == 0 && p.y == 0) && (q.x == 0 && q.y == 0))
            continue;
        const double d = std::hypot(p.x - q.x, p.y - q.y);
        // Written as !(d <= tolerance) so a NaN distance counts as a difference.
        if (!(d <= tolerance))
            out.push_back(what + " " + a[i].what + ": " + Text(q) + " for " + Text(p) + " (" + NumberText(d) + " off)");
    }
    return out;
}
