/*
 * Converts between the drawing model and design elements in both directions. Describe turns each
 * modelled entity into a description with angles in degrees. For an INSERT, it also describes the
 * block's modelled entities and the attributes, placed under a scale, rotation and position built
 * up level by level. DesignFromDrawing passes each description to ElementFromEntity and adds the
 * result to a new design, while EntityDescsOf keeps the descriptions as they are.
 * DrawingFromDesign goes the other way: it maps only simple elements to entities, counts the rest
 * in leftOut, and assigns handles last.
 */
#include "tools/cadhost/mstn/MstnDrawing.h"

#include <cmath>

#include "tools/cadhost/drawing/DrawingIo.h"

namespace mstn {

namespace {

// Degrees per radian: entities and elements hold radians, descriptions hold degrees.
constexpr double kDeg = 180 / 3.14159265358979323846;

// Only these types get a description (ATTRIB is described as TEXT); callers count every other type
// in leftOut.
bool Modelled(const std::string& type) {
    for (const char* t : {"LINE", "POINT", "CIRCLE", "ARC", "LWPOLYLINE", "POLYLINE", "TEXT", "MTEXT", "INSERT", "IMAGE", "ATTRIB"})
        if (type == t) return true;
    return false;
}

// A block entity placed by an INSERT: scaled, rotated and moved.
struct TPlace {
    // base is the block's base point, taken off before scaling; at is where it lands.
    TPoint3 at, base;
    double scale = 1, rotation = 0;  // radians
    // Example: base (1,0), scale 2, rotation 90°, at (10,10): the point (2,0) gives offset (2,0),
    // turned to (0,2), so the result is (10,12). z is scaled but not rotated.
    TMstnPoint operator()(const TPoint3& p) const {
        double x = (p.x - base.x) * scale, y = (p.y - base.y) * scale;
        double c = std::cos(rotation), s = std::sin(rotation);
        return {at.x + x * c - y * s, at.y + x * s + y * c, at.z + (p.z - base.z) * scale};
    }
};

// place is null at the top level. Past 16 nested INSERT levels an INSERT keeps no parts, which
// stops the recursion through blocks that insert themselves.
TMstnEntityDesc Describe(const TEntity& e, const TDrawing& d, const TPlace* place, int depth) {
    TMstnEntityDesc r;
    r.kind = e.type == "ATTRIB" ? "TEXT" : e.type;
    for (const auto& p : e.points) r.points.push_back(place ? (*place)(p) : p);
    r.bulges = e.bulges;
    // Only the polyline kinds carry closed, whatever Closed() says for other types.
    r.closed = e.Closed() && (e.type == "LWPOLYLINE" || e.type == "POLYLINE");
    r.layer = e.layer;
    // Colours above 255 fall back to 0.
    r.color = e.color > 255 ? 0 : e.color;
    r.text = e.text;
    // Sizes and angles of a block entity take the enclosing placement's scale and turn; at the top
    // level these are 1 and 0.
    double scale = place ? place->scale : 1, turn = place ? place->rotation : 0;
    r.height = e.height * scale;
    r.rotation = (e.rotation + turn) * kDeg;
    r.radius = e.radius * scale;
    r.startAngle = (e.startAngle + turn) * kDeg;
    r.endAngle = (e.endAngle + turn) * kDeg;
    // An INSERT carries only its x scale; every other kind gets 1.
    r.scale = e.type == "INSERT" ? e.scale.x : 1;
    r.name = e.name;
    r.u = e.uVector;
    r.v = e.vVector;
    r.pixelWidth = static_cast<int>(e.imageWidth);
    r.pixelHeight = static_cast<int>(e.imageHeight);
    // Placements compose: scales multiply, rotations add, and the insertion point goes through the
    // outer placement.
    if (e.type == "INSERT" && depth < 16) {
        TPlace inner;
        inner.at = e.points.empty() ? TPoint3{} : e.points[0];
        inner.scale = e.scale.x * scale;
        inner.rotation = e.rotation + turn;
        if (place) inner.at = (*place)(inner.at);
        // Every non-xref block with the name contributes, so duplicate names add the parts of
        // each.
        for (const auto& b : d.blocks)
            if (b.name == e.name && !b.IsXref()) {
                inner.base = b.base;
                for (const auto& part : b.entities)
                    if (Modelled(part.type)) r.parts.push_back(Describe(part, d, &inner, depth + 1));
            }
        // Attributes are already placed in the drawing.
        for (const auto& a : e.attribs) r.parts.push_back(Describe(a, d, place, depth + 1));
    }
    return r;
}

// The layer is the level name, or the level number as text when there is no name.
TEntity Base(const TMstnElement& e, const std::string& type) {
    TEntity t;
    t.type = type;
    t.layer = e.levelName.empty() ? std::to_string(e.level) : e.levelName;
    t.color = e.color;
    return t;
}

}  // namespace

// Top-level entities are described unplaced at depth 0.
TMstnEntityDesc EntityDescOf(const TEntity& e, const TDrawing& d) { return Describe(e, d, nullptr, 0); }

// Entities are added in drawing order. Add appends, so elements.back() is the element just added,
// and its ID goes into handles under the entity's handle.
TMstnDesign DesignFromDrawing(const TDrawing& d, TLeftOut& leftOut, std::map<std::string, std::int64_t>* handles) {
    TMstnDesign design;
    design.fileName = d.fileName;
    for (const auto& e : d.entities) {
        if (!Modelled(e.type)) {
            ++leftOut[e.type];
            continue;
        }
        design.Add(ElementFromEntity(design, EntityDescOf(e, d)));
        if (handles) (*handles)[e.handle] = design.elements.back().id;
    }
    return design;
}

// Takes the same descriptions as DesignFromDrawing without building elements, and also lets
// CONNECTOR entities through.
std::vector<TMstnEntityDesc> EntityDescsOf(const TDrawing& d, TLeftOut& leftOut) {
    std::vector<TMstnEntityDesc> out;
    for (const auto& e : d.entities) {
        // Corel's connectors come only from JSON drawings.
        if (Modelled(e.type) || e.type == "CONNECTOR") out.push_back(EntityDescOf(e, d));
        else ++leftOut[e.type];
    }
    return out;
}

// Deleted elements are skipped without being counted in leftOut.
TDrawing DrawingFromDesign(const TMstnDesign& design, TLeftOut& leftOut) {
    TDrawing d;
    d.fileName = design.fileName;
    for (const auto& e : design.elements) {
        if (e.deleted) continue;
        // The axes count as equal within 1e-12 of the primary axis, or within 1e-12 absolute for
        // axes under 1. For example, a primary axis of 5 allows a difference of 5e-12.
        bool round = std::fabs(e.primaryAxis - e.secondaryAxis) <= 1e-12 * std::max(1.0, std::fabs(e.primaryAxis));
        if (e.type == mtLine && e.vertices.size() == 2) {
            // A line whose two vertices coincide becomes a POINT with a single point.
            TEntity t = Base(e, e.vertices[0] == e.vertices[1] ? "POINT" : "LINE");
            t.points.push_back(e.vertices[0]);
            if (t.type == "LINE") t.points.push_back(e.vertices[1]);
            d.entities.push_back(t);
        } else if ((e.type == mtLineString || e.type == mtShape) && e.vertices.size() >= 2) {
            TEntity t = Base(e, "LWPOLYLINE");
            std::vector<TMstnPoint> v = e.vertices;
            if (e.type == mtShape) {
                // Flag 1 marks the polyline closed, so a repeated closing vertex is dropped. A
                // two-vertex shape keeps both vertices.
                t.flags = 1;
                if (v.size() > 2 && v.front() == v.back()) v.pop_back();
            }
            for (const auto& p : v) t.points.push_back(p);
            t.bulges.assign(t.points.size(), 0);
            d.entities.push_back(t);
        } else if ((e.type == mtEllipse || e.type == mtArc) && round && e.primaryAxis > 0) {
            double turn = e.RotationAngle();
            // An ellipse always becomes a CIRCLE; an arc does only when its sweep is a full turn
            // in either direction.
            bool full = e.type == mtEllipse || std::fabs(std::fabs(e.sweepAngle) - 2 * 3.14159265358979323846) < 1e-12;
            TEntity t = Base(e, full ? "CIRCLE" : "ARC");
            t.points.push_back(e.origin);
            t.radius = e.primaryAxis;
            if (!full) {
                // The element's rotation is added to the start angle. A negative sweep swaps the
                // ends so the ARC runs counterclockwise. Example: start 0 and sweep -π/2 give
                // start -π/2 and end 0.
                double a = e.startAngle + turn, b = a + e.sweepAngle;
                t.startAngle = e.sweepAngle >= 0 ? a : b;
                t.endAngle = e.sweepAngle >= 0 ? b : a;
            }
            d.entities.push_back(t);
        } else if (e.type == mtText) {
            TEntity t = Base(e, "TEXT");
            // Both of the TEXT's points are set to the element's origin.
            t.points = {e.origin, e.origin};
            t.text = e.text;
            t.height = e.charHeight;
            t.rotation = e.RotationAngle();
            d.entities.push_back(t);
        } else {
            // Counted by DGN type number as text. This covers lines without exactly two vertices,
            // non-round arcs and ellipses, and every other type.
            ++leftOut[std::to_string(e.type)];
        }
    }
    // Handles are assigned once all entities are in.
    d.AssignMissingHandles();
    return d;
}

} // namespace mstn
