/*
 * Computes bounding boxes and applies similarity transforms (move, rotate, scale) to drawing
 * entities. Modelled types change through their fields (points, angles, radius, height, scale),
 * and all types through the raw extra groups 10 to 18, which GroupRole classifies as points,
 * own-plane points, vectors, directions or left alone. An entity whose normal is (0, 0, -1) keeps
 * its own-plane points mirrored: they are flipped to world coordinates before mapping or measuring
 * and flipped back on storing. Entities of excluded types, or with any other normal, are never
 * changed and give an empty box. DrawingExtents merges model-space boxes and is what the DXF
 * header's extents come from.
 */
#include "tools/cadhost/drawing/EntityGeometry.h"

#include <algorithm>
#include <cmath>

#include "tools/cadhost/drawing/DrawingIo.h"

// The first point added makes the box valid and sets both corners to it; later points widen it per
// axis.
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

// An invalid box adds nothing; a valid one is added through both corners.
void TBox::Merge(const TBox& b)
{
    if (b.valid) {
        Add(b.min);
        Add(b.max);
    }
}

namespace {

// Radians per degree: dividing a radian angle by it gives degrees.
constexpr double kDeg = M_PI / 180.0;

bool OneOf(const std::string& t, std::initializer_list<const char*> types)
{
    for (const char* n : types)
        if (t == n)
            return true;
    return false;
}

// The world point of a point in the mirrored plane and back: x and z change sign.
TPoint3 Mirror(const TPoint3& p) { return {-p.x, p.y, -p.z}; }

// Whether the modelled points of a known type lie in the entity's plane.
bool OwnPlanePoints(const TEntity& e)
{
    // A POLYLINE counts only when none of the flag bits 8, 16 and 64 is set.
    if (e.type == "POLYLINE")
        return (e.flags & (8 | 16 | 64)) == 0;
    return OneOf(e.type, {"ARC", "CIRCLE", "TEXT", "ATTRIB", "INSERT", "LWPOLYLINE"});
}

// How the groups 10 to 18 of an entity are taken.
enum class TRole { Point, OwnPoint, Vector, Direction, Leave };

// Known types' group points are left to MapModelled, except MTEXT's 11, which is kept as a
// direction in the extra groups. For example, a DIMENSION gives 11 and 12 OwnPoint, 13 Point and
// 17 Vector; code 10 is always a point, even for WIPEOUT.
TRole GroupRole(const TEntity& e, int code)
{
    const std::string& t = e.type;
    if (e.IsKnownType())
        return t == "MTEXT" && code == 11 ? TRole::Direction : TRole::Leave;
    const bool own = OneOf(t, {"SOLID", "TRACE", "SHAPE"});
    TRole point = own ? TRole::OwnPoint : TRole::Point;
    if (code == 10)
        return point;
    if (OneOf(t, {"3DFACE", "SOLID", "TRACE"}))
        return code <= 13 ? point : TRole::Vector;
    if (OneOf(t, {"SPLINE", "MLINE"}))
        return code == 11 ? TRole::Point : code <= 13 ? TRole::Direction : TRole::Vector;
    if (t == "DIMENSION")
        return code == 11 || code == 12 ? TRole::OwnPoint : code <= 16 ? TRole::Point : TRole::Vector;
    if (OneOf(t, {"OLE2FRAME", "ATTDEF"}))
        return code == 11 ? TRole::Point : TRole::Vector;
    if (t == "WIPEOUT")
        return code == 13 || code == 14 ? TRole::Leave : TRole::Vector;
    if (OneOf(t, {"TOLERANCE", "XLINE", "RAY"}))
        return code == 11 ? TRole::Direction : TRole::Vector;
    return TRole::Vector;
}

// One point of the groups: where its x, y and z are (z may be missing).
struct TGroupPoint {
    // Indices into e.extra for the x, y and z groups, so that StoreGroupPoint can write a mapped
    // point back in place.
    int code = 0;
    size_t x = 0, y = 0, z = 0;
    bool hasZ = false;
    TPoint3 p;  // as the groups hold it
};

// The pairs and triples of codes 10 to 18 up to an embedded object (101).
std::vector<TGroupPoint> GroupPointList(const TEntity& e)
{
    // Groups 10, 20, 30, 11, 21 give two points, the first with z. A y group must follow its x
    // immediately, values that fail to parse are skipped, and the index moves past the groups
    // used.
    std::vector<TGroupPoint> out;
    const auto& g = e.extra;
    for (size_t i = 0; i < g.size(); ++i) {
        if (g[i].code == 101)
            break;
        if (g[i].code < 10 || g[i].code > 18 || i + 1 >= g.size() || g[i + 1].code != g[i].code + 10)
            continue;
        TGroupPoint gp;
        gp.code = g[i].code;
        gp.x = i;
        gp.y = i + 1;
        if (!ParseNumber(g[i].value, gp.p.x) || !ParseNumber(g[i + 1].value, gp.p.y))
            continue;
        if (i + 2 < g.size() && g[i + 2].code == g[i].code + 20 && ParseNumber(g[i + 2].value, gp.p.z)) {
            gp.z = i + 2;
            gp.hasZ = true;
        }
        out.push_back(gp);
        i += gp.hasZ ? 2 : 1;
    }
    return out;
}

void StoreGroupPoint(TEntity& e, const TGroupPoint& gp, const TPoint3& p)
{
    e.extra[gp.x].value = NumberText(p.x);
    e.extra[gp.y].value = NumberText(p.y);
    if (gp.hasZ)
        e.extra[gp.z].value = NumberText(p.z);
}

TPoint3 TurnVector(const TPoint3& v, double angle, double scale)
{
    const double c = std::cos(angle) * scale, s = std::sin(angle) * scale;
    // Rotates in the x-y plane and scales; z is only scaled.
    return {v.x * c - v.y * s, v.x * s + v.y * c, v.z * scale};
}

bool MapGroups(TEntity& e, const TPointMap& m, bool mirrored)
{
    for (const TGroupPoint& gp : GroupPointList(e)) {
        // A group point at (0, 0) is never mapped.
        if (gp.p.x == 0 && gp.p.y == 0)
            continue;
        const TRole role = GroupRole(e, gp.code);
        const bool own = mirrored && role == TRole::OwnPoint;
        // Own-plane points are flipped into the world plane, mapped, and flipped back when stored.
        TPoint3 p = own ? Mirror(gp.p) : gp.p;
        if (role == TRole::Point || role == TRole::OwnPoint) {
            if (!m.point(p))
                return false;
        } else if (role == TRole::Vector) {
            p = TurnVector(p, m.angle, m.scale);
        } else if (role == TRole::Direction) {
            p = TurnVector(p, m.angle, 1);
        } else {
            continue;
        }
        StoreGroupPoint(e, gp, own ? Mirror(p) : p);
    }
    if (!e.IsKnownType()) {
        // The angle of a rotated dimension or a shape, in degrees.
        const double turn = (mirrored ? -m.angle : m.angle) / kDeg;
        for (auto& g : e.extra) {
            if (g.code == 101)
                break;
            double a = 0;
            if (g.code == 50 && ParseNumber(g.value, a))
                g.value = NumberText(std::fmod(a + turn + 720, 360));
        }
    }
    return true;
}

// A zero turn leaves the angle exactly as stored. Otherwise adding 4π keeps the result positive: a
// = 5.5, by = 1 gives about 0.217.
double TurnAngle(double a, double by) { return by == 0 ? a : std::fmod(a + by + 4 * M_PI, 2 * M_PI); }

bool MapModelled(TEntity& e, const TPointMap& m, bool mirrored)
{
    const bool own = mirrored && OwnPlanePoints(e);
    const bool text = e.type == "TEXT" || e.type == "ATTRIB";
    for (size_t i = 0; i < e.points.size(); ++i) {
        TPoint3& q = e.points[i];
        // A text's alignment point of (0, 0) is unset.
        if (text && i == 1 && q.x == 0 && q.y == 0)
            continue;
        TPoint3 p = own ? Mirror(q) : q;
        if (!m.point(p))
            return false;
        q = own ? Mirror(p) : p;
    }
    // In a mirrored plane, angles turn the other way.
    const double turn = own ? -m.angle : m.angle;
    if (OneOf(e.type, {"TEXT", "MTEXT", "INSERT", "ATTRIB"}))
        e.rotation = TurnAngle(e.rotation, turn);
    if (e.type == "ARC") {
        e.startAngle = TurnAngle(e.startAngle, turn);
        e.endAngle = TurnAngle(e.endAngle, turn);
    }
    if (e.type == "IMAGE") {
        e.uVector = TurnVector(e.uVector, m.angle, m.scale);
        e.vVector = TurnVector(e.vVector, m.angle, m.scale);
    }
    // Radius, height and INSERT scale grow by the map's factor; rotation and moves leave them,
    // since their scale is 1.
    e.radius *= m.scale;
    e.height *= m.scale;
    if (e.type == "INSERT")
        e.scale = {e.scale.x * m.scale, e.scale.y * m.scale, e.scale.z * m.scale};
    return true;
}

// The similarity p' = to + scale * R(angle) * (p - from); z only scales.
TPointMap Similarity(const TPoint3& from, const TPoint3& to, double angle, double scale)
{
    TPointMap m;
    m.angle = angle;
    m.scale = scale;
    const double c = std::cos(angle) * scale, s = std::sin(angle) * scale;
    // The lambda captures its values by copy, so the map outlives the arguments. It never fails.
    m.point = [=](TPoint3& p) {
        const double dx = p.x - from.x, dy = p.y - from.y;
        p = {to.x + dx * c - dy * s, to.y + dx * s + dy * c, to.z + (p.z - from.z) * scale};
        return true;
    };
    return m;
}

} // namespace

