#pragma once
// Geometric operations on the entities of the drawing model: moving,
// rotating and scaling about a base point, bounding boxes and extents.
#include "tools/cadhost/Drawing.h"

struct TBox {
    TPoint3 min, max;
    bool valid = false;
    void Add(const TPoint3& p);
    void Merge(const TBox& b);
};

void MoveEntity(TEntity& e, const TPoint3& from, const TPoint3& to);
void RotateEntity(TEntity& e, const TPoint3& base, double angle);
void ScaleEntity(TEntity& e, const TPoint3& base, double factor);
// Invalid for an entity without geometry (an unknown type).
TBox EntityBoundingBox(const TEntity& e, const TDrawing* drawing = nullptr);
TBox DrawingExtents(const TDrawing& d);
