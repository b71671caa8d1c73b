#include "tests/cadlink/WalkerStandIn.h"

#include "cadlink/CadLinkState.h"
#include "foundation/Funkcje.h"
#include "foundation/MyUtls.h"

#include <cmath>
#include <fstream>
#include <numbers>
#include <regex>

TSimilarity gSimilarity;
int gCallbackCalls = 0;
int gCallbackRaiseAt = 0;

// Degrees to radians; 180 gives pi.
double TSimilarity::Radians() const
{
    return AngleDeg * std::numbers::pi / 180;
}

// Counter-clockwise rotation about the origin in the xy plane; z is kept.
TPt TSimilarity::Turn(const TPt& v) const
{
    const double c = std::cos(Radians()), s = std::sin(Radians());
    return {c * v.x - s * v.y, s * v.x + c * v.y, v.z};
}

// Rotate, then scale, then shift: with the defaults (1, 0) becomes (1001.732, -499).
TPt TSimilarity::Apply(const TPt& p) const
{
    TPt r = Turn(p);
    return {Scale * r.x + Dx, Scale * r.y + Dy, p.z};
}

void SimilarityCallback(double X, double Y, double& NewX, double& NewY)
{
    // Pre-increment: the first call is number 1, a raising call is counted too, and a raise point
    // of 0 is never reached.
    if (++gCallbackCalls == gCallbackRaiseAt)
        throw std::runtime_error("Dorvik did not answer");
    // The walker passes northing as X and easting as Y; they are swapped into drawing axes and
    // swapped back on output.
    const TPt p = gSimilarity.Apply({Y, X, 0});
    NewX = p.y;
    NewY = p.x;
}

void ResetCallback()
{
    // Restores the default similarity and clears both counters; the globals are shared by every
    // test.
    gSimilarity = TSimilarity();
    gCallbackCalls = 0;
    gCallbackRaiseAt = 0;
}

