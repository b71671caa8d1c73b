#pragma once
// Two drawings compared point by point: the entities of the model space by
// handle, their modelled points and radius and the points, vectors and
// directions of their group pairs (codes 10 to 18), each as the file holds
// it. Points that are (0, 0) in one drawing and the other are unset. A
// text or attribute counts by its own points: a left-aligned one by its
// insertion point, an aligned or fitted one by both, any other by its
// alignment point (its insertion point follows from it); a block's
// attributes count each so.
#include <string>
#include <vector>

#include "tools/cadhost/drawing/Drawing.h"

// The differences beyond tolerance (drawing units), one text each; at most
// limit of them.
std::vector<std::string> CompareDrawingPoints(const TDrawing& expected, const TDrawing& got, double tolerance,
                                              size_t limit = 20);
// The same for one entity, each text named by what.
std::vector<std::string> CompareEntityPoints(const TEntity& expected, const TEntity& got, double tolerance,
                                             const std::string& what);
