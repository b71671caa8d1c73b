#pragma once
// The drawing walkers: the drawing open in the CAD program transformed in
// place, entity by entity, through the CAD's object model. Every point goes
// through the callback. Built into both deliverables; the CAD link must be
// connected before a walk.
#include "cadlink/walkers/DrawingRun.h"

#include <map>
#include <string>

// X is the drawing's y (northing) and Y its x (easting); the callback sets
// both outputs (NewX the new northing, NewY the new easting). It may raise
// (the in-host one does when Dorvik does not answer): that ends the walk as
// a cancel does, and the error then reaches the walker's caller.
using TPointCallback = void (*)(double X, double Y, double& NewX, double& NewY);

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
