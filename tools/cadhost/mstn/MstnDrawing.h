#pragma once
// Between the drawing model of the command-line family (read from ASCII
// DXF or its JSON form) and the elements of a design or the entity
// descriptions of TurboCAD, DesignCAD and Corel.
#include <map>
#include <string>
#include <vector>

#include "tools/cadhost/drawing/Drawing.h"
#include "tools/cadhost/mstn/MstnDesign.h"

namespace mstn {

// An entity of a drawing as a description (angles in degrees); an INSERT
// carries its block's entities, placed in the drawing, and its attributes
// as texts.
TMstnEntityDesc EntityDescOf(const TEntity& e, const TDrawing& d);

// What a conversion left out: entity types without an element (kept
// groups, blocks' own types...), by type with their count.
using TLeftOut = std::map<std::string, int>;

// The entities of a drawing as elements of a design (in drawing order);
// handles gets each entity's element ID.
TMstnDesign DesignFromDrawing(const TDrawing& d, TLeftOut& leftOut,
                              std::map<std::string, std::int64_t>* handles = nullptr);
// Entity descriptions for the small object models.
std::vector<TMstnEntityDesc> EntityDescsOf(const TDrawing& d, TLeftOut& leftOut);

// The elements with a simple entity: lines, line strings and shapes
// (LWPOLYLINE), circles (an ellipse of equal axes), arcs of equal axes and
// texts. Every other element (complex chains and shapes, cells, text
// nodes, ellipses, raster references...) is not written; leftOut names them
// by DGN type.
TDrawing DrawingFromDesign(const TMstnDesign& design, TLeftOut& leftOut);

} // namespace mstn
