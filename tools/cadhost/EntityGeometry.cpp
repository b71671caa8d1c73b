/*
 * Moves, rotates and scales drawing entities about a base point, and computes axis-aligned
 * bounding boxes for single entities and whole drawings. The transforms change every vertex of the
 * entity and of its attributes through ForEachPoint. They then adjust per-type fields such as
 * angles, radii and image vectors. EntityBoundingBox picks a shape rule by entity type and
 * accumulates points into a TBox; for INSERT it reads the referenced block from the drawing.
 * DrawingExtents merges the boxes of all top-level entities.
 */
#include "tools/cadhost/EntityGeometry.h"

#include <algorithm>
#include <cmath>

// The first point added to an invalid box becomes both corners; later points only widen it, so the
// box holds the extremes of every point added.
void TBox::Add(const TPoint3& p)
{
    if (!valid) {
        min = max = p;
        valid = true;
        return;
    }
    min.x = std::min(min.x, p.x);
    min.y = std::min(min.y, p.y);
    min.z = std::min(min.z, p.z);
    max.x = std::max(max.x, p.x);
    max.y = std::max(max.y, p.y);
    max.z = std::max(max.z, p.z);
}

// Adding both corners of another box reproduces its extent; an invalid box contributes nothing, so
// merging an empty result leaves the target unchanged.
void TBox::Merge(const TBox& b)
{
    if (b.valid) {
        Add(b.min);
        Add(b.max);
    }
}

namespace {

// Visits the entity's own points and then those of each attribute, so every transform carries the
// attributes along with their owner.
template <class F>
void ForEachPoint(TEntity& e, F f)
{
    for (auto& p : e.points)
        f(p);
    for (auto& a : e.attribs)
        for (auto& p : a.points)
            f(p);
}

// Counter-clockwise 2D rotation using the cosine and sine passed in; z is left alone.
void RotateVector(TPoint3& v, double c, double s)
{
    double x = v.x * c - v.y * s;
    double y = v.x * s + v.y * c;
    v.x = x;
    v.y = y;
}

} // namespace

void MoveEntity(TEntity& e, const TPoint3& from, const TPoint3& to)
{
    double dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
    ForEachPoint(e, [&](TPoint3& p) {
        p.x += dx;
        p.y += dy;
        p.z += dz;
    });
}

// Rotation happens in the XY plane only, so z coordinates are kept. The angle is in radians, since
// it goes straight to cos and sin.
void RotateEntity(TEntity& e, const TPoint3& base, double angle)
{
    double c = std::cos(angle), s = std::sin(angle);
    ForEachPoint(e, [&](TPoint3& p) {
        // Rotates the offset from the base point, so the base itself stays fixed.
        TPoint3 v{p.x - base.x, p.y - base.y, 0};
        RotateVector(v, c, s);
        p.x = base.x + v.x;
        p.y = base.y + v.y;
    });
    auto turn = [&](TEntity& t) {
        // Adding 4π before fmod keeps the result in [0, 2π) for angle sums above -4π; e.g.
        // rotation 0.5 and angle -1 give fmod(-0.5 + 4π, 2π) ≈ 5.78.
        if (t.type == "TEXT" || t.type == "MTEXT" || t.type == "INSERT" || t.type == "ATTRIB")
            t.rotation = std::fmod(t.rotation + angle + 4 * M_PI, 2 * M_PI);
        if (t.type == "ARC") {
            t.startAngle = std::fmod(t.startAngle + angle + 4 * M_PI, 2 * M_PI);
            t.endAngle = std::fmod(t.endAngle + angle + 4 * M_PI, 2 * M_PI);
        }
        // Image direction vectors have no position, so they are rotated without the base offset.
        if (t.type == "IMAGE") {
            RotateVector(t.uVector, c, s);
            RotateVector(t.vVector, c, s);
        }
    };
    // Attributes carry their own rotation field, so they are turned separately from their owner.
    turn(e);
    for (auto& a : e.attribs)
        turn(a);
}

// Every coordinate, z included, is scaled about the base. The size fields below are multiplied for
// every entity type, whether or not the type uses them.
void ScaleEntity(TEntity& e, const TPoint3& base, double factor)
{
    ForEachPoint(e, [&](TPoint3& p) {
        p.x = base.x + (p.x - base.x) * factor;
        p.y = base.y + (p.y - base.y) * factor;
        p.z = base.z + (p.z - base.z) * factor;
    });
    auto grow = [&](TEntity& t) {
        t.radius *= factor;
        t.height *= factor;
        t.scale.x *= factor;
        t.scale.y *= factor;
        t.scale.z *= factor;
        t.uVector = {t.uVector.x * factor, t.uVector.y * factor, t.uVector.z * factor};
        t.vVector = {t.vVector.x * factor, t.vVector.y * factor, t.vVector.z * factor};
    };
    grow(e);
    for (auto& a : e.attribs)
        grow(a);
}

