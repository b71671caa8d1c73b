#pragma once
// The prepared transformation between the two chosen systems: built-in
// systems by the program's own formulas, the others by PROJ from their
// line in "proj.txt", a mixed pair through the built-in "1992". The set-up
// is module state on the user-interface thread; what it prepares is one
// immutable TPointTransform (engine/PointTransform.h), the module's
// current transformation, which a fit may replace. TransformCoordinates
// computes its points.
#include "engine/ProjAdapter.h"

#include <memory>
#include <string>
#include <vector>

enum TEngineMode : int {
    emNone = 0,
    emBuiltIn = 1,        // built-in to built-in
    emProj = 2,           // PROJ to PROJ
    emBuiltInToProj = 3,  // built-in to PROJ, through "1992"
    emProjToBuiltIn = 4,  // PROJ to built-in, through "1992"
};

// The chosen systems, written by the main window.
extern std::string SourceProjName;
extern std::string DestProjName;
extern TEngineMode EngineMode;
// Degree detection: with AutoDegrees on and a PROJ mode, input pairs both
// within 180 are degrees, result pairs both within pi are given in degrees
// and flag ResultInDegrees. A pair takes AutoDegrees as it stands when it
// is prepared.
extern bool AutoDegrees;
extern bool ResultInDegrees;

constexpr const char* GoogleProjectionName = "Google Projection";
constexpr const char* GoogleProjectionDef =
    "+proj=merc +a=6378137 +b=6378137 +lat_ts=0.0 +lon_0=0.0 +x_0=0.0 +y_0=0.0 +k=1.0 "
    "+units=m +nadgrids=@null +wktext +no_defs";
constexpr const char* Proj1992Def =
    "+proj=tmerc +lat_0=0 +lon_0=19 +k=0.9993 +x_0=500000 +y_0=-5300000 +ellps=GRS80 "
    "+towgs84=0,0,0,0,0,0,0 +units=m +no_defs";
constexpr const char* WGS84LatLongDef = "+proj=longlat +ellps=WGS84 +datum=WGS84 +no_defs";

class TPointTransform;
class TPointWorker;

// Prepares SourceProjName to DestProjName and makes it the current
// transformation; true when an engine mode was set (else there is none).
bool SetupTransformation();
// The current transformation (null when none); a holder's copy stays
// whole whatever set-up follows.
std::shared_ptr<const TPointTransform> CurrentTransformation();
// A fit's transformation becomes the current one (null: none).
void SetCurrentTransformation(std::shared_ptr<const TPointTransform> transform);
// The user-interface thread's worker of the current transformation, made
// at its first use; null when there is none. Raises EProjError when the
// worker's PROJ operation cannot be made.
TPointWorker* CurrentPointWorker();
// One point (X northing or latitude, Y easting or longitude) through the
// current transformation; nothing without one. Raises EProjError when
// PROJ cannot transform the point.
void TransformCoordinates(double& Xout, double& Yout, double X, double Y);

// Steps of the set-up.
// GridsDir = TransfDir + "/Grids", searched for grids before PROJ's own folders.
void SetGridSearchPath();
// GridsDir, then the "Grids" folders of the other list-file folders.
std::vector<std::string> GridFolders();
// The first of GridFolders() that holds the file; empty when none does.
std::string FindGridFile(const std::string& name);
// Side 1 source, 2 destination. On refusal an error naming the system is
// shown, PROJ's reason after it, and the side has no object.
bool DefineProjSide(int Side, const std::string& Name, const std::string& Definition);
// Reads the side's extras ("localtrans", "kor65", "gridshift"); true only
// when a valid "localtrans" list was read.
bool ParseProjExtras(int Side);
int PjTransform2D(TProjSystem* Src, TProjSystem* Dst, double& x, double& y);
int PjTransform3D(TProjSystem* Src, TProjSystem* Dst, double& x, double& y, double& z);
// The WGS 84 geographic object; true when it exists.
bool CreateWGS84LatLong();

// Read-only view of the prepared state.
TProjSystem* SourceProj();
TProjSystem* DestProj();
TProjSystem* WGS84LatLong();
const std::string& SourceProjDef();
const std::string& DestProjDef();
const std::string& SourceProjExtras();
const std::string& DestProjExtras();
int SourceKor65Zone();
int DestKor65Zone();
int SourceGridShiftMode();
int DestGridShiftMode();

// Start-up creates the WGS 84 object; shutdown drops the current
// transformation, frees every PROJ object and grid and clears names,
// definitions, extras, GridsDir and TransfDir.
void TransformStartup();
void TransformShutdown();
