/*
 * Holds the transformation set-up as program-wide state, along with the steps that work on it. A
 * control-point set-up first runs GatherControlPoints, which copies the qualifying grid rows into
 * ControlPoints. FitControlPoints then fits the method, stores FittedParameters and makes the fit
 * the current transformation. WriteResidualColumns and ParameterText read that fit, so they belong
 * after a successful fit over the same rows and selection. SetupBetweenSystems is the other route
 * and prepares the engine's pair of systems; TransformPointBy and FileTransformContextOf hand the
 * current transformation to point and file runs, while the remaining functions edit, compare and
 * search the grid.
 */
#include "app/TransformSetup.h"

#include <utility>

#include "app/DorvikMain.h"
#include "engine/BuiltIn.h"

#include "engine/ProjList.h"
#include "engine/Transform.h"
#include "foundation/Errors.h"
#include "foundation/Funkcje.h"
#include "foundation/Geometry.h"
#include "foundation/NvLang.h"
#include "foundation/MyUtls.h"
#include "foundation/SafeFile.h"
#include "foundation/gui/DialogSeam.h"
#include "foundation/gui/NvGrid.h"
#include "foundation/gui/QtText.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

std::array<TControlPoint, MaxControlPoints> ControlPoints;
int ControlPointCount = 0;
bool UseHausbrandt = false;
double AcceptXMin = 0, AcceptXMax = 0, AcceptYMin = 0, AcceptYMax = 0;
TFittedParameters FittedParameters;

// ParameterText adds the mean errors only when there are more points than this.
int MinControlPoints(int method)
{
    switch (method) {
    case tmHelmert: return 2;
    case tmAffine: return 3;
    case tmSecondOrder: return 6;
    case tmThirdOrder: return 10;
    case tmBilinear: return 4;
    default: return 0;
    }
}

TPolynomialKind PolynomialKindOfMethod(int method)
{
    switch (method) {
    case tmAffine: return pkAffine;
    case tmSecondOrder: return pkSecondOrder;
    case tmThirdOrder: return pkThirdOrder;
    case tmBilinear: return pkBilinear;
    // Any other code, tmBetweenSystems included, gives kind 0.
    default: return static_cast<TPolynomialKind>(0);
    }
}

void TransformSetupReset()
{
    ControlPoints.fill(TControlPoint{});
    ControlPointCount = 0;
    UseHausbrandt = false;
    AcceptXMin = AcceptXMax = AcceptYMin = AcceptYMax = 0;
    FittedParameters = TFittedParameters{};
}

void SetAcceptRangesFromGrid(const TNvGridModel& grid)
{
    // Row 1 is the first data row, row 0 being skipped by every row loop here. Example: Xp
    // "5500000" and Yp "7400000" give X 5490000 to 5510000 and Y 7390000 to 7410000.
    AcceptXMin = StrToFloatTolerant(grid.Cell(cpColXp, 1)) - 10000;
    AcceptYMin = StrToFloatTolerant(grid.Cell(cpColYp, 1)) - 10000;
    AcceptXMax = AcceptXMin + 20000;
    AcceptYMax = AcceptYMin + 20000;
}

void SetAcceptRangesFromSystem(const std::string& name)
{
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    if (name.empty() || !GetProjectionBounds(name, xmin, ymin, xmax, ymax))
        xmin = ymin = xmax = ymax = 0;
    AcceptXMin = xmin;
    AcceptYMin = ymin;
    AcceptXMax = xmax;
    AcceptYMax = ymax;
}

bool RowTakesPart(const TNvGridModel& grid, int row, int selectedCount)
{
    // Only the X cells are tested for being filled; once any row is selected, only selected rows
    // take part.
    return !grid.Cell(cpColXp, row).empty() && !grid.Cell(cpColXw, row).empty() &&
           (selectedCount == 0 || grid.RowSelected(row));
}

