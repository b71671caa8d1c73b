// Entities, model space, blocks, dictionaries and extended-data records.
#include <cmath>
#include <strings.h>

#include "tools/cadhost/EntityGeometry.h"
#include "tools/cadhost/ObjModel.h"

namespace {

// True when the entity's type equals any listed name exactly, letter case included.
bool Is(const TEntity& e, std::initializer_list<const char*> types)
{
    for (const char* t : types)
        if (e.type == t)
            return true;
    return false;
}

// Reports a member that is missing for this entity's type the same way as an unknown name, so
// scripts cannot tell the two apart.
[[noreturn]] void NoMember(const std::string& name)
{
    throw EAutoError(aeUnknownName, "Unknown name: " + name);
}

// Extended data as the two arrays of the object model.
void XDataToArrays(TCadSession& s, const std::vector<TXValue>& values, const std::string* app, TVariant& types, TVariant& data)
{
    // When an application name is given, the pair starts with code 1001 and that name, before the
    // values of that application.
    TVarArray t, v;
    if (app) {
        t.items.push_back(TVariant(static_cast<std::int32_t>(1001)));
        v.items.push_back(TVariant(*app));
    }
    for (const auto& x : values) {
        t.items.push_back(TVariant(static_cast<std::int32_t>(x.code)));
        // The value's kind follows its group code. Point codes and 10–19 give points; integer
        // codes, 60–99 and 160–289 give 32-bit integers rounded from the stored real (code 70 with
        // 3.6 gives 4). Real codes, 40–59 and 140–159 give doubles, and anything else gives text.
        if (IsXPointCode(x.code) || (x.code >= 10 && x.code < 20))
            v.items.push_back(s.MakePointValue(x.point));
        else if (IsXIntCode(x.code) || (x.code >= 60 && x.code < 100) || (x.code >= 160 && x.code < 290))
            v.items.push_back(TVariant(static_cast<std::int32_t>(std::lround(x.real))));
        else if (IsXRealCode(x.code) || (x.code >= 40 && x.code < 60) || (x.code >= 140 && x.code < 160))
            v.items.push_back(TVariant(x.real));
        else
            v.items.push_back(TVariant(x.text));
    }
    // With no application and no values, both outputs become empty variants rather than empty
    // arrays.
    if (t.items.empty()) {
        types = TVariant();
        data = TVariant();
        return;
    }
    types = TVariant::Array(t);
    data = TVariant::Array(v);
}

std::vector<TXValue> ArraysToXData(TCadSession& s, const TVariant& types, const TVariant& data, std::string* app)
{
    const auto& t = types.AsArray().items;
    const auto& v = data.AsArray().items;
    // Each type code pairs with the value at the same index, so arrays of unequal length are
    // refused before anything is read.
    if (t.size() != v.size())
        throw EAutoError(aeFailed, "Invalid argument: the arrays differ in size");
    std::vector<TXValue> out;
    for (size_t i = 0; i < t.size(); ++i) {
        TXValue x;
        x.code = t[i].AsInt();
        // With an app pointer, a 1001 entry sets the application name and is not stored, and if
        // several appear the last one wins. Without a pointer, a 1001 entry is stored as a text
        // value.
        if (x.code == 1001 && app) {
            *app = v[i].AsString();
            continue;
        }
        // Codes outside the point ranges keep whatever form the value has, a number as real and
        // anything else as text, regardless of the code.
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

// Automation wrapper for one drawing entity that keeps only the handle and the document serial
// from its creation. Every member resolves the entity afresh through E(), so it fails with an
// error once the entity is erased or the document changes. Type-specific members check the type
// with Need and answer as unknown names for other types.
class TEntityObject : public TCadObject {
public:
    TEntityObject(TCadSession& s, std::string handle)
        : TCadObject(s, "Entity"), handle_(std::move(handle)), serial_(s.DocumentSerial())
    {
        // A reference to an external drawing is named apart, as the CAD does.
        auto objectName = [this](TAutoArgs&) {
            // An INSERT whose block is an external reference reports AcDbExternalReference;
            // everything else takes ObjectNameOf.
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
                     // The lowest bit of flags is the closed bit; the other bits are kept.
                     E().flags = v.AsBool() ? (E().flags | 1) : (E().flags & ~1);
                 });
        Property("Rotation", [this](TAutoArgs&) { Need({"TEXT", "MTEXT", "INSERT", "ATTRIB"}, "Rotation"); return TVariant(E().rotation); },
                 [this](TAutoArgs&, const TVariant& v) { Need({"TEXT", "MTEXT", "INSERT", "ATTRIB"}, "Rotation"); E().rotation = v.AsDouble(); });
        Property("InsertionPoint", [this](TAutoArgs&) {
            Need({"TEXT", "MTEXT", "INSERT", "ATTRIB"}, "InsertionPoint");
            return session_.MakePointValue(E().points[0]);
        }, [this](TAutoArgs&, const TVariant& v) {
            Need({"TEXT", "MTEXT", "INSERT", "ATTRIB"}, "InsertionPoint");
            // Setting the insertion point moves the whole entity, including its other points and
            // its attributes, by the offset from the current first point.
            TPoint3 to = session_.ReadPointValue(v);
            MoveEntity(E(), E().points[0], to);
        });
        // The alignment point is the second stored point of TEXT and ATTRIB.
        Property("TextAlignmentPoint", [this](TAutoArgs&) {
            Need({"TEXT", "ATTRIB"}, "TextAlignmentPoint");
            return session_.MakePointValue(E().points[1]);
        });
        Property("TextString", [this](TAutoArgs&) { Need({"TEXT", "MTEXT", "ATTRIB"}, "TextString"); return TVariant(E().text); },
                 [this](TAutoArgs&, const TVariant& v) { Need({"TEXT", "MTEXT", "ATTRIB"}, "TextString"); E().text = v.AsString(); });
        Property("Height", [this](TAutoArgs&) { Need({"TEXT", "MTEXT", "ATTRIB"}, "Height"); return TVariant(E().height); });
        // For INSERT this is the block name; for IMAGE it is the same field that ImageFile
        // returns.
        Property("Name", [this](TAutoArgs&) { Need({"INSERT", "IMAGE"}, "Name"); return TVariant(E().name); });
        Property("ImageFile", [this](TAutoArgs&) { Need({"IMAGE"}, "ImageFile"); return TVariant(E().name); });
        Property("Origin", [this](TAutoArgs&) { Need({"IMAGE"}, "Origin"); return session_.MakePointValue(E().points[0]); });
        Property("Center", [this](TAutoArgs&) { Need({"CIRCLE", "ARC"}, "Center"); return session_.MakePointValue(E().points[0]); });
        Property("Radius", [this](TAutoArgs&) { Need({"CIRCLE", "ARC"}, "Radius"); return TVariant(E().radius); });
        Property("StartAngle", [this](TAutoArgs&) { Need({"ARC"}, "StartAngle"); return TVariant(E().startAngle); });
        Property("EndAngle", [this](TAutoArgs&) { Need({"ARC"}, "EndAngle"); return TVariant(E().endAngle); });
        // The setter replaces only the start point; the end point is unchanged.
        Property("StartPoint", [this](TAutoArgs&) { Need({"LINE"}, "StartPoint"); return session_.MakePointValue(E().points[0]); },
                 [this](TAutoArgs&, const TVariant& v) { Need({"LINE"}, "StartPoint"); E().points[0] = session_.ReadPointValue(v); });
        Property("EndPoint", [this](TAutoArgs&) { Need({"LINE"}, "EndPoint"); return session_.MakePointValue(E().points[1]); },
                 [this](TAutoArgs&, const TVariant& v) { Need({"LINE"}, "EndPoint"); E().points[1] = session_.ReadPointValue(v); });
        Method("Move", [this](TAutoArgs& a) {
            RequireArgs(a, 2, 2);
            MoveEntity(E(), session_.ReadPointValue(a[0]), session_.ReadPointValue(a[1]));
            return TVariant();
        });
        Method("Rotate", [this](TAutoArgs& a) {
            RequireArgs(a, 2, 2);
            // The angle goes to RotateEntity, which turns in the XY plane and takes radians.
            RotateEntity(E(), session_.ReadPointValue(a[0]), a[1].AsDouble());
            return TVariant();
        });
        Method("ScaleEntity", [this](TAutoArgs& a) {
            RequireArgs(a, 2, 2);
            double f = a[1].AsDouble();
            // Written as a negated test so that zero, negative values and NaN are all refused.
            if (!(f > 0))
                throw EAutoError(aeFailed, "Invalid input: the scale factor must be positive");
            ScaleEntity(E(), session_.ReadPointValue(a[0]), f);
            return TVariant();
        });
        // Only checks that the entity still exists; nothing else happens.
        Method("Update", [this](TAutoArgs&) { E(); return TVariant(); });
        Method("Delete", [this](TAutoArgs&) {
            // Searches the current drawing's entity list directly by handle and erases the first
            // match. A handle that is not found is reported as erased.
            auto& ents = session_.Drawing().entities;
            for (auto it = ents.begin(); it != ents.end(); ++it)
                if (SameHandle(it->handle, handle_)) {
                    ents.erase(it);
                    return TVariant();
                }
            throw EAutoError(aeFailed, "Object was erased");
        });
        Method("GetBoundingBox", [this](TAutoArgs& a) {
            // Both arguments are outputs, receiving the minimum and maximum corners.
            RequireArgs(a, 2, 2);
            TBox b = EntityBoundingBox(E(), &session_.Drawing());
            // Unknown types and shapes without points give an invalid box.
            if (!b.valid)
                throw EAutoError(aeFailed, "The object has no extents");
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
                // An empty name or "*" selects every application; other names match
                // case-insensitively.
                if (!app.empty() && app != "*" && strcasecmp(app.c_str(), x.app.c_str()) != 0)
                    continue;
                TVariant ti, vi;
                // Each matching record contributes its own 1001 entry followed by its values, so
                // several applications come back in one pair of arrays.
                XDataToArrays(session_, x.values, &x.app, ti, vi);
                for (const auto& i : ti.AsArray().items) t.items.push_back(i);
                for (const auto& i : vi.AsArray().items) v.items.push_back(i);
            }
            // When nothing matched, both outputs are set to empty variants.
            a[1] = t.items.empty() ? TVariant() : TVariant::Array(t);
            a[2] = v.items.empty() ? TVariant() : TVariant::Array(v);
            return TVariant();
        });
        Method("SetXData", [this](TAutoArgs& a) {
            RequireArgs(a, 2, 2);
            std::string app;
            auto values = ArraysToXData(session_, a[0], a[1], &app);
            // The application name comes from the 1001 entry in the arrays; without one, nothing
            // is stored.
            if (app.empty())
                throw EAutoError(aeFailed, "Invalid argument: extended data need an application name (1001)");
            auto& xs = E().xdata;
            // An existing record of the same application (in any letter case) has its values
            // replaced and keeps its stored name; otherwise a new record is appended.
            for (auto& x : xs)
                if (strcasecmp(x.app.c_str(), app.c_str()) == 0) {
                    x.values = values;
                    return TVariant();
                }
            xs.push_back({app, values});
            return TVariant();
        });
    }

private:
    // Resolves the entity on each call. A changed document serial, or no open drawing, raises a
    // disconnected error; a handle no longer present raises an erased error.
    TEntity& E()
    {
        if (serial_ != session_.DocumentSerial() || !session_.HasDrawing())
            throw EAutoError(aeDisconnected, "The document of this object was closed");
        TEntity* e = session_.Drawing().FindEntity(handle_);
        if (!e)
            throw EAutoError(aeFailed, "Object was erased");
        return *e;
    }
    // Succeeds only for the listed types; for any other type the member is reported as unknown.
    void Need(std::initializer_list<const char*> types, const char* member)
    {
        if (!Is(E(), types))
            NoMember(member);
    }
    TVariant Coordinates()
    {
        TEntity& e = E();
        if (!Is(e, {"LWPOLYLINE", "POLYLINE", "POINT"}))
            NoMember("Coordinates");
        // Coordinates kept verbatim as read are returned unchanged, without conversion from
        // points.
        if (e.rawCoordinates)
            return TVariant::DoubleArray(*e.rawCoordinates);
        // When the profile uses point objects, the points are wrapped in an object indexed from
        // the model-space index base.
        if (session_.Profile().pointObjects)
            return TVariant(NewPointsObject(session_, e.points, session_.Profile().modelSpaceIndexBase));
        std::vector<double> flat;
        // LWPOLYLINE vertices are given as x,y pairs with z dropped, while other types give x,y,z
        // triples; e.g. (0,0,5) and (1,2,5) on an LWPOLYLINE give [0,0,1,2].
        bool flat2 = e.type == "LWPOLYLINE";
        for (const auto& p : e.points) {
            flat.push_back(p.x);
            flat.push_back(p.y);
            if (!flat2)
                flat.push_back(p.z);
        }
        return TVariant::DoubleArray(flat);
    }
    void SetCoordinates(const TVariant& v)
    {
        TEntity& e = E();
        if (!Is(e, {"LWPOLYLINE", "POLYLINE", "POINT"}))
            NoMember("Coordinates");
        // Raw coordinates are replaced wholesale, and the points are left as they were.
        if (e.rawCoordinates) {
            e.rawCoordinates = v.AsDoubles();
            return;
        }
        std::vector<TPoint3> pts;
        // A points object is tried first; otherwise the value is read as a flat list of doubles.
        if (!ReadPointsObject(v, pts)) {
            std::vector<double> flat = v.AsDoubles();
            size_t stride = e.type == "LWPOLYLINE" ? 2 : 3;
            // The list must be non-empty and hold a whole number of vertices for this type.
            if (flat.size() % stride != 0 || flat.empty())
                throw EAutoError(aeFailed, "Invalid input: the coordinates do not fit the object");
            // Pairs for an LWPOLYLINE take z from the current first vertex, or 0 if there is none;
            // e.g. [0,0,3,4] with a first z of 5 give (0,0,5) and (3,4,5).
            for (size_t i = 0; i < flat.size(); i += stride)
                pts.push_back({flat[i], flat[i + 1], stride == 3 ? flat[i + 2] : (e.points.empty() ? 0 : e.points[0].z)});
        }
        if (e.type == "POINT" && pts.size() != 1)
            throw EAutoError(aeFailed, "Invalid input: a point has one position");
        e.points = pts;
        // Keeps one bulge per vertex: existing bulges keep their index and new ones start at 0.
        e.bulges.resize(pts.size(), 0);
        if (e.type == "POLYLINE") {
            // POLYLINE keeps one vertex handle per point, adding fresh drawing handles for new
            // vertices and dropping those past the new count.
            while (e.vertexHandles.size() < pts.size())
                e.vertexHandles.push_back(session_.Drawing().NewHandle());
            e.vertexHandles.resize(pts.size());
        }
    }
    std::string handle_;
    // The document serial at creation, compared in E() to detect a closed or replaced document.
    int serial_;
};

class TModelSpaceObject : public TCadObject {
public:
    explicit TModelSpaceObject(TCadSession& s) : TCadObject(s, "ModelSpace")
    {
        Property("Name", [](TAutoArgs&) { return TVariant("*Model_Space"); });
        Property("Count", [&s](TAutoArgs&) { return TVariant(static_cast<std::int32_t>(s.Drawing().entities.size())); });
        Method("Item", [&s](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            // The index is shifted by the profile's base; with base 1, Item(1) returns the first
            // entity.
            long long i = a[0].AsInt64() - s.Profile().modelSpaceIndexBase;
            auto& ents = s.Drawing().entities;
            if (i < 0 || i >= static_cast<long long>(ents.size()))
                throw EAutoError(aeFailed, "Invalid index");
            return TVariant(s.EntityObject(ents[static_cast<size_t>(i)].handle));
        });
    }
};

// Block wrapper holding only the block name; each member looks the block up again through B().
class TBlockObject : public TCadObject {
public:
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
            // Numbers index the block list from 0, with no base shift; anything else is taken as a
            // block name.
            if (a[0].IsNumber()) {
                long long i = a[0].AsInt64();
                if (i < 0 || i >= static_cast<long long>(blocks.size()))
                    throw EAutoError(aeFailed, "Invalid index");
                return TVariant(TAutoObjectPtr(std::make_shared<TBlockObject>(s, blocks[static_cast<size_t>(i)].name)));
            }
            // A missing name fails here rather than on a later member call.
            if (!s.Drawing().FindBlock(a[0].AsString()))
                throw EAutoError(aeFailed, "Key not found");
            return TVariant(TAutoObjectPtr(std::make_shared<TBlockObject>(s, a[0].AsString())));
        });
    }
};