namespace {

TPt Sub(const TPt& a, const TPt& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// Rotates p about base in the xy plane and keeps p's own z. Example: p (2, 0), base (1, 0), angle
// pi/2 gives offset (1, 0), turned to (0, 1), so (1, 1).
TPt RotateZ(const TPt& p, const TPt& base, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    const TPt d = Sub(p, base);
    return {base.x + c * d.x - s * d.y, base.y + s * d.x + c * d.y, p.z};
}

// A point exposed as readable and writable x, y and z properties over its own copy of the point.
class TPointObject : public TAutoDispatch {
public:
    explicit TPointObject(TPt p) : p_(p)
    {
        Property("x", [this](TAutoArgs&) { return TVariant(p_.x); }, [this](TAutoArgs&, const TVariant& v) { p_.x = v.AsDouble(); });
        Property("y", [this](TAutoArgs&) { return TVariant(p_.y); }, [this](TAutoArgs&, const TVariant& v) { p_.y = v.AsDouble(); });
        Property("z", [this](TAutoArgs&) { return TVariant(p_.z); }, [this](TAutoArgs&, const TVariant& v) { p_.z = v.AsDouble(); });
    }

private:
    TPt p_;
};

// A point-object collection as Coordinates gives it.
class TPointCollection : public TAutoDispatch {
public:
    // Each point is copied into a new point object, so changing an item does nothing to the entity
    // until the collection is written back through Coordinates.
    TPointCollection(std::vector<TPt> pts, int base)
    {
        for (const TPt& p : pts)
            items.push_back(std::make_shared<TPointObject>(p));
        Property("Count", [this](TAutoArgs&) { return TVariant(std::int32_t(items.size())); });
        Method("Item", [this, base](TAutoArgs& a) {
            // Item indexes are shifted by base, e.g. with base 1, Item(1) is items[0]; anything
            // outside the list raises aeFailed.
            const int i = a.at(0).AsInt() - base;
            if (i < 0 || i >= static_cast<int>(items.size()))
                throw EAutoError(aeFailed, "index");
            return TVariant(TAutoObjectPtr(items[static_cast<size_t>(i)]));
        });
    }
    std::vector<std::shared_ptr<TPointObject>> items;
};

// The using-declarations let NewObj's callers add members to a plain dispatch object from outside
// any subclass.
class TObj : public TAutoDispatch {
public:
    using TAutoDispatch::Method;
    using TAutoDispatch::Property;
};

std::shared_ptr<TObj> NewObj()
{
    return std::make_shared<TObj>();
}

} // namespace

// ---------------------------------------------------------------- AutoCAD family

TAcEntity::TAcEntity(TAcDrawing& drawing, std::string name, std::string h)
    : objectName(std::move(name)), handle(std::move(h)), d_(drawing)
{
    // Each getter calls Fault with its own name first, so a test can make one member raise
    // aeException; ObjectName and EntityName both return objectName.
    Property("ObjectName", [this](TAutoArgs&) { Fault("ObjectName"); return TVariant(objectName); });
    Property("EntityName", [this](TAutoArgs&) { Fault("EntityName"); return TVariant(objectName); });
    Property("Handle", [this](TAutoArgs&) { Fault("Handle"); return TVariant(handle); });
    Property("Name", [this](TAutoArgs&) { Fault("Name"); return TVariant(blockName); });
    Property("Rotation", [this](TAutoArgs&) { Fault("Rotation"); return TVariant(g.rotation); });
    Property("InsertionPoint", [this](TAutoArgs&) {
        // Entities made without an insertion point report the member as unknown, as a real object
        // lacking it would; Fault is not consulted here.
        if (insIndex < 0)
            throw EAutoError(aeUnknownName, "InsertionPoint");
        return d_.Value(g.pts[static_cast<size_t>(insIndex)]);
    });
    Property("TextAlignmentPoint", [this](TAutoArgs&) {
        if (alignIndex < 0)
            throw EAutoError(aeUnknownName, "TextAlignmentPoint");
        return d_.Value(g.pts[static_cast<size_t>(alignIndex)]);
    });
    Property("Closed", [this](TAutoArgs&) { return TVariant(closed); },
             [this](TAutoArgs&, const TVariant& v) { closed = v.AsBool(); });
    Property(
        "Coordinates",
        [this](TAutoArgs&) -> TVariant {
            // The hasCoords check comes before Fault, so an entity kind without coordinates
            // reports an unknown name even when "Coordinates" is faulted.
            if (!hasCoords)
                throw EAutoError(aeUnknownName, "Coordinates");
            Fault("Coordinates");
            // Three reading forms in order of precedence: a collection of point objects when the
            // drawing uses them, the raw array when useRaw is set, otherwise a flat array of two
            // or three values per vertex by stride.
            if (d_.pointObjects)
                return TVariant(TAutoObjectPtr(std::make_shared<TPointCollection>(g.pts, d_.indexBase)));
            if (useRaw)
                return TVariant::DoubleArray(rawCoords);
            std::vector<double> flat;
            for (const TPt& p : g.pts) {
                flat.push_back(p.x);
                flat.push_back(p.y);
                if (stride == 3)
                    flat.push_back(p.z);
            }
            return TVariant::DoubleArray(flat);
        },
        [this](TAutoArgs&, const TVariant& v) {
            Fault("CoordinatesPut");
            // With "CoordinatesIgnore" the write succeeds but changes nothing.
            if (faults.count("CoordinatesIgnore"))
                return;
            if (v.Type() == TVarType::Object) {
                // A collection writes back only x and y, for as many points as both sides have; an
                // object that is not a TPointCollection leaves the geometry untouched.
                auto* c = dynamic_cast<TPointCollection*>(v.AsObject().get());
                for (size_t k = 0; c && k < c->items.size() && k < g.pts.size(); ++k) {
                    g.pts[k].x = c->items[k]->Get("x").AsDouble();
                    g.pts[k].y = c->items[k]->Get("y").AsDouble();
                }
                return;
            }
            const std::vector<double> flat = v.AsDoubles();
            if (useRaw) {
                rawCoords = flat;
                return;
            }
            // A vertex is taken only while its y exists. Example: stride 3 and 7 values set
            // vertices 0 and 1 (indexes 1 and 4 are below 7) and stop at vertex 2 (7 is not below
            // 7); later vertices keep their old values, and z is written only when present.
            for (size_t k = 0; k < g.pts.size() && stride * k + 1 < flat.size(); ++k) {
                g.pts[k].x = flat[stride * k];
                g.pts[k].y = flat[stride * k + 1];
                if (stride == 3 && stride * k + 2 < flat.size())
                    g.pts[k].z = flat[stride * k + 2];
            }
        });
    Method("GetBoundingBox", [this](TAutoArgs& a) {
        // Exactly two arguments; the first argument's form only picks the fault name, while the
        // returned corners follow the drawing's pointObjects setting.
        RequireArgs(a, 2, 2);
        const bool objectForm = a[0].Type() == TVarType::Object;
        Fault(objectForm ? "BoxObject" : "BoxVariant");
        TPt lo, hi;
        Box(lo, hi);
        // The corners go back through the arguments themselves, as out-parameters; the call's own
        // result is empty.
        a[0] = d_.Value(lo);
        a[1] = d_.Value(hi);
        return TVariant();
    });
    Method("Move", [this](TAutoArgs& a) {
        Fault("Move");
        // The displacement is the second point minus the first.
        Translate(Sub(TAcDrawing::PointOf(a.at(1)), TAcDrawing::PointOf(a.at(0))));
        return TVariant();
    });
    Method("Rotate", [this](TAutoArgs& a) {
        Fault("Rotate");
        RotateAbout(TAcDrawing::PointOf(a.at(0)), a.at(1).AsDouble());
        return TVariant();
    });
    Method("ScaleEntity", [this](TAutoArgs& a) {
        Fault("ScaleEntity");
        ScaleAbout(TAcDrawing::PointOf(a.at(0)), a.at(1).AsDouble());
        return TVariant();
    });
    // Update does nothing beyond letting a test fault it.
    Method("Update", [this](TAutoArgs&) { Fault("Update"); return TVariant(); });
}

void TAcEntity::Fault(const std::string& member) const
{
    // A faulted member raises aeException with "<member> failed".
    if (faults.count(member))
        throw EAutoError(aeException, member + " failed");
}

void TAcEntity::Translate(const TPt& d)
{
    // Only Translate counts into moves, so moves covers Move calls and Lisp moves but not
    // rotations or scalings.
    ++moves;
    for (TPt& p : g.pts)
        p = {p.x + d.x, p.y + d.y, p.z + d.z};
}

// The angle is taken in radians and also added to the entity's rotation, so rotating a text or
// block keeps its rotation in step with its points.
void TAcEntity::RotateAbout(const TPt& base, double angle)
{
    for (TPt& p : g.pts)
        p = RotateZ(p, base, angle);
    g.rotation += angle;
}

// Scales z about base as well; radius and scale are multiplied by the same factor so circles and
// blocks keep their size in step with their points.
void TAcEntity::ScaleAbout(const TPt& base, double f)
{
    for (TPt& p : g.pts)
        p = {base.x + f * (p.x - base.x), base.y + f * (p.y - base.y), base.z + f * (p.z - base.z)};
    g.radius *= f;
    g.scale *= f;
}

void TAcEntity::Box(TPt& lo, TPt& hi) const
{
    // An entity with no points has no box and raises aeFailed.
    if (g.pts.empty())
        throw EAutoError(aeFailed, "empty entity");
    lo = hi = g.pts[0];
    for (const TPt& p : g.pts) {
        // The radius widens the box only in x and y; for any entity other than a circle the radius
        // is 0. Example: centre (5, 5), radius 2 gives (3, 3) to (7, 7).
        lo = {std::min(lo.x, p.x - g.radius), std::min(lo.y, p.y - g.radius), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x + g.radius), std::max(hi.y, p.y + g.radius), std::max(hi.z, p.z)};
    }
}

