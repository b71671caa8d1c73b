#pragma once
// The record a walk keeps in the drawing while it is under way, so that a
// run killed half-way can be told apart and finished: an Xrecord "RUN" in
// the named-object dictionary's dictionary "DORVIK_RUN" (the run, the two
// systems as the user chose them, the transformation's key, how far the
// run got), and on each entity extended data of the
// application "DORVIK_RUN" saying how far the walk got with it. The
// AutoCAD and IntelliCAD families, through their object model. No Qt; the
// layout needs nothing of the link, so the CAD-side macro keeps the same
// record (the vm routines are the link's, in DrawingRunLink.cpp).
//
// The protocol, on every route that keeps it:
// - Before the walk the record (run id, source, destination, the key from
//   CurrentDrawingRun, its stage TRunStage: walking, clearing the marks,
//   complete; and the raster references fitted after the walk).
// - Before every step that changes an entity, a mark in its extended data:
//   a line's old end points (its new ones are absolute, written again after
//   a kill); a circle's or arc's new centre, radius and angles (written
//   again); the box before a vertex write (an unchanged box: not written)
//   and, as step 1, the written vertices' digest (VertexDigest); the rigid
//   step next to come with the box before it and the step's values (a
//   changed box: the step was made), then what the read-back needs (the box
//   before the first step, a text's or block's rotation and scale, a
//   circle's radius, how it is anchored: 23 values) and the boxes read
//   before each step so far (whether read and the box, 15 more); or "done"
//   (TMarkPath::Done: the whole entity written in one step, skipped by the
//   walker). What the next run takes on from a mark it reads back
//   (TransformFunc.h).
// - A run of the same transformation resumes from the marks; another
//   (whatever the stage) raises EDrawingRunInterrupted
//   ("msgDrawingRunInterrupted"). The window checks this before it picks a
//   route: a drawing with any record, also one whose marks are left to
//   remove, goes to the walker, never to the VBA macro.
// - A walk that went through its model space (also with entities left) sets
//   the stage to clearing, clears every mark and marks the record complete
//   (EndDrawingRun); a cancelled or stopped one leaves both. The window's
//   closing steps (raster references, the global origin, world files) run
//   with the record still there (each raster reference fitted is counted in
//   it), and TransformActiveDesign removes it (RemoveRecordedDrawingRun) once
//   it has the run's result, just before the report. Before a MicroStation
//   raster reference is fitted the record names it with the placement it is
//   to get (Fitting, FittingTo); the next run writes that placement again
//   (absolute) instead of fitting the reference anew, so a fit that landed
//   before a kill is not made twice.
// - A record of ours that cannot be read (the drawing raising on the read,
//   or data that do not parse) raises EDrawingRunUnreadable
//   ("msgDrawingRunUnreadable"): the run fails and nothing writes a new
//   record over it. Only a drawing without one is "no record".
// - A run of the same transformation on a drawing marked complete (or with
//   marks left to remove: the walker removes them first) takes no route,
//   does the closing steps left (world files and the origin are absolute;
//   the raster references not yet counted), removes the record and reports
//   "msgDrawingRunCutOff" (LastCadRunCutOff, never "Transformacja
//   zakończona").
// - The in-host library and the VBA macro get the run in lines 10 to 12 of
//   the parameter file (LibraryParamFile.h). The VBA macro writes the record
//   before its walk, asks every point of an entity before it changes it and
//   marks it "done" in the same step; once through it removes the marks and
//   marks the record complete; it answers "0" and changes nothing on a
//   drawing that carries a record.
// Both walkers start and end their record through BeginDrawingRun and
// EndDrawingRun over a TDrawingRunStore (read, write, remove, clear the
// marks: the dictionary's here, MicroStation's model data in DgnRun.h).
#include "foundation/Errors.h"
#include "platform/Automation.h"

#include <functional>
#include <string>
#include <vector>

// Both the dictionary's and the entities' application name.
extern const char* const DrawingRunName;

enum class TRunStage : std::int32_t {
    Walking = 0,   // entities are being moved
    Clearing = 1,  // every entity done, only the marks are left
    Complete = 2,  // the walk went through and its marks are gone: the
                   // window's closing steps, then Dorvik removes the record
};

// A MicroStation raster reference's georeference, in drawing coordinates
// (x easting, y northing); the rotation in radians.
struct TRasterReference {
    double OriginX = 0, OriginY = 0, OriginZ = 0;
    double ExtentX = 0, ExtentY = 0;
    double Rotation = 0;
};