namespace {

// Reports whether angle a lies on the counter-clockwise arc from start to end, after normalising
// all three angles into [0, 2π).
bool AngleInArc(double a, double start, double end)
{
    auto norm = [](double v) {
        v = std::fmod(v, 2 * M_PI);
        return v < 0 ? v + 2 * M_PI : v;
    };
    double s = norm(start), en = norm(end), x = norm(a);
    // When start exceeds end the arc passes through 0; e.g. start 3π/2 and end π/2 accept 0 and
    // reject π.
    return s <= en ? (x >= s && x <= en) : (x >= s || x <= en);
}

// Approximates a single-line text as a rectangle from the first point, rotated by the entity's
// rotation. An entity without points yields an invalid box.
TBox TextBox(const TEntity& e)
{
    TBox b;
    if (e.points.empty())
        return b;
    const TPoint3& p = e.points[0];
    // The width is character count × height × 0.6 × width factor, with a non-positive width factor
    // treated as 1; e.g. "AB" at height 2 gives 2.4.
    double w = static_cast<double>(e.text.size()) * e.height * 0.6 * (e.widthFactor > 0 ? e.widthFactor : 1);
    double c = std::cos(e.rotation), s = std::sin(e.rotation);
    const double corners[4][2] = {{0, 0}, {w, 0}, {w, e.height}, {0, e.height}};
    for (auto& k : corners)
        b.Add({p.x + k[0] * c - k[1] * s, p.y + k[0] * s + k[1] * c, p.z});
    return b;
}

} // namespace

// Without a drawing, an INSERT cannot find its block, so it contributes only its insertion point
// and its attribute texts.
TBox EntityBoundingBox(const TEntity& e, const TDrawing* drawing)
{
    TBox b;
    const std::string& t = e.type;
    if (t == "CIRCLE" && !e.points.empty()) {
        const TPoint3& c = e.points[0];
        b.Add({c.x - e.radius, c.y - e.radius, c.z});
        b.Add({c.x + e.radius, c.y + e.radius, c.z});
    } else if (t == "ARC" && !e.points.empty()) {
        const TPoint3& c = e.points[0];
        auto at = [&](double a) { return TPoint3{c.x + e.radius * std::cos(a), c.y + e.radius * std::sin(a), c.z}; };
        b.Add(at(e.startAngle));
        b.Add(at(e.endAngle));
        // Besides its endpoints, an arc reaches an axis extreme at each of 0, π/2, π and 3π/2 that
        // it covers; e.g. a unit arc at the origin from 0 to π/2 gives a box from (0,0) to (1,1).
        for (int q = 0; q < 4; ++q)
            if (AngleInArc(q * M_PI / 2, e.startAngle, e.endAngle))
                b.Add(at(q * M_PI / 2));
    } else if (t == "TEXT" || t == "MTEXT" || t == "ATTRIB") {
        b = TextBox(e);
    } else if (t == "INSERT" && !e.points.empty()) {
        const TPoint3& p = e.points[0];
        TBox inner;
        // Block entities are measured without a drawing, so an INSERT nested in the block adds
        // only its own insertion point.
        if (drawing)
            for (const auto& blk : drawing->blocks)
                if (blk.name == e.name)
                    for (const auto& be : blk.entities)
                        inner.Merge(EntityBoundingBox(be, nullptr));
        if (inner.valid) {
            double c = std::cos(e.rotation), s = std::sin(e.rotation);
            // The four corners of the block's local box are scaled by the x and y scale, rotated,
            // and placed at the insertion point; scale z is not used.
            const double xs[2] = {inner.min.x, inner.max.x}, ys[2] = {inner.min.y, inner.max.y};
            for (double x : xs)
                for (double y : ys) {
                    double lx = x * e.scale.x, ly = y * e.scale.y;
                    b.Add({p.x + lx * c - ly * s, p.y + lx * s + ly * c, p.z});
                }
        } else {
            // A missing or empty block still yields the insertion point as a one-point box.
            b.Add(p);
        }
        for (const auto& a : e.attribs)
            b.Merge(TextBox(a));
    } else if (t == "IMAGE" && !e.points.empty()) {
        const TPoint3& p = e.points[0];
        // The image covers the parallelogram spanned from its origin by the u vector times the
        // width and the v vector times the height.
        TPoint3 u{e.uVector.x * e.imageWidth, e.uVector.y * e.imageWidth, 0};
        TPoint3 v{e.vVector.x * e.imageHeight, e.vVector.y * e.imageHeight, 0};
        b.Add(p);
        b.Add({p.x + u.x, p.y + u.y, p.z});
        b.Add({p.x + v.x, p.y + v.y, p.z});
        b.Add({p.x + u.x + v.x, p.y + u.y + v.y, p.z});
    } else if (e.IsKnownType()) {
        for (const auto& p : e.points)
            b.Add(p);
    }
    return b;
}

// An empty drawing, or one holding only entities without extents, yields an invalid box.
TBox DrawingExtents(const TDrawing& d)
{
    TBox b;
    for (const auto& e : d.entities)
        b.Merge(EntityBoundingBox(e, &d));
    return b;
}
