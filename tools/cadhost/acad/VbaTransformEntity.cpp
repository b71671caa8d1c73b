#include "tools/cadhost/acad/VbaTransformEntity.h"

#include <algorithm>
#include <cmath>

#include "engine/RoundPlacement.h"

#include "tools/cadhost/acad/ObjModel.h"
#include "tools/cadhost/drawing/DrawingCompare.h"
#include "tools/cadhost/drawing/EntityGeometry.h"

namespace {

// Where a changed entity must be found again.
constexpr double kBound = 0.002;

bool OneOf(const std::string& t, std::initializer_list<const char*> types)
{
    for (const char* n : types)
        if (t == n)
            return true;
    return false;
}

// Aligned (3) and fitted (5) texts lie between their two points.
bool BetweenTwoPoints(int alignment) { return alignment == 3 || alignment == 5; }

TPoint3 WorldPoint(const TEntity& e, size_t i) { return ModelledPointInWorld(e, e.points[i]); }

// The vertices as the object model's Coordinates take them.
std::vector<double> FlatCoordinates(const TEntity& e)
{
    std::vector<double> flat;
    const std::vector<int> codes = CoordinateCodes(e);
    if (!codes.empty()) {
        for (int code : codes)
            for (const TPoint3& p : GroupPoints(e, code))
                flat.insert(flat.end(), {p.x, p.y, p.z});
        return flat;
    }
    for (const TPoint3& p : e.points) {
        flat.insert(flat.end(), {p.x, p.y});
        if (e.type != "LWPOLYLINE")
            flat.push_back(p.z);
    }
    return flat;
}

double AngleOff(double a, double b) { return std::fabs(std::remainder(a - b, 2 * M_PI)); }

// The point of a TEXT it is placed by: 1 its alignment point, 0 its insertion point.
size_t TextAnchorIndex(const TEntity& e)
{
    const bool byAlignment = TextAlignmentCode(e) != 0 && e.points.size() > 1 && (e.points[1].x != 0 || e.points[1].y != 0);
    return byAlignment ? 1 : 0;
}

// How far the box reaches from p (its farthest corner).
double Reach(const TBox& box, const TPoint3& p)
{
    return std::hypot(std::max(std::fabs(box.min.x - p.x), std::fabs(box.max.x - p.x)),
                      std::max(std::fabs(box.min.y - p.y), std::fabs(box.max.y - p.y)));
}

} // namespace

// The turn and scale of north at a point, and the point's new place.
bool TVbaEntityChange::Local(const TPoint3& at, TPoint3& to, double& rot, double& scale)
{
    TPoint3 b{at.x, at.y + 10, at.z};
    to = at;
    if (!map_(to) || !map_(b))
        return false;
    rot = std::atan2(b.y - to.y, b.x - to.x) - M_PI / 2;
    scale = std::hypot(b.x - to.x, b.y - to.y) / 10;
    return true;
}

