#pragma once
// The record a walk of MicroStation's active model keeps while it is under
// way (the same TDrawingRun as the AutoCAD family's): the model's extended
// data of the application "DORVIK_RUN", and on each element a mark of the
// run that moved it. An element's mark is set before its Rewrite, so it
// reaches the design with the new geometry or not at all. No Qt.
//
// Version 10 on, here and in-host: the element's mark ("done by run", the
// id and what its read-back compares) goes with SetXData before its one
// Rewrite; a run of the same transformation reads the marked elements back
// and moves none of them again, another is refused as in
// DrawingRun.h (the window reads this record for platform 2 from version 10
// through RecordedDrawingRun). A walk that went through sets the stage,
// removes the marks (DeleteXData and Rewrite where HasXData) and marks the
// record complete. A model that refuses the record, or an element that
// refuses the first mark, is walked without one; a mark refused later
// leaves that element unchanged and counted failed (moved unmarked, it
// would be moved again). The two-pass macro before version 10 keeps no
// record (DgnTransformMacro.h).
#include "cadlink/walkers/DrawingRun.h"

// The model's record: seven texts (tag, run, source, destination, key,
// stage, references fitted), then, while a raster reference's fit is under
// way, its number and the placement it gets (origin x y z, extent x y,
// rotation). False when the model has none; a model that raises on the
// read or texts that do not parse raise EDrawingRunUnreadable.
bool vmReadDgnRun(TAutoObject& Model, TDrawingRun& Run);
// The active model's, for the window's check before a route and its
// closing steps; the writes raise when the model does not take them.
bool vmReadActiveDgnRun(TDrawingRun& Run);
void vmWriteActiveDgnRun(const TDrawingRun& Run);
void vmRemoveActiveDgnRun();
// Writes (or rewrites) the record; raises when the model cannot keep it.
void vmWriteDgnRun(TAutoObject& Model, const TDrawingRun& Run);
void vmRemoveDgnRun(TAutoObject& Model);

// Set on the element in memory: it lands with the element's Rewrite. The
// values (what its read-back compares) follow the id, each as its
// shortest round-trip text; a mark without them is of an older form.
void SetDgnElementMark(TAutoObject& Element, const std::string& RunId, const std::vector<double>& Check = {});
bool DgnElementMarked(TAutoObject& Element, const std::string& RunId);
// The values of the run's mark; false when the element carries none of it.
bool ReadDgnElementMark(TAutoObject& Element, const std::string& RunId, std::vector<double>& Check);
// Removes a mark of ours (with its own Rewrite); false when there was none.
bool ClearDgnElementMark(TAutoObject& Element);
