// Entities, model space, blocks, dictionaries and extended-data records.
#include <algorithm>
#include <cmath>
#include <strings.h>
#include <utility>

#include "tools/cadhost/acad/ObjModel.h"
#include "tools/cadhost/drawing/EntityGeometry.h"

namespace {

// Exact, case-sensitive comparison of the entity's type with each listed name. An empty list
// yields false.
bool Is(const TEntity& e, std::initializer_list<const char*> types)
{
    for (const char* t : types)
        if (e.type == t)
            return true;
    return false;
}

// A member that does not apply to this entity's type is reported as an unknown name, as if the
// object had no such member.
[[noreturn]] void NoMember(const std::string& name)
{
    throw EAutoError(aeUnknownName, "Unknown name: " + name);
}

// Extended data as the two arrays of the object model.
void XDataToArrays(TCadSession& s, const std::vector<TXValue>& values, const std::string* app, TVariant& types, TVariant& data)
{
    // Builds two parallel arrays of group codes and values. The group code chooses the value's
    // kind: points for point codes and 10–19; integers for int codes, 60–99 and 160–289, rounded
    // from the stored real (code 70 holding 2.6 gives 3); reals for real codes, 40–59 and 140–159;
    // text otherwise.
    TVarArray t, v;
    if (app) {
        // When an application name is given, it leads the arrays as a 1001 pair.
        t.items.push_back(TVariant(static_cast<std::int32_t>(1001)));
        v.items.push_back(TVariant(*app));
    }
    for (const auto& x : values) {
        t.items.push_back(TVariant(static_cast<std::int32_t>(x.code)));
        if (IsXPointCode(x.code) || (x.code >= 10 && x.code < 20))
            v.items.push_back(s.MakePointValue(x.point));
        else if (IsXIntCode(x.code) || (x.code >= 60 && x.code < 100) || (x.code >= 160 && x.code < 290))
            v.items.push_back(TVariant(static_cast<std::int32_t>(std::lround(x.real))));
        else if (IsXRealCode(x.code) || (x.code >= 40 && x.code < 60) || (x.code >= 140 && x.code < 160))
            v.items.push_back(TVariant(x.real));
        else
            v.items.push_back(TVariant(x.text));
    }
    // This can happen only with no application name and no values. Both outputs then become empty
    // variants, not empty arrays.
    if (t.items.empty()) {
        types = TVariant();
        data = TVariant();
        return;
    }
    types = TVariant::Array(t);
    data = TVariant::Array(v);
}

// The inverse of XDataToArrays. Both arguments must be arrays of equal length, and each pair
// becomes one value.
std::vector<TXValue> ArraysToXData(TCadSession& s, const TVariant& types, const TVariant& data, std::string* app)
{
    const auto& t = types.AsArray().items;
    const auto& v = data.AsArray().items;
    if (t.size() != v.size())
        throw EAutoError(aeFailed, "Invalid argument: the arrays differ in size");
    std::vector<TXValue> out;
    for (size_t i = 0; i < t.size(); ++i) {
        TXValue x;
        x.code = t[i].AsInt();
        // With an app pointer, every 1001 entry overwrites the name and is not kept as a value, so
        // the last 1001 wins and all values go to that one application. Without the pointer, a
        // 1001 entry passes through as an ordinary value.
        if (x.code == 1001 && app) {
            *app = v[i].AsString();
            continue;
        }
        // Any numeric variant is stored as a real whatever its code; only non-numeric values are
        // kept as text.
        if (IsXPointCode(x.code) || (x.code >= 10 && x.code < 20))
            x.point = s.ReadPointValue(v[i]);
        else if (v[i].IsNumber())
            x.real = v[i].AsDouble();
        else
            x.text = v[i].AsString();
        out.push_back(x);
    }
    return out;
}

// Wraps one drawing entity by handle rather than by pointer. Every member re-resolves the entity
// through E(), so an object outlives edits to the drawing's entity lists and fails cleanly once
// its entity is gone.
class TEntityObject : public TCadObject {
public:
    // The document serial is captured here so that E() can tell when the drawing was closed or
    // replaced after this wrapper was made.
    TEntityObject(TCadSession& s, std::string handle)
        : TCadObject(s, "Entity"), handle_(std::move(handle)), serial_(s.DocumentSerial())
    {
        // A reference to an external drawing is named apart, as the CAD does.
        auto objectName = [this](TAutoArgs&) {
            // An INSERT whose block is an external reference reports AcDbExternalReference. Every
            // other entity uses ObjectNameOf.
            const TBlock* b = E().type == "INSERT" ? session_.Drawing().FindBlock(E().name) : nullptr;
            return TVariant(b && b->IsXref() ? std::string("AcDbExternalReference") : ObjectNameOf(E()));
        };
        Property("ObjectName", objectName);
        Property("EntityName", objectName);
        Property("Handle", [this](TAutoArgs&) { return TVariant(E().handle); });
        Property("Layer", [this](TAutoArgs&) { return TVariant(E().layer); },
                 [this](TAutoArgs&, const TVariant& v) { E().layer = v.AsString(); });
        Property("Color", [this](TAutoArgs&) { return TVariant(static_cast<std::int32_t>(E().color)); },
                 [this](TAutoArgs&, const TVariant& v) { E().color = v.AsInt(); });
        // An empty linetype is reported as ByLayer.
        Property("Linetype", [this](TAutoArgs&) { return TVariant(E().linetype.empty() ? "ByLayer" : E().linetype); });
        Property("Lineweight", [this](TAutoArgs&) { return TVariant(static_cast<std::int32_t>(E().lineweight)); });
        Property("Coordinates", [this](TAutoArgs&) { return Coordinates(); },
                 [this](TAutoArgs&, const TVariant& v) { SetCoordinates(v); });
        Property("Closed", [this](TAutoArgs&) { Need({"LWPOLYLINE", "POLYLINE"}, "Closed"); return TVariant(E().Closed()); },
                 [this](TAutoArgs&, const TVariant& v) {
                     Need({"LWPOLYLINE", "POLYLINE"}, "Closed");
                     // Bit 1 of flags is the closed bit, and the other bits are kept: flags 128
                     // set to closed becomes 129, and 129 set to open becomes 128.
                     E().flags = v.AsBool() ? (E().flags | 1) : (E().flags & ~1);
                 });
        Property("Rotation", [this](TAutoArgs&) { Need({"TEXT", "MTEXT", "INSERT", "ATTRIB"}, "Rotation"); return TVariant(E().rotation); },
                 [this](TAutoArgs&, const TVariant& v) { Need({"TEXT", "MTEXT", "INSERT", "ATTRIB"}, "Rotation"); E().rotation = v.AsDouble(); });
        Property("InsertionPoint", [this](TAutoArgs&) {
            Need({"TEXT", "MTEXT", "INSERT", "ATTRIB"}, "InsertionPoint");
            // The stored first point is converted to world coordinates before it is returned.
            return session_.MakePointValue(ModelledPointInWorld(E(), E().points[0]));
        }, [this](TAutoArgs&, const TVariant& v) {
            Need({"TEXT", "MTEXT", "INSERT", "ATTRIB"}, "InsertionPoint");
            // Otherwise the whole entity, including any second point, moves by the difference
            // between its current world insertion point and the new one.
            TPoint3 to = session_.ReadPointValue(v);
            // An aligned or fitted text lies between its two points: each is set alone.
            if (TextBetweenTwoPoints(E()))
                Geometry().points[0] = ModelledPointInWorld(E(), to);
            else
                MoveEntity(Geometry(), ModelledPointInWorld(E(), E().points[0]), to);
        });
        Property("Alignment", [this](TAutoArgs&) {
            Need({"TEXT", "ATTRIB"}, "Alignment");
            return TVariant(static_cast<std::int32_t>(TextAlignmentCode(E())));
        });
        // A block reference's attributes, each an object of its own.
        Property("HasAttributes", [this](TAutoArgs&) { Need({"INSERT"}, "HasAttributes"); return TVariant(!E().attribs.empty()); });
        // Each attribute is returned as a new entity wrapper on its handle. E() finds such a
        // handle through TDrawing::Find, not among the top-level entities.
        Method("GetAttributes", [this](TAutoArgs& a) {
            RequireArgs(a, 0, 0);
            Need({"INSERT"}, "GetAttributes");
            TVarArray items;
            for (const TEntity& at : E().attribs)
                items.items.push_back(TVariant(NewEntityObject(session_, at.handle)));
            return TVariant::Array(items);
        });
        Property("TextAlignmentPoint", [this](TAutoArgs&) {
            Need({"TEXT", "ATTRIB"}, "TextAlignmentPoint");
            return session_.MakePointValue(ModelledPointInWorld(E(), E().points[1]));
        }, [this](TAutoArgs&, const TVariant& v) {
            Need({"TEXT", "ATTRIB"}, "TextAlignmentPoint");
            // Writes only the second point, converted from world coordinates, and leaves the
            // insertion point where it is.
            Geometry().points[1] = ModelledPointInWorld(E(), session_.ReadPointValue(v));
        });
        Property("TextString", [this](TAutoArgs&) { Need({"TEXT", "MTEXT", "ATTRIB"}, "TextString"); return TVariant(E().text); },
                 [this](TAutoArgs&, const TVariant& v) { Need({"TEXT", "MTEXT", "ATTRIB"}, "TextString"); E().text = v.AsString(); });
        Property("Height", [this](TAutoArgs&) { Need({"TEXT", "MTEXT", "ATTRIB"}, "Height"); return TVariant(E().height); });
        Property("Name", [this](TAutoArgs&) { Need({"INSERT", "IMAGE"}, "Name"); return TVariant(E().name); });
        Property("ImageFile", [this](TAutoArgs&) { Need({"IMAGE"}, "ImageFile"); return TVariant(E().name); });
        Property("Origin", [this](TAutoArgs&) { Need({"IMAGE"}, "Origin"); return session_.MakePointValue(E().points[0]); });
        // Covers circles, arcs and ellipses. CenterPoint and SetCenterPoint do the type dispatch.
        Property("Center", [this](TAutoArgs&) { return session_.MakePointValue(CenterPoint()); },
                 [this](TAutoArgs&, const TVariant& v) { SetCenterPoint(session_.ReadPointValue(v)); });
        Property("Radius", [this](TAutoArgs&) { Need({"CIRCLE", "ARC"}, "Radius"); return TVariant(E().radius); },
                 [this](TAutoArgs&, const TVariant& v) {
                     Need({"CIRCLE", "ARC"}, "Radius");
                     const double r = v.AsDouble();
                     // The negated test also rejects NaN, not only zero and negatives.
                     if (!(r > 0))
                         throw EAutoError(aeFailed, "Invalid input: the radius must be positive");
                     Geometry().radius = r;
                 });
        Property("StartAngle", [this](TAutoArgs&) { Need({"ARC"}, "StartAngle"); return TVariant(E().startAngle); },
                 [this](TAutoArgs&, const TVariant& v) { Need({"ARC"}, "StartAngle"); Geometry().startAngle = v.AsDouble(); });
        Property("EndAngle", [this](TAutoArgs&) { Need({"ARC"}, "EndAngle"); return TVariant(E().endAngle); },
                 [this](TAutoArgs&, const TVariant& v) { Need({"ARC"}, "EndAngle"); Geometry().endAngle = v.AsDouble(); });
        Property("XScaleFactor", [this](TAutoArgs&) { Need({"INSERT"}, "XScaleFactor"); return TVariant(E().scale.x); },
                 [this](TAutoArgs&, const TVariant& v) {
                     Need({"INSERT"}, "XScaleFactor");
                     // Negative factors are accepted; only exactly zero is refused.
                     if (v.AsDouble() == 0)
                         throw EAutoError(aeFailed, "Invalid input: the scale factor must not be 0");
                     E().scale.x = v.AsDouble();
                 });
        // The getter serves lines, arcs and ellipses through EndOf, but the setter accepts only
        // lines.
        Property("StartPoint", [this](TAutoArgs&) { return session_.MakePointValue(EndOf(false)); },
                 [this](TAutoArgs&, const TVariant& v) {
                     Need({"LINE"}, "StartPoint");
                     // A line's point is stored as given, without the world conversion used for
                     // insertion points.
                     Geometry().points[0] = session_.ReadPointValue(v);
                 });
        Property("EndPoint", [this](TAutoArgs&) { return session_.MakePointValue(EndOf(true)); },
                 [this](TAutoArgs&, const TVariant& v) {
                     Need({"LINE"}, "EndPoint");
                     Geometry().points[1] = session_.ReadPointValue(v);
                 });
        Property("Normal", [this](TAutoArgs&) { return session_.MakePointValue(EntityNormal(E())); });
        // Ellipses, splines and dimensions keep their points as groups.
        Property("MajorAxis", [this](TAutoArgs&) { return session_.MakePointValue(GroupPoint("ELLIPSE", 11, "MajorAxis")); });
        Property("RadiusRatio", [this](TAutoArgs&) {
            Need({"ELLIPSE"}, "RadiusRatio");
            // Group 40 of an ellipse, with 1 when the group is missing.
            return TVariant(GroupNumber(E(), 40, 1));
        });
        // Spline control points are group 10 and fit points are group 11, each read and written as
        // a flat x, y, z array.
        GroupPointsProperty("ControlPoints", "SPLINE", 10);
        GroupPointsProperty("FitPoints", "SPLINE", 11);
        // Dimension definition points: groups 13 and 14 for the extension lines and group 11 for
        // the text position.
        GroupPointProperty("ExtLine1Point", 13);
        GroupPointProperty("ExtLine2Point", 14);
        GroupPointProperty("TextPosition", 11);
        Method("Move", [this](TAutoArgs& a) {
            RequireArgs(a, 2, 2);
            // The entity moves by the vector from the first point to the second.
            MoveEntity(Geometry(), session_.ReadPointValue(a[0]), session_.ReadPointValue(a[1]));
            return TVariant();
        });
        Method("Rotate", [this](TAutoArgs& a) {
            RequireArgs(a, 2, 2);
            RotateEntity(Geometry(), session_.ReadPointValue(a[0]), a[1].AsDouble());
            return TVariant();
        });
        Method("ScaleEntity", [this](TAutoArgs& a) {
            RequireArgs(a, 2, 2);
            double f = a[1].AsDouble();
            // The negated test refuses zero, negative factors and NaN before any geometry changes.
            if (!(f > 0))
                throw EAutoError(aeFailed, "Invalid input: the scale factor must be positive");
            ScaleEntity(Geometry(), session_.ReadPointValue(a[0]), f);
            return TVariant();
        });
        // Only resolves the entity, so it throws when the document was closed or the entity
        // erased, and otherwise does nothing.
        Method("Update", [this](TAutoArgs&) { E(); return TVariant(); });
        Method("Delete", [this](TAutoArgs&) {
            auto& ents = session_.Drawing().entities;
            // Only top-level entities are searched, so an attribute's handle is never found here.
            for (auto it = ents.begin(); it != ents.end(); ++it)
                if (SameHandle(it->handle, handle_)) {
                    // Returns at once after erase, because the iterator is invalid from here on.
                    ents.erase(it);
                    return TVariant();
                }
            throw EAutoError(aeFailed, "Object was erased");
        });
        Method("GetBoundingBox", [this](TAutoArgs& a) {
            RequireArgs(a, 2, 2);
            // Going through Geometry() makes an entity whose geometry cannot be handled throw
            // before it is measured.
            TBox b = EntityBoundingBox(Geometry(), &session_.Drawing());
            if (!b.valid)
                throw EAutoError(aeFailed, "The object has no extents");
            // The corners are returned through the two by-reference arguments, not as the result.
            a[0] = session_.MakePointValue(b.min);
            a[1] = session_.MakePointValue(b.max);
            return TVariant();
        });
        Method("GetXData", [this](TAutoArgs& a) {
            RequireArgs(a, 3, 3);
            std::string app = a[0].AsString();
            TVarArray t, v;
            TVariant types, data;
            for (const auto& x : E().xdata) {
                // An empty name or "*" selects every application. Otherwise the match ignores
                // case.
                if (!app.empty() && app != "*" && strcasecmp(app.c_str(), x.app.c_str()) != 0)
                    continue;
                TVariant ti, vi;
                XDataToArrays(session_, x.values, &x.app, ti, vi);
                // XDataToArrays always gets an application name here, so ti and vi hold at least
                // the 1001 pair and are always arrays. Each application's block is appended as its
                // 1001 pair followed by its values.
                for (const auto& i : ti.AsArray().items) t.items.push_back(i);
                for (const auto& i : vi.AsArray().items) v.items.push_back(i);
            }
            // No matching application leaves both outputs as empty variants.
            a[1] = t.items.empty() ? TVariant() : TVariant::Array(t);
            a[2] = v.items.empty() ? TVariant() : TVariant::Array(v);
            return TVariant();
        });
        Method("SetXData", [this](TAutoArgs& a) {
            RequireArgs(a, 2, 2);
            std::string app;
            // The 1001 entry in the arrays names the application, and every other pair becomes its
            // values.
            auto values = ArraysToXData(session_, a[0], a[1], &app);
            if (app.empty())
                throw EAutoError(aeFailed, "Invalid argument: extended data need an application name (1001)");
            // The application's name alone removes its extended data.
            auto& xs = E().xdata;
            // Only the first application whose name matches case-insensitively is changed.
            for (auto it = xs.begin(); it != xs.end(); ++it)
                if (strcasecmp(it->app.c_str(), app.c_str()) == 0) {
                    // An empty value list erases that application's record. Otherwise its values
                    // are replaced wholesale.
                    if (values.empty())
                        xs.erase(it);
                    else
                        it->values = values;
                    return TVariant();
                }
            // An unknown application is appended only when it has values, so a name alone for an
            // absent application changes nothing.
            if (!values.empty())
                xs.push_back({app, values});
            return TVariant();
        });
    }

private:
    // Resolves the handle on every use. A changed document serial or no open drawing gives
    // aeDisconnected. A top-level entity is returned directly, an attribute is reached through its
    // owning entity's attribs, and anything else is reported as erased. The returned reference
    // lasts only until the entity lists change.
    TEntity& E()
    {
        if (serial_ != session_.DocumentSerial() || !session_.HasDrawing())
            throw EAutoError(aeDisconnected, "The document of this object was closed");
        TDrawing& d = session_.Drawing();
        if (TEntity* e = d.FindEntity(handle_))
            return *e;
        // An attribute of a block reference.
        const TDrawing::TRef ref = d.Find(handle_);
        if (ref.Valid() && ref.attrib >= 0)
            return d.entities[static_cast<size_t>(ref.entity)].attribs[static_cast<size_t>(ref.attrib)];
        throw EAutoError(aeFailed, "Object was erased");
    }
    // Makes a member that does not fit the entity's type look absent, after E() has checked that
    // the entity still exists.
    void Need(std::initializer_list<const char*> types, const char* member)
    {
        if (!Is(E(), types))
            NoMember(member);
    }
    // The entity for a change or a measure of its geometry.
    TEntity& Geometry()
    {
        // The entity for a change or measurement must also pass CanChangeGeometry. The error names
        // the entity and adds "in this plane" when its plane is classed as Other.
        TEntity& e = E();
        if (!CanChangeGeometry(e))
            throw EAutoError(aeFailed, "The simulated CAD program cannot change the geometry of " + ObjectNameOf(e) +
                                           (EntityPlane(e) == TEntityPlane::Other ? " in this plane" : ""));
        return e;
    }
    // The first point of a code of an entity of the type.
    TPoint3 GroupPoint(const char* type, int code, const char* member)
    {
        if (E().type != type)
            NoMember(member);
        std::vector<TPoint3> p = GroupPoints(E(), code);
        return p.empty() ? TPoint3{} : p[0];
    }
    void SetGroupPoint(int code, const TPoint3& p)
    {
        // Replaces the code's points with the one point. A false result from SetGroupPoints means
        // the entity has no such point and is turned into an error.
        if (!SetGroupPoints(Geometry(), code, {p}))
            throw EAutoError(aeFailed, "Invalid input: the object has no such point");
    }
    // A dimension's definition point.
    void GroupPointProperty(const char* member, int code)
    {
        // The setter calls GroupPoint first only to refuse entities that are not dimensions before
        // anything is written.
        Property(member, [this, member, code](TAutoArgs&) { return session_.MakePointValue(GroupPoint("DIMENSION", code, member)); },
                 [this, member, code](TAutoArgs&, const TVariant& v) {
                     GroupPoint("DIMENSION", code, member);
                     SetGroupPoint(code, session_.ReadPointValue(v));
                 });
    }
    // All points of one code as a flat array of x, y, z.
    void GroupPointsProperty(const char* member, const char* type, int code)
    {
        Property(member, [this, member, type, code](TAutoArgs&) {
            Need({type}, member);
            std::vector<double> flat;
            for (const TPoint3& p : GroupPoints(E(), code))
                flat.insert(flat.end(), {p.x, p.y, p.z});
            return TVariant::DoubleArray(flat);
        }, [this, member, type, code](TAutoArgs&, const TVariant& v) {
            Need({type}, member);
            const std::vector<double> flat = v.AsDoubles();
            std::vector<TPoint3> pts;
            // Builds only full triples. The check below still refuses the input as a whole: 7
            // numbers build 2 points, but 7 % 3 is 1, so it throws.
            for (size_t i = 0; i + 2 < flat.size(); i += 3)
                pts.push_back({flat[i], flat[i + 1], flat[i + 2]});
            // The length check comes first, so SetGroupPoints never runs on a partial triple.
            if (flat.size() % 3 != 0 || !SetGroupPoints(Geometry(), code, pts))
                throw EAutoError(aeFailed, "Invalid input: the points do not fit the object");
        });
    }
    TPoint3 CenterPoint()
    {
        // An ellipse center is group 10 as stored, while circles and arcs convert their first
        // point to world coordinates.
        if (E().type == "ELLIPSE")
            return GroupPoint("ELLIPSE", 10, "Center");
        Need({"CIRCLE", "ARC"}, "Center");
        return ModelledPointInWorld(E(), E().points[0]);
    }
    void SetCenterPoint(const TPoint3& p)
    {
        if (E().type == "ELLIPSE")
            return SetGroupPoint(10, p);
        Need({"CIRCLE", "ARC"}, "Center");
        // A circle or arc is moved as a whole, from its current world center to p.
        MoveEntity(Geometry(), CenterPoint(), p);
    }
    // The start or end point of a line, an arc or an ellipse.
    TPoint3 EndOf(bool end)
    {
        const TEntity& e = E();
        if (e.type == "LINE")
            return e.points[end ? 1 : 0];
        if (e.type == "ARC") {
            const double a = end ? e.endAngle : e.startAngle;
            return ModelledPointInWorld(e, {e.points[0].x + e.radius * std::cos(a), e.points[0].y + e.radius * std::sin(a), e.points[0].z});
        }
        if (e.type == "ELLIPSE") {
            // Parameters 41 and 42 on the axes.
            const TPoint3 c = GroupPoint("ELLIPSE", 10, "StartPoint"), u = GroupPoint("ELLIPSE", 11, "StartPoint");
            // Ellipse parameters default to 0 for the start and 2π for the end when groups 41 and
            // 42 are missing.
            const double ratio = GroupNumber(e, 40, 1), t = GroupNumber(e, end ? 42 : 41, end ? 2 * M_PI : 0);
            const double sign = EntityPlane(e) == TEntityPlane::Mirrored ? -1 : 1;
            // The minor axis is the major axis turned a quarter turn and scaled by the ratio,
            // flipped for a mirrored plane. With u (2,0), ratio 0.5 and t π/2, the point is the
            // center plus (0,1). The result keeps the center's z.
            const TPoint3 v{-u.y * ratio * sign, u.x * ratio * sign, 0};
            return {c.x + u.x * std::cos(t) + v.x * std::sin(t), c.y + u.y * std::cos(t) + v.y * std::sin(t), c.z};
        }
        // NoMember never returns, so no value is needed after it.
        NoMember(end ? "EndPoint" : "StartPoint");
    }
    TVariant Coordinates()
    {
        TEntity& e = E();
        if (!CoordinateCodes(e).empty())
            return GroupCoordinates(e);
        if (!Is(e, {"LWPOLYLINE", "POLYLINE", "POINT"}))
            NoMember("Coordinates");
        // Raw coordinates, when present, are returned exactly as stored, ahead of every other
        // form.
        if (e.rawCoordinates)
            return TVariant::DoubleArray(*e.rawCoordinates);
        // The session profile can ask for a points collection instead of a number array, indexed
        // from the model space index base.
        if (session_.Profile().pointObjects)
            return TVariant(NewPointsObject(session_, e.points, session_.Profile().modelSpaceIndexBase));
        std::vector<double> flat;
        // Lightweight polylines give two numbers per vertex and other types give three, so two
        // LWPOLYLINE vertices give 4 numbers.
        bool flat2 = e.type == "LWPOLYLINE";
        for (const auto& p : e.points) {
            flat.push_back(p.x);
            flat.push_back(p.y);
            if (!flat2)
                flat.push_back(p.z);
        }
        return TVariant::DoubleArray(flat);
    }
    // The vertices of a face, solid, trace, leader or multiline.
    TVariant GroupCoordinates(const TEntity& e)
    {
        std::vector<TPoint3> pts;
        for (int code : CoordinateCodes(e))
            for (const TPoint3& p : GroupPoints(e, code))
                pts.push_back(p);
        if (session_.Profile().pointObjects)
            return TVariant(NewPointsObject(session_, pts, session_.Profile().modelSpaceIndexBase));
        std::vector<double> flat;
        for (const TPoint3& p : pts)
            flat.insert(flat.end(), {p.x, p.y, p.z});
        return TVariant::DoubleArray(flat);
    }
    // A multiline's segment and miter directions follow its vertices, as
    // the program derives them: each turns as the segment from its vertex
    // (the last as the one before it).
    static void TurnMlineDirections(TEntity& e, const std::vector<TPoint3>& now)
    {
        // Works from group 11 as it is before the write. Nothing turns unless the vertex count is
        // unchanged and there are at least two vertices.
        const std::vector<TPoint3> old = GroupPoints(e, 11);
        if (old.size() != now.size() || old.size() < 2)
            return;
        auto angle = [](const std::vector<TPoint3>& p, size_t i) {
            // A vertex's heading is that of the segment leaving it, and the last vertex uses the
            // segment before it: for 3 vertices, index 2 maps to k 1.
            const size_t k = std::min(i, p.size() - 2);
            return std::atan2(p[k + 1].y - p[k].y, p[k + 1].x - p[k].x);
        };
        // A direction list whose length differs from the vertex count is left as it is.
        for (int code : {12, 13}) {
            std::vector<TPoint3> d = GroupPoints(e, code);
            if (d.size() != old.size())
                continue;
            for (size_t i = 0; i < d.size(); ++i) {
                // Each direction turns by the change in its segment's heading: a heading going
                // from 0 to π/2 turns (1,0) into (0,1).
                const double t = angle(now, i) - angle(old, i), c = std::cos(t), sn = std::sin(t);
                d[i] = {d[i].x * c - d[i].y * sn, d[i].x * sn + d[i].y * c, d[i].z};
            }
            SetGroupPoints(e, code, d);
        }
    }
    void SetGroupCoordinates(TEntity& e, const TVariant& v)
    {
        std::vector<TPoint3> pts;
        // Accepts a points collection or a flat array of triples.
        if (!ReadPointsObject(v, pts)) {
            const std::vector<double> flat = v.AsDoubles();
            if (flat.size() % 3 != 0)
                throw EAutoError(aeFailed, "Invalid input: the coordinates do not fit the object");
            for (size_t i = 0; i < flat.size(); i += 3)
                pts.push_back({flat[i], flat[i + 1], flat[i + 2]});
        }
        const std::vector<int> codes = CoordinateCodes(e);
        size_t need = 0;
        for (int code : codes)
            need += GroupPoints(e, code).size();
        // The point count must equal the total the entity already has across its codes, so
        // vertices can be moved but never added or removed.
        if (pts.size() != need)
            throw EAutoError(aeFailed, "Invalid input: the coordinates do not fit the object");
        // The directions must be turned while group 11 still holds the old vertices, that is,
        // before the loop below overwrites them.
        if (e.type == "MLINE")
            TurnMlineDirections(e, pts);
        size_t at = 0;
        for (int code : codes) {
            const size_t n = GroupPoints(e, code).size();
            // Each code receives the next n points in order, matching how GroupCoordinates
            // concatenated them.
            SetGroupPoints(e, code, std::vector<TPoint3>(pts.begin() + static_cast<long>(at), pts.begin() + static_cast<long>(at + n)));
            at += n;
        }
        // A multiline starts at its first vertex.
        if (e.type == "MLINE" && !pts.empty())
            SetGroupPoints(e, 10, {pts[0]});
    }
    void SetCoordinates(const TVariant& v)
    {
        TEntity& e = E();
        // Group-coded entities must also pass the geometry check before their coordinates are
        // replaced.
        if (!CoordinateCodes(e).empty())
            return SetGroupCoordinates(Geometry(), v);
        if (!Is(e, {"LWPOLYLINE", "POLYLINE", "POINT"}))
            NoMember("Coordinates");
        // Raw coordinates are replaced verbatim, with no stride or count check.
        if (e.rawCoordinates) {
            e.rawCoordinates = v.AsDoubles();
            return;
        }
        std::vector<TPoint3> pts;
        if (!ReadPointsObject(v, pts)) {
            std::vector<double> flat = v.AsDoubles();
            size_t stride = e.type == "LWPOLYLINE" ? 2 : 3;
            // An empty array and a length that is not a multiple of the stride are both refused.
            if (flat.size() % stride != 0 || flat.empty())
                throw EAutoError(aeFailed, "Invalid input: the coordinates do not fit the object");
            // A lightweight polyline keeps its elevation from its first stored point, or 0 when it
            // has none. With elevation 5, the input {0,0,10,0} gives (0,0,5) and (10,0,5).
            for (size_t i = 0; i < flat.size(); i += stride)
                pts.push_back({flat[i], flat[i + 1], stride == 3 ? flat[i + 2] : (e.points.empty() ? 0 : e.points[0].z)});
        }
        if (e.type == "POINT" && pts.size() != 1)
            throw EAutoError(aeFailed, "Invalid input: a point has one position");
        e.points = pts;
        // Existing bulges keep their values, new vertices get 0, and extra bulges are dropped.
        e.bulges.resize(pts.size(), 0);
        if (e.type == "POLYLINE") {
            // A heavy polyline keeps one vertex handle per vertex: new vertices draw fresh handles
            // from the drawing, and surplus handles are cut off.
            while (e.vertexHandles.size() < pts.size())
                e.vertexHandles.push_back(session_.Drawing().NewHandle());
            e.vertexHandles.resize(pts.size());
        }
    }
    // The handle of the wrapped entity, looked up again on every access.
    std::string handle_;
    // The document serial at construction, compared against the session's serial in E().
    int serial_;
};

// ModelSpace or PaperSpace: the entities of one space, in drawing order.
class TSpaceObject : public TCadObject {
public:
    // The lambdas capture the session by reference, so the session must outlive this object. Model
    // space entities come first in the drawing's list and paper space entities follow.
    TSpaceObject(TCadSession& s, bool paper) : TCadObject(s, paper ? "PaperSpace" : "ModelSpace")
    {
        Property("Name", [paper](TAutoArgs&) { return TVariant(paper ? "*Paper_Space" : "*Model_Space"); });
        Property("Count", [&s, paper](TAutoArgs&) { return TVariant(static_cast<std::int32_t>(Range(s, paper).second)); });
        Method("Item", [&s, paper](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            // Indices are shifted by the profile's base, which Item applies to both spaces. With
            // base 1 and 10 model entities, PaperSpace.Item(1) is entities[10].
            long long i = a[0].AsInt64() - s.Profile().modelSpaceIndexBase;
            const auto [first, count] = Range(s, paper);
            if (i < 0 || i >= static_cast<long long>(count))
                throw EAutoError(aeFailed, "Invalid index");
            // The entity is handed out through the session's EntityObject, by handle.
            return TVariant(s.EntityObject(s.Drawing().entities[first + static_cast<size_t>(i)].handle));
        });
    }
    // The first index and the number of the space's entities.
    static std::pair<size_t, size_t> Range(TCadSession& s, bool paper)
    {
        const TDrawing& d = s.Drawing();
        const size_t model = d.ModelSpaceCount();
        // Model space is the first ModelSpaceCount entities. Paper space is everything after them,
        // so both counts are recomputed on each call.
        return paper ? std::pair<size_t, size_t>{model, d.entities.size() - model} : std::pair<size_t, size_t>{0, model};
    }
};

class TBlockObject : public TCadObject {
public:
    // Holds only the block's name. B() looks the block up on each access and reports it erased
    // once it is gone.
    TBlockObject(TCadSession& s, const std::string& name) : TCadObject(s, "Block"), name_(name)
    {
        Property("Name", [this](TAutoArgs&) { return TVariant(B().name); });
        Property("IsXRef", [this](TAutoArgs&) { return TVariant(B().IsXref()); });
        Property("Path", [this](TAutoArgs&) { return TVariant(B().xrefPath); });
        Property("Count", [this](TAutoArgs&) { return TVariant(static_cast<std::int32_t>(B().entities.size())); });
    }
    TBlock& B()
    {
        TBlock* b = session_.Drawing().FindBlock(name_);
        if (!b)
            throw EAutoError(aeFailed, "Object was erased");
        return *b;
    }
    std::string name_;
};

class TBlocksObject : public TCadObject {
public:
    explicit TBlocksObject(TCadSession& s) : TCadObject(s, "Blocks")
    {
        Property("Count", [&s](TAutoArgs&) { return TVariant(static_cast<std::int32_t>(s.Drawing().blocks.size())); });
        Method("Item", [&s](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            auto& blocks = s.Drawing().blocks;
            // A numeric key is a zero-based index into the block list, unaffected by the profile's
            // index base. Any other key is a block name.
            if (a[0].IsNumber()) {
                long long i = a[0].AsInt64();
                if (i < 0 || i >= static_cast<long long>(blocks.size()))
                    throw EAutoError(aeFailed, "Invalid index");
                return TVariant(TAutoObjectPtr(std::make_shared<TBlockObject>(s, blocks[static_cast<size_t>(i)].name)));
            }
            // The name must resolve through FindBlock. The new object keeps the name as the caller
            // wrote it.
            if (!s.Drawing().FindBlock(a[0].AsString()))
                throw EAutoError(aeFailed, "Key not found");
            return TVariant(TAutoObjectPtr(std::make_shared<TBlockObject>(s, a[0].AsString())));
        });
    }
};

class TXRecordObject : public TCadObject {
public:
    // Identified by dictionary name and record key. R() looks both up on every access.
    TXRecordObject(TCadSession& s, std::string dict, std::string key)
        : TCadObject(s, "XRecord"), dict_(std::move(dict)), key_(std::move(key))
    {
        Property("Name", [this](TAutoArgs&) { R(); return TVariant(key_); });
        Property("Handle", [this](TAutoArgs&) { return TVariant(R().handle); });
        Method("GetXRecordData", [this](TAutoArgs& a) {
            RequireArgs(a, 2, 2);
            // No application name is passed, so a 1001 code in the record is read back as a plain
            // value. An empty record gives empty variants in both outputs.
            XDataToArrays(session_, R().data, nullptr, a[0], a[1]);
            return TVariant();
        });
        Method("SetXRecordData", [this](TAutoArgs& a) {
            RequireArgs(a, 2, 2);
            // Replaces the whole record. Any 1001 entry is kept as an ordinary value rather than
            // taken as a name.
            R().data = ArraysToXData(session_, a[0], a[1], nullptr);
            return TVariant();
        });
    }
    TXRecord& R()
    {
        auto& dicts = session_.Drawing().dictionaries;
        auto d = dicts.find(dict_);
        if (d == dicts.end() || !d->second.records.count(key_))
            throw EAutoError(aeFailed, "Object was erased");
        // The count check above ensures operator[] finds the existing record instead of inserting
        // one.
        return d->second.records[key_];
    }
    std::string dict_, key_;
};

class TDictionaryObject : public TCadObject {
public:
    TDictionaryObject(TCadSession& s, std::string name) : TCadObject(s, "Dictionary"), name_(std::move(name))
    {
        Property("Name", [this](TAutoArgs&) { D(); return TVariant(name_); });
        Property("Count", [this](TAutoArgs&) { return TVariant(static_cast<std::int32_t>(D().records.size())); });
        Method("GetObject", [this, &s](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            if (!D().records.count(a[0].AsString()))
                throw EAutoError(aeFailed, "Key not found");
            return TVariant(TAutoObjectPtr(std::make_shared<TXRecordObject>(s, name_, a[0].AsString())));
        });
        Method("AddXRecord", [this, &s](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            TDictionary& d = D();
            std::string key = a[0].AsString();
            // An existing key keeps its handle and data. A new key gets a fresh handle and an
            // empty record.
            if (!d.records.count(key))
                d.records[key] = {s.Drawing().NewHandle(), {}};
            return TVariant(TAutoObjectPtr(std::make_shared<TXRecordObject>(s, name_, key)));
        });
        Method("Remove", [this](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            // Removing a missing key does nothing, while a deleted dictionary still throws through
            // D().
            D().records.erase(a[0].AsString());
            return TVariant();
        });
        // The dictionary itself out of the named-object dictionary.
        Method("Delete", [this, &s](TAutoArgs& a) {
            RequireArgs(a, 0, 0);
            // Called only so that deleting a dictionary that is already gone reports it as erased.
            D();
            s.Drawing().dictionaries.erase(name_);
            return TVariant();
        });
    }
    TDictionary& D()
    {
        auto& dicts = session_.Drawing().dictionaries;
        auto it = dicts.find(name_);
        if (it == dicts.end())
            throw EAutoError(aeFailed, "Object was erased");
        return it->second;
    }
    std::string name_;
};

class TDictionariesObject : public TCadObject {
public:
    explicit TDictionariesObject(TCadSession& s) : TCadObject(s, "Dictionaries")
    {
        Property("Count", [&s](TAutoArgs&) { return TVariant(static_cast<std::int32_t>(s.Drawing().dictionaries.size())); });
        Method("Item", [&s](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            if (!s.Drawing().dictionaries.count(a[0].AsString()))
                throw EAutoError(aeFailed, "Key not found");
            return TVariant(TAutoObjectPtr(std::make_shared<TDictionaryObject>(s, a[0].AsString())));
        });
        Method("Add", [&s](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            auto& dicts = s.Drawing().dictionaries;
            std::string name = a[0].AsString();
            // An existing dictionary is returned as it is, without a new handle.
            if (!dicts.count(name))
                dicts[name].handle = s.Drawing().NewHandle();
            return TVariant(TAutoObjectPtr(std::make_shared<TDictionaryObject>(s, name)));
        });
    }
};

} // namespace

// Each call makes a new wrapper, so two objects for the same entity are distinct but see the same
// drawing data.
TAutoObjectPtr NewEntityObject(TCadSession& s, const std::string& handle) { return std::make_shared<TEntityObject>(s, handle); }
TAutoObjectPtr NewModelSpaceObject(TCadSession& s) { return std::make_shared<TSpaceObject>(s, false); }
TAutoObjectPtr NewPaperSpaceObject(TCadSession& s) { return std::make_shared<TSpaceObject>(s, true); }
TAutoObjectPtr NewBlocksObject(TCadSession& s) { return std::make_shared<TBlocksObject>(s); }
TAutoObjectPtr NewDictionariesObject(TCadSession& s) { return std::make_shared<TDictionariesObject>(s); }