int GatherControlPoints(const TNvGridModel& grid)
{
    const int selected = grid.SelectedRowCount();
    int qualifying = 0;
    ControlPointCount = 0;
    for (int r = 1; r < grid.RowCount(); ++r) {
        if (!RowTakesPart(grid, r, selected))
            continue;
        ++qualifying;
        // Rows past MaxControlPoints are still counted, so a return above ControlPointCount tells
        // the caller some rows were left out.
        if (ControlPointCount >= MaxControlPoints)
            continue;
        TControlPoint& p = ControlPoints[static_cast<std::size_t>(ControlPointCount++)];
        // Resetting the entry drops values left from an earlier fit before the coordinates are
        // read.
        p = TControlPoint{};
        p.Xp = StrToFloatTolerant(grid.Cell(cpColXp, r));
        p.Yp = StrToFloatTolerant(grid.Cell(cpColYp, r));
        p.Xw = StrToFloatTolerant(grid.Cell(cpColXw, r));
        p.Yw = StrToFloatTolerant(grid.Cell(cpColYw, r));
    }
    return qualifying;
}

namespace {

THelmertParams HelmertOfFit(const TFittedParameters& f)
{
    return {f.MeanXp, f.MeanYp, f.MeanXw, f.MeanYw, f.A, f.B};
}

TPolynomialParams PolynomialOfFit(int method, const TFittedParameters& f)
{
    TPolynomialParams p;
    p.Kind = PolynomialKindOfMethod(method);
    p.MeanXp = f.MeanXp;
    p.MeanYp = f.MeanYp;
    p.A0 = f.A0;
    p.B0 = f.B0;
    p.CoefX = f.CoefX;
    p.CoefY = f.CoefY;
    return p;
}

// The fitted method as one transformation, with the Hausbrandt correction
// over the control points when it is on.
std::shared_ptr<const TPointTransform> FittedTransformation(int method)
{
    std::vector<TControlPoint> hausbrandt;
    // Only the first ControlPointCount entries are copied, so the correction uses the points of
    // this fit.
    if (UseHausbrandt)
        hausbrandt.assign(ControlPoints.begin(), ControlPoints.begin() + ControlPointCount);
    if (method == tmHelmert)
        return TPointTransform::Helmert(HelmertOfFit(FittedParameters), std::move(hausbrandt));
    return TPointTransform::Polynomial(PolynomialOfFit(method, FittedParameters), std::move(hausbrandt));
}

} // namespace

static bool AllFinite(const TFittedParameters& f)
{
    const long double values[] = {f.MeanXp, f.MeanYp, f.MeanXw, f.MeanYw, f.A, f.B,
                                  f.Rotation, f.Scale, f.A0, f.B0, f.Mx, f.My, f.Mt};
    for (long double v : values)
        if (!std::isfinite(v))
            return false;
    // All MaxPolynomialTerms slots are checked, including those a kind leaves at 0.
    for (std::size_t i = 0; i < f.CoefX.size(); ++i)
        if (!std::isfinite(f.CoefX[i]) || !std::isfinite(f.CoefY[i]))
            return false;
    return true;
}

bool FitControlPoints(int method)
{
    // Fitting into a local keeps FittedParameters and the current transformation unchanged when
    // the fit fails.
    TFittedParameters f;
    // The span is the whole, writable array; ControlPointCount is passed separately as the number
    // of filled entries.
    const std::span<TControlPoint> points(ControlPoints.data(), ControlPoints.size());
    if (method == tmHelmert) {
        FitHelmert(ControlPointCount, points, f.MeanXp, f.MeanYp, f.MeanXw, f.MeanYw, f.B, f.A,
                   f.Rotation, f.Scale, f.Mx, f.My, f.Mt, f.Ok);
    } else if (PolynomialTermCount(PolynomialKindOfMethod(method)) > 0) {
        FitPolynomial(PolynomialKindOfMethod(method), ControlPointCount, points, f.MeanXp,
                      f.MeanYp, f.A0, f.B0, f.CoefX, f.CoefY, f.Mx, f.My, f.Mt, f.Ok);
    } else {
        f.Ok = 0;
    }
    // A fit reporting success is still rejected when any value is not finite.
    if (f.Ok != 1 || !AllFinite(f))
        return false;
    FittedParameters = f;
    SetCurrentTransformation(FittedTransformation(method));
    return true;
}

