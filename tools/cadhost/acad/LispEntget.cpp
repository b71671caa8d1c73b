// The definition lists of entget: the group-code form of an entity.
#include "tools/cadhost/acad/CadSession.h"
#include "tools/cadhost/drawing/DrawingIo.h"

namespace {

// Each group is a dotted pair (code . value) built with LCons; the helpers below only choose the
// kind of value.
TL Pair(int code, TL v) { return LCons(LInt(code), std::move(v)); }
TL PairS(int code, const std::string& s) { return Pair(code, LStr(s)); }
TL PairR(int code, double r) { return Pair(code, LReal(r)); }
TL PairI(int code, long long i) { return Pair(code, LInt(i)); }
// Point groups are proper lists of the code and then the coordinates, e.g. (10 1.0 2.0 0.0), not
// dotted pairs; Point2G leaves out z for 2D groups.
TL PointG(int code, const TPoint3& p) { return LList({LInt(code), LReal(p.x), LReal(p.y), LReal(p.z)}); }
TL Point2G(int code, const TPoint3& p) { return LList({LInt(code), LReal(p.x), LReal(p.y)}); }

// These code ranges tell GroupValue to convert stored text to a real or to an integer; a code
// outside all ranges keeps its text as a string.
bool IsRealCode(int c) { return (c >= 38 && c <= 59) || (c >= 140 && c <= 149) || (c >= 460 && c <= 469) || (c >= 1010 && c <= 1059); }
bool IsIntCode(int c) { return (c >= 60 && c <= 99) || (c >= 160 && c <= 179) || (c >= 270 && c <= 289) || (c >= 370 && c <= 389) || (c >= 400 && c <= 409) || (c >= 1060 && c <= 1071); }

// Converts a stored group from text. A real code whose text parses becomes a real. An integer code
// is parsed as a number and truncated, so "70.9" under code 70 gives 70. Text that fails to parse
// falls through to a string pair, so bad data does not throw here.
TL GroupValue(int code, const std::string& value)
{
    double d = 0;
    if (IsRealCode(code) && ParseNumber(value, d))
        return Pair(code, LReal(d));
    if (IsIntCode(code) && ParseNumber(value, d))
        return Pair(code, LInt(static_cast<long long>(d)));
    return PairS(code, value);
}

// Appends the groups shared by every list in a fixed order: ename, type, the optional owner 330,
// handle, subclass marker, space flag and layer. Linetype, color and lineweight are written only
// when they differ from empty, 256 and -1, so an entity left at those values has no 6, 62 or 370
// group.
void Common(std::vector<TL>& l, const TEntity& e, const std::string& type, const std::string& owner)
{
    l.push_back(Pair(-1, LEname(e.handle)));
    l.push_back(PairS(0, type));
    if (!owner.empty())
        l.push_back(Pair(330, LEname(owner)));
    l.push_back(PairS(5, e.handle));
    l.push_back(PairS(100, "AcDbEntity"));
    l.push_back(PairI(67, e.paperSpace ? 1 : 0));
    l.push_back(PairS(8, e.layer));
    if (!e.linetype.empty())
        l.push_back(PairS(6, e.linetype));
    if (e.color != 256)
        l.push_back(PairI(62, e.color));
    if (e.lineweight != -1)
        l.push_back(PairI(370, e.lineweight));
}

void Extra(std::vector<TL>& l, const std::vector<TGroup>& extra)
{
    for (size_t i = 0; i < extra.size(); ++i) {
        int c = extra[i].code;
        if (c >= 10 && c <= 18) {
            TPoint3 p;
            double d = 0;
            ParseNumber(extra[i].value, d);
            p.x = d;
            bool z = false;
            if (i + 1 < extra.size() && extra[i + 1].code == c + 10 && ParseNumber(extra[i + 1].value, d)) {
                p.y = d;
                ++i;
            }
            if (i + 1 < extra.size() && extra[i + 1].code == c + 20 && ParseNumber(extra[i + 1].value, d)) {
                p.z = d;
                z = true;
                ++i;
            }
            // The 3D form is used only when a z group was actually consumed.
            l.push_back(z ? PointG(c, p) : Point2G(c, p));
            continue;
        }
        l.push_back(GroupValue(c, extra[i].value));
    }
}

// Lists one application's xdata headed by its name, with each value typed by its code.
TL XDataList(const TXData& x)
{
    std::vector<TL> items{LStr(x.app)};
    for (const auto& v : x.values) {
        if (IsXPointCode(v.code))
            items.push_back(PointG(v.code, v.point));
        else if (IsXRealCode(v.code))
            items.push_back(PairR(v.code, v.real));
        else if (IsXIntCode(v.code))
            items.push_back(PairI(v.code, static_cast<long long>(v.real)));
        else
            items.push_back(PairS(v.code, v.text));
    }
    return LList(items);
}

// TEXT and ATTRIB share the geometry groups, and the style is always Standard. The alignment point
// 11 falls back to a default point when only one point is stored. ATTRIB adds the tag, flags 0 and
// the vertical alignment as 74. TEXT writes a second AcDbText marker and the vertical alignment as
// 73.
void Text(std::vector<TL>& l, const TEntity& e, bool attrib)
{
    l.push_back(PairS(100, "AcDbText"));
    l.push_back(PointG(10, e.points[0]));
    l.push_back(PairR(40, e.height));
    l.push_back(PairS(1, e.text));
    l.push_back(PairR(50, e.rotation));
    l.push_back(PairR(41, e.widthFactor));
    l.push_back(PairS(7, "Standard"));
    l.push_back(PairI(72, e.halign));
    l.push_back(PointG(11, e.points.size() > 1 ? e.points[1] : TPoint3{}));
    if (attrib) {
        l.push_back(PairS(100, "AcDbAttribute"));
        l.push_back(PairS(2, e.name));
        l.push_back(PairI(70, 0));
        l.push_back(PairI(74, e.valign));
    } else {
        l.push_back(PairS(100, "AcDbText"));
        l.push_back(PairI(73, e.valign));
    }
}

} // namespace

