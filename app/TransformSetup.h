#pragma once
// The transformation set-up of the main window: control points, fitted
// parameters, acceptance ranges, the set-up summary texts and the point
// routine. Everything here works without a window: the control-point grid
// is a TNvGridModel.
#include "app/FileTransform.h"
#include "engine/Fitting.h"
#include "engine/PointTransform.h"

#include <array>
#include <memory>
#include <string>

class TNvGridModel;

// The main window's method: 0 between coordinate systems, 1 Helmert,
// 2 affine, 3 second order, 4 third order, 5 bilinear.
enum TTransformMethod : int {
    tmBetweenSystems = 0,
    tmHelmert = 1,
    tmAffine = 2,
    tmSecondOrder = 3,
    tmThirdOrder = 4,
    tmBilinear = 5,
};

constexpr int MaxControlPoints = 30000;

// Grid columns of the control-point grid.
constexpr int cpColSrcId = 1, cpColXp = 2, cpColYp = 3;
constexpr int cpColDstId = 4, cpColXw = 5, cpColYw = 6;
constexpr int cpColVX = 7, cpColVY = 8, cpColVXY = 9;

extern std::array<TControlPoint, MaxControlPoints> ControlPoints;
extern int ControlPointCount;
extern bool UseHausbrandt;
// Acceptance ranges of X and Y values; all four 0 means no range.
extern double AcceptXMin, AcceptXMax, AcceptYMin, AcceptYMax;

// The parameters of the last successful control-point fit.
struct TFittedParameters {
    // Source centroids (both kinds), destination centroids (Helmert).
    long double MeanXp = 0, MeanYp = 0, MeanXw = 0, MeanYw = 0;
    // Helmert.
    long double A = 0, B = 0, Rotation = 0, Scale = 0;
    // Polynomial kinds: constant terms and coefficients 1..9.
    long double A0 = 0, B0 = 0;
    std::array<long double, MaxPolynomialTerms> CoefX{}, CoefY{};
    long double Mx = 0, My = 0, Mt = 0;
    int Ok = 0;
};
extern TFittedParameters FittedParameters;

// The least number of control points of a method; 0 for 0 and unknown codes.
int MinControlPoints(int method);
// The fitting kind of methods 2 to 5.
TPolynomialKind PolynomialKindOfMethod(int method);

// Clears the set-up state (start and end of the program).
void TransformSetupReset();

// Acceptance ranges: a 20000 box around the first grid row's source point.
void SetAcceptRangesFromGrid(const TNvGridModel& grid);
// Acceptance ranges: the box of a listed system (all 0 when it has none).
void SetAcceptRangesFromSystem(const std::string& name);

// True when a grid row takes part in a control-point set-up.
bool RowTakesPart(const TNvGridModel& grid, int row, int selectedCount);
// Fills ControlPoints from the grid (at most MaxControlPoints) and sets
// ControlPointCount; returns how many rows qualified.
int GatherControlPoints(const TNvGridModel& grid);
// Fits the method over the first ControlPointCount entries; true when the
// fit succeeded: FittedParameters are then replaced and the fit, with the
// Hausbrandt correction when UseHausbrandt, becomes the current
// transformation; else both are kept.
bool FitControlPoints(int method);
// Clears the residual columns and writes the residuals of the rows that
// took part.
void WriteResidualColumns(TNvGridModel& grid);
// Empties the residual columns of every row.
void ClearResidualColumns(TNvGridModel& grid);
// True when the grids differ only in their residual columns.
bool SameControlPoints(const TNvGridModel& a, const TNvGridModel& b);

// A calculator field: its number, or why it gives none.
enum class TCalcField { Number, Empty, NoNumber, OutOfRange };
TCalcField ReadCalcField(const std::string& text, double& value);

// The parameter text of a fitted method (its lines end with CR LF; the
// mean errors follow only when ControlPointCount is above the minimum).
std::string ParameterText(int method, char decimalSeparator);
// The summaries of a control-point and a between-systems set-up.
std::string ControlPointSummary(const std::string& methodText, const std::string& parameterText);
std::string SystemsSummary(const std::string& source, const std::string& dest,
                           bool globalCorrections);

// The point routine: TransformCoordinates's worker over the current
// transformation (the set-up's pair or the last fit). Never raises: false
// when the point cannot be transformed (an error, a result that is not a
// finite number, no transformation), the outputs being (0, 0) then,
// without the Hausbrandt correction. Sets toDeg when the point came out
// in degrees for a PROJ destination; toDeg is left alone otherwise.
bool TransformPointBy(double xp, double yp, double& xw, double& yw, bool& toDeg);

// The set-up between two systems (method 0): the engine's pair from source
// to destination, the global corrections of 1965 on or off, SetupSummary.
// False, after the message "msgIncorrectProjectionsSetup", when the engine
// cannot prepare the pair.
bool SetupBetweenSystems(const std::string& source, const std::string& dest, bool globalCorrections);
// What the file runs take of the current set-up: the acceptance ranges,
// the current transformation and toDeg, the flag of points given in
// degrees, which they read and set as TransformPointBy does.
TFileTransformContext FileTransformContextOf(bool& toDeg);

// Writes a control point into the first empty row (appending one when
// needed), with 3 decimals.
void AddControlPoint(TNvGridModel& grid, double xp, double yp, double xw, double yw);
// Exchanges the source and destination columns of every row; the
// residuals stay.
void SwapControlPointColumns(TNvGridModel& grid);
// A change of a row's point numbers or coordinates empties its residuals,
// which no longer belong to that row.
void ClearResidualsOnPointEdits(TNvGridModel& grid);
// The row whose side point is nearest to (x, y): the upper one of equally
// near rows; the scan ends at an exact hit. destSide uses columns 5 and 6.
int NearestControlPointRow(const TNvGridModel& grid, bool destSide, double x, double y);
// Selects every row whose side point lies in the box (other rows keep
// their selection).
void SelectControlPointsInBox(TNvGridModel& grid, bool destSide, double x1, double y1, double x2,
                              double y2);
// Reads the line file of the drawing's control-point export and adds one
// control point per line; false when the file has no line of the second
// index. Raises EDorvikError when the file cannot be read.
bool AddControlPointsFromLineFile(TNvGridModel& grid, const std::string& path);