// Returns the first group with this code that parses as a number, or the given default.
double GroupNumber(const TEntity& e, int code, double otherwise)
{
    double v = 0;
    for (const auto& g : e.extra)
        if (g.code == code && ParseNumber(g.value, v))
            return v;
    return otherwise;
}

TPoint3 EntityNormal(const TEntity& e)
{
    // A missing normal component defaults to (0, 0, 1).
    return {GroupNumber(e, 210, 0), GroupNumber(e, 220, 0), GroupNumber(e, 230, 1)};
}

TEntityPlane EntityPlane(const TEntity& e)
{
    // Exact comparisons: a normal such as (0, 0, 0.999) counts as Other.
    const TPoint3 n = EntityNormal(e);
    const double x = n.x, y = n.y, z = n.z;
    if (x == 0 && y == 0 && z == 1)
        return TEntityPlane::World;
    if (x == 0 && y == 0 && z == -1)
        return TEntityPlane::Mirrored;
    return TEntityPlane::Other;
}

bool CanChangeGeometry(const TEntity& e)
{
    if (OneOf(e.type, {"HATCH", "MULTILEADER", "MLEADER", "REGION", "3DSOLID", "BODY", "SURFACE", "PLANESURFACE",
                       "EXTRUDEDSURFACE", "LOFTEDSURFACE", "REVOLVEDSURFACE", "SWEPTSURFACE", "ACAD_PROXY_ENTITY",
                       "ARC_DIMENSION", "LARGE_RADIAL_DIMENSION"}))
        return false;
    if (EntityPlane(e) == TEntityPlane::Other)
        return false;
    // One attribute that can't change blocks its whole INSERT.
    for (const auto& a : e.attribs)
        if (!CanChangeGeometry(a))
            return false;
    return true;
}

