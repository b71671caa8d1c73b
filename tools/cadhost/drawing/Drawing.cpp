/*
 * Implements the drawing model's helpers: type checks, the object-model class name of an entity,
 * handle allocation, keeping model space before paper space, and lookups of records by handle.
 * Handles come from one counter: NoteHandle lifts it above each handle read, NewHandle hands it
 * out in hex, and AssignMissingHandles uses it to fill empty handles. Find and FindEntity first
 * try the entity at findHint_ and the one after it, then fall back to an upper-case index that is
 * rebuilt once when it misses. Next and HandleOf walk and name the records those lookups return.
 */
#include "tools/cadhost/drawing/Drawing.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

// Codes 1010-1013 hold a point, 1040-1042 a real and 1070/1071 an integer kept in real; the reader
// and TXValue treat every other code as text.
bool IsXPointCode(int code) { return code >= 1010 && code <= 1013; }
bool IsXRealCode(int code) { return code >= 1040 && code <= 1042; }
bool IsXIntCode(int code) { return code == 1070 || code == 1071; }

bool TEntity::IsKnownType() const
{
    // The comparison is exact, so a lower-case type counts as unknown and its groups stay in
    // extra.
    static const char* known[] = {"LINE", "POINT", "CIRCLE", "ARC", "LWPOLYLINE", "POLYLINE",
                                  "TEXT", "MTEXT", "INSERT", "IMAGE", "ATTRIB"};
    for (const char* k : known)
        if (type == k)
            return true;
    return false;
}

std::string ObjectNameOf(const TEntity& e)
{
    const std::string& t = e.type;
    if (t == "LINE") return "AcDbLine";
    if (t == "POINT") return "AcDbPoint";
    if (t == "CIRCLE") return "AcDbCircle";
    if (t == "ARC") return "AcDbArc";
    if (t == "LWPOLYLINE") return "AcDbPolyline";
    // Flag 8 of group 70 picks the kind: flags 9 (closed, 3D) gives AcDb3dPolyline, flags 1 gives
    // AcDb2dPolyline.
    if (t == "POLYLINE") return e.Is3dPolyline() ? "AcDb3dPolyline" : "AcDb2dPolyline";
    if (t == "TEXT") return "AcDbText";
    if (t == "MTEXT") return "AcDbMText";
    if (t == "INSERT") return "AcDbBlockReference";
    if (t == "IMAGE") return "AcDbRasterImage";
    if (t == "ATTRIB") return "AcDbAttribute";
    if (t == "3DFACE") return "AcDbFace";
    if (t == "3DSOLID") return "AcDb3dSolid";
    if (t == "TOLERANCE") return "AcDbFcf";
    if (t == "MULTILEADER" || t == "MLEADER") return "AcDbMLeader";
    if (t == "DIMENSION") {
        // By the dimension's kind, the low bits of group 70.
        static const char* kinds[] = {"AcDbRotatedDimension", "AcDbAlignedDimension", "AcDb2LineAngularDimension",
                                      "AcDbDiametricDimension", "AcDbRadialDimension", "AcDb3PointAngularDimension",
                                      "AcDbOrdinateDimension"};
        // The last group 70 in extra wins, masked to 0..7, and only 7 falls to the general name:
        // "33" gives 33 & 7 = 1, AcDbAlignedDimension; no group 70 gives 0, AcDbRotatedDimension.
        int kind = 0;
        for (const auto& g : e.extra)
            if (g.code == 70)
                kind = std::atoi(g.value.c_str()) & 7;
        return kind < 7 ? kinds[kind] : "AcDbDimension";
    }
    // Other entities: "AcDb" and the type in mixed case, as the CAD names them.
    std::string n = "AcDb";
    // Each underscore is dropped and capitalises the next letter, the rest goes to lower case:
    // "ABC_DEF" gives "AcDbAbcDef".
    bool up = true;
    for (char c : t) {
        if (c == '_') { up = true; continue; }
        n += up ? static_cast<char>(toupper(c)) : static_cast<char>(tolower(c));
        up = false;
    }
    return n;
}

