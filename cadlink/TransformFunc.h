#pragma once
// The drawing walkers: the drawing open in the CAD program transformed in
// place, entity by entity, through the CAD's object model. Every point goes
// through the callback. Built into both deliverables; the CAD link must be
// connected before a walk.
#include <string>

// X is the drawing's y (northing) and Y its x (easting); the callback sets
// both outputs (NewX the new northing, NewY the new easting). It may raise
// (the in-host one does when Dorvik does not answer): that ends the walk as
// a cancel does, and the error then reaches the walker's caller.
using TPointCallback = void (*)(double X, double Y, double& NewX, double& NewY);

// The model space of the AutoCAD and IntelliCAD families (11, 12, 21).
// True when the walk ended, completed or cancelled, with every entity
// transformed; False when an entity was left untransformed because a CAD
// call failed. Errors outside the per-entity protection propagate.
bool TransformActiveDwgByCom(const std::string& CancelFile, bool ProcessXrefs, bool ProcessImages,
                             bool NoRotateUnrotatedText, bool NoRotateUnrotatedSymbol,
                             bool NoScaleSymbol, TPointCallback Callback);
// The active model of MicroStation from V8 on (2); the result as above.
// ProcessXrefs and ProcessImages have no effect: the active model only.
bool TransformActiveDgnByCom(const std::string& CancelFile, bool ProcessXrefs, bool ProcessImages,
                             bool NoRotateUnrotatedText, bool NoRotateUnrotatedSymbol,
                             bool NoScaleSymbol, const std::string& ProgressText,
                             TPointCallback Callback);