bool MapEntity(TEntity& e, const TPointMap& m)
{
    // An entity that can't change is skipped and reported as success.
    if (!CanChangeGeometry(e))
        return true;
    const bool mirrored = EntityPlane(e) == TEntityPlane::Mirrored;
    // Modelled fields, then raw groups, then attributes. Mapping stops at the first failure,
    // leaving earlier changes in place.
    if (e.IsKnownType() && !MapModelled(e, m, mirrored))
        return false;
    if (!MapGroups(e, m, mirrored))
        return false;
    for (auto& a : e.attribs)
        if (!MapEntity(a, m))
            return false;
    return true;
}

int TextAlignmentCode(const TEntity& e)
{
    if (e.valign == 0 || e.halign > 2)
        return e.halign;
    // valign 1 with halign 0 gives 12, and valign 3 with halign 2 gives 8; halign above 2 is
    // returned as is.
    return (3 - e.valign) * 3 + 6 + e.halign;
}

bool TextBetweenTwoPoints(const TEntity& e)
{
    const int a = TextAlignmentCode(e);
    return (e.type == "TEXT" || e.type == "ATTRIB") && (a == 3 || a == 5) && e.points.size() > 1;
}

TPoint3 ModelledPointInWorld(const TEntity& e, const TPoint3& p)
{
    return EntityPlane(e) == TEntityPlane::Mirrored && OwnPlanePoints(e) ? Mirror(p) : p;
}