bool SameHandle(const std::string& a, const std::string& b)
{
    // An empty a never matches, not even an empty b, so a record without a handle is never found
    // by handle.
    return !a.empty() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::string TDrawing::NewHandle()
{
    char buf[24];
    // Upper-case hex without leading zeros; the counter starts at 0x100, so a drawing that noted
    // no handle gets "100" first.
    std::snprintf(buf, sizeof buf, "%llX", nextHandle_++);
    return buf;
}

void TDrawing::NoteHandle(const std::string& handle)
{
    if (handle.empty())
        return;
    char* end = nullptr;
    // Only a handle that is hex to its end moves the counter, and only upward: "1A3" sets it to
    // 0x1A4, while "1A3G" or a handle below it changes nothing.
    unsigned long long v = std::strtoull(handle.c_str(), &end, 16);
    if (end && *end == 0 && v >= nextHandle_)
        nextHandle_ = v + 1;
}

std::size_t TDrawing::ModelSpaceCount() const
{
    std::size_t n = entities.size();
    // Counts back over the trailing run of paper-space entities, so the result holds only after
    // SortSpaces has put paper space last.
    while (n > 0 && entities[n - 1].paperSpace)
        --n;
    return n;
}

void TDrawing::SortSpaces()
{
    // stable_partition keeps each space's entities in their order.
    std::stable_partition(entities.begin(), entities.end(), [](const TEntity& e) { return !e.paperSpace; });
}

void TDrawing::AssignMissingHandles()
{
    // Only empty handles are filled; existing ones, duplicates included, stay as they are.
    auto fix = [&](std::string& h) {
        if (h.empty())
            h = NewHandle();
    };
    auto fixEntity = [&](TEntity& e) {
        fix(e.handle);
        for (auto& a : e.attribs)
            fix(a.handle);
        if (e.type == "POLYLINE") {
            // A POLYLINE gets one vertex handle per point: resize drops surplus handles or adds
            // empty ones, which the loop then fills.
            e.vertexHandles.resize(e.points.size());
            for (auto& h : e.vertexHandles)
                fix(h);
        }
        // An end record exists for every POLYLINE and for an INSERT with attributes, the same
        // cases in which the DXF reader takes a SEQEND.
        if (e.type == "POLYLINE" || !e.attribs.empty())
            fix(e.seqendHandle);
    };
    for (auto& e : entities)
        fixEntity(e);
    for (auto& b : blocks) {
        fix(b.handle);
        fix(b.endHandle);
        for (auto& e : b.entities)
            fixEntity(e);
    }
    for (auto& [name, d] : dictionaries) {
        fix(d.handle);
        for (auto& [key, r] : d.records)
            fix(r.handle);
    }
}

namespace {

// The reference of handle within entity i; invalid when it is not there.
TDrawing::TRef RefIn(const std::vector<TEntity>& entities, std::size_t i, const std::string& handle)
{
    // Checks the entity's own handle, then its attributes, vertices and end record; the first
    // match wins and no match gives an invalid TRef.
    const TEntity& e = entities[i];
    TDrawing::TRef r;
    r.entity = static_cast<int>(i);
    if (SameHandle(e.handle, handle))
        return r;
    for (size_t a = 0; a < e.attribs.size(); ++a)
        if (SameHandle(e.attribs[a].handle, handle)) {
            r.attrib = static_cast<int>(a);
            return r;
        }
    for (size_t v = 0; v < e.vertexHandles.size(); ++v)
        if (SameHandle(e.vertexHandles[v], handle)) {
            r.vertex = static_cast<int>(v);
            return r;
        }
    if (SameHandle(e.seqendHandle, handle)) {
        r.seqend = true;
        return r;
    }
    return {};
}

std::string HandleKey(std::string h)
{
    // Upper case so index keys agree with SameHandle's case-insensitive compare.
    for (char& c : h)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return h;
}

} // namespace

TDrawing::TRef TDrawing::Indexed(const std::string& handle) const
{
    const std::string key = HandleKey(handle);
    // The first pass trusts the index; a miss or an entry that no longer holds the handle clears
    // and rebuilds it from entities, and the second pass tries once more. A handle absent after
    // the rebuild gives an invalid TRef.
    for (int pass = 0; pass < 2; ++pass) {
        if (const auto it = handleIndex_.find(key); it != handleIndex_.end() && it->second < entities.size())
            if (const TRef r = RefIn(entities, it->second, handle); r.Valid())
                return r;
        if (pass == 1)
            break;
        handleIndex_.clear();
        auto note = [&](const std::string& h, std::size_t i) {
            // emplace keeps the first entity for a key already noted, so a handle found in two
            // entities maps to the earlier one.
            if (!h.empty())
                handleIndex_.emplace(HandleKey(h), i);
        };
        for (std::size_t i = 0; i < entities.size(); ++i) {
            const TEntity& e = entities[i];
            note(e.handle, i);
            for (const auto& a : e.attribs)
                note(a.handle, i);
            for (const auto& v : e.vertexHandles)
                note(v, i);
            note(e.seqendHandle, i);
        }
    }
    return {};
}

TDrawing::TRef TDrawing::Find(const std::string& handle) const
{
    // After finding entity 5, a lookup in entity 5 or entity 6 (its vertex, attribute or own
    // handle) is answered without the index.
    for (std::size_t i : {findHint_, findHint_ + 1})
        if (i < entities.size())
            if (const TRef r = RefIn(entities, i, handle); r.Valid()) {
                findHint_ = i;
                return r;
            }
    const TRef r = Indexed(handle);
    if (r.Valid())
        findHint_ = static_cast<std::size_t>(r.entity);
    return r;
}

TEntity* TDrawing::FindEntity(const std::string& handle)
{
    // The fast path checks only top-level handles; any other handle goes through the index.
    for (std::size_t i : {findHint_, findHint_ + 1})
        if (i < entities.size() && SameHandle(entities[i].handle, handle)) {
            findHint_ = i;
            return &entities[i];
        }
    const TRef r = Indexed(handle);
    // A handle of an attribute, vertex or end record gives nullptr, not its owner.
    if (!r.Valid() || r.attrib >= 0 || r.vertex >= 0 || r.seqend)
        return nullptr;
    findHint_ = static_cast<std::size_t>(r.entity);
    return &entities[findHint_];
}

TDrawing::TRef TDrawing::Next(const TRef& ref) const
{
    if (!ref.Valid() || ref.entity >= static_cast<int>(entities.size()))
        return {};
    const TEntity& e = entities[ref.entity];
    TRef r = ref;
    bool hasSeqend = !e.seqendHandle.empty();
    // From the entity itself vertex and attrib are -1, so next is 0, the first sub-record: a
    // POLYLINE with two vertices and an end record goes entity, vertex 0, vertex 1, end record,
    // next entity.
    if (!ref.seqend) {
        if (e.type == "POLYLINE") {
            int next = ref.vertex + 1;
            if (next < static_cast<int>(e.vertexHandles.size())) {
                r.vertex = next;
                return r;
            }
        } else if (!e.attribs.empty()) {
            int next = ref.attrib + 1;
            if (next < static_cast<int>(e.attribs.size())) {
                r.attrib = next;
                return r;
            }
        }
        if (hasSeqend) {
            // Clears the indexes so the TRef names only the end record.
            r.vertex = r.attrib = -1;
            r.seqend = true;
            return r;
        }
    }
    // The last entity, or its end record, gives an invalid TRef.
    if (ref.entity + 1 >= static_cast<int>(entities.size()))
        return {};
    TRef n;
    n.entity = ref.entity + 1;
    return n;
}

std::string TDrawing::HandleOf(const TRef& ref) const
{
    if (!ref.Valid() || ref.entity >= static_cast<int>(entities.size()))
        return "";
    const TEntity& e = entities[ref.entity];
    // The end record is checked first, then attribute, vertex, and the entity's own handle.
    if (ref.seqend)
        return e.seqendHandle;
    if (ref.attrib >= 0)
        return e.attribs[ref.attrib].handle;
    if (ref.vertex >= 0)
        return e.vertexHandles[ref.vertex];
    return e.handle;
}

TBlock* TDrawing::FindBlock(const std::string& name)
{
    // Names compare case-insensitively; the first match wins.
    for (auto& b : blocks)
        if (strcasecmp(b.name.c_str(), name.c_str()) == 0)
            return &b;
    return nullptr;
}