TAcDrawing::TAcDrawing()
{
    auto ms = NewObj();
    // Every lambda captures this, so the drawing must stay at its address, unmoved and uncopied,
    // while the objects it hands out are in use.
    ms->Property("Count", [this](TAutoArgs&) { return TVariant(std::int32_t(entities.size())); });
    ms->Method("Item", [this](TAutoArgs& a) {
        const int i = a.at(0).AsInt();
        // failingItems is checked against the index as passed, before indexBase is subtracted.
        if (failingItems.count(i))
            throw EAutoError(aeException, "Item failed");
        const int k = i - indexBase;
        if (k < 0 || k >= static_cast<int>(entities.size()))
            throw EAutoError(aeFailed, "index");
        return TVariant(TAutoObjectPtr(entities[static_cast<size_t>(k)]));
    });
    modelSpace = ms;
    auto blocksObj = NewObj();
    blocksObj->Method("Item", [this](TAutoArgs& a) {
        // Lookups are counted before the search, so a failed lookup counts too.
        ++blockLookups;
        auto it = blocks.find(a.at(0).AsString());
        if (it == blocks.end())
            throw EAutoError(aeException, "no block");
        auto b = NewObj();
        const bool xref = it->second;
        // Each lookup returns a fresh object that carries only the block's external-reference
        // flag.
        b->Property("isXref", [xref](TAutoArgs&) { return TVariant(xref); });
        return TVariant(TAutoObjectPtr(b));
    });
    auto doc = NewObj();
    doc->Property("ModelSpace", [this](TAutoArgs&) { return TVariant(modelSpace); });
    doc->Property("Blocks", [blocksObj](TAutoArgs&) { return TVariant(TAutoObjectPtr(blocksObj)); });
    // Utility gives a new empty object on every read.
    doc->Property("Utility", [](TAutoArgs&) { return TVariant(TAutoObjectPtr(NewObj())); });
    doc->Property("FullName", [](TAutoArgs&) { return TVariant("/work/plan.dwg"); });
    doc->Method("Regen", [this](TAutoArgs&) { ++regens; return TVariant(); });
    doc->Method("EvaluateLispExpression", [this](TAutoArgs& a) {
        RunLisp(a.at(0).AsString());
        return TVariant();
    });
    doc->Method("HandleToObject", [this](TAutoArgs& a) {
        TAcEntityPtr e = Find(a.at(0).AsString());
        if (!e)
            throw EAutoError(aeException, "no such handle");
        return TVariant(TAutoObjectPtr(e));
    });
    document = doc;
    auto library = NewObj();
    library->Method("CreatePoint", [](TAutoArgs& a) {
        // Builds a point object from three numeric arguments, x, y and z.
        return TVariant(TAutoObjectPtr(std::make_shared<TPointObject>(TPt{a.at(0).AsDouble(), a.at(1).AsDouble(), a.at(2).AsDouble()})));
    });
    auto application = NewObj();
    application->Property("ActiveDocument", [this](TAutoArgs&) { return TVariant(document); });
    application->Property("Library", [library](TAutoArgs&) { return TVariant(TAutoObjectPtr(library)); });
    app = application;
}

