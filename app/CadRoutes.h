#pragma once
// The parts of the drawing transformation that need no window: the choice
// of the window's own route, the global-origin key-in and a raster
// reference fitted to the transformation.
//
// The CAD tab's run (DorvikCadRun.cpp: BtnTransformCadNowClick,
// TransformActiveDesign, the routes, the in-host wait, raster references,
// world files) reaches the CAD link only through CadLinkCalls()
// (cadlink/CadLink.h), so a test replaces only what it records. A drawing
// counts as transformed only when its route says so and the point service
// answered no point as a failure meanwhile; entities a route left or found
// wrong are named in LastCadRunError (WalkOutcomeText) and fail it. A
// drawing of the list is "Gotowe" only after SaveAndCloseDrawing says its
// file was written; its backup is taken before it opens and removed at the
// end of its turn when it was not saved and its file holds the same bytes
// (RemoveBackupOfUnchanged). A list ends with "msgFilesNotTransformed" and
// each drawing not saved with its reason (CadRunReport.h); a run cut off
// (the wait's abort or the helper's marker) with CadRunCutText. World files
// that could not be rewritten fail the drawing with their count; a
// MicroStation raster reference is read back after its georeference is
// written (TCadLinkCalls::SetRasterReference, 2 mm at its corners). An
// in-host run whose wait was aborted counts as failed. A CAD program
// (CadProcessId) that has ended after the record check, the in-host route or
// the route ends the drawing's run with "msgCadProgramEnded"
// (LastCadRunCadEnded; a list stops there): no other route, no search for
// another program.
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
