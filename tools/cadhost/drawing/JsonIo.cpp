/*
 * Converts drawings between the model and a JSON form, and loads or saves a drawing by file
 * extension. DrawingToJson writes entities, blocks, dictionaries and the raw groups the model
 * keeps, leaving out entity fields that hold their reading defaults. DrawingFromJson reads these
 * back through EntityFrom, pads entities to the point and bulge shapes the model relies on, and
 * notes every handle the file carries before AssignMissingHandles runs. LoadDrawing and
 * SaveDrawing choose .json or .dxf from the path's ending, ignoring case, and LoadDrawing prefixes
 * reading faults with the path.
 */
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <strings.h>

#include "foundation/SafeFile.h"
#include "tools/cadhost/drawing/DrawingIo.h"
#include "tools/cadhost/drawing/Json.h"

namespace {

// Always writes three numbers, z included.
TJson Pt(const TPoint3& p)
{
    TJson a = TJson::Array();
    a.Push(p.x);
    a.Push(p.y);
    a.Push(p.z);
    return a;
}

// Accepts two or three numbers, with z defaulting to 0: [1, 2] reads as (1, 2, 0).
TPoint3 PtFrom(const TJson& j)
{
    if (!j.IsArray() || j.Size() < 2 || j.Size() > 3)
        throw EJsonError("JSON: a point is an array of 2 or 3 numbers");
    return {j[0].AsNumber(), j[1].AsNumber(), j.Size() > 2 ? j[2].AsNumber() : 0};
}

// Each group becomes a pair [code, "value"]; the value stays text whatever the code is.
TJson Groups(const std::vector<TGroup>& gs)
{
    TJson a = TJson::Array();
    for (const auto& g : gs) {
        TJson p = TJson::Array();
        p.Push(g.code);
        p.Push(g.value);
        a.Push(p);
    }
    return a;
}

// A missing member (a null j) gives no groups. Codes go through AsInt, so a code of 8.6 reads as
// 9.
std::vector<TGroup> GroupsFrom(const TJson* j)
{
    std::vector<TGroup> out;
    if (!j)
        return out;
    for (const auto& p : j->Items()) {
        if (!p.IsArray() || p.Size() != 2)
            throw EJsonError("JSON: a group is [code, \"value\"]");
        out.push_back({p[0].AsInt(), p[1].AsString()});
    }
    return out;
}

// Writes only the field the code uses. Extended point codes and codes 10 to 19 write point;
// extended real and integer codes, codes 40 to 99 and codes 140 to 289 write real; every other
// code writes text. Code 10, for instance, always writes a point.
TJson XValues(const std::vector<TXValue>& vs)
{
    TJson a = TJson::Array();
    for (const auto& v : vs) {
        TJson o = TJson::Object();
        o.Set("code", v.code);
        if (IsXPointCode(v.code) || (v.code >= 10 && v.code < 20))
            o.Set("point", Pt(v.point));
        else if (IsXRealCode(v.code) || IsXIntCode(v.code) || (v.code >= 40 && v.code < 100) || (v.code >= 140 && v.code < 290))
            o.Set("real", v.real);
        else
            o.Set("text", v.text);
        a.Push(o);
    }
    return a;
}

// Reads whichever fields are present. code defaults to 1000, text to empty and real to 0, and
// point is left as TXValue sets it when it is absent.
std::vector<TXValue> XValuesFrom(const TJson* j)
{
    std::vector<TXValue> out;
    if (!j)
        return out;
    for (const auto& o : j->Items()) {
        TXValue v;
        v.code = o.GetInt("code", 1000);
        v.text = o.GetString("text");
        v.real = o.GetNumber("real");
        if (const TJson* p = o.Find("point"))
            v.point = PtFrom(*p);
        out.push_back(v);
    }
    return out;
}

TJson Strings(const std::vector<std::string>& v)
{
    TJson a = TJson::Array();
    for (const auto& s : v)
        a.Push(s);
    return a;
}

// Reads one entity, including its nested attribs; only type is required. Missing fields take the
// defaults that the writer leaves out: layer "0", color 256, lineweight -1 and widthFactor 1, with
// everything else 0 or empty.
TEntity EntityFrom(const TJson& j)
{
    if (!j.IsObject())
        throw EJsonError("JSON: an entity is an object");
    TEntity e;
    e.type = j.GetString("type");
    if (e.type.empty())
        throw EJsonError("JSON: an entity without \"type\"");
    e.handle = j.GetString("handle");
    e.layer = j.GetString("layer", "0");
    e.color = j.GetInt("color", 256);
    e.linetype = j.GetString("linetype");
    e.lineweight = j.GetInt("lineweight", -1);
    if (const TJson* p = j.Find("points"))
        for (const auto& q : p->Items())
            e.points.push_back(PtFrom(q));
    if (const TJson* b = j.Find("bulges"))
        for (const auto& q : b->Items())
            e.bulges.push_back(q.AsNumber());
    // A coordinates member, even an empty array, sets rawCoordinates, so an empty list stays
    // distinct from having none.
    if (const TJson* c = j.Find("coordinates")) {
        e.rawCoordinates.emplace();
        for (const auto& q : c->Items())
            e.rawCoordinates->push_back(q.AsNumber());
    }
    e.flags = j.GetInt("flags");
    if (const TJson* b = j.Find("polylineBase"))
        e.polylineBase = PtFrom(*b);
    e.paperSpace = j.GetBool("paperSpace");
    e.radius = j.GetNumber("radius");
    e.startAngle = j.GetNumber("startAngle");
    e.endAngle = j.GetNumber("endAngle");
    e.height = j.GetNumber("height");
    e.rotation = j.GetNumber("rotation");
    e.widthFactor = j.GetNumber("widthFactor", 1);
    e.halign = j.GetInt("halign");
    e.valign = j.GetInt("valign");
    e.text = j.GetString("text");
    e.name = j.GetString("name");
    if (const TJson* s = j.Find("scale"))
        e.scale = PtFrom(*s);
    if (const TJson* u = j.Find("uVector"))
        e.uVector = PtFrom(*u);
    if (const TJson* v = j.Find("vVector"))
        e.vVector = PtFrom(*v);
    e.imageWidth = j.GetNumber("imageWidth");
    e.imageHeight = j.GetNumber("imageHeight");
    if (const TJson* a = j.Find("attribs"))
        for (const auto& q : a->Items())
            e.attribs.push_back(EntityFrom(q));
    if (const TJson* v = j.Find("vertexHandles"))
        for (const auto& q : v->Items())
            e.vertexHandles.push_back(q.AsString());
    e.seqendHandle = j.GetString("seqendHandle");
    if (const TJson* x = j.Find("xdata"))
        for (const auto& q : x->Items())
            e.xdata.push_back({q.GetString("app"), XValuesFrom(q.Find("values"))});
    e.extra = GroupsFrom(j.Find("extra"));
    // Shapes the model relies on.
    if (e.type == "LINE" || e.type == "TEXT" || e.type == "ATTRIB")
        e.points.resize(2);
    else if (e.IsKnownType() && e.type != "LWPOLYLINE" && e.type != "POLYLINE" && e.points.empty())
        e.points.resize(1);
    // Polylines get one bulge per point: missing bulges become 0 and extra ones are dropped. This
    // matches the writer, which leaves bulges out when they are all 0.
    if ((e.type == "LWPOLYLINE" || e.type == "POLYLINE"))
        e.bulges.resize(e.points.size(), 0);
    return e;
}

} // namespace