TVariant TAcDrawing::Value(const TPt& p) const
{
    // Points go out as point objects or as a three-value double array, by the drawing's
    // pointObjects setting.
    if (pointObjects)
        return TVariant(TAutoObjectPtr(std::make_shared<TPointObject>(p)));
    return TVariant::DoubleArray({p.x, p.y, p.z});
}

// Accepts either form whatever pointObjects says; an array must hold exactly three values or the
// call raises aeTypeMismatch.
TPt TAcDrawing::PointOf(const TVariant& v)
{
    if (v.Type() == TVarType::Object) {
        TAutoObjectPtr o = v.AsObject();
        return {o->Get("x").AsDouble(), o->Get("y").AsDouble(), o->Get("z").AsDouble()};
    }
    const std::vector<double> d = v.AsDoubles();
    if (d.size() != 3)
        throw EAutoError(aeTypeMismatch, "point expected");
    return {d[0], d[1], d[2]};
}

TAcEntityPtr TAcDrawing::Find(const std::string& h) const
{
    // Linear search; the first entity with that handle wins, and nullptr means none.
    for (const auto& e : entities)
        if (e->handle == h)
            return e;
    return nullptr;
}

TAcEntityPtr TAcDrawing::Add(const std::string& objectName)
{
    char h[16];
    // Handles are uppercase hexadecimal counted from 0x100, so the first entity is "100", the next
    // "101".
    std::snprintf(h, sizeof h, "%X", next_++);
    entities.push_back(std::make_shared<TAcEntity>(*this, objectName, h));
    return entities.back();
}

TAcEntityPtr TAcDrawing::AddLine(TPt a, TPt b)
{
    auto e = Add("AcDbLine");
    // A line has no Coordinates property (hasCoords stays false); only its points are set.
    e->g.pts = {a, b};
    return e;
}

TAcEntityPtr TAcDrawing::AddPolyline(const std::string& objectName, std::vector<TPt> v, int stride)
{
    auto e = Add(objectName);
    e->g.pts = std::move(v);
    e->hasCoords = true;
    // stride is the number of values per vertex in the flat Coordinates array, 2 or 3.
    e->stride = stride;
    return e;
}

TAcEntityPtr TAcDrawing::AddCircle(const std::string& objectName, TPt c, double r)
{
    auto e = Add(objectName);
    e->g.pts = {c};
    e->g.radius = r;
    return e;
}

