#pragma once
// Geometric operations on the entities of the drawing model: moving,
// rotating and scaling about a base point, bounding boxes and extents.
// Every point is taken in the world plane: the points an entity keeps in
// its own plane (arcs, texts, blocks, 2D polylines, solids...) are turned
// to the world for an extrusion of (0, 0, -1), a mirrored entity. Entities
// the model does not know keep their geometry as groups; their points,
// vectors and directions are found there by group code.
#include <functional>
#include <vector>

#include "tools/cadhost/drawing/Drawing.h"

struct TBox {
    TPoint3 min, max;
    bool valid = false;
    void Add(const TPoint3& p);
    void Merge(const TBox& b);
};

// The first number of a group code among the groups the model keeps.
double GroupNumber(const TEntity& e, int code, double otherwise);
// The extrusion (groups 210, 220, 230; (0, 0, 1) without them).
TPoint3 EntityNormal(const TEntity& e);
// The plane by the extrusion: (0, 0, 1), (0, 0, -1), other.
enum class TEntityPlane { World, Mirrored, Other };
TEntityPlane EntityPlane(const TEntity& e);

// False for what this program cannot move, turn or scale: hatches,
// regions, solids, surfaces, multileaders, proxies and the arc and large
// radial dimensions (their geometry is not kept as points), and entities
// of planes other than the world's and the mirrored one.
bool CanChangeGeometry(const TEntity& e);

// A map of an entity's geometry: every world point goes through point (which
// may fail), vectors turn by angle and grow by scale, directions and angles
// turn, radii, heights and block scales grow. Points that are exactly (0, 0)
// are unset and stay so. False when point failed: the entity is then partly
// mapped. Nothing is done for an entity that CanChangeGeometry refuses.
struct TPointMap {
    std::function<bool(TPoint3&)> point;
    double angle = 0, scale = 1;
};
bool MapEntity(TEntity& e, const TPointMap& m);

// The object model's alignment code of a text or attribute (0 left, 3
// aligned, 5 fitted ... 14 bottom right) from its horizontal and vertical
// parts; an aligned or fitted one lies between its two points.
int TextAlignmentCode(const TEntity& e);
bool TextBetweenTwoPoints(const TEntity& e);

// A modelled point of e (a text's, block's, arc's...) in the world plane,
// and a world point in e's own plane: the same turn, its own inverse.
TPoint3 ModelledPointInWorld(const TEntity& e, const TPoint3& p);

// The world points of an unmodelled entity's groups of one code (10 to 18),
// in file order, and their replacement (false when the count differs).
std::vector<TPoint3> GroupPoints(const TEntity& e, int code);
bool SetGroupPoints(TEntity& e, int code, const std::vector<TPoint3>& points);
// The codes whose points make an unmodelled entity's Coordinates (its
// vertices: 3DFACE, SOLID, TRACE, LEADER, MLINE); empty when it has none.
std::vector<int> CoordinateCodes(const TEntity& e);

// Moving, rotating and scaling; an entity CanChangeGeometry refuses is left.
void MoveEntity(TEntity& e, const TPoint3& from, const TPoint3& to);
void RotateEntity(TEntity& e, const TPoint3& base, double angle);
void ScaleEntity(TEntity& e, const TPoint3& base, double factor);
// Invalid for an entity without geometry (an unknown type).
TBox EntityBoundingBox(const TEntity& e, const TDrawing* drawing = nullptr);
// The extents of model space.
TBox DrawingExtents(const TDrawing& d);