std::vector<TPoint3> GroupPoints(const TEntity& e, int code)
{
    const bool mirrored = EntityPlane(e) == TEntityPlane::Mirrored && GroupRole(e, code) == TRole::OwnPoint;
    std::vector<TPoint3> out;
    for (const TGroupPoint& gp : GroupPointList(e))
        if (gp.code == code)
            out.push_back(mirrored ? Mirror(gp.p) : gp.p);
    return out;
}

// Writes the points back in the order the groups hold them. It returns false, changing nothing,
// when the count differs from the groups with that code.
bool SetGroupPoints(TEntity& e, int code, const std::vector<TPoint3>& points)
{
    const bool mirrored = EntityPlane(e) == TEntityPlane::Mirrored && GroupRole(e, code) == TRole::OwnPoint;
    std::vector<TGroupPoint> list;
    for (const TGroupPoint& gp : GroupPointList(e))
        if (gp.code == code)
            list.push_back(gp);
    if (list.size() != points.size())
        return false;
    for (size_t i = 0; i < list.size(); ++i)
        StoreGroupPoint(e, list[i], mirrored ? Mirror(points[i]) : points[i]);
    return true;
}

std::vector<int> CoordinateCodes(const TEntity& e)
{
    if (OneOf(e.type, {"3DFACE", "SOLID", "TRACE"}))
        return {10, 11, 12, 13};
    if (e.type == "LEADER")
        return {10};
    if (e.type == "MLINE")
        return {11};
    return {};
}

void MoveEntity(TEntity& e, const TPoint3& from, const TPoint3& to)
{
    // Move, rotate and scale all go through MapEntity; Similarity never fails, so its result is
    // not checked.
    MapEntity(e, Similarity(from, to, 0, 1));
}

void RotateEntity(TEntity& e, const TPoint3& base, double angle)
{
    MapEntity(e, Similarity(base, base, angle, 1));
}

void ScaleEntity(TEntity& e, const TPoint3& base, double factor)
{
    MapEntity(e, Similarity(base, base, 0, factor));
}