void WriteResidualColumns(TNvGridModel& grid)
{
    grid.BeginUpdate();
    const int selected = grid.SelectedRowCount();
    int entry = 0;
    for (int r = 1; r < grid.RowCount(); ++r) {
        // Every row is cleared first, so rows no longer taking part lose old residuals.
        for (int c : {cpColVX, cpColVY, cpColVXY})
            grid.SetCell(c, r, std::string());
        // The same test as GatherControlPoints pairs the n-th taking row with entry n, provided
        // the selection has not changed since the gather; rows past ControlPointCount, such as
        // those beyond MaxControlPoints, keep empty residuals.
        if (!RowTakesPart(grid, r, selected) || entry >= ControlPointCount)
            continue;
        const TControlPoint& p = ControlPoints[static_cast<std::size_t>(entry++)];
        grid.SetCell(cpColVX, r, FloatToStrNoNegZero(p.VX, 3));
        grid.SetCell(cpColVY, r, FloatToStrNoNegZero(p.VY, 3));
        // The total residual: VX 0.003 and VY 0.004 give 0.005.
        grid.SetCell(cpColVXY, r, FloatToStrNoNegZero(std::sqrt(p.VX * p.VX + p.VY * p.VY), 3));
    }
    grid.EndUpdate();
}

void ClearResidualColumns(TNvGridModel& grid)
{
    grid.BeginUpdate();
    for (int r = 1; r < grid.RowCount(); ++r)
        for (int c : {cpColVX, cpColVY, cpColVXY})
            grid.SetCell(c, r, std::string());
    grid.EndUpdate();
}

bool SameControlPoints(const TNvGridModel& a, const TNvGridModel& b)
{
    if (a.RowCount() != b.RowCount() || a.ColCount() != b.ColCount())
        return false;
    for (int r = 0; r < a.RowCount(); ++r)
        for (int c = 0; c < a.ColCount(); ++c) {
            // Row 0 is compared in full; only data rows ignore columns 7 to 9.
            const bool residual = r > 0 && (c == cpColVX || c == cpColVY || c == cpColVXY);
            if (!residual && a.Cell(c, r) != b.Cell(c, r))
                return false;
        }
    return true;
}

TCalcField ReadCalcField(const std::string& text, double& value)
{
    value = 0;
    // A text of only spaces and tabs counts as empty.
    if (text.find_first_not_of(" \t") == std::string::npos)
        return TCalcField::Empty;
    // The tolerant reading takes a text without a digit for 0.
    if (text.find_first_of("0123456789") == std::string::npos)
        return TCalcField::NoNumber;
    value = StrToFloatTolerant(text);
    if (std::isnan(value))
        return TCalcField::NoNumber;
    return WithinCoordinateBound(value) ? TCalcField::Number : TCalcField::OutOfRange;
}

std::string ParameterText(int method, char decimalSeparator)
{
    const TFittedParameters& f = FittedParameters;
    std::string text;
    if (method == tmHelmert) {
        // U takes B and V takes A; seven decimals, five for the rotation.
        text = "U=" + FloatToStrNoNegZero(f.B, 7) + ", V=" + FloatToStrNoNegZero(f.A, 7) +
               ", r=" + FloatToStrNoNegZero(f.Scale, 7) +
               ", E=" + FloatToStrNoNegZero(f.Rotation, 5) + "\r\n";
    } else {
        // Coefficients run from index 1 to last, the constant coming from A0 and B0; for a kind of
        // 3 terms, last is 2, giving "a0=..., a1=..., a2=...".
        const int last = PolynomialTermCount(PolynomialKindOfMethod(method)) - 1;
        auto line = [&](const char* letter, long double constant,
                        const std::array<long double, MaxPolynomialTerms>& coef) {
            std::string s = std::string(letter) + "0=" + FloatToStrGeneral(constant, decimalSeparator);
            for (int i = 1; i <= last; ++i)
                s += std::string(", ") + letter + std::to_string(i) + "=" +
                     FloatToStrGeneral(coef[static_cast<std::size_t>(i)], decimalSeparator);
            return s + "\r\n";
        };
        text = line("a", f.A0, f.CoefX) + line("b", f.B0, f.CoefY);
    }
    // With exactly the minimum, such as 2 points for Helmert, the mean errors are left out and the
    // text ends with CR LF; when they are added, the last line has no line end.
    if (ControlPointCount > MinControlPoints(method))
        text += "mx=" + FloatToStrNoNegZero(f.Mx, 3) + ", my=" + FloatToStrNoNegZero(f.My, 3) +
                ", mt=" + FloatToStrNoNegZero(f.Mt, 3);
    return text;
}