// Builds the entget list for a handle, or returns nil when no drawing is open or the handle is
// unknown. The handle may name an entity, one of its attributes, a polyline vertex or the
// polyline's SEQEND. The last two have no stored entity, so a temporary TEntity gets the owner's
// handle, layer and space. allApps adds the xdata.
TL TCadSession::Entget(const std::string& handle, bool allApps)
{
    if (!HasDrawing())
        return nullptr;
    TDrawing& d = drawing_;
    TDrawing::TRef ref = d.Find(handle);
    if (!ref.Valid())
        return nullptr;
    const TEntity& owner = d.entities[ref.entity];
    std::vector<TL> l;
    if (ref.seqend) {
        TEntity s;
        s.handle = owner.seqendHandle;
        s.layer = owner.layer;
        s.paperSpace = owner.paperSpace;
        Common(l, s, "SEQEND", owner.handle);
        // SEQEND names its polyline twice, as owner 330 and again under -2.
        l.push_back(Pair(-2, LEname(owner.handle)));
        return LList(l);
    }
    if (ref.vertex >= 0) {
        TEntity v;
        v.handle = owner.vertexHandles[ref.vertex];
        v.layer = owner.layer;
        v.paperSpace = owner.paperSpace;
        Common(l, v, "VERTEX", owner.handle);
        l.push_back(PairS(100, "AcDbVertex"));
        l.push_back(PairS(100, owner.Is3dPolyline() ? "AcDb3dPolylineVertex" : "AcDb2dVertex"));
        l.push_back(PointG(10, owner.points[ref.vertex]));
        // The bulge list may be shorter than the point list; a missing bulge reads as 0.
        l.push_back(PairR(42, ref.vertex < static_cast<int>(owner.bulges.size()) ? owner.bulges[ref.vertex] : 0));
        // Flag 32 is written for the vertices of a 3D polyline, and 0 otherwise.
        l.push_back(PairI(70, owner.Is3dPolyline() ? 32 : 0));
        return LList(l);
    }
    // An attribute is described by its own fields but owned by its INSERT; a top-level entity gets
    // no 330 group.
    const TEntity& e = ref.attrib >= 0 ? owner.attribs[ref.attrib] : owner;
    Common(l, e, e.type, ref.attrib >= 0 ? owner.handle : "");
    const std::string& t = e.type;
    if (t == "LINE") {
        l.push_back(PairS(100, "AcDbLine"));
        l.push_back(PointG(10, e.points[0]));
        l.push_back(PointG(11, e.points[1]));
    } else if (t == "POINT") {
        l.push_back(PairS(100, "AcDbPoint"));
        l.push_back(PointG(10, e.points[0]));
    } else if (t == "CIRCLE" || t == "ARC") {
        l.push_back(PairS(100, "AcDbCircle"));
        l.push_back(PointG(10, e.points[0]));
        l.push_back(PairR(40, e.radius));
        // The extrusion is always written as the Z axis (0 0 1).
        l.push_back(LList({LInt(210), LReal(0), LReal(0), LReal(1)}));
        if (t == "ARC") {
            l.push_back(PairS(100, "AcDbArc"));
            l.push_back(PairR(50, e.startAngle));
            l.push_back(PairR(51, e.endAngle));
        }
    } else if (t == "LWPOLYLINE") {
        l.push_back(PairS(100, "AcDbPolyline"));
        // The count in 90 is points.size(). Each vertex then adds five groups in the order 10, 40,
        // 41, 42, 91, and the elevation 38 is the first point's z.
        l.push_back(PairI(90, static_cast<long long>(e.points.size())));
        l.push_back(PairI(70, e.flags));
        l.push_back(PairR(43, 0));
        l.push_back(PairR(38, e.points.empty() ? 0 : e.points[0].z));
        for (size_t i = 0; i < e.points.size(); ++i) {
            l.push_back(Point2G(10, e.points[i]));
            l.push_back(PairR(40, 0));
            l.push_back(PairR(41, 0));
            l.push_back(PairR(42, i < e.bulges.size() ? e.bulges[i] : 0));
            l.push_back(PairI(91, 0));
        }
    } else if (t == "POLYLINE") {
        l.push_back(PairS(100, e.Is3dPolyline() ? "AcDb3dPolyline" : "AcDb2dPolyline"));
        // 66 = 1 signals that vertex entities follow. The 10 point carries the elevation: the
        // first point's z for a 2D polyline, 0 for a 3D or empty one.
        l.push_back(PairI(66, 1));
        l.push_back(PointG(10, TPoint3{0, 0, e.Is3dPolyline() || e.points.empty() ? 0 : e.points[0].z}));
        l.push_back(PairI(70, e.flags));
    } else if (t == "TEXT" || t == "ATTRIB") {
        Text(l, e, t == "ATTRIB");
    } else if (t == "MTEXT") {
        l.push_back(PairS(100, "AcDbMText"));
        l.push_back(PointG(10, e.points[0]));
        l.push_back(PairR(40, e.height));
        l.push_back(PairI(71, e.halign));
        l.push_back(PairS(1, e.text));
        l.push_back(PairR(50, e.rotation));
    } else if (t == "INSERT") {
        l.push_back(PairS(100, "AcDbBlockReference"));
        // 66 is written only when the insert has attributes.
        if (!e.attribs.empty())
            l.push_back(PairI(66, 1));
        l.push_back(PairS(2, e.name));
        l.push_back(PointG(10, e.points[0]));
        l.push_back(PairR(41, e.scale.x));
        l.push_back(PairR(42, e.scale.y));
        l.push_back(PairR(43, e.scale.z));
        l.push_back(PairR(50, e.rotation));
    } else if (t == "IMAGE") {
        l.push_back(PairS(100, "AcDbRasterImage"));
        l.push_back(PointG(10, e.points[0]));
        l.push_back(PointG(11, e.uVector));
        l.push_back(PointG(12, e.vVector));
        // The image size is a two-value list under 13, not a three-coordinate point.
        l.push_back(LList({LInt(13), LReal(e.imageWidth), LReal(e.imageHeight)}));
    }
    // Extra groups follow the typed ones; a type without a branch above gets only the common and
    // extra groups.
    Extra(l, e.extra);
    if (allApps && !e.xdata.empty()) {
        std::vector<TL> apps;
        for (const auto& x : e.xdata)
            apps.push_back(XDataList(x));
        // All applications go in one pair (-3 app-list ...), placed last.
        l.push_back(LCons(LInt(-3), LList(apps)));
    }
    return LList(l);
}