namespace {

// Angles are normalised to [0, 2π). When start > end the arc wraps through zero, so 350° to 10°
// includes 0.
bool AngleInArc(double a, double start, double end)
{
    auto norm = [](double v) {
        v = std::fmod(v, 2 * M_PI);
        return v < 0 ? v + 2 * M_PI : v;
    };
    double s = norm(start), en = norm(end), x = norm(a);
    return s <= en ? (x >= s && x <= en) : (x >= s || x <= en);
}

TBox TextBox(const TEntity& e)
{
    TBox b;
    if (e.points.empty())
        return b;
    const TPoint3& p = e.points[0];
    // An estimated width: 5 characters at height 2 and width factor 1 give 6. A non-positive
    // factor counts as 1, and the length is the string's byte count.
    double w = static_cast<double>(e.text.size()) * e.height * 0.6 * (e.widthFactor > 0 ? e.widthFactor : 1);
    double c = std::cos(e.rotation), s = std::sin(e.rotation);
    const double corners[4][2] = {{0, 0}, {w, 0}, {w, e.height}, {0, e.height}};
    for (auto& k : corners)
        b.Add({p.x + k[0] * c - k[1] * s, p.y + k[0] * s + k[1] * c, p.z});
    return b;
}

// The box of an unmodelled entity in the world plane.
TBox GroupBox(const TEntity& e)
{
    TBox b;
    const bool mirrored = EntityPlane(e) == TEntityPlane::Mirrored;
    auto first = [&](int code) {
        std::vector<TPoint3> p = GroupPoints(e, code);
        return p.empty() ? TPoint3{} : p[0];
    };
    if (e.type == "ELLIPSE") {
        // The whole ellipse: half-extents of its two axes.
        const TPoint3 c = first(10), u = first(11);
        const double ratio = GroupNumber(e, 40, 1);
        // v is the minor axis, perpendicular to u and scaled by the ratio. u = (3, 0) with ratio
        // 0.5 gives v = (0, 1.5), so hx = 3 and hy = 1.5.
        const TPoint3 v{-u.y * ratio, u.x * ratio, 0};
        const double hx = std::hypot(u.x, v.x), hy = std::hypot(u.y, v.y);
        b.Add({c.x - hx, c.y - hy, c.z});
        b.Add({c.x + hx, c.y + hy, c.z});
        return b;
    }
    if (e.type == "WIPEOUT") {
        const TPoint3 p = first(10), u = first(11), v = first(12);
        // Width and height default to 1, so the corners are p, p+u, p+v and p+u+v scaled by them.
        const double w = GroupNumber(e, 13, 1), h = GroupNumber(e, 23, 1);
        for (double i : {0.0, w})
            for (double j : {0.0, h})
                b.Add({p.x + u.x * i + v.x * j, p.y + u.y * i + v.y * j, p.z});
        return b;
    }
    for (const TGroupPoint& gp : GroupPointList(e)) {
        const TRole role = GroupRole(e, gp.code);
        // Only point roles count, and (0, 0) points are skipped as in MapGroups.
        if ((role != TRole::Point && role != TRole::OwnPoint) || (gp.p.x == 0 && gp.p.y == 0))
            continue;
        b.Add(mirrored && role == TRole::OwnPoint ? Mirror(gp.p) : gp.p);
    }
    return b;
}

// The box of a modelled entity in its own plane.
TBox ModelledBox(const TEntity& e, const TDrawing* drawing)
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
        // Besides the end points, each quadrant angle the arc passes through reaches the circle's
        // extreme in x or y.
        for (int q = 0; q < 4; ++q)
            if (AngleInArc(q * M_PI / 2, e.startAngle, e.endAngle))
                b.Add(at(q * M_PI / 2));
    } else if (t == "TEXT" || t == "MTEXT" || t == "ATTRIB") {
        b = TextBox(e);
    } else if (t == "INSERT" && !e.points.empty()) {
        const TPoint3& p = e.points[0];
        TBox inner;
        if (drawing)
            for (const auto& blk : drawing->blocks)
                if (blk.name == e.name)
                    for (const auto& be : blk.entities)
                        inner.Merge(EntityBoundingBox(be, nullptr));
        if (inner.valid) {
            double c = std::cos(e.rotation), s = std::sin(e.rotation);
            const double xs[2] = {inner.min.x, inner.max.x}, ys[2] = {inner.min.y, inner.max.y};
            for (double x : xs)
                for (double y : ys) {
                    // The block box's corners are scaled, rotated about the insertion point and
                    // moved to it.
                    double lx = x * e.scale.x, ly = y * e.scale.y;
                    b.Add({p.x + lx * c - ly * s, p.y + lx * s + ly * c, p.z});
                }
        } else {
            b.Add(p);
        }
        for (const auto& a : e.attribs)
            b.Merge(TextBox(a));
    } else if (t == "IMAGE" && !e.points.empty()) {
        const TPoint3& p = e.points[0];
        TPoint3 u{e.uVector.x * e.imageWidth, e.uVector.y * e.imageWidth, 0};
        TPoint3 v{e.vVector.x * e.imageHeight, e.vVector.y * e.imageHeight, 0};
        b.Add(p);
        b.Add({p.x + u.x, p.y + u.y, p.z});
        b.Add({p.x + v.x, p.y + v.y, p.z});
        b.Add({p.x + u.x + v.x, p.y + u.y + v.y, p.z});
    } else {
        for (const auto& p : e.points)
            b.Add(p);
    }
    return b;
}

} // namespace

TBox EntityBoundingBox(const TEntity& e, const TDrawing* drawing)
{
    if (!CanChangeGeometry(e))
        return {};
    if (!e.IsKnownType())
        return GroupBox(e);
    TBox b = ModelledBox(e, drawing);
    // A mirrored box is rebuilt from its flipped corners, because flipping swaps the minimum and
    // maximum in x and z.
    if (b.valid && EntityPlane(e) == TEntityPlane::Mirrored && OwnPlanePoints(e)) {
        TBox w;
        w.Add(Mirror(b.min));
        w.Add(Mirror(b.max));
        return w;
    }
    return b;
}

TBox DrawingExtents(const TDrawing& d)
{
    TBox b;
    // Only the first ModelSpaceCount entities are measured, with the drawing passed so INSERTs
    // include their blocks.
    for (std::size_t i = 0; i < d.ModelSpaceCount(); ++i)
        b.Merge(EntityBoundingBox(d.entities[i], &d));
    return b;
}
