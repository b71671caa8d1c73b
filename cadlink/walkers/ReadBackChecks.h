#pragma once
// What the walkers compare an entity read back with where nothing of its
// own points is kept: the vertices a run's mark says were written (by a
// digest the mark carries), and a body moved whole (by its box before and
// after each step: a move and a scale take a box exactly, a turn keeps it
// inside the turned box and, where a dropped turn would miss by more than
// 2 mm, changes it).
#include "cadlink/walkers/TransformFuncCallback.h"

#include <vector>

struct TPlaneBox {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x min, y min, x max, y max
};

// The count, the first and the last vertex, and the sums of the others'
// offsets from the first (7 values).
std::vector<double> VertexDigest(const std::vector<TPlanePoint>& points);
// The vertices read back hold what the digest was made of: the first and
// last within 1 mm, the sums within the last digits a save may change.
bool DigestHeld(const std::vector<double>& digest, const std::vector<TPlanePoint>& back);

bool MoveHeld(const TPlaneBox& before, const TPlaneBox& after, double dx, double dy);
// Turned counter-clockwise about the pivot.
bool TurnHeld(const TPlaneBox& before, const TPlaneBox& after, const TPlanePoint& pivot, double radians);
bool ScaleHeld(const TPlaneBox& before, const TPlaneBox& after, const TPlanePoint& pivot, double factor);