// Writes a field only when it differs from the default EntityFrom gives it, so reading the result
// back gives the same fields; type, handle, objectName and layer are always written. objectName is
// written but never read back.
TJson EntityToJson(const TEntity& e)
{
    TJson o = TJson::Object();
    o.Set("type", e.type);
    o.Set("handle", e.handle);
    o.Set("objectName", ObjectNameOf(e));
    o.Set("layer", e.layer);
    if (e.color != 256) o.Set("color", e.color);
    if (!e.linetype.empty()) o.Set("linetype", e.linetype);
    if (e.lineweight != -1) o.Set("lineweight", e.lineweight);
    if (!e.points.empty()) {
        TJson a = TJson::Array();
        for (const auto& p : e.points)
            a.Push(Pt(p));
        o.Set("points", a);
    }
    // The bulge list is left out when every bulge is 0; the reader restores one zero per point.
    bool anyBulge = false;
    for (double b : e.bulges)
        anyBulge = anyBulge || b != 0;
    if (anyBulge) {
        TJson a = TJson::Array();
        for (double b : e.bulges)
            a.Push(b);
        o.Set("bulges", a);
    }
    if (e.rawCoordinates) {
        TJson a = TJson::Array();
        for (double c : *e.rawCoordinates)
            a.Push(c);
        o.Set("coordinates", a);
    }
    if (e.flags) o.Set("flags", e.flags);
    if (e.polylineBase) o.Set("polylineBase", Pt(*e.polylineBase));
    if (e.paperSpace) o.Set("paperSpace", true);
    if (e.radius) o.Set("radius", e.radius);
    // The angles are written for ARC even when they are 0, and never for other types.
    if (e.type == "ARC") {
        o.Set("startAngle", e.startAngle);
        o.Set("endAngle", e.endAngle);
    }
    if (e.height) o.Set("height", e.height);
    if (e.rotation) o.Set("rotation", e.rotation);
    if (e.widthFactor != 1) o.Set("widthFactor", e.widthFactor);
    if (e.halign) o.Set("halign", e.halign);
    if (e.valign) o.Set("valign", e.valign);
    if (!e.text.empty()) o.Set("text", e.text);
    if (!e.name.empty()) o.Set("name", e.name);
    // INSERT always writes scale, and IMAGE always writes its vectors and size; other types leave
    // these out.
    if (e.type == "INSERT") o.Set("scale", Pt(e.scale));
    if (e.type == "IMAGE") {
        o.Set("uVector", Pt(e.uVector));
        o.Set("vVector", Pt(e.vVector));
        o.Set("imageWidth", e.imageWidth);
        o.Set("imageHeight", e.imageHeight);
    }
    if (!e.attribs.empty()) {
        TJson a = TJson::Array();
        for (const auto& at : e.attribs)
            a.Push(EntityToJson(at));
        o.Set("attribs", a);
    }
    if (!e.vertexHandles.empty()) o.Set("vertexHandles", Strings(e.vertexHandles));
    if (!e.seqendHandle.empty()) o.Set("seqendHandle", e.seqendHandle);
    if (!e.xdata.empty()) {
        TJson a = TJson::Array();
        for (const auto& x : e.xdata) {
            TJson q = TJson::Object();
            q.Set("app", x.app);
            q.Set("values", XValues(x.values));
            a.Push(q);
        }
        o.Set("xdata", a);
    }
    if (!e.extra.empty()) o.Set("extra", Groups(e.extra));
    return o;
}