struct TDrawingRun {
    std::string Id;                   // the run that wrote the record
    std::string Source, Destination;  // as the user chose them, for the message
    std::string Key;                  // the whole transformation; empty: keep no record
    TRunStage Stage = TRunStage::Walking;
    std::int32_t Rasters = 0;         // raster references fitted after the walk
    std::int32_t Fitting = 0;         // the reference (from 1) whose fit is under way; 0: none
    TRasterReference FittingTo;       // the placement it gets (MicroStation's record only)
};

// A short fixed-length key of a transformation's full description.
std::string DrawingRunKey(const std::string& description);
std::string NewDrawingRunId();

// The record in a document's Dictionaries; false when it has none (also an
// empty one, cut short by a kill at its first write); one that cannot be
// read raises EDrawingRunUnreadable.
bool ReadDrawingRun(TAutoObject& Dictionaries, TDrawingRun& Run);
// Writes (or rewrites) the record; raises when the drawing cannot keep it.
void WriteDrawingRun(TAutoObject& Dictionaries, const TDrawingRun& Run);
void RemoveDrawingRun(TAutoObject& Dictionaries);
// The same for the active drawing of the link.
bool vmReadDrawingRun(TDrawingRun& Run);
void vmWriteDrawingRun(const TDrawingRun& Run);
void vmRemoveDrawingRun();

// "In this drawing a transformation from A to B was interrupted..." with
// how to go on.
std::string DrawingRunInterruptedText(const TDrawingRun& Recorded);
// The drawing was moved whole by a run cut off before it reported.
std::string DrawingRunCutOffText(const TDrawingRun& Recorded);

// A run refused because the drawing carries another one under way.
class EDrawingRunInterrupted : public EDorvikError {
public:
    using EDorvikError::EDorvikError;
};

// The drawing carries a record of ours that cannot be read: nothing of the
// run is done on it.
class EDrawingRunUnreadable : public EDorvikError {
public:
    using EDorvikError::EDorvikError;
};
// "The record ... cannot be read", with the CAD's error when it gave one.
std::string DrawingRunUnreadableText(const std::string& Cause = {});

// Where a walker keeps the record: the AutoCAD family's dictionary or
// MicroStation's model data. Write raises when the drawing keeps none.
struct TDrawingRunStore {
    std::function<bool(TDrawingRun&)> Read;
    std::function<void(const TDrawingRun&)> Write;
    std::function<void()> Remove;
    std::function<bool()> ClearMarks;  // every entity's mark of ours; false when one stayed
};

enum class TRunStart {
    Unrecorded,  // no key, or the drawing keeps no record: walked as before
    New,         // a new record written
    Resume,      // the record of this transformation: Run.Id is its run's
    Nothing,     // every entity was done: marks removed, the record marked complete
};

// Before a walk of Run.Key: a record of another transformation raises
// EDrawingRunInterrupted, an unreadable one EDrawingRunUnreadable; one of
// this transformation left while its marks were removed has them removed
// and is marked complete.
TRunStart BeginDrawingRun(TDrawingRun& Run, const TDrawingRunStore& Store);
// After a walk that went through: the flag, the marks removed, the record
// marked complete (Dorvik removes it once it has the run's result); with a
// mark left it stays as clearing.
void EndDrawingRun(TDrawingRun& Run, const TDrawingRunStore& Store);

// What the walk did with an entity, written before each step that changes it.
enum class TMarkPath : std::int32_t {
    Line = 1,      // both end points written from Values (the old ends, x y z each)
    Vertices = 2,  // its coordinates written in one call; Box before
    Rigid = 3,     // move, rotate, scale: Step is the next one, Box before it
    Queued = 4,    // the steps from Step handed to the AutoLISP fallback; Box then
    Done = 5,      // the whole entity written in one step (the CAD-side macro)
};

struct TEntityMark {
    std::string RunId;
    TMarkPath Path = TMarkPath::Vertices;
    std::int32_t Step = 0;
    bool HasBox = false;
    double Box[4] = {0, 0, 0, 0};  // x min, y min, x max, y max
    std::vector<double> Values;
};

void WriteEntityMark(TAutoObject& Entity, const TEntityMark& Mark);
// False when the entity carries no mark of ours (or an unreadable one).
bool ReadEntityMark(TAutoObject& Entity, TEntityMark& Mark);
// The application's name alone removes its extended data.
void ClearEntityMark(TAutoObject& Entity);
// Two bounding boxes the same but for the last digits a save may change.
bool SameBox(const double (&a)[4], const double (&b)[4]);