TAcEntityPtr TAcDrawing::AddText(const std::string& objectName, TPt ins, TPt align, double rotation)
{
    auto e = Add(objectName);
    // Insertion, alignment, then the corners of the text's box.
    const double c = std::cos(rotation), s = std::sin(rotation), w = 12, h = 2.5;
    // Maps a (u, v) offset in the text's rotated frame to drawing axes around the insertion point.
    auto at = [&](double u, double v) { return TPt{ins.x + c * u - s * v, ins.y + s * u + c * v, ins.z}; };
    // With rotation 0 and insertion (0, 0) the corners are (0, 0), (12, 0), (12, 2.5) and (0,
    // 2.5); they give the box and turn with the text.
    e->g.pts = {ins, align, at(0, 0), at(w, 0), at(w, h), at(0, h)};
    e->g.rotation = rotation;
    e->insIndex = 0;
    e->alignIndex = 1;
    return e;
}

TAcEntityPtr TAcDrawing::AddBlock(const std::string& objectName, const std::string& name, TPt ins,
                                  double rotation)
{
    auto e = Add(objectName);
    e->blockName = name;
    const double c = std::cos(rotation), s = std::sin(rotation);
    auto at = [&](double u, double v) { return TPt{ins.x + c * u - s * v, ins.y + s * u + c * v, ins.z}; };
    // Two corners at (-3, -2) and (4, 6) in the block's rotated frame stand for its extent; a
    // block has an insertion point but no alignment point.
    e->g.pts = {ins, at(-3, -2), at(4, 6)};
    e->g.rotation = rotation;
    e->insIndex = 0;
    return e;
}

TAcEntityPtr TAcDrawing::AddPoint(TPt p)
{
    auto e = Add("AcDbPoint");
    e->g.pts = {p};
    return e;
}

void TAcDrawing::Attach() const
{
    vmState.App = TVariant(app);
    vmState.Document = TVariant(document);
    vmState.ModelSpace = TVariant(modelSpace);
    // The walk runs inside an operation that opened the link.
    vmState.Linked = true;
    // Connected is set along with the objects so the walker treats the link as ready.
    vmState.Connected = true;
}

// The walker's fallback commands: selection by handle, move, rotate, scale.
void TAcDrawing::RunLisp(const std::string& text)
{
    // Every text is logged before parsing, so tests can inspect the fallback commands even when
    // nothing matched.
    lispCalls.push_back(text);
    static const std::regex handent(R"re(\(handent "([^"]*)"\))re");
    static const std::regex list(R"re('\(([^)]*)\))re");
    static const std::regex angle(R"re(\(angtos (\S+) )re");
    // The selected entity carries over from line to line within one call but not between calls; an
    // unknown handle selects nothing, and the later commands are skipped.
    TAcEntityPtr current;
    for (const std::string& line : SplitTextLines(text)) {
        std::smatch m;
        std::vector<TPt> pts;
        // Every quoted list on the line becomes one point; each needs at least three numbers, or
        // v.at throws std::out_of_range.
        for (auto it = std::sregex_iterator(line.begin(), line.end(), list); it != std::sregex_iterator(); ++it) {
            std::vector<double> v;
            for (const std::string& f : SplitToStringList((*it)[1].str(), " "))
                v.push_back(StrToFloatPoint(f));
            pts.push_back({v.at(0), v.at(1), v.at(2)});
        }
        if (std::regex_search(line, m, handent)) {
            current = Find(m[1].str());
        } else if (line.find("\"_.move\"") != std::string::npos && current) {
            current->Translate(Sub(pts.at(1), pts.at(0)));
        } else if (line.find("\"_.rotate\"") != std::string::npos && current &&
                   std::regex_search(line, m, angle)) {
            // The angle is the token right after "(angtos " and is applied as given, in radians.
            current->RotateAbout(pts.at(0), StrToFloatPoint(m[1].str()));
        } else if (line.find("\"_.scale\"") != std::string::npos && current) {
            // The factor is read from the last quoted string before the line's final two
            // characters. Example: a line ending in "2.5") has its closing quote at size-2, so
            // rfind finds the opening quote and the substring is 2.5.
            const size_t q = line.rfind("\"", line.size() - 3);
            current->ScaleAbout(pts.at(0), StrToFloatPoint(line.substr(q + 1, line.size() - q - 3)));
        }
    }
}
