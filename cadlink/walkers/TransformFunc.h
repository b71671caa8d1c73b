#pragma once
// The drawing walkers: the drawing open in the CAD program transformed in
// place, entity by entity, through the CAD's object model. Every point goes
// through the callback. Built into both deliverables (no Qt); the CAD link
// must be connected before a walk. A callback error travels as
// TCallbackAbort (TransformFuncCallback.h) past the per-entity protection
// and is raised again after the walk's closing steps.
//
// Arcs and circles, one rule on every route (these walkers in Dorvik and in
// the in-host library, the VBA macro, the MicroStation macro and the DXF
// transformer; engine/RoundPlacement.h): the centre goes where the callback
// puts it, the radius is the mean distance from there of the callback's
// results at the defining points on the curve (an arc's two ends; a
// circle's, an ellipse's or a closed arc's four quarter points), and each of
// those points must land within 2 mm of its result. Where the object model
// writes centre, radius and angles (AutoCAD family, DXF) each angle points
// to its result; MicroStation's element is turned (the mean turn of the
// points) and scaled about its centre. One that no placement holds (a circle
// or arc of a few kilometres) is left as it was and counted left by kind.
//
// Placing: where the object model can write an entity's defining points the
// walkers write the callback's own results (vertices, a line's end points,
// an arc's as above) or place it by its defining point (a text's or block's
// anchor); points once written are read back (HeldPoints) and the entity is
// never moved another way after them. A rigid move from the local fit is taken
// only where nothing can be written and only when its steps keep the box's
// corners (and heights, scaled about the middle) within 2 mm (kPlaceBound);
// otherwise the entity is left and counted failed. Texts are placed by their
// own points as the DXF transformer places them: an aligned or fitted one
// (Alignment 3, 5) gets both points written after its steps, and a block's
// attributes (GetAttributes, read before the block moves) each their own
// (OwnTextPoints, PlaceOwnTextPoints; read back within 2 mm, else the block
// counts left). A text keeps its height unless its far end (the corner of
// its box farthest from its anchor, one GetBoundingBox) would then be more
// than 2 mm off the engine's: then it is scaled with the steps and its
// Height read back. A 2D polyline's vertices are in its own plane: Normal is
// read and x turned for one drawn from below (0,0,-1); a tilted one is not
// written through its vertices.
//
// Reading back (AutoCAD family): every entity after its last change, one
// read per defining value: written points (one Coordinates, a line's two
// ends, an arc's centre and ends, a circle's centre and radius), an anchored
// entity's anchor (and a text's or block's Rotation, a block's
// XScaleFactor), any other's box (inside the old box as the steps take it,
// no smaller than the turn leaves it, and each step on the box read before
// it and before the next: a move and a scale give the box exactly, a turn
// that would move a corner more than 2 mm changes it; ReadBackChecks.h).
// An entity found elsewhere is counted wrong, also after the fallback
// AutoLISP. An entity taken on from an interrupted run's mark is read back
// the same way: its line or circle written again from the mark, written
// vertices against the mark's digest of them, rigid steps against the
// mark's values and the boxes it kept; a mark that keeps nothing to check
// (an older one) counts its entity wrong, the CAD-side macro's "done" is
// taken as it stands. A read that fails other than for a missing member
// (aeUnknownName) leaves the entity, never places it another way. A call
// that ran past the session's bound (aeDisconnected) may still be carried
// out: nothing more is sent for that entity, it is read back and counted
// wrong when it cannot be. The AutoLISP fallback ends with vmLispEndMarker
// and counts only when that marker says "123"; inside the in-host library it
// is not sent (the host would run it only after the call returns) and its
// entities count left.
//
// Reading back (MicroStation): every changed element after its Rewrite
// through the same element (one GetVertices; an arc's Origin, StartPoint
// and EndPoint, an ellipse's Origin and StartPoint, a text's Origin and
// Rotation, a cell's those and Range, any other's Range; a cell and any
// other also by the StartPoint and EndPoint of its first part, else its
// own, where it has them, which a dropped turn or scale moves beyond what
// a range shows): where the engine
// puts it, done; as it was, left; else (also unreadable) wrong, each counted
// by class ("?" for an unreadable type). The run's mark keeps what that
// read compares (DgnRun.h), so a marked element taken on from an
// interrupted run is read back the same way (vertices by their digest) and
// counted wrong unless it is where the walk put it. A failed call before the Rewrite
// leaves the element; after it nothing is sent again and the read-back
// decides. An arc or ellipse is read back by its Origin and StartPoint (an
// open arc's EndPoint too). Other anchored elements take their rotation and
// scale where they reach: a text or cell from its origin and the farthest
// corner of its range in its own direction.
// A text's or tag's origin is its justification point (a tag is an element
// of its own, placed by its own origin, not with its cell); a text keeps its
// height unless its far end would then be more than 2 mm off the engine's:
// then it is scaled too and its TextHeight (where it cannot be read, its
// range) read back.
#include "cadlink/walkers/DrawingRun.h"