// The top level carries format and version, but DrawingFromJson checks only format. A block's
// endHandle and xrefPath are left out when empty, and the reader gives empty strings for them.
TJson DrawingToJson(const TDrawing& d)
{
    TJson o = TJson::Object();
    o.Set("format", "cadhost-drawing");
    o.Set("version", 1);
    if (!d.dxfVersion.empty()) o.Set("dxfVersion", d.dxfVersion);
    TJson ents = TJson::Array();
    for (const auto& e : d.entities)
        ents.Push(EntityToJson(e));
    o.Set("entities", ents);
    TJson blocks = TJson::Array();
    for (const auto& b : d.blocks) {
        TJson q = TJson::Object();
        q.Set("name", b.name);
        q.Set("handle", b.handle);
        if (!b.endHandle.empty()) q.Set("endHandle", b.endHandle);
        q.Set("layer", b.layer);
        q.Set("flags", b.flags);
        q.Set("base", Pt(b.base));
        if (!b.xrefPath.empty()) q.Set("xrefPath", b.xrefPath);
        TJson be = TJson::Array();
        for (const auto& e : b.entities)
            be.Push(EntityToJson(e));
        q.Set("entities", be);
        blocks.Push(q);
    }
    o.Set("blocks", blocks);
    // Dictionaries and their records become objects keyed by name, in the order in which the
    // model's containers are iterated.
    TJson dicts = TJson::Object();
    for (const auto& [name, dict] : d.dictionaries) {
        TJson q = TJson::Object();
        q.Set("handle", dict.handle);
        TJson recs = TJson::Object();
        for (const auto& [key, r] : dict.records) {
            TJson rq = TJson::Object();
            rq.Set("handle", r.handle);
            rq.Set("data", XValues(r.data));
            recs.Set(key, rq);
        }
        q.Set("records", recs);
        dicts.Set(name, q);
    }
    o.Set("dictionaries", dicts);
    // Sections, objects and the root dictionary that the model keeps as uninterpreted groups are
    // written under raw.
    TJson raw = TJson::Object();
    TJson sections = TJson::Array();
    for (const auto& s : d.rawSections) {
        TJson q = TJson::Object();
        q.Set("name", s.name);
        q.Set("groups", Groups(s.groups));
        sections.Push(q);
    }
    raw.Set("sections", sections);
    raw.Set("objects", Groups(d.rawObjects));
    raw.Set("rootDictionaryHandle", d.rootDictionaryHandle);
    raw.Set("rootDictionaryGroups", Groups(d.rootDictionaryGroups));
    o.Set("raw", raw);
    return o;
}

