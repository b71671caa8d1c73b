#pragma once
// The parts of the drawing transformation that need no window: the choice
// of the window's own route, the global-origin key-in and a raster
// reference fitted to the transformation.
#include "cadlink/CadLink.h"

#include <functional>
#include <string>

// The window's own routes.
enum class TCadRoute { None, Dwg, DwgVba, Dgn10, Dgn78 };

// The in-host library may be asked: every platform but MicroStation
// (2) before version 10.
bool InHostRouteAllowed(int Platform, float MsVersion);
// The route the window takes itself. None for a platform that no route
// transforms.
TCadRoute OwnCadRoute(int Platform, const TCadRouteInfo& Info);

// "go=X,Y" from two numbers: a point, the shortest text (100.5 and 200
// give go=100.5,200).
std::string GlobalOriginKeyIn(double X, double Y);

// The point routine: X northing, Y easting; False when the point cannot be
// transformed.
using TPointFunction = std::function<bool(double X, double Y, double& Xw, double& Yw)>;

// A raster reference's corners through the transformation (plus godx to
// the easting, gody to the northing), fitted by a similarity: the new
// origin, extent and rotation; the Z of the origin is kept. False when a
// corner cannot be transformed or the fit fails (the reference then stays).
bool FitRasterReference(const TRasterReference& In, const TPointFunction& Point, double godx, double gody,
                        TRasterReference& Out);
// True when a reference read back holds the one written: its origin and
// extent, and the far corner after its rotation, within 2 mm.
bool RasterReferenceAt(const TRasterReference& Read, const TRasterReference& Written);