#include <map>
#include <string>
#include <vector>

// X is the drawing's y (northing) and Y its x (easting); the callback sets
// both outputs (NewX the new northing, NewY the new easting). It may raise
// (the in-host one does when Dorvik does not answer): that ends the walk as
// a cancel does, and the error then reaches the walker's caller.
using TPointCallback = void (*)(double X, double Y, double& NewX, double& NewY);
// Several points in one call: XY holds pairs (X, Y) as the callback takes
// them, each replaced by its (NewX, NewY); it raises as the callback does.
using TPointsCallback = void (*)(std::vector<double>& XY);
// The many-point form of the callback of the walks that follow (null:
// point by point): the AutoCAD family's walker then asks for an entity's
// points (a line's ends, vertices, a circle's points on the curve, the
// corners of a fit) in one call.
void SetWalkPointsCallback(TPointsCallback Callback);
TPointsCallback WalkPointsCallback();

// Entities a walk left untransformed, by kind (the CAD's object name, "?"
// when it could not be read).
struct TLeftEntities {
    int Count = 0;
    std::map<std::string, int> Kinds;
    void Add(const std::string& kind)
    {
        ++Count;
        ++Kinds[kind.empty() ? "?" : kind];
    }
};
// "Obiekty pozostawione bez zmian: 3 (AcDbHatch: 2, AcDbRegion: 1)"; "" for none.
std::string LeftEntitiesText(const TLeftEntities& left);
// Entities that were changed but, read back, were found elsewhere than the
// engine puts them (or could not be read): the same counts by kind, with
// "Obiekty znalezione poza miejscem z transformacji: N (...)"; "" for none.
std::string WrongEntitiesText(const TLeftEntities& wrong);
// Both texts of a run, each on a line of its own ("\r"); "" for neither.
std::string WalkOutcomeText(const TLeftEntities& left, const TLeftEntities& wrong);
// The kinds as "AcDbHatch=2;AcDbRegion=1" and back (for the result files).
std::string LeftKindsField(const TLeftEntities& left);
TLeftEntities ParseLeftKindsField(const std::string& field);

// The model space of the AutoCAD and IntelliCAD families (11, 12, 21).
// True when the walk ended, completed or cancelled, with every entity
// transformed; False when an entity was left untransformed because a CAD
// call failed. Errors outside the per-entity protection propagate.
// With a Run (its Key set) the drawing keeps the record of the walk while
// it is under way (DrawingRun.h): a run of the same transformation on a
// drawing that carries one finishes it and moves no entity twice, another
// raises EDrawingRunInterrupted; a walk that went through removes it.
bool TransformActiveDwgByCom(const std::string& CancelFile, bool ProcessXrefs, bool ProcessImages,
                             bool NoRotateUnrotatedText, bool NoRotateUnrotatedSymbol,
                             bool NoScaleSymbol, TPointCallback Callback, const TDrawingRun& Run = {});
// What the last TransformActiveDwgByCom of this process left untransformed,
// and what it changed but found wrong when it read it back.
const TLeftEntities& LastDwgWalkLeftEntities();
const TLeftEntities& LastDwgWalkWrongEntities();
// How many entities the last TransformActiveDwgByCom changed (also one
// stopped on its way), those it left not counted.
int LastDwgWalkChangedEntities();
// The active model of MicroStation from V8 on (2). Every changed element is
// read back after its Rewrite: True only when every element walked was
// found where the engine puts it (within 2 mm); False when one was left
// or found wrong (elsewhere, or its state unreadable). Errors outside the
// per-element protection propagate. ProcessXrefs and ProcessImages have
// no effect: the active model only. With a Run the model keeps the record
// of the walk as above (DgnRun.h).
bool TransformActiveDgnByCom(const std::string& CancelFile, bool ProcessXrefs, bool ProcessImages,
                             bool NoRotateUnrotatedText, bool NoRotateUnrotatedSymbol,
                             bool NoScaleSymbol, const std::string& ProgressText,
                             TPointCallback Callback, const TDrawingRun& Run = {});
// What the last TransformActiveDgnByCom of this process left and found
// wrong, by element class ("ArcElement", "?" when its type was unreadable);
// kept also when the walk ended by an error.
const TLeftEntities& LastDgnWalkLeftEntities();
const TLeftEntities& LastDgnWalkWrongEntities();