// Extended-record wrapper that keeps the dictionary name and key, and resolves the record on each
// call through R().
class TXRecordObject : public TCadObject {
public:
    TXRecordObject(TCadSession& s, std::string dict, std::string key)
        : TCadObject(s, "XRecord"), dict_(std::move(dict)), key_(std::move(key))
    {
        // R() is called only so that the property fails when the record is gone.
        Property("Name", [this](TAutoArgs&) { R(); return TVariant(key_); });
        Property("Handle", [this](TAutoArgs&) { return TVariant(R().handle); });
        Method("GetXRecordData", [this](TAutoArgs& a) {
            RequireArgs(a, 2, 2);
            // No application name is passed, so the arrays hold the values alone; an empty record
            // gives empty variants.
            XDataToArrays(session_, R().data, nullptr, a[0], a[1]);
            return TVariant();
        });
        Method("SetXRecordData", [this](TAutoArgs& a) {
            RequireArgs(a, 2, 2);
            // Without an application pointer, 1001 entries are stored as ordinary text values. The
            // record's data is replaced as a whole.
            R().data = ArraysToXData(session_, a[0], a[1], nullptr);
            return TVariant();
        });
    }
    TXRecord& R()
    {
        auto& dicts = session_.Drawing().dictionaries;
        auto d = dicts.find(dict_);
        // The key is checked with count first, so the operator[] below never inserts a record.
        if (d == dicts.end() || !d->second.records.count(key_))
            throw EAutoError(aeFailed, "Object was erased");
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
            // The key must already exist; GetObject never creates a record.
            if (!D().records.count(a[0].AsString()))
                throw EAutoError(aeFailed, "Key not found");
            return TVariant(TAutoObjectPtr(std::make_shared<TXRecordObject>(s, name_, a[0].AsString())));
        });
        Method("AddXRecord", [this, &s](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            TDictionary& d = D();
            std::string key = a[0].AsString();
            // An existing record is returned as it is, keeping its handle and data; a new one gets
            // a fresh handle and no data.
            if (!d.records.count(key))
                d.records[key] = {s.Drawing().NewHandle(), {}};
            return TVariant(TAutoObjectPtr(std::make_shared<TXRecordObject>(s, name_, key)));
        });
        Method("Remove", [this](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            // Removing a key that is not present does nothing.
            D().records.erase(a[0].AsString());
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
            // An existing dictionary is left untouched; a new one is created with a fresh handle.
            if (!dicts.count(name))
                dicts[name].handle = s.Drawing().NewHandle();
            return TVariant(TAutoObjectPtr(std::make_shared<TDictionaryObject>(s, name)));
        });
    }
};

} // namespace

// Each call makes a new wrapper object, while the data it reaches stays in the session's drawing.
TAutoObjectPtr NewEntityObject(TCadSession& s, const std::string& handle) { return std::make_shared<TEntityObject>(s, handle); }
TAutoObjectPtr NewModelSpaceObject(TCadSession& s) { return std::make_shared<TModelSpaceObject>(s); }
TAutoObjectPtr NewBlocksObject(TCadSession& s) { return std::make_shared<TBlocksObject>(s); }
TAutoObjectPtr NewDictionariesObject(TCadSession& s) { return std::make_shared<TDictionariesObject>(s); }
