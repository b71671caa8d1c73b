/*
 * Keeps a design as a vector of top-level elements, each of which may own nested components, and
 * gives every element an id and a position span measured by OwnSize. Layout numbers the vector
 * from position zero and rebuilds topIndex_, which maps each live id to the slot of its top-level
 * element; Add and Rewrite append at EndOfFile so the vector stays sorted by filePos, which TopAt,
 * AtFilePos and Rewrite search in. Level names are cached lazily and dropped by Layout and
 * Rewrite. The rest reads and writes JSON, builds elements from DXF-style entity descriptions and
 * edits xdata grouped by application name.
 */
#include "tools/cadhost/mstn/MstnDesign.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "foundation/SafeFile.h"
#include "tools/cadhost/drawing/EntityGeometry.h"

namespace mstn {

namespace {

constexpr double kPi = 3.14159265358979323846;

bool IsCell(int t) { return t == mtCellHeader || t == mtSharedCell || t == mtSharedCellDefinition; }

bool IsArcLike(int t) { return t == mtArc || t == mtEllipse; }

bool IsTextLike(int t) { return t == mtText || t == mtTag; }

// Widens lo..hi to take p through TBox::Add, handing it the any flag, and sets any once a point is
// in.
void Grow(TMstnPoint& lo, TMstnPoint& hi, const TMstnPoint& p, bool& any) {
    TBox box{lo, hi, any};
    box.Add(p);
    lo = box.min;
    hi = box.max;
    any = true;
}

// Turns p about o by the angle whose cosine and sine are c and s, counterclockwise for a positive
// angle; z is kept.
TMstnPoint RotateAbout(const TMstnPoint& p, double c, double s, const TMstnPoint& o) {
    double dx = p.x - o.x, dy = p.y - o.y;
    return {o.x + dx * c - dy * s, o.y + dx * s + dy * c, p.z};
}

// Each axis scales separately about o; a negative factor mirrors across the pivot.
TMstnPoint ScaleAbout(const TMstnPoint& p, double sx, double sy, double sz, const TMstnPoint& o) {
    return {o.x + (p.x - o.x) * sx, o.y + (p.y - o.y) * sy, o.z + (p.z - o.z) * sz};
}

} // namespace

// True for the types that carry components even while they have none, and for any element that has
// some.
bool TMstnElement::IsComplex() const {
    return type == mtCellHeader || type == mtComplexString || type == mtComplexShape ||
           type == mtTextNode || type == mtSharedCellDefinition || type == mtSolid ||
           type == mtSurface || !components.empty();
}

// Only vertex-based types count, and only with at least one vertex.
bool TMstnElement::HasPoints() const {
    switch (type) {
    case mtLine: case mtLineString: case mtShape: case mtCurve: case mtPointString:
    case mtMultiLine: case mtBSplinePole: case mtDimension:
        return !vertices.empty();
    default:
        return false;
    }
}

// The answer rests on vertices, hasOrigin and components alone; an element with none of them adds
// nothing to a parent's range.
bool TMstnElement::HasRange() const {
    TMstnPoint lo, hi;
    Range(lo, hi);
    return !vertices.empty() || hasOrigin || !components.empty();
}

// Takes every vertex, then a shape-specific outline, then each component that has a range; with
// nothing to add, lo and hi stay at the zero point.
void TMstnElement::Range(TMstnPoint& lo, TMstnPoint& hi) const {
    bool any = false;
    lo = hi = TMstnPoint{};
    for (const auto& v : vertices) Grow(lo, hi, v, any);
    if (IsArcLike(type)) {
        // Arcs and ellipses are boxed by a square of the larger axis around the origin, whatever
        // their sweep or rotation, so the box can exceed the curve.
        double a = std::max(primaryAxis, secondaryAxis);
        Grow(lo, hi, {origin.x - a, origin.y - a, origin.z}, any);
        Grow(lo, hi, {origin.x + a, origin.y + a, origin.z}, any);
    } else if (IsTextLike(type)) {
        // Text is a rotated rectangle charWidth per character wide (at least one character) and
        // charHeight high from its lower-left corner: 3 characters of width 2 give w = 6.
        double w = charWidth * static_cast<double>(std::max<size_t>(text.size(), 1));
        double c = std::cos(RotationAngle()), s = std::sin(RotationAngle());
        const TMstnPoint origin = TextLowerLeft();
        Grow(lo, hi, origin, any);
        Grow(lo, hi, {origin.x + w * c, origin.y + w * s, origin.z}, any);
        Grow(lo, hi, {origin.x - charHeight * s, origin.y + charHeight * c, origin.z}, any);
        Grow(lo, hi, {origin.x + w * c - charHeight * s, origin.y + w * s + charHeight * c, origin.z}, any);
    } else if (type == mtRasterReference) {
        // A raster is the rectangle spanned by extentX along its rotation and extentY at right
        // angles to it.
        double c = std::cos(rasterRotation), s = std::sin(rasterRotation);
        Grow(lo, hi, origin, any);
        Grow(lo, hi, {origin.x + extentX * c, origin.y + extentX * s, origin.z}, any);
        Grow(lo, hi, {origin.x - extentY * s, origin.y + extentY * c, origin.z}, any);
        Grow(lo, hi, {origin.x + extentX * c - extentY * s, origin.y + extentX * s + extentY * c, origin.z}, any);
    } else if (hasOrigin && components.empty()) {
        Grow(lo, hi, origin, any);
    }
    for (const auto& c : components) {
        TMstnPoint l, h;
        c.Range(l, h);
        if (c.HasRange()) {
            Grow(lo, hi, l, any);
            Grow(lo, hi, h, any);
        }
    }
}

bool TMstnElement::Centroid(TMstnPoint& c) const {
    // An origin wins over vertices: arcs, ellipses and anything with hasOrigin report it as their
    // centre.
    if (IsArcLike(type) || hasOrigin) {
        c = origin;
        return true;
    }
    // Two or more vertices give their mean; a single vertex is not enough.
    if (vertices.size() >= 2) {
        c = {};
        for (const auto& v : vertices) {
            c.x += v.x;
            c.y += v.y;
            c.z += v.z;
        }
        double n = static_cast<double>(vertices.size());
        c = {c.x / n, c.y / n, c.z / n};
        return true;
    }
    // Otherwise the middle of the components' box is used; with no components there is no centroid
    // and c is left untouched.
    if (components.empty()) return false;
    TMstnPoint lo, hi;
    Range(lo, hi);
    c = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
    return true;
}

TMstnPoint TMstnElement::TextLowerLeft() const {
    // Justifications outside 0..14 use the origin itself as the lower-left corner.
    if (justification < 0 || justification > 14) return origin;
    static const double across[5] = {0, 0, 0.5, 1, 1};
    const double w = charWidth * static_cast<double>(std::max<size_t>(text.size(), 1));
    // justification / 3 picks the horizontal share of the width (left, left, centre, right, right)
    // and justification % 3 the vertical one: 0 puts the origin at the top, 1 halfway, 2 on the
    // baseline. So 7 gives along = w/2 and up = charHeight/2, and 2 leaves the origin as the
    // corner.
    const double along = across[justification / 3] * w, up = (1 - (justification % 3) / 2.0) * charHeight;
    const double c = std::cos(RotationAngle()), s = std::sin(RotationAngle());
    // The offsets are undone along the rotated baseline and its upward normal.
    return {origin.x - along * c + up * s, origin.y - along * s - up * c, origin.z};
}

// The angle of the first orientation row, so a matrix from SetMatrix(angle) reads back as angle.
double TMstnElement::RotationAngle() const { return std::atan2(matrix[1], matrix[0]); }

// Counts words: 18 for the header, 6 per vertex and for an origin, more for cells, text, text
// nodes and arcs, one per two characters of each string rounded up, and 4 plus text for each
// xdatum; the result is twice that, the unit filePos uses. A line with 2 vertices gives (18 + 12)
// * 2 = 60.
int TMstnElement::OwnSize() const {
    int words = 18 + 6 * static_cast<int>(vertices.size());
    if (hasOrigin) words += 6;
    if (IsCell(type) || type == mtText || IsArcLike(type) || type == mtTextNode) words += 18;
    if (IsArcLike(type)) words += 16;
    words += static_cast<int>((text.size() + 1) / 2) + static_cast<int>((cellName.size() + 1) / 2);
    words += static_cast<int>((rasterFile.size() + 1) / 2);
    for (const auto& x : xdata) words += 4 + static_cast<int>((x.text.size() + 1) / 2);
    return words * 2;
}

// The origin moves whether or not hasOrigin is set, and every component moves by the same offset.
void TMstnElement::Move(const TMstnPoint& d) {
    for (auto& v : vertices) {
        v.x += d.x;
        v.y += d.y;
        v.z += d.z;
    }
    origin.x += d.x;
    origin.y += d.y;
    origin.z += d.z;
    for (auto& c : components) c.Move(d);
}

void TMstnElement::Rotate(double angle, const TMstnPoint& pivot) {
    double c = std::cos(angle), s = std::sin(angle);
    for (auto& v : vertices) v = RotateAbout(v, c, s, pivot);
    origin = RotateAbout(origin, c, s, pivot);
    // The orientation rows turn with the element.
    for (int r = 0; r < 2; ++r) {
        double x = matrix[r * 3], y = matrix[r * 3 + 1];
        matrix[r * 3] = x * c - y * s;
        matrix[r * 3 + 1] = x * s + y * c;
    }
    // Rasters also keep their angle in rasterRotation, so it is advanced as well; axis lengths and
    // character sizes stay as they are.
    if (type == mtRasterReference) rasterRotation += angle;
    for (auto& comp : components) comp.Rotate(angle, pivot);
}

// Sizes scale by the absolute factors, so a mirror keeps them positive while positions flip; the
// matrix and angles are not changed.
void TMstnElement::Scale(double sx, double sy, double sz, const TMstnPoint& pivot) {
    for (auto& v : vertices) v = ScaleAbout(v, sx, sy, sz, pivot);
    origin = ScaleAbout(origin, sx, sy, sz, pivot);
    primaryAxis *= std::fabs(sx);
    secondaryAxis *= std::fabs(sy);
    charWidth *= std::fabs(sx);
    charHeight *= std::fabs(sy);
    extentX *= std::fabs(sx);
    extentY *= std::fabs(sy);
    for (auto& c : components) c.Scale(sx, sy, sz, pivot);
}

namespace {

// Gives a fresh id to any element still at 0, places it at pos and lays its components one after
// another straight after its own part; the size returned covers the whole subtree. A header of 60
// at 100 with components of 40 and 50 puts them at 160 and 200 and returns 150.
int LayoutElement(TMstnElement& e, int pos, TMstnDesign& d) {
    if (e.id == 0) e.id = d.NewId();
    e.filePos = pos;
    int size = e.OwnSize();
    for (auto& c : e.components) size += LayoutElement(c, pos + size, d);
    e.size = size;
    return size;
}

// Raises m to the largest id in the subtree, so NewId will not hand out one already in use.
void MaxId(const TMstnElement& e, std::int64_t& m) {
    m = std::max(m, e.id);
    for (const auto& c : e.components) MaxId(c, m);
}

// Goes into the one live element whose span holds pos and returns it only when pos is exactly its
// start; a pos inside an element's own part, before its components, gives nullptr. path collects
// the index taken at each depth.
TMstnElement* FindPos(std::vector<TMstnElement>& list, int pos, std::vector<size_t>* path) {
    for (size_t i = 0; i < list.size(); ++i) {
        TMstnElement& e = list[i];
        if (e.deleted || pos < e.filePos || pos >= e.filePos + e.size) continue;
        if (path) path->push_back(i);
        if (e.filePos == pos) return &e;
        return FindPos(e.components, pos, path);
    }
    return nullptr;
}

// Depth-first; a deleted element hides its whole subtree.
TMstnElement* FindId(std::vector<TMstnElement>& list, std::int64_t id) {
    for (auto& e : list) {
        if (e.deleted) continue;
        if (e.id == id) return &e;
        if (auto* c = FindId(e.components, id)) return c;
    }
    return nullptr;
}

template <typename F>
void EachId(const TMstnElement& e, const F& f) {
    f(e.id);
    for (const auto& c : e.components) EachId(c, f);
}

// The first top-level element whose position is not below pos.
std::vector<TMstnElement>::iterator FirstFrom(std::vector<TMstnElement>& list, int pos) {
    // The binary search needs list sorted by filePos, which Layout, Add and Rewrite keep.
    return std::lower_bound(list.begin(), list.end(), pos,
                            [](const TMstnElement& e, int p) { return e.filePos < p; });
}

} // namespace

std::int64_t TMstnDesign::NewId() { return ++nextId_; }

void TMstnDesign::Layout() {
    // Raising nextId_ above every existing id first keeps the ids given to elements still at 0
    // unique.
    for (const auto& e : elements) MaxId(e, nextId_);
    int pos = 0;
    for (auto& e : elements) pos += LayoutElement(e, pos, *this);
    Reindex();
    levelsKnown_ = false;
}

int TMstnDesign::EndOfFile() const {
    // Deleted elements still count, as their space is never reused.
    return elements.empty() ? 0 : elements.back().filePos + elements.back().size;
}

// The first live top-level element starting at or after pos; nullptr past the end.
TMstnElement* TMstnDesign::TopAt(int pos) {
    for (auto it = FirstFrom(elements, pos); it != elements.end(); ++it)
        if (!it->deleted) return &*it;
    return nullptr;
}

TMstnElement* TMstnDesign::AtFilePos(int pos, std::vector<size_t>* path) {
    if (path) path->clear();
    // upper_bound and one step back find the last top-level element starting at or before pos; it
    // must be live and its span must still hold pos.
    auto it = std::upper_bound(elements.begin(), elements.end(), pos,
                               [](int p, const TMstnElement& e) { return p < e.filePos; });
    if (it == elements.begin()) return nullptr;
    --it;
    if (it->deleted || pos >= it->filePos + it->size) return nullptr;
    if (path) path->push_back(static_cast<size_t>(it - elements.begin()));
    if (it->filePos == pos) return &*it;
    return FindPos(it->components, pos, path);
}

void TMstnDesign::Index(size_t top) {
    // Every id in the subtree maps to the slot top, so a component id finds its top-level element
    // in one lookup; deleted elements are left out.
    if (!elements[top].deleted) EachId(elements[top], [&](std::int64_t id) { topIndex_[id] = top; });
}

void TMstnDesign::Unindex(const TMstnElement& e) {
    EachId(e, [&](std::int64_t id) { topIndex_.erase(id); });
}

void TMstnDesign::Reindex() {
    topIndex_.clear();
    for (size_t i = 0; i < elements.size(); ++i) Index(i);
}

TMstnElement* TMstnDesign::TopOf(std::int64_t id) {
    // The index is rebuilt when elements were changed by hand since.
    for (int pass = 0; pass < 2; ++pass) {
        if (auto it = topIndex_.find(id); it != topIndex_.end() && it->second < elements.size()) {
            TMstnElement& top = elements[it->second];
            // An entry counts only if the slot exists, is live and still holds the id at its top
            // or somewhere below.
            if (!top.deleted && (top.id == id || FindId(top.components, id))) return &top;
        }
        if (pass == 0) Reindex();
    }
    return nullptr;
}

TMstnElement* TMstnDesign::ById(std::int64_t id) {
    TMstnElement* top = TopOf(id);
    // Top-level ids return at once; component ids are searched for inside their top element only.
    if (!top || top->id == id) return top;
    return FindId(top->components, id);
}

bool TMstnDesign::Rewrite(int pos, const TMstnElement& e) {
    auto it = FirstFrom(elements, pos);
    // Only a live top-level element starting exactly at pos can be rewritten; any other pos gives
    // false.
    if (it == elements.end() || it->deleted || it->filePos != pos) return false;
    TMstnElement& old = *it;
    const size_t index = static_cast<size_t>(it - elements.begin());
    TMstnElement copy = e;
    // The replacement keeps the old element's id; its components keep their own ids, or get new
    // ones in LayoutElement when at 0.
    copy.id = old.id;
    const int oldSize = old.size;
    LayoutElement(copy, pos, *this);
    Unindex(old);
    levelsKnown_ = false;
    // A replacement that fits takes the old size, padding the slot so no later position moves: 60
    // into an old 80 still spans 80.
    if (copy.size <= oldSize) {
        copy.size = oldSize;
        old = std::move(copy);
        Index(index);
    } else {
        // A larger one leaves the old slot deleted but in place and goes to the end, so the vector
        // stays sorted; the second layout keeps its ids, since none is 0 any more.
        old.deleted = true;
        LayoutElement(copy, EndOfFile(), *this);
        elements.push_back(std::move(copy));
        Index(elements.size() - 1);
    }
    return true;
}

void TMstnDesign::Add(TMstnElement e) {
    // Ids already on e are reserved before layout hands out new ones.
    MaxId(e, nextId_);
    LayoutElement(e, EndOfFile(), *this);
    elements.push_back(std::move(e));
    Index(elements.size() - 1);
    // Only a cache already built is updated; otherwise LevelNamed later builds it from all
    // elements.
    if (levelsKnown_) NoteLevels(elements.back());
}

void TMstnDesign::NoteLevels(const TMstnElement& e) {
    // The first element seen with a name fixes its level, and later ones with another level do not
    // change it; topLevel_ rises only with new names, and empty names are never recorded.
    if (!e.levelName.empty() && levels_.emplace(e.levelName, e.level).second) topLevel_ = std::max(topLevel_, e.level);
    for (const auto& c : e.components) NoteLevels(c);
}

int TMstnDesign::LevelNamed(const std::string& name) {
    if (!levelsKnown_) {
        levels_.clear();
        topLevel_ = 0;
        for (const auto& e : elements) NoteLevels(e);
        levelsKnown_ = true;
    }
    auto it = levels_.find(name);
    // -1 means the name is unknown, which includes the empty name.
    return it == levels_.end() ? -1 : it->second;
}

int TMstnDesign::HighestNamedLevel() {
    // Called only to build the cache; the empty name never matches.
    LevelNamed("");
    return topLevel_;
}

// ---- JSON ----

namespace {

TJson PointJson(const TMstnPoint& p) {
    TJson a = TJson::Array();
    a.Push(p.x);
    a.Push(p.y);
    a.Push(p.z);
    return a;
}

TMstnPoint PointFrom(const TJson& j) {
    // Exactly 2 or 3 numbers; a missing z reads as 0.
    if (!j.IsArray() || j.Size() < 2 || j.Size() > 3) throw EJsonError("JSON: a point of 2 or 3 numbers expected");
    return {j[0].AsNumber(), j[1].AsNumber(), j.Size() > 2 ? j[2].AsNumber() : 0};
}

TJson XDataJson(const std::vector<TMstnXDatum>& xdata) {
    TJson x = TJson::Array();
    for (const auto& d : xdata) {
        TJson r = TJson::Array();
        r.Push(d.code);
        // Code 1011 carries a point, written as an array; every other code carries text.
        r.Push(d.code == 1011 ? PointJson(d.point) : TJson(d.text));
        x.Push(r);
    }
    return x;
}

std::vector<TMstnXDatum> XDataFrom(const TJson& x) {
    std::vector<TMstnXDatum> out;
    for (size_t i = 0; i < x.Size(); ++i) {
        const TJson& r = x[i];
        if (r.Size() != 2) throw EJsonError("JSON: an xdata record is [code, value]");
        TMstnXDatum d;
        // The code decides how the value is read, matching XDataJson.
        d.code = static_cast<int>(r[0].AsInt());
        if (d.code == 1011) d.point = PointFrom(r[1]);
        else d.text = r[1].AsString();
        out.push_back(d);
    }
    return out;
}

} // namespace

TJson ElementToJson(const TMstnElement& e) {
    TJson j = TJson::Object();
    j.Set("type", e.type);
    j.Set("id", e.id);
    j.Set("filePos", e.filePos);
    j.Set("level", e.level);
    // Empty names and zero or false attributes are left out, and reading falls back to the same
    // defaults.
    if (!e.levelName.empty()) j.Set("levelName", e.levelName);
    j.Set("color", e.color);
    j.Set("weight", e.weight);
    j.Set("style", e.style);
    if (!e.styleName.empty()) j.Set("styleName", e.styleName);
    if (e.elemClass) j.Set("class", e.elemClass);
    if (e.props) j.Set("props", e.props);
    if (e.ggroup) j.Set("ggroup", e.ggroup);
    if (e.selected) j.Set("selected", true);
    if (!e.vertices.empty()) {
        TJson v = TJson::Array();
        for (const auto& p : e.vertices) v.Push(PointJson(p));
        j.Set("vertices", v);
    }
    if (e.hasOrigin) j.Set("origin", PointJson(e.origin));
    // Only a matrix that differs from the identity is written.
    const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (!std::equal(e.matrix, e.matrix + 9, id)) {
        TJson m = TJson::Array();
        for (double d : e.matrix) m.Push(d);
        j.Set("matrix", m);
    }
    if (!e.cellName.empty()) j.Set("cellName", e.cellName);
    // Text fields are written only for text and tags and arc fields only for arcs and ellipses;
    // ellipses omit the angles, so reading gives them start 0 and a full 2π sweep.
    if (IsTextLike(e.type)) {
        j.Set("text", e.text);
        j.Set("charWidth", e.charWidth);
        j.Set("charHeight", e.charHeight);
        j.Set("font", e.font);
        if (!e.fontName.empty()) j.Set("fontName", e.fontName);
        j.Set("justification", e.justification);
        if (e.type == mtTag && e.tagHost) j.Set("tagHost", e.tagHost);
    }
    if (e.type == mtArc || e.type == mtEllipse) {
        j.Set("primaryAxis", e.primaryAxis);
        j.Set("secondaryAxis", e.secondaryAxis);
        if (e.type == mtArc) {
            j.Set("startAngle", e.startAngle);
            j.Set("sweepAngle", e.sweepAngle);
        }
    }
    if (e.type == mtRasterReference) {
        TJson r = TJson::Object();
        r.Set("file", e.rasterFile);
        // The extent is stored as a point with z = 0; reading uses only its x and y.
        r.Set("extent", PointJson({e.extentX, e.extentY, 0}));
        r.Set("rotation", e.rasterRotation);
        r.Set("affinity", e.affinity);
        r.Set("width", e.pixelWidth);
        r.Set("height", e.pixelHeight);
        j.Set("raster", r);
    }
    if (!e.xdata.empty()) j.Set("xdata", XDataJson(e.xdata));
    if (!e.components.empty()) {
        TJson c = TJson::Array();
        for (const auto& comp : e.components) c.Push(ElementToJson(comp));
        j.Set("components", c);
    }
    return j;
}

TMstnElement ElementFromJson(const TJson& j) {
    if (!j.IsObject()) throw EJsonError("JSON: an element must be an object");
    // Any member outside this list fails the whole read; filePos is accepted but not read, since
    // positions come from Layout.
    static const char* const known[] = {
        "type", "id", "filePos", "level", "levelName", "color", "weight", "style", "styleName", "class",
        "props", "ggroup", "selected", "vertices", "origin", "matrix", "cellName", "text", "charWidth",
        "charHeight", "font", "fontName", "justification", "primaryAxis", "secondaryAxis", "startAngle",
        "sweepAngle", "raster", "xdata", "components", "tagHost"};
    for (const auto& m : j.Members())
        if (std::find_if(std::begin(known), std::end(known), [&](const char* k) { return m.first == k; }) ==
            std::end(known))
            throw EJsonError("JSON: unknown element member \"" + m.first + "\"");
    TMstnElement e;
    e.type = static_cast<int>(j.GetInt64("type", -1));
    // Types run from 1 to 127; a missing type reads as -1 and fails here.
    if (e.type < 1 || e.type > 127) throw EJsonError("JSON: an element type of 1 to 127 expected");
    e.id = j.GetInt64("id", 0);
    e.level = static_cast<int>(j.GetInt64("level", 1));
    e.levelName = j.GetString("levelName", "");
    e.color = static_cast<int>(j.GetInt64("color", 0));
    e.weight = static_cast<int>(j.GetInt64("weight", 0));
    e.style = static_cast<int>(j.GetInt64("style", 0));
    e.styleName = j.GetString("styleName", "");
    e.elemClass = static_cast<int>(j.GetInt64("class", 0));
    e.props = static_cast<int>(j.GetInt64("props", 0));
    e.ggroup = static_cast<int>(j.GetInt64("ggroup", 0));
    e.selected = j.GetBool("selected", false);
    if (const TJson* v = j.Find("vertices"))
        for (size_t i = 0; i < v->Size(); ++i) e.vertices.push_back(PointFrom((*v)[i]));
    if (const TJson* o = j.Find("origin")) {
        e.hasOrigin = true;
        e.origin = PointFrom(*o);
    }
    if (const TJson* m = j.Find("matrix")) {
        if (m->Size() != 9) throw EJsonError("JSON: a matrix of 9 numbers expected");
        for (size_t i = 0; i < 9; ++i) e.matrix[i] = (*m)[i].AsNumber();
    }
    e.cellName = j.GetString("cellName", "");
    e.text = j.GetString("text", "");
    e.charWidth = j.GetNumber("charWidth", 0);
    e.charHeight = j.GetNumber("charHeight", 0);
    e.font = static_cast<int>(j.GetInt64("font", 0));
    e.fontName = j.GetString("fontName", "");
    // Defaults: level 1, justification 2 (origin at the lower-left corner), secondaryAxis equal to
    // primaryAxis and a full-turn sweep.
    e.justification = static_cast<int>(j.GetInt64("justification", 2));
    e.tagHost = j.GetInt64("tagHost", 0);
    e.primaryAxis = j.GetNumber("primaryAxis", 0);
    e.secondaryAxis = j.GetNumber("secondaryAxis", e.primaryAxis);
    e.startAngle = j.GetNumber("startAngle", 0);
    e.sweepAngle = j.GetNumber("sweepAngle", 2 * kPi);
    // These types always have an origin, even when the JSON gives no origin member.
    if (e.type == mtText || e.type == mtTextNode || e.type == mtArc || e.type == mtEllipse ||
        e.type == mtCellHeader || e.type == mtSharedCell || e.type == mtRasterReference || e.type == mtTag)
        e.hasOrigin = true;
    if (const TJson* r = j.Find("raster")) {
        e.rasterFile = r->GetString("file", "");
        if (const TJson* x = r->Find("extent")) {
            TMstnPoint p = PointFrom(*x);
            e.extentX = p.x;
            e.extentY = p.y;
        }
        e.rasterRotation = r->GetNumber("rotation", 0);
        e.affinity = r->GetNumber("affinity", 0);
        e.pixelWidth = static_cast<int>(r->GetInt64("width", 0));
        e.pixelHeight = static_cast<int>(r->GetInt64("height", 0));
    }
    if (const TJson* x = j.Find("xdata")) e.xdata = XDataFrom(*x);
    // Components are read recursively, so every check above applies at each depth.
    if (const TJson* c = j.Find("components"))
        for (size_t i = 0; i < c->Size(); ++i) e.components.push_back(ElementFromJson((*c)[i]));
    return e;
}

TMstnDesign TMstnDesign::FromJson(const TJson& j) {
    if (!j.IsObject()) throw EJsonError("JSON: a design must be an object");
    TMstnDesign d;
    d.fileName = j.GetString("fileName", "");
    d.modelName = j.GetString("modelName", "Default");
    if (const TJson* g = j.Find("globalOrigin")) d.globalOrigin = PointFrom(*g);
    d.uorPerMaster = j.GetNumber("uorPerMaster", 1000);
    // The negated test also rejects NaN.
    if (!(d.uorPerMaster > 0)) throw EJsonError("JSON: uorPerMaster must be above 0");
    d.masterUnits = j.GetString("masterUnits", "m");
    d.subUnits = j.GetString("subUnits", "mm");
    d.subPerMaster = j.GetNumber("subPerMaster", 1000);
    const TJson* els = j.Find("elements");
    if (els)
        for (size_t i = 0; i < els->Size(); ++i) d.elements.push_back(ElementFromJson((*els)[i]));
    // Each reference is a whole design read the same way and laid out on its own.
    if (const TJson* r = j.Find("references"))
        for (size_t i = 0; i < r->Size(); ++i) d.references.push_back(FromJson((*r)[i]));
    if (const TJson* x = j.Find("xdata")) d.xdata = XDataFrom(*x);
    // Layout gives ids to elements still at 0, computes every filePos and builds the index.
    d.Layout();
    return d;
}

TMstnDesign* TMstnDesign::FileDesign(std::int64_t fileNum) {
    // 0 names this design and 1..n the references in order; anything else gives nullptr.
    if (fileNum == 0) return this;
    if (fileNum < 0 || fileNum > static_cast<std::int64_t>(references.size())) return nullptr;
    return &references[static_cast<size_t>(fileNum - 1)];
}

TJson TMstnDesign::ToJson() const {
    TJson j = TJson::Object();
    j.Set("fileName", fileName);
    j.Set("modelName", modelName);
    j.Set("globalOrigin", PointJson(globalOrigin));
    j.Set("uorPerMaster", uorPerMaster);
    j.Set("masterUnits", masterUnits);
    j.Set("subUnits", subUnits);
    j.Set("subPerMaster", subPerMaster);
    TJson els = TJson::Array();
    // Deleted elements are dropped, so saving and loading again packs the positions.
    for (const auto& e : elements)
        if (!e.deleted) els.Push(ElementToJson(e));
    j.Set("elements", els);
    if (!references.empty()) {
        TJson refs = TJson::Array();
        for (const auto& r : references) refs.Push(r.ToJson());
        j.Set("references", refs);
    }
    if (!xdata.empty()) j.Set("xdata", XDataJson(xdata));
    return j;
}

TMstnDesign TMstnDesign::Load(const std::string& path) {
    std::string bytes;
    if (!ReadFileBytes(path, bytes)) throw EJsonError("cannot read the design file " + path);
    // The parsed text goes through FromJson, so the design comes back laid out and indexed.
    return FromJson(TJson::Parse(bytes));
}

bool TMstnDesign::Save(const std::string& path) const {
    // Written as JSON indented by 2, with a final newline, through WriteFileAtomically.
    return WriteFileAtomically(path, ToJson().Dump(2) + "\n");
}

// ---- entities from the DXF side ----

namespace {

// A known name keeps its level and an unknown one gets one above the highest named level; each
// answer is cached by name for the conversion.
int LevelOf(TMstnDesign& design, const std::string& name, std::map<std::string, int>& cache) {
    if (auto it = cache.find(name); it != cache.end()) return it->second;
    if (int level = design.LevelNamed(name); level >= 0) return cache[name] = level;
    return cache[name] = design.HighestNamedLevel() + 1;
}

// Rows (c, s, 0) and (-s, c, 0): a turn about z that RotationAngle reads back as angle.
void SetMatrix(TMstnElement& e, double angle) {
    double c = std::cos(angle), s = std::sin(angle);
    const double m[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
    std::copy(m, m + 9, e.matrix);
}

TMstnElement ArcFromBulge(const TMstnPoint& a, const TMstnPoint& b, double bulge) {
    TMstnElement arc;
    arc.type = mtArc;
    arc.hasOrigin = true;
    // A bulge is the tangent of a quarter of the sweep: bulge 1 from (0,0) to (2,0) gives sweep π,
    // radius 2 / (2·sin(π/2)) = 1 and h = 0, so the centre is the chord's middle (1, 0).
    double sweep = 4 * std::atan(bulge);
    double chord = std::hypot(b.x - a.x, b.y - a.y);
    double r = chord / (2 * std::sin(std::fabs(sweep) / 2));
    double mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2;
    double h = r * std::cos(sweep / 2);  // signed distance from the chord's middle to the centre
    // The centre lies sign·h along this unit normal to the left of a→b.
    double nx = -(b.y - a.y) / chord, ny = (b.x - a.x) / chord;
    double sign = sweep > 0 ? 1 : -1;
    arc.origin = {mx + sign * nx * h, my + sign * ny * h, a.z};
    arc.primaryAxis = arc.secondaryAxis = r;
    // The arc starts where a lies as seen from the centre and runs sweep radians, counterclockwise
    // when positive.
    arc.startAngle = std::atan2(a.y - arc.origin.y, a.x - arc.origin.x);
    arc.sweepAngle = sweep;
    return arc;
}

// Maps one entity description to an element on its layer's level, with degrees turned into
// radians; an entity without points uses the zero point as p0.
TMstnElement Build(TMstnDesign& design, const TMstnEntityDesc& d, std::map<std::string, int>& levels) {
    TMstnElement e;
    e.levelName = d.layer;
    e.level = LevelOf(design, d.layer, levels);
    e.color = d.color;
    const TMstnPoint p0 = d.points.empty() ? TMstnPoint{} : d.points[0];
    const double deg = kPi / 180;
    if (d.kind == "LINE" || d.kind == "POINT") {
        e.type = mtLine;
        // A POINT, or a LINE with a single point, becomes a line of zero length.
        e.vertices = {p0, d.kind == "POINT" || d.points.size() < 2 ? p0 : d.points[1]};
    } else if (d.kind == "CIRCLE") {
        e.type = mtEllipse;
        e.hasOrigin = true;
        e.origin = p0;
        e.primaryAxis = e.secondaryAxis = d.radius;
        e.sweepAngle = 2 * kPi;
    } else if (d.kind == "ARC") {
        e.type = mtArc;
        e.hasOrigin = true;
        e.origin = p0;
        e.primaryAxis = e.secondaryAxis = d.radius;
        e.startAngle = d.startAngle * deg;
        // The sweep is brought into (0, 360]: from 350 to 10 gives -340, then 20; equal angles
        // give a full 360.
        double sweep = d.endAngle - d.startAngle;
        while (sweep <= 0) sweep += 360;
        e.sweepAngle = sweep * deg;
    } else if (d.kind == "POLYLINE" || d.kind == "LWPOLYLINE") {
        bool arcs = std::any_of(d.bulges.begin(), d.bulges.end(), [](double b) { return b != 0; });
        std::vector<TMstnPoint> pts = d.points;
        // A closed polyline gets its first point repeated unless it already ends there, so the
        // closing segment is built like the others.
        if (d.closed && !pts.empty() && !(pts.front() == pts.back())) pts.push_back(pts.front());
        if (!arcs) {
            // Without bulges a closed polyline becomes a shape, two points a line and more a line
            // string.
            e.type = d.closed ? mtShape : pts.size() == 2 ? mtLine : mtLineString;
            e.vertices = pts;
        } else {
            e.type = d.closed ? mtComplexShape : mtComplexString;
            for (size_t i = 0; i + 1 < pts.size(); ++i) {
                // Segment i uses bulge i and missing bulges count as straight; each part takes the
                // parent's level, level name and color.
                double b = i < d.bulges.size() ? d.bulges[i] : 0;
                TMstnElement part;
                if (b != 0) {
                    part = ArcFromBulge(pts[i], pts[i + 1], b);
                } else {
                    part.type = mtLine;
                    part.vertices = {pts[i], pts[i + 1]};
                }
                part.level = e.level;
                part.levelName = e.levelName;
                part.color = e.color;
                e.components.push_back(part);
            }
        }
    } else if (d.kind == "TEXT" || d.kind == "MTEXT") {
        e.type = mtText;
        e.hasOrigin = true;
        e.origin = p0;
        e.text = d.text;
        e.charHeight = d.height;
        e.charWidth = d.height;
        SetMatrix(e, d.rotation * deg);
        // Multi-line MTEXT becomes a text node with the text's place and style but no text of its
        // own, holding one text element per line.
        if (d.kind == "MTEXT" && d.text.find('\n') != std::string::npos) {
            TMstnElement node = e;
            node.type = mtTextNode;
            node.text.clear();
            size_t start = 0;
            double offset = 0;
            for (;;) {
                size_t nl = d.text.find('\n', start);
                TMstnElement line = e;
                line.text = d.text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
                // Each line sits 1.5 heights further down along the rotated up direction: with
                // height 2 and rotation 0 the lines are at y, y - 3 and y - 6.
                line.origin = {p0.x + offset * std::sin(d.rotation * deg), p0.y - offset * std::cos(d.rotation * deg), p0.z};
                node.components.push_back(line);
                offset += d.height * 1.5;
                if (nl == std::string::npos) break;
                start = nl + 1;
            }
            e = node;
        }
    } else if (d.kind == "INSERT") {
        e.type = mtCellHeader;
        e.hasOrigin = true;
        e.origin = p0;
        e.cellName = d.name;
        SetMatrix(e, d.rotation * deg);
        // The uniform scale multiplies the first two matrix rows; the third stays as SetMatrix set
        // it.
        for (int i = 0; i < 2; ++i) {
            e.matrix[i * 3] *= d.scale;
            e.matrix[i * 3 + 1] *= d.scale;
        }
        // Parts are built recursively with the same level cache.
        for (const auto& part : d.parts) e.components.push_back(Build(design, part, levels));
    } else if (d.kind == "IMAGE") {
        e.type = mtRasterReference;
        e.hasOrigin = true;
        e.origin = p0;
        e.rasterFile = d.name;
        e.pixelWidth = d.pixelWidth;
        e.pixelHeight = d.pixelHeight;
        // Each extent is the length of one pixel's u or v vector times the pixel count, and the
        // rotation is that of u.
        e.extentX = std::hypot(d.u.x, d.u.y) * d.pixelWidth;
        e.extentY = std::hypot(d.v.x, d.v.y) * d.pixelHeight;
        e.rasterRotation = std::atan2(d.u.y, d.u.x);
    } else {
        throw EJsonError("no element for the entity kind " + d.kind);
    }
    return e;
}

} // namespace

// A new level cache for each call; the element is returned, not added to the design.
TMstnElement ElementFromEntity(TMstnDesign& design, const TMstnEntityDesc& d) {
    std::map<std::string, int> levels;
    return Build(design, d, levels);
}

namespace {

// The application's group: from its 1001 record to the next one.
std::pair<size_t, size_t> XDataGroup(const std::vector<TMstnXDatum>& xdata, const std::string& app) {
    // Only the first group named app counts; without one, the empty range (size, size) is
    // returned, so SetXDataOf appends at the end.
    for (size_t i = 0; i < xdata.size(); ++i) {
        if (xdata[i].code != 1001 || xdata[i].text != app) continue;
        size_t end = i + 1;
        while (end < xdata.size() && xdata[end].code != 1001) ++end;
        return {i, end};
    }
    return {xdata.size(), xdata.size()};
}

} // namespace

std::vector<TMstnXDatum> XDataOf(const std::vector<TMstnXDatum>& xdata, const std::string& app) {
    auto [begin, end] = XDataGroup(xdata, app);
    // The records after the name record; a group that exists but holds nothing else gives an empty
    // vector.
    if (begin < end) return {xdata.begin() + static_cast<std::ptrdiff_t>(begin) + 1, xdata.begin() + static_cast<std::ptrdiff_t>(end)};
    // Records written before any application's name.
    size_t unnamed = 0;
    while (unnamed < xdata.size() && xdata[unnamed].code != 1001) ++unnamed;
    return {xdata.begin(), xdata.begin() + static_cast<std::ptrdiff_t>(unnamed)};
}

// True even for a group with no records beyond its name.
bool HasXDataOf(const std::vector<TMstnXDatum>& xdata, const std::string& app) {
    auto [begin, end] = XDataGroup(xdata, app);
    return begin < end;
}

bool DeleteXDataOf(std::vector<TMstnXDatum>& xdata, const std::string& app) {
    auto [begin, end] = XDataGroup(xdata, app);
    if (begin == end) return false;
    xdata.erase(xdata.begin() + static_cast<std::ptrdiff_t>(begin), xdata.begin() + static_cast<std::ptrdiff_t>(end));
    return true;
}

// Replaces app's group where it stands or appends it when absent; empty records just delete the
// group.
void SetXDataOf(std::vector<TMstnXDatum>& xdata, const std::string& app, const std::vector<TMstnXDatum>& records) {
    auto [begin, end] = XDataGroup(xdata, app);
    std::vector<TMstnXDatum> group;
    if (!records.empty()) {
        TMstnXDatum name;
        name.code = 1001;
        name.text = app;
        group.push_back(name);
        group.insert(group.end(), records.begin(), records.end());
    }
    // Inserting at the position erase returns keeps the new group where the old one was.
    const auto at = xdata.erase(xdata.begin() + static_cast<std::ptrdiff_t>(begin), xdata.begin() + static_cast<std::ptrdiff_t>(end));
    xdata.insert(at, group.begin(), group.end());
}

} // namespace mstn