TVbaEntityChange::TPlan TVbaEntityChange::Prepare(const TEntity& e)
{
    const std::string& t = e.type;
    if (!CanChangeGeometry(e)) {
        left.Add(ObjectNameOf(e));
        return TPlan::Left;
    }
    if (t == "IMAGE" && !options_.images)
        return TPlan::Skip;
    if (t == "INSERT") {
        const TBlock* b = s_.Drawing().FindBlock(e.name);
        if (b && b->IsXref() && !options_.xrefs)
            return TPlan::Skip;
    }
    const TBox box = EntityBoundingBox(e, &s_.Drawing());
    if (!box.valid)
        return TPlan::Skip;  // no geometry
    if (OneOf(t, {"CIRCLE", "ARC"}))
        return PrepareRound(e);
    before_ = e;
    middle_ = {(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2, 0};
    const bool lwpoly = t == "LWPOLYLINE" || t == "POLYLINE" || t == "POINT";
    if (t == "LINE")
        way_ = TWay::Line;
    else if ((lwpoly && !e.rawCoordinates) || OneOf(t, {"3DFACE", "SOLID", "TRACE"}))
        way_ = TWay::Coordinates;
    else
        way_ = TWay::Anchored;
    // Lines, polylines and points have nothing to turn.
    double rot = 0, scale = 1;
    TPoint3 middleTo = middle_;
    if (way_ == TWay::Anchored && !Local(middle_, middleTo, rot, scale))
        return TPlan::ServiceFailed;
    const bool unrotated = std::fabs(std::sin(e.rotation / 2)) <= 1e-10;
    const bool anonymous = !e.name.empty() && e.name[0] == '*';
    textReach_ = 0;
    if (t == "TEXT" || t == "MTEXT") {
        // Texts keep their height unless their far end would then miss.
        const double reach = Reach(box, WorldPoint(e, t == "TEXT" ? TextAnchorIndex(e) : 0));
        if (std::fabs(scale - 1) * reach <= kBound || !(e.height > 0))
            scale = 1;
        else
            textReach_ = reach;
        if (options_.noRotText && unrotated)
            rot = 0;
    } else if (t == "INSERT") {
        if (!anonymous && options_.noRotSymbol && unrotated)
            rot = 0;
        if (!anonymous && options_.noScaleSymbol)
            scale = 1;
    }
    angle_ = rot;
    scale_ = scale;
    TPointMap m;
    m.point = map_;
    m.angle = rot;
    m.scale = scale;
    target_ = e;
    if (!MapEntity(target_, m))
        return TPlan::ServiceFailed;
    // The anchor: the point that defines the entity; the box's middle for the rest.
    anchor_ = nullptr;
    to_ = middleTo;
    size_t k = 0;
    if (OneOf(t, {"INSERT", "MTEXT"})) {
        anchor_ = "InsertionPoint";
    } else if (t == "TEXT") {
        k = TextAnchorIndex(e);
        anchor_ = k == 1 ? "TextAlignmentPoint" : "InsertionPoint";
    }
    if (anchor_)
        to_ = WorldPoint(target_, k);
    return TPlan::Change;
}

// A circle or arc by the rule of RoundPlacement.h: its centre, radius and
// angles written; left when no circle holds its defining points.
TVbaEntityChange::TPlan TVbaEntityChange::PrepareRound(const TEntity& e)
{
    const bool arc = e.type == "ARC";
    const bool mirrored = EntityPlane(e) == TEntityPlane::Mirrored;
    auto world = [&](double a) { return mirrored ? M_PI - a : a; };
    const TPoint3 c = WorldPoint(e, 0);
    TPoint3 to = c;
    if (!map_(to))
        return TPlan::ServiceFailed;
    std::vector<TRoundPoint> images;
    for (double a : RoundAngles(!arc, world(e.startAngle), world(e.endAngle))) {
        const TRoundPoint p = RoundPointAt({c.x, c.y}, e.radius, a);
        TPoint3 q{p.x, p.y, c.z};
        if (!map_(q))
            return TPlan::ServiceFailed;
        images.push_back({q.x, q.y});
    }
    const TRoundFree placed = PlaceRoundFree({to.x, to.y}, images);
    if (!placed.Holds()) {
        left.Add(ObjectNameOf(e));
        return TPlan::Left;
    }
    before_ = target_ = e;
    target_.points[0] = ModelledPointInWorld(e, to);
    target_.radius = placed.radius;
    if (arc) {
        target_.startAngle = world(placed.angles[0]);
        target_.endAngle = world(placed.angles[1]);
    }
    way_ = TWay::Round;
    to_ = to;
    return TPlan::Change;
}

void TVbaEntityChange::Apply()
{
    const std::string kind = ObjectNameOf(before_);
    try {
        Change(NewEntityObject(s_, before_.handle));
    } catch (const std::exception&) {
        left.Add(kind);
        return;
    }
    const TEntity* got = s_.Drawing().FindEntity(before_.handle);
    if (!got || !HeldAsAsked(*got))
        wrong.Add(kind);
}

void TVbaEntityChange::Change(TAutoObjectPtr obj)
{
    if (way_ == TWay::Line) {
        obj->Put("StartPoint", s_.MakePointValue(target_.points[0]));
        obj->Put("EndPoint", s_.MakePointValue(target_.points[1]));
        return;
    }
    if (way_ == TWay::Coordinates) {
        obj->Put("Coordinates", TVariant::DoubleArray(FlatCoordinates(target_)));
        return;
    }
    if (way_ == TWay::Round) {
        obj->Put("Center", s_.MakePointValue(to_));
        obj->Put("Radius", target_.radius);
        if (before_.type == "ARC") {
            obj->Put("StartAngle", target_.startAngle);
            obj->Put("EndAngle", target_.endAngle);
        }
        return;
    }
    const TPoint3 from = anchor_ ? s_.ReadPointValue(obj->Get(anchor_)) : middle_;
    const TVariant to = s_.MakePointValue(to_);
    obj->Call("Move", {s_.MakePointValue(from), to});
    if (angle_ != 0)
        obj->Call("Rotate", {to, angle_});
    if (scale_ != 1)
        obj->Call("ScaleEntity", {to, scale_});
    if (before_.type == "TEXT" && TextBetweenTwoPoints(before_))
        obj->Put("InsertionPoint", s_.MakePointValue(WorldPoint(target_, 0)));
    if (before_.type == "INSERT" && !target_.attribs.empty())
        PlaceAttributes(obj);
}

// Each attribute by its own points, not by its offset from the block's
// anchor: a left-aligned one by its insertion point, an aligned or fitted
// one by both, any other by its alignment point.
void TVbaEntityChange::PlaceAttributes(TAutoObjectPtr obj)
{
    const TVariant list = obj->Call("GetAttributes");
    const std::vector<TVariant>& items = list.AsArray().items;
    if (items.size() != target_.attribs.size())
        throw EAutoError(aeFailed, "the block's attributes changed");
    for (size_t i = 0; i < items.size(); ++i) {
        const TEntity& a = target_.attribs[i];
        const TAutoObjectPtr attribute = items[i].AsObject();
        const int alignment = attribute->Get("Alignment").AsInt();
        if (alignment == 0 || BetweenTwoPoints(alignment))
            attribute->Put("InsertionPoint", s_.MakePointValue(WorldPoint(a, 0)));
        if (alignment != 0 && a.points.size() > 1)
            attribute->Put("TextAlignmentPoint", s_.MakePointValue(WorldPoint(a, 1)));
    }
}

// A text or block by its own points and its rotation (kept or turned), an
// arc by its angles too, everything else by all its points.
bool TVbaEntityChange::HeldAsAsked(const TEntity& got) const
{
    if (!CompareEntityPoints(target_, got, kBound, got.handle).empty())
        return false;
    auto turned = [](const TEntity& want, const TEntity& have) {
        return !OneOf(want.type, {"TEXT", "MTEXT", "INSERT", "ATTRIB"}) || AngleOff(want.rotation, have.rotation) <= 1e-6;
    };
    if (!turned(target_, got) || got.attribs.size() != target_.attribs.size())
        return false;
    for (size_t i = 0; i < got.attribs.size(); ++i)
        if (!turned(target_.attribs[i], got.attribs[i]))
            return false;
    // A scaled text's far end where its height puts it.
    if (textReach_ > 0 && !(std::fabs(got.height / before_.height - scale_) * textReach_ <= kBound))
        return false;
    if (got.type == "ARC" && !(AngleOff(got.startAngle, target_.startAngle) * got.radius <= kBound &&
                               AngleOff(got.endAngle, target_.endAngle) * got.radius <= kBound))
        return false;
    return true;
}