std::string ControlPointSummary(const std::string& methodText, const std::string& parameterText)
{
    // The parts are joined with a lone CR.
    return GetTranslatedMessage("msgTransformationMethod", "Metoda transformacji") + ": " +
           methodText + ".\r" + parameterText;
}

std::string SystemsSummary(const std::string& source, const std::string& dest,
                           bool globalCorrections)
{
    std::string s = GetTranslatedMessage("msgSrcProjection", "Układ pierwotny") + ": " + source +
                    "\r" + GetTranslatedMessage("msgDstProjection", "Układ wtórny") + ": " + dest;
    if (globalCorrections)
        s += "\rKorekty globalne";
    return s;
}

bool SetupBetweenSystems(const std::string& source, const std::string& dest, bool globalCorrections)
{
    // The names go into the shared globals before SetupTransformation, which prepares the pair
    // from them.
    SourceProjName = source;
    DestProjName = dest;
    SetKor65Enabled(globalCorrections);
    bool prepared = false;
    try {
        prepared = SetupTransformation();
    } catch (const std::exception&) {
        prepared = false;
    }
    if (!prepared) {
        MessageDlg(Q(GetTranslatedMessage("msgIncorrectProjectionsSetup", "Nieprawidłowe określenie układów")),
                   mtError, mbOK);
        return false;
    }
    // SetupSummary changes only on success.
    SetupSummary = SystemsSummary(SourceProjName, DestProjName, globalCorrections);
    return true;
}

TFileTransformContext FileTransformContextOf(bool& toDeg)
{
    TFileTransformContext ctx;
    ctx.AcceptXMin = AcceptXMin;
    ctx.AcceptXMax = AcceptXMax;
    ctx.AcceptYMin = AcceptYMin;
    ctx.AcceptYMax = AcceptYMax;
    ctx.Transform = CurrentTransformation();
    // ctx keeps the address of toDeg, so the caller's flag must outlive every use of ctx.
    ctx.Degrees = &toDeg;
    return ctx;
}

bool TransformPointBy(double xp, double yp, double& xw, double& yw, bool& toDeg)
{
    // Outputs are zeroed first, so an exception midway still leaves (0, 0).
    xw = 0;
    yw = 0;
    bool ok = false;
    try {
        TPointWorker* worker = CurrentPointWorker();
        ok = worker != nullptr && worker->Transform(xp, yp, xw, yw);
        // toDeg is only set here, never cleared, so over a run it stays true once any point came
        // out in degrees.
        if (ok && worker->ResultInDegrees())
            toDeg = true;
    } catch (...) {
        ok = false;
    }
    if (!ok || !std::isfinite(xw) || !std::isfinite(yw)) {
        xw = 0;
        yw = 0;
        return false;
    }
    return true;
}

void AddControlPoint(TNvGridModel& grid, double xp, double yp, double xw, double yw)
{
    grid.GoTo1stEmptyRow(true);
    const int r = grid.Row();
    grid.SetCell(cpColXp, r, FloatToStrNoNegZero(xp, 3));
    grid.SetCell(cpColYp, r, FloatToStrNoNegZero(yp, 3));
    grid.SetCell(cpColXw, r, FloatToStrNoNegZero(xw, 3));
    grid.SetCell(cpColYw, r, FloatToStrNoNegZero(yw, 3));
}

void SwapControlPointColumns(TNvGridModel& grid)
{
    // The same points change sides: their residuals stay.
    auto watch = std::exchange(grid.OnCellChanged, nullptr);
    grid.BeginUpdate();
    for (int r = 1; r < grid.RowCount(); ++r) {
        // Columns 1 to 3 (source number, X, Y) trade places with columns 4 to 6.
        for (int c = cpColSrcId; c <= cpColYp; ++c) {
            const std::string src = grid.Cell(c, r);
            const std::string dst = grid.Cell(c + 3, r);
            grid.SetCell(c, r, dst);
            grid.SetCell(c + 3, r, src);
        }
    }
    grid.EndUpdate();
    grid.OnCellChanged = std::move(watch);
}

void ClearResidualsOnPointEdits(TNvGridModel& grid)
{
    // The handler captures grid by reference, so it must not outlive the grid.
    grid.OnCellChanged = [&grid](int col, int row) {
        // Residual columns lie outside the watched range, so the cells set below do not trigger
        // this handler again.
        if (col < cpColSrcId || col > cpColYw)
            return;
        for (int c : {cpColVX, cpColVY, cpColVXY})
            grid.SetCell(c, row, "");
    };
}