// Refuses anything whose format member is not "cadhost-drawing"; version is not looked at, and
// every other member is optional.
TDrawing DrawingFromJson(const TJson& j)
{
    if (!j.IsObject() || j.GetString("format") != "cadhost-drawing")
        throw EJsonError("JSON: not a cadhost drawing (\"format\" must be \"cadhost-drawing\")");
    TDrawing d;
    d.dxfVersion = j.GetString("dxfVersion");
    if (const TJson* ents = j.Find("entities"))
        for (const auto& e : ents->Items())
            d.entities.push_back(EntityFrom(e));
    d.SortSpaces();
    if (const TJson* blocks = j.Find("blocks"))
        for (const auto& q : blocks->Items()) {
            TBlock b;
            b.name = q.GetString("name");
            b.handle = q.GetString("handle");
            b.endHandle = q.GetString("endHandle");
            b.layer = q.GetString("layer", "0");
            b.flags = q.GetInt("flags");
            if (const TJson* p = q.Find("base"))
                b.base = PtFrom(*p);
            b.xrefPath = q.GetString("xrefPath");
            if (const TJson* be = q.Find("entities"))
                for (const auto& e : be->Items())
                    b.entities.push_back(EntityFrom(e));
            d.blocks.push_back(std::move(b));
        }
    if (const TJson* dicts = j.Find("dictionaries"))
        for (const auto& [name, q] : dicts->Members()) {
            TDictionary dict;
            dict.handle = q.GetString("handle");
            if (const TJson* recs = q.Find("records"))
                for (const auto& [key, rq] : recs->Members())
                    dict.records[key] = {rq.GetString("handle"), XValuesFrom(rq.Find("data"))};
            d.dictionaries[name] = dict;
        }
    if (const TJson* raw = j.Find("raw")) {
        if (const TJson* sections = raw->Find("sections"))
            for (const auto& q : sections->Items())
                d.rawSections.push_back({q.GetString("name"), GroupsFrom(q.Find("groups"))});
        d.rawObjects = GroupsFrom(raw->Find("objects"));
        d.rootDictionaryHandle = raw->GetString("rootDictionaryHandle");
        d.rootDictionaryGroups = GroupsFrom(raw->Find("rootDictionaryGroups"));
    }
    // Notes every handle an entity carries: its own, its SEQEND's, its vertices' and its
    // attributes'. Empty handles are passed on as well.
    auto note = [&](const TEntity& e) {
        d.NoteHandle(e.handle);
        d.NoteHandle(e.seqendHandle);
        for (const auto& h : e.vertexHandles)
            d.NoteHandle(h);
        for (const auto& a : e.attribs)
            d.NoteHandle(a.handle);
    };
    for (const auto& e : d.entities)
        note(e);
    for (const auto& b : d.blocks) {
        d.NoteHandle(b.handle);
        d.NoteHandle(b.endHandle);
        for (const auto& e : b.entities)
            note(e);
    }
    for (const auto& [n, dict] : d.dictionaries) {
        d.NoteHandle(dict.handle);
        for (const auto& [k, r] : dict.records)
            d.NoteHandle(r.handle);
    }
    d.NoteHandle(d.rootDictionaryHandle);
    // Runs only after every handle from the file has been noted, so it sees all of them.
    d.AssignMissingHandles();
    return d;
}

namespace {

// Tests the ending regardless of case: "A.JSON" matches ".json".
bool HasExt(const std::string& path, const char* ext)
{
    size_t n = strlen(ext);
    return path.size() >= n && strcasecmp(path.c_str() + path.size() - n, ext) == 0;
}

} // namespace

// A read failure raises without any prefix. Every parsing fault, whether JSON, drawing or the
// unknown extension, is raised again as EDrawingError with the path in front.
TDrawing LoadDrawing(const std::string& path)
{
    std::string bytes;
    if (!ReadFileBytes(path, bytes))
        throw EDrawingError("cannot read the drawing \"" + path + "\"");
    TDrawing d;
    try {
        if (HasExt(path, ".json"))
            d = DrawingFromJson(TJson::Parse(bytes));
        else if (HasExt(path, ".dxf"))
            d = ReadDxfText(bytes);
        else
            throw EDrawingError("unknown drawing format (the extension must be .dxf or .json)");
    } catch (const EJsonError& e) {
        throw EDrawingError(path + ": " + e.what());
    } catch (const EDrawingError& e) {
        throw EDrawingError(path + ": " + e.what());
    }
    // fileName is set only after a successful read.
    d.fileName = path;
    return d;
}

// The format is chosen before the read-only check, so an unknown extension is reported first. JSON
// is pretty-printed with one space per level and ends with a newline.
void SaveDrawing(const TDrawing& d, const std::string& path)
{
    std::string text;
    if (HasExt(path, ".json"))
        text = DrawingToJson(d).Dump(1) + "\n";
    else if (HasExt(path, ".dxf"))
        text = WriteDxfText(d);
    else
        throw EDrawingError("unknown drawing format (the extension must be .dxf or .json)");
    // As on the program's home system, a read-only file is not replaced.
    if (IsReadOnlyFile(path))
        throw EDrawingError("cannot write the drawing \"" + path + "\": the file is read-only");
    if (!WriteFileAtomically(path, text))
        throw EDrawingError("cannot write the drawing \"" + path + "\"");
}
