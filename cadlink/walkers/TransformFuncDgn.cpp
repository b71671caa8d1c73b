// The active-model walker of MicroStation from V8 on.
#include "cadlink/channels/MstnObjects.h"
#include "cadlink/link/CadLinkState.h"
#include "cadlink/model/MstnElementType.h"
#include "cadlink/walkers/DgnRun.h"
#include "cadlink/walkers/ReadBackChecks.h"
#include "cadlink/walkers/TransformFuncCallback.h"
#include "engine/RoundPlacement.h"
#include "foundation/Geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

namespace {

const char* const kCriteriaProgId = "MicroStationDGN.ElementScanCriteria";

bool IsVertexType(int type)
{
    return type == mstLine || type == mstLineString || type == mstShape || type == mstCurve ||
           type == mstPointString;
}

// The element's class in the object model, as the run's message names it.
std::string KindName(int type)
{
    switch (type) {
    case mstCellHeader: return "CellElement";
    case mstLine: return "LineElement";
    case mstLineString: return "LineStringElement";
    case mstShape: return "ShapeElement";
    case mstTextNode: return "TextNodeElement";
    case mstCurve: return "CurveElement";
    case mstComplexChain: return "ComplexStringElement";
    case mstComplexShape: return "ComplexShapeElement";
    case mstEllipse: return "EllipseElement";
    case mstArc: return "ArcElement";
    case mstText: return "TextElement";
    case mstPointString: return "PointStringElement";
    case mstBSplineCurve: return "BsplineCurveElement";
    case mstSharedCell: return "SharedCellElement";
    case mstTag: return "TagElement";
    default: return "Element";
    }
}

// What a walk made of an element: transformed (read back where the engine
// puts it), left as it was, or found wrong (elsewhere, or unreadable).
enum class TOutcome { Done, Left, Wrong };

TOutcome OutcomeOf(THeld held)
{
    return held == THeld::New ? TOutcome::Done : held == THeld::Old ? TOutcome::Left : TOutcome::Wrong;
}

// Where a range read back may be off the one expected.
constexpr double kPlaceBound = 0.002;
// A cell's part is moved as its origin is: within this of the placement.
constexpr double kPartBound = 0.001;

// A similarity about a pivot: turned (counter-clockwise), scaled, then
// moved so that the pivot lands on the target.
struct TPlacement {
    TPlanePoint pivot, target;
    double rotation = 0, scale = 1;
    TPlanePoint Apply(const TPlanePoint& p) const
    {
        const double dx = p.x - pivot.x, dy = p.y - pivot.y, c = std::cos(rotation), s = std::sin(rotation);
        return {target.x + scale * (c * dx - s * dy), target.y + scale * (s * dx + c * dy)};
    }
};

// A text keeps its size unless its far end, reach from its origin, would
// then be more than the bound off the engine's.
bool FarEndMisses(const TPlacement& placement, double reach)
{
    return !(std::fabs(placement.scale - 1) * reach <= kPlaceBound);
}

// The far end of a text scaled from the old height to the new one where
// the scale puts it.
bool ScaledTextHeld(double oldHeight, double newHeight, double scale, double reach)
{
    return std::fabs(newHeight / oldHeight - scale) * reach <= kPlaceBound;
}

TPlanePoint Plane(const TMstnPoint& p)
{
    return {p.x, p.y};
}

// The element's range (x and y) read back: the old one, the one the
// placement gives (a turned range holds its content within the turned
// box and covers all of it but what the turn may take off the corners),
// or neither.
THeld RangeHeld(const TMstnPoint& oldLow, const TMstnPoint& oldHigh, const TMstnPoint& low,
                const TMstnPoint& high, const TPlacement& placement)
{
    const std::vector<TPlanePoint> back{Plane(low), Plane(high)}, old{Plane(oldLow), Plane(oldHigh)};
    if (HeldPoints(back, old, old) == THeld::New)
        return THeld::Old;
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (const TPlanePoint& corner : {TPlanePoint{oldLow.x, oldLow.y}, TPlanePoint{oldHigh.x, oldLow.y},
                                      TPlanePoint{oldLow.x, oldHigh.y}, TPlanePoint{oldHigh.x, oldHigh.y}}) {
        const TPlanePoint p = placement.Apply(corner);
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    const double slack = placement.scale * ((oldHigh.x - oldLow.x) + (oldHigh.y - oldLow.y)) *
                             std::fabs(std::sin(placement.rotation)) + kPlaceBound;
    const bool within = low.x >= minX - kPlaceBound && low.y >= minY - kPlaceBound && high.x <= maxX + kPlaceBound &&
                        high.y <= maxY + kPlaceBound;
    const bool covers = low.x <= minX + slack && low.y <= minY + slack && high.x >= maxX - slack &&
                        high.y >= maxY - slack;
    return within && covers ? THeld::New : THeld::Neither;
}

// What an element's read-back compares, kept in the run's mark so that a
// resumed run reads a marked element back as after its change: the
// vertices' digest; or two points (an open arc's ends, its centre by the
// placement; a closed arc's or ellipse's centre and
// start, a text's or cell's origin and the point at its reach in its
// direction) before and as placed, with a cell's range and placement; or
// the range and placement of any other element. A turn or scale shows in
// no range closely enough: a cell's and any other's but an arc's or text's
// two points that move with it, as placed, too (PartEnds).
struct TDgnCheck {
    // How it is read back.
    static constexpr int Vertices = 1, Ends = 2, CentreStart = 3, Origin = 4, Range = 5, CentreEnds = 6;
    int read = 0;
    bool cell = false;
    std::vector<double> digest;
    std::vector<TPlanePoint> old{{}, {}}, now{{}, {}};
    double reach = 0;
    TMstnPoint low, high;
    TPlacement made;
    bool hasPart = false;
    TPlanePoint part[2];
    bool scaledText = false;  // a text scaled for its far end, and its height
    double height = 0;        // before where it could be read

    std::vector<double> Values() const
    {
        if (read == Vertices) {
            std::vector<double> v{double(Vertices)};
            v.insert(v.end(), digest.begin(), digest.end());
            return v;
        }
        return {double(read), cell ? 1.0 : 0.0, reach, old[0].x, old[0].y, old[1].x, old[1].y, now[0].x, now[0].y,
                now[1].x, now[1].y, low.x, low.y, high.x, high.y, made.pivot.x, made.pivot.y, made.target.x,
                made.target.y, made.rotation, made.scale, hasPart ? 1.0 : 0.0, part[0].x, part[0].y, part[1].x,
                part[1].y, scaledText ? 1.0 : 0.0, height};
    }
    // False for a mark of an older form (no values) or of another.
    bool FromValues(const std::vector<double>& v)
    {
        if (v.size() == 8 && v[0] == Vertices) {
            read = Vertices;
            digest.assign(v.begin() + 1, v.end());
            return true;
        }
        if (v.size() != 28 || !(v[0] >= Ends && v[0] <= CentreEnds))
            return false;
        read = static_cast<int>(v[0]);
        cell = v[1] != 0;
        reach = v[2];
        old = {{v[3], v[4]}, {v[5], v[6]}};
        now = {{v[7], v[8]}, {v[9], v[10]}};
        low = {v[11], v[12], 0};
        high = {v[13], v[14], 0};
        made.pivot = {v[15], v[16]};
        made.target = {v[17], v[18]};
        made.rotation = v[19];
        made.scale = v[20];
        hasPart = v[21] != 0;
        part[0] = {v[22], v[23]};
        part[1] = {v[24], v[25]};
        scaledText = v[26] != 0;
        height = v[27];
        return true;
    }
};

// Two points that move with an element placed whole: its first part's
// ends (a cell's, a complex element's), else its own; raises without.
std::array<TMstnPoint, 2> PartEnds(TAutoObject& element)
{
    try {
        return MstnFirstPartEnds(element);
    } catch (const std::exception&) {
        return {MstnStartPoint(element), MstnEndPoint(element)};
    }
}

// The check's two points where the placement puts them (none kept: held).
bool PartsHeld(TAutoObject& element, const TDgnCheck& c)
{
    if (!c.hasPart)
        return true;
    const std::array<TMstnPoint, 2> ends = PartEnds(element);
    for (size_t k = 0; k < 2; ++k)
        if (!(std::hypot(ends[k].x - c.part[k].x, ends[k].y - c.part[k].y) <= kPartBound))
            return false;
    return true;
}

class TDgnWalk {
public:
    TDgnWalk(TAutoObjectPtr model, bool noRotText, bool noRotSymbol, bool noScaleSymbol, TPointCallback callback,
             const TDrawingRun& run)
        : model_(std::move(model)), noRotText_(noRotText), noRotSymbol_(noRotSymbol), noScaleSymbol_(noScaleSymbol),
          callback_(callback), run_(run)
    {
    }
    // The model's record of the run: false when nothing is left to walk.
    bool BeginRecord(const TAutoObjectPtr& criteria);
    // Once every element was walked: the marks and the record removed.
    void EndRecord(const TAutoObjectPtr& criteria);
    // The element walked and counted by its kind when it was not done.
    void Element(TAutoObject& element);
    TGuardedCallback& Callback() { return callback_; }

    TLeftEntities left_, wrong_;

private:
    TOutcome Walked(TAutoObject& element, int type);
    std::optional<TOutcome> Vertices(TAutoObject& element);
    TOutcome OriginPath(TAutoObject& element, int type);
    TOutcome ReadBackPlaced(TAutoObject& element, const TDgnCheck& check);
    TOutcome Resumed(TAutoObject& element, const std::vector<double>& values);
    TOutcome RoundPath(TAutoObject& element);
    TPlanePoint Map(const TPlanePoint& p);
    TPlacement PlacementBy(const TPlanePoint& pivot, const TPlanePoint& far);
    void Place(TAutoObject& element, const TMstnPoint& pivot, const TPlacement& placement, bool rotate, bool scale,
               const TDgnCheck& check);
    void Rewrite(TAutoObject& element, const TDgnCheck& check);
    TDrawingRunStore Store(const TAutoObjectPtr& criteria);
    bool ClearMarks(const TAutoObjectPtr& criteria);

    TAutoObjectPtr model_;
    bool noRotText_, noRotSymbol_, noScaleSymbol_;
    TGuardedCallback callback_;
    TDrawingRun run_;
    bool keep_ = false;    // the model keeps the record of this run
    bool resume_ = false;  // it carried the record of this transformation: marks count
    bool marked_ = false;  // an element took a mark
    bool rewriteSent_ = false;  // the element's Rewrite was called: only a read-back tells
};

TDrawingRunStore TDgnWalk::Store(const TAutoObjectPtr& criteria)
{
    return {[this](TDrawingRun& run) { return vmReadDgnRun(*model_, run); },
            [this](const TDrawingRun& run) { vmWriteDgnRun(*model_, run); },
            [this] { vmRemoveDgnRun(*model_); },
            [this, criteria] { return ClearMarks(criteria); }};
}

bool TDgnWalk::BeginRecord(const TAutoObjectPtr& criteria)
{
    const TRunStart start = BeginDrawingRun(run_, Store(criteria));
    keep_ = start == TRunStart::New || start == TRunStart::Resume;
    resume_ = start == TRunStart::Resume;
    return start != TRunStart::Nothing;
}

void TDgnWalk::EndRecord(const TAutoObjectPtr& criteria)
{
    if (keep_)
        EndDrawingRun(run_, Store(criteria));
}

// False when a mark stayed on an element.
bool TDgnWalk::ClearMarks(const TAutoObjectPtr& criteria)
{
    bool cleared = true;
    try {
        TAutoObjectPtr enumerator = MstnScan(*model_, criteria);
        while (MstnMoveNext(*enumerator)) {
            try {
                ClearDgnElementMark(*MstnCurrent(*enumerator));
            } catch (const std::exception&) {
                cleared = false;
            }
        }
    } catch (const std::exception&) {
        return false;
    }
    return cleared;
}

// The element's one change, with the run's mark on it (with what its
// read-back compares). A mark refused before any element took one leaves
// the walk without a record; later it leaves the element unchanged (an
// unmarked move would be made again).
void TDgnWalk::Rewrite(TAutoObject& element, const TDgnCheck& check)
{
    if (keep_) {
        try {
            SetDgnElementMark(element, run_.Id, check.Values());
            marked_ = true;
        } catch (const std::exception&) {
            if (marked_ || resume_)
                throw;
            keep_ = false;
            vmRemoveDgnRun(*model_);
        }
    }
    // From here a failed call (also one that reached the session's bound
    // on silence and may still be carried out) is never sent again: the
    // element's read-back decides.
    rewriteSent_ = true;
    MstnRewrite(element);
}

std::vector<TMstnPoint> ReadVertices(TAutoObject& element)
{
    try {
        return MstnVertexList(element);
    } catch (const std::exception&) {
        return MstnGetVertices(element);
    }
}

// After the change: one call for all the vertices.
std::vector<TMstnPoint> ReadBackVertices(TAutoObject& element)
{
    try {
        return MstnGetVertices(element);
    } catch (const std::exception&) {
        return MstnVertexList(element);
    }
}

std::vector<TPlanePoint> PlanePoints(const std::vector<TMstnPoint>& v)
{
    std::vector<TPlanePoint> out;
    for (const TMstnPoint& p : v)
        out.push_back({p.x, p.y});
    return out;
}

TPlanePoint TDgnWalk::Map(const TPlanePoint& p)
{
    double n = 0, e = 0;
    callback_(p.y, p.x, n, e);
    return {e, n};
}

// The pivot on the engine's point, turned and scaled so that the far point
// lands on the engine's too: the two points where the element reaches.
TPlacement TDgnWalk::PlacementBy(const TPlanePoint& pivot, const TPlanePoint& far)
{
    TPlacement p;
    p.pivot = pivot;
    p.target = Map(pivot);
    const TPlanePoint to = Map(far);
    const double dx = far.x - pivot.x, dy = far.y - pivot.y, nx = to.x - p.target.x, ny = to.y - p.target.y;
    const double length = std::hypot(dx, dy);
    if (length > 0 && std::hypot(nx, ny) > 0) {
        p.rotation = std::remainder(std::atan2(ny, nx) - std::atan2(dy, dx), 2 * std::numbers::pi);
        p.scale = std::hypot(nx, ny) / length;
    }
    return p;
}

void TDgnWalk::Place(TAutoObject& element, const TMstnPoint& pivot, const TPlacement& placement, bool rotate,
                     bool scale, const TDgnCheck& check)
{
    if (rotate)
        MstnRotateAbout(element, pivot, placement.rotation);
    if (scale)
        MstnScaleAbout(element, pivot, placement.scale);
    MstnMoveBy(element, {placement.target.x - pivot.x, placement.target.y - pivot.y, 0});
    Rewrite(element, check);
}

// Every new vertex is computed before any is written. Once one is set the
// element is never moved another way: the design's copy, read back,
// decides. Nothing when the vertices could not be read or none was set
// (another path may take the element).
std::optional<TOutcome> TDgnWalk::Vertices(TAutoObject& element)
{
    std::vector<TMstnPoint> v;
    try {
        v = ReadVertices(element);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const std::vector<TPlanePoint> old = PlanePoints(v);
    for (size_t k = v.size(); k-- > 0;) {
        const TPlanePoint p = Map(old[k]);
        v[k].x = p.x;
        v[k].y = p.y;
    }
    TDgnCheck check;
    check.read = TDgnCheck::Vertices;
    check.digest = VertexDigest(PlanePoints(v));
    bool written = false;
    try {
        for (size_t k = v.size(); k-- > 0;) {
            MstnSetVertex(element, static_cast<int>(k), v[k]);
            written = true;
        }
        Rewrite(element, check);
    } catch (const std::exception&) {
        if (!written)
            return std::nullopt;
        if (!rewriteSent_)
            return TOutcome::Left;  // only the copy in memory changed
    }
    try {
        return OutcomeOf(HeldPoints(PlanePoints(ReadBackVertices(element)), old, PlanePoints(v)));
    } catch (const std::exception&) {
        return TOutcome::Wrong;
    }
}

// An arc or ellipse by the rule of RoundPlacement.h: turned and scaled
// about its centre, which goes where the engine puts it, so that its
// defining points on the curve (an open arc's ends; a closed one's four
// quarter points at its start point's distance) land within 2 mm of the
// engine's; left when no turn and scale does. Read back: its centre and
// end points (a closed one's start point).
TOutcome TDgnWalk::RoundPath(TAutoObject& element)
{
    const TMstnPoint origin = MstnOrigin(element);
    const TPlanePoint o = Plane(origin), s = Plane(MstnStartPoint(element)), e = Plane(MstnEndPoint(element));
    const bool closed = std::hypot(e.x - s.x, e.y - s.y) < 1e-3;
    const double radius = std::hypot(s.x - o.x, s.y - o.y);
    std::vector<TRoundPoint> points{{s.x, s.y}, {e.x, e.y}}, images;
    if (closed) {
        points.clear();
        for (double a : RoundAngles(true, std::atan2(s.y - o.y, s.x - o.x), 0))
            points.push_back(RoundPointAt({o.x, o.y}, radius, a));
    }
    for (const TRoundPoint& p : points) {
        const TPlanePoint q = Map({p.x, p.y});
        images.push_back({q.x, q.y});
    }
    TPlacement made;
    made.pivot = o;
    made.target = Map(o);
    const TRoundSimilarity placed = PlaceRoundSimilar({o.x, o.y}, {made.target.x, made.target.y}, points, images);
    if (!(radius > 0) || !placed.Holds())
        return TOutcome::Left;
    made.rotation = placed.rotation;
    made.scale = placed.scale;
    TDgnCheck check;
    check.made = made;
    check.read = closed ? TDgnCheck::CentreStart : TDgnCheck::CentreEnds;
    check.old = closed ? std::vector<TPlanePoint>{o, s} : std::vector<TPlanePoint>{s, e};
    check.now.clear();
    for (const TPlanePoint& p : check.old)
        check.now.push_back(made.Apply(p));
    try {
        Place(element, origin, made, true, true, check);
    } catch (const std::exception&) {
        if (!rewriteSent_)
            throw;  // only the copy in memory changed
    }
    return ReadBackPlaced(element, check);
}

// Other anchored elements turned and scaled about their anchor (a text or
// cell on the far end of its reach), then read back: a text's or cell's
// origin and orientation (a cell's range too, which shows its scale), the
// range of any other element. A text or tag is placed by its origin, its
// justification point; it is scaled (and its TextHeight read back) only
// where its far end needs it.
TOutcome TDgnWalk::OriginPath(TAutoObject& element, int type)
{
    bool rotate = true, scale = true, hasOrigin = true, orientation = false, text = false;
    switch (type) {
    case mstText:
    case mstTextNode:
    case mstTag:
        orientation = noRotText_;
        scale = false;
        text = true;
        break;
    case mstCellHeader:
    case mstSharedCell:
        orientation = noRotSymbol_;
        if (noScaleSymbol_)
            scale = false;
        break;
    case mstEllipse:
    case mstArc:
        return RoundPath(element);
    default:
        hasOrigin = false;
    }
    const bool cell = type == mstCellHeader || type == mstSharedCell;
    TMstnPoint origin, low, high;
    std::array<double, 9> m{};
    if (hasOrigin) {
        origin = MstnOrigin(element);
        m = MstnOrientation(element);
        MstnRange(element, low, high);
        if (orientation && std::fabs(static_cast<double>(ArcTan2(m[4], m[3])) - std::numbers::pi / 2) < 1e-10)
            rotate = false;
    } else {
        MstnRange(element, low, high);
        if (!((high.x - low.x) + (high.y - low.y) > 0))
            return TOutcome::Done;  // nothing to place
        origin = {(low.x + high.x) / 2, (low.y + high.y) / 2, 0};
    }
    if (cell && (!rotate || !scale)) {
        const std::string name = MstnCellName(element);
        if (name.empty() || name.rfind('*', 0) == 0 ||
            (!vmState.InHost && name.rfind("DWG Hatch:", 0) == 0)) {
            rotate = true;
            scale = true;
        }
    }
    const TPlanePoint o = Plane(origin);
    // The element's own x direction and how far it reaches from its anchor.
    double reach = 0, dirX = 1, dirY = 0;
    if (hasOrigin) {
        for (const TMstnPoint& c : {low, high, TMstnPoint{low.x, high.y, 0}, TMstnPoint{high.x, low.y, 0}})
            reach = std::max(reach, std::hypot(c.x - o.x, c.y - o.y));
        if (const double length = std::hypot(m[0], m[1]); length > 0) {
            dirX = m[0] / length;
            dirY = m[1] / length;
        }
    }
    if (!(reach > 0))
        reach = 10.0;
    const TMstnPoint pivot = origin;
    TPlacement placement;
    std::vector<TPlanePoint> old;  // what the read-back compares
    if (hasOrigin) {
        old = {o, {o.x + reach * dirX, o.y + reach * dirY}};
        // Turned and scaled on the side the element reaches to (a text
        // justified right lies behind its origin).
        const double side = ((low.x + high.x) / 2 - o.x) * dirX + ((low.y + high.y) / 2 - o.y) * dirY < 0 ? -1 : 1;
        placement = PlacementBy(o, {o.x + side * reach * dirX, o.y + side * reach * dirY});
    } else {
        placement = PlacementBy(o, Plane(high));
    }
    // A scaled text's height read back shows its scale where it can be read.
    std::optional<double> height;
    if (text && FarEndMisses(placement, reach)) {
        scale = true;
        try {
            height = MstnTextHeight(element);
        } catch (const std::exception&) {
        }
    }
    TPlacement made = placement;  // what the calls make of it
    if (!rotate)
        made.rotation = 0;
    if (!scale)
        made.scale = 1;
    TDgnCheck check;
    check.cell = cell;
    check.scaledText = text && scale;
    check.height = height && *height > 0 ? *height : 0;
    check.low = low;
    check.high = high;
    check.made = made;
    if (!hasOrigin) {
        check.read = TDgnCheck::Range;
    } else {
        check.read = TDgnCheck::Origin;
        check.reach = reach;
        check.old = old;
        check.now.clear();
        for (const TPlanePoint& p : old)
            check.now.push_back(made.Apply(p));
        // The orientation as a point at the reach's distance in its direction.
        std::vector<TPlanePoint>& now = check.now;
        const TPlanePoint turned = now[1];
        const double d = std::hypot(turned.x - now[0].x, turned.y - now[0].y);
        if (d > 0)
            now[1] = {now[0].x + reach * (turned.x - now[0].x) / d, now[0].y + reach * (turned.y - now[0].y) / d};
    }
    if (cell || !hasOrigin) {
        try {
            const std::array<TMstnPoint, 2> ends = PartEnds(element);
            for (size_t k = 0; k < 2; ++k)
                check.part[k] = made.Apply(Plane(ends[k]));
            check.hasPart = true;
        } catch (const std::exception&) {
        }
    }
    try {
        Place(element, pivot, made, rotate, scale, check);
    } catch (const std::exception&) {
        if (!rewriteSent_)
            throw;  // only the copy in memory changed
    }
    return ReadBackPlaced(element, check);
}

// The element read back as the check says; a failed read counts it wrong.
TOutcome TDgnWalk::ReadBackPlaced(TAutoObject& element, const TDgnCheck& c)
{
    try {
        if (c.read == TDgnCheck::Range) {
            TMstnPoint l, h;
            MstnRange(element, l, h);
            const THeld held = RangeHeld(c.low, c.high, l, h, c.made);
            return held == THeld::New && !PartsHeld(element, c) ? TOutcome::Wrong : OutcomeOf(held);
        }
        std::vector<TPlanePoint> back;
        if (c.read == TDgnCheck::CentreStart)
            back = {Plane(MstnOrigin(element)), Plane(MstnStartPoint(element))};
        else if (c.read == TDgnCheck::Ends)
            back = {Plane(MstnStartPoint(element)), Plane(MstnEndPoint(element))};
        else if (c.read == TDgnCheck::CentreEnds)
            return OutcomeOf(HeldPoints(
                {Plane(MstnOrigin(element)), Plane(MstnStartPoint(element)), Plane(MstnEndPoint(element))},
                {c.made.pivot, c.old[0], c.old[1]}, {c.made.target, c.now[0], c.now[1]}));
        if (!back.empty())
            return OutcomeOf(HeldPoints(back, c.old, c.now));
        const TPlanePoint at = Plane(MstnOrigin(element));
        const std::array<double, 9> r = MstnOrientation(element);
        const double length = std::hypot(r[0], r[1]);
        if (!(length > 0))
            return TOutcome::Wrong;
        back = {at, {at.x + c.reach * r[0] / length, at.y + c.reach * r[1] / length}};
        const THeld held = HeldPoints(back, c.old, c.now);
        if (held == THeld::New && c.height > 0)
            return ScaledTextHeld(c.height, MstnTextHeight(element), c.made.scale, c.reach) ? TOutcome::Done
                                                                                           : TOutcome::Wrong;
        // A cell's range shows its scale, as a scaled text's does.
        if (!(c.cell || c.scaledText) || held != THeld::New)
            return OutcomeOf(held);
        TMstnPoint l, h;
        MstnRange(element, l, h);
        return RangeHeld(c.low, c.high, l, h, c.made) == THeld::New && PartsHeld(element, c) ? TOutcome::Done
                                                                                              : TOutcome::Wrong;
    } catch (const std::exception&) {
        return TOutcome::Wrong;
    }
}

// An element the interrupted run marked, read back as after its change by
// what its mark keeps: found elsewhere (or as it was before, or with a
// mark that keeps nothing to check) it counts wrong.
TOutcome TDgnWalk::Resumed(TAutoObject& element, const std::vector<double>& values)
{
    TDgnCheck check;
    if (!check.FromValues(values))
        return TOutcome::Wrong;
    if (check.read != TDgnCheck::Vertices)
        return ReadBackPlaced(element, check) == TOutcome::Done ? TOutcome::Done : TOutcome::Wrong;
    try {
        return DigestHeld(check.digest, PlanePoints(ReadBackVertices(element))) ? TOutcome::Done : TOutcome::Wrong;
    } catch (const std::exception&) {
        return TOutcome::Wrong;
    }
}

TOutcome TDgnWalk::Walked(TAutoObject& element, int type)
{
    if (IsVertexType(type))
        if (const std::optional<TOutcome> vertices = Vertices(element))
            return *vertices;
    return OriginPath(element, type);
}

void TDgnWalk::Element(TAutoObject& element)
{
    rewriteSent_ = false;
    int type = -1;
    TOutcome outcome = TOutcome::Left;
    try {
        // Moved by the interrupted run, mark and geometry in one Rewrite.
        // Read back as after its change; never moved a second time.
        std::vector<double> check;
        const bool marked = resume_ && ReadDgnElementMark(element, run_.Id, check);
        if (marked) {
            outcome = Resumed(element, check);
            if (outcome == TOutcome::Done)
                return;
            rewriteSent_ = true;  // an unreadable type counts it wrong too
        }
        type = MstnElementTypeCode(element);
        if (!marked)
            outcome = Walked(element, type);
    } catch (const std::exception&) {
        // Before its Rewrite only the element in memory changed.
        outcome = rewriteSent_ ? TOutcome::Wrong : TOutcome::Left;
    }
    const std::string kind = type < 0 ? "?" : KindName(type);
    if (outcome == TOutcome::Left)
        left_.Add(kind);
    else if (outcome == TOutcome::Wrong)
        wrong_.Add(kind);
}

TAutoObjectPtr ScanCriteria(TMstnApplication& app)
{
    try {
        return app.CreateObjectInMicroStation(kCriteriaProgId);
    } catch (const std::exception&) {
        return CreateAutoObject(kCriteriaProgId);
    }
}

TLeftEntities LastLeft;
TLeftEntities LastWrong;

} // namespace

const TLeftEntities& LastDgnWalkLeftEntities()
{
    return LastLeft;
}

const TLeftEntities& LastDgnWalkWrongEntities()
{
    return LastWrong;
}

bool TransformActiveDgnByCom(const std::string& CancelFile, bool, bool, bool NoRotateUnrotatedText,
                             bool NoRotateUnrotatedSymbol, bool NoScaleSymbol,
                             const std::string& ProgressText, TPointCallback Callback, const TDrawingRun& Run)
{
    LastLeft = {};
    LastWrong = {};
    TMstnApplication app = TMstnApplication::FromLink();
    TAutoObjectPtr criteria = ScanCriteria(app);
    MstnConfigureCriteria(*criteria);
    TAutoObjectPtr model = app.Model(0);
    TDgnWalk walk(model, NoRotateUnrotatedText, NoRotateUnrotatedSymbol, NoScaleSymbol, Callback, Run);
    // The counts so far also when the walk ends by an error.
    struct TKeepCounts {
        TDgnWalk& walk;
        ~TKeepCounts()
        {
            LastLeft = walk.left_;
            LastWrong = walk.wrong_;
        }
    } keepCounts{walk};
    const bool walking = walk.BeginRecord(criteria);
    app.ShowStatus(ProgressText);
    bool complete = false;
    try {
        TAutoObjectPtr enumerator = MstnScan(*model, criteria);
        int count = 0;
        bool more = walking;
        while (more && (more = MstnMoveNext(*enumerator))) {
            ++count;
            if (count % 100 == 0 && CancelFileExists(CancelFile))
                break;
            TAutoObjectPtr element;
            try {
                element = MstnCurrent(*enumerator);
            } catch (const std::exception&) {
            }
            if (element)
                walk.Element(*element);
            else
                walk.left_.Add("?");
        }
        complete = !more;
    } catch (const TCallbackAbort&) {
        // Ends the walk as a cancel does; the error passes on below.
    }
    // A walk that went through leaves nothing of ours in the design; one
    // stopped on its way leaves the record for the next run to finish.
    if (complete)
        walk.EndRecord(criteria);
    try {
        app.ShowStatus("");
    } catch (const std::exception&) {
    }
    walk.Callback().RethrowError();
    return walk.left_.Count == 0 && walk.wrong_.Count == 0;
}