int NearestControlPointRow(const TNvGridModel& grid, bool destSide, double x, double y)
{
    const int cx = destSide ? cpColXw : cpColXp;
    // Row 1 is returned even for a grid without data rows.
    int best = 1;
    long double bestDistance = 0;
    for (int r = 1; r < grid.RowCount(); ++r) {
        const long double d = PointDistance(x, y, StrToFloatTolerant(grid.Cell(cx, r)),
                                            StrToFloatTolerant(grid.Cell(cx + 1, r)));
        // The strict comparison keeps the upper of equally near rows.
        if (r == 1 || d < bestDistance) {
            best = r;
            bestDistance = d;
        }
        if (d == 0)
            break;
    }
    return best;
}

void SelectControlPointsInBox(TNvGridModel& grid, bool destSide, double x1, double y1, double x2,
                              double y2)
{
    const int cx = destSide ? cpColXw : cpColXp;
    grid.BeginUpdate();
    for (int r = 1; r < grid.RowCount(); ++r) {
        const double x = StrToFloatTolerant(grid.Cell(cx, r));
        const double y = StrToFloatTolerant(grid.Cell(cx + 1, r));
        // Bounds are inclusive and assume x1 <= x2 and y1 <= y2; a reversed box selects nothing.
        if (x1 <= x && x <= x2 && y1 <= y && y <= y2)
            grid.SelectRow(r);
    }
    grid.EndUpdate();
}

namespace {

int StrToIntDef(const std::string& s, int def)
{
    int v = 0;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    // One leading plus sign is skipped, as from_chars rejects it.
    if (first != last && *first == '+')
        ++first;
    const auto res = std::from_chars(first, last, v);
    // The whole text must be the number: "12" gives 12, while "", "+", " 12" and "12a" give def.
    return (res.ec == std::errc() && res.ptr == last && first != last) ? v : def;
}

struct TLineRecord {
    std::vector<std::string> fields;
    int count = 0;
    std::string Field(int n) const  // counted from 1
    {
        // A field past count gives an empty string, the same as an empty field.
        return n >= 1 && n <= count ? fields[static_cast<std::size_t>(n - 1)] : std::string();
    }
};

} // namespace

bool AddControlPointsFromLineFile(TNvGridModel& grid, const std::string& path)
{
    std::string bytes;
    if (!ReadFileBytes(path, bytes))
        throw EDorvikError("Cannot read " + path);
    std::vector<TLineRecord> lines;
    std::size_t start = 0;
    // A final line end adds no empty record, as the loop stops once start reaches the end.
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        TLineRecord rec;
        SplitFields(line, 0, 16, rec.fields, rec.count);
        lines.push_back(std::move(rec));
        start = end + 1;
    }
    // The first field of the first line is the index a that marks source lines; index a+1 marks
    // the lines whose level is taken.
    const int a = lines.empty() ? 0 : StrToIntDef(lines.front().Field(1), 0);
    bool found = false;
    std::string level;
    for (const TLineRecord& rec : lines) {
        if (StrToIntDef(rec.Field(1), 0) == a + 1) {
            found = true;
            // The level is the fifth field of the last line with index a+1.
            level = rec.Field(5);
        }
    }
    // Without such a line the grid is left untouched.
    if (!found)
        return false;
    grid.BeginUpdate();
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const TLineRecord& src = lines[i];
        // A source line needs at least 4 fields, index a and the chosen level.
        if (src.count < 4 || src.Field(5) != level || StrToIntDef(src.Field(1), 0) != a)
            continue;
        // The destination point comes from the line right after the source line.
        const TLineRecord& dst = lines[i + 1];
        // Field 3 gives X and field 2 gives Y on both sides: "1 10 20 x L" followed by "2 11 21 x
        // L" adds the point (20, 10) to (21, 11).
        AddControlPoint(grid, StrToFloatTolerant(src.Field(3)), StrToFloatTolerant(src.Field(2)),
                        StrToFloatTolerant(dst.Field(3)), StrToFloatTolerant(dst.Field(2)));
    }
    grid.EndUpdate();
    return true;
}
