// TDorvikFrm: the transformation set-up, the point routine, the
// control-point grid's commands and the calculator.
#include "app/DorvikMain.h"

#include "ui_TDorvikFrm.h"

#include "app/DorvikTopmost.h"
#include "app/FileTransform.h"
#include "app/TransformSetup.h"
#include "cadlink/CadLink.h"
#include "engine/BuiltIn.h"
#include "engine/Transform.h"
#include "foundation/FormatSettings.h"
#include "foundation/Funkcje.h"
#include "foundation/MyUtls.h"
#include "foundation/NvLang.h"
#include "foundation/gui/DialogSeam.h"
#include "foundation/gui/NvGrid.h"
#include "foundation/gui/QtText.h"
#include "foundation/gui/ValEdit.h"

#include <cmath>
#include <filesystem>

namespace {

// A message box shows CR and CR LF line ends as line breaks.
QString DisplayLines(std::string text)
{
    // CR LF is turned into LF first; otherwise the second pass would make each CR LF into two line
    // breaks.
    ReplaceAll(text, "\r\n", "\n");
    ReplaceAll(text, "\r", "\n");
    return Q(text);
}

bool RegularFileExists(const std::string& path)
{
    std::error_code ec;
    // An empty path gives false without touching the filesystem, and errors are reported through
    // ec, so a missing file gives false instead of throwing.
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// Hides a widget for the life of the object, then restores its state.
class THiddenWhile {
public:
    // wasHidden_ is read before hiding, so a widget that was already hidden stays hidden
    // afterwards.
    explicit THiddenWhile(QWidget* w) : w_(w), wasHidden_(w->isHidden()) { w_->setVisible(false); }
    ~THiddenWhile() { w_->setVisible(!wasHidden_); }
    THiddenWhile(const THiddenWhile&) = delete;
    THiddenWhile& operator=(const THiddenWhile&) = delete;

private:
    QWidget* w_;
    bool wasHidden_;
};

} // namespace

// ---------------------------------------------------------------------------
// Set-up and point routine

bool TDorvikFrm::CheckTransformSetup()
{
    // Builds the current set-up. It sets the acceptance ranges from the control points or from the
    // source system, then either prepares a transformation between systems or fits the chosen
    // method to the grid's points. It returns false when that fails. On success, SetupSummary
    // holds the text shown to the user and NeedCalc is cleared.
    Ui::TDorvikFrm& f = *ui;
    TNvGridModel& grid = f.CalGrd->Data();
    // ToDeg starts false for each set-up; the calculator shows 8 decimals when it ends true and 3
    // otherwise.
    ToDeg = false;
    if (f.RadioButtonTtPoints->isChecked())
        SetAcceptRangesFromGrid(grid);
    else
        SetAcceptRangesFromSystem(SelectedProjection(f.ComboBoxProj1));

    // Between systems no control points are used, so the point count checks and residual columns
    // below are skipped.
    if (TransformMethod == tmBetweenSystems) {
        return SetupBetweenSystems(SelectedProjection(f.ComboBoxProj1), SelectedProjection(f.ComboBoxProj2),
                                   GlobalCorrectionsOn());
    }

    const int qualifying = GatherControlPoints(grid);
    // The set-up goes on after this warning. Its text says that only the first MaxControlPoints
    // points are used.
    if (qualifying > MaxControlPoints) {
        MessageDlg(Q(FormatMessageText(
                       GetTranslatedMessage("msgTooManyCp", "Punktów wpasowania jest %s; do obliczeń użyto "
                                           "pierwszych %s."),
                       {std::to_string(qualifying), std::to_string(MaxControlPoints)})),
                   mtWarning, mbOK);
    }
    const int minimum = MinControlPoints(TransformMethod);
    // The check uses ControlPointCount, the count left after gathering, rather than the number of
    // qualifying rows.
    if (ControlPointCount < minimum) {
        // Residuals of an earlier fit belong to no set-up now.
        ClearResidualColumns(grid);
        MessageDlg(Q(FormatMessageText(GetTranslatedMessage("msgNotEnougthCp",
                                           "Za mało punktów wpasowania dla tej metody (minimum %s)"),
                                       {std::to_string(minimum)})),
                   mtWarning, mbOK);
        return false;
    }
    UseHausbrandt = f.CheckBoxHausbrandt->isChecked();
    // With exactly the minimum number of points, Hausbrandt is dropped with a warning and the fit
    // still runs; with one point more, the checkbox is honoured.
    if (UseHausbrandt && ControlPointCount == minimum) {
        UseHausbrandt = false;
        MessageDlg(Q(GetTranslatedMessage("msgNotEnougthCpForHasusbrandt",
                         "Za mało punktów wpasowania aby zastosować poprawki Hausbrandta")),
                   mtWarning, mbOK);
    }
    // A failed fit resets UseHausbrandt and the residual columns, so nothing from this attempt is
    // left looking valid.
    if (!FitControlPoints(TransformMethod)) {
        UseHausbrandt = false;
        ClearResidualColumns(grid);
        MessageDlg(Q(GetTranslatedMessage("msgCpFitFailed",
                         "Nie można wyznaczyć parametrów transformacji z tych punktów "
                         "wpasowania (punkty pokrywają się lub leżą na jednej prostej)")),
                   mtError, mbOK);
        return false;
    }
    WriteResidualColumns(grid);
    SetupSummary = ControlPointSummary(f.ComboBoxTransMet->currentText().toStdString(),
                                       ParameterText(TransformMethod, DecimalSeparator()));
    // With NeedCalc false, the calculator reuses this set-up until something marks it stale.
    NeedCalc = false;
    return true;
}

bool TDorvikFrm::TransformPoint(double xp, double yp, double& xw, double& yw)
{
    // Uses the ToDeg of the last set-up, so CheckTransformSetup must have run first.
    return TransformPointBy(xp, yp, xw, yw, ToDeg);
}

void TDorvikFrm::AddControlPoint(double xp, double yp, double xw, double yw)
{
    ::AddControlPoint(ui->CalGrd->Data(), xp, yp, xw, yw);
}

TFileTransformContext TDorvikFrm::FileTransformContext()
{
    return FileTransformContextOf(ToDeg);
}

// ---------------------------------------------------------------------------
// Systems

void TDorvikFrm::ComboBoxProj1Change()
{
    SourceProjName = SelectedProjection(ui->ComboBoxProj1);
    DestProjName = SelectedProjection(ui->ComboBoxProj2);
    UpdateGlobalCorrectionBox();
}

void TDorvikFrm::MenuItemSwapProjectionsClick()
{
    QComboBox* src = ui->ComboBoxProj1;
    QComboBox* dst = ui->ComboBoxProj2;
    const std::string srcName = SelectedProjection(src);
    const std::string dstName = SelectedProjection(dst);
    // Both names are read before either combo changes, so the second selection does not see the
    // first one's new value.
    SelectProjectionByName(src, dstName);
    SelectProjectionByName(dst, srcName);
    // The grid's source and destination columns swap too, keeping each pair in line with its
    // system.
    SwapControlPointColumns(ui->CalGrd->Data());
    // The menu reaches the calculator's tab: its next computation sets up anew.
    NeedCalc = true;
}

void TDorvikFrm::ButtonCalculateTransformationClick()
{
    // The summary shows only after a successful set-up; failures have already shown their own
    // messages.
    if (!CheckTransformSetup())
        return;
    // The pause drops the stay-on-top state for the message box and restores it when the function
    // returns.
    TTopmostPause pause(this);
    MessageDlg(DisplayLines(SetupSummary), mtInformation, mbOK);
}

// ---------------------------------------------------------------------------
// Control-point grid and the drawing

bool TDorvikFrm::PickPointForGridColumn(bool& Dest, double& X, double& Y, double& Z)
{
    // Connects to the CAD program if needed. cpNone means no platform is reachable, and the pick
    // is abandoned with false.
    vmEnsureConnected();
    if (vmPlatform() == cpNone)
        return false;
    // Columns past 3 belong to the destination system, and the remaining columns belong to the
    // source.
    Dest = ui->CalGrd->Col() > 3;
    const std::string prompt =
        (Dest ? GetTranslatedMessage("msgClickDstPoint", "Kliknij punkt w układzie wtórnym")
              : GetTranslatedMessage("msgClickSrcPoint", "Kliknij punkt w układzie pierwotnym")) +
        ":";
    TTopmostPause pause(this);
    // A result of 1 or more counts as a picked point.
    return vmGetPoint(prompt, X, Y, Z) >= 1;
}

void TDorvikFrm::ButtonGetPointClick()
{
    try {
        TNvGrid* grid = ui->CalGrd;
        bool dest = false;
        double x = 0, y = 0, z = 0;
        if (!PickPointForGridColumn(dest, x, y, z))
            return;
        const int col = dest ? cpColXw : cpColXp;
        // X goes into column col and Y into col + 1 of the current row, each with 3 decimals.
        grid->SetCells(col, grid->Row(), FloatToStrNoNegZero(x, 3));
        grid->SetCells(col + 1, grid->Row(), FloatToStrNoNegZero(y, 3));
    } catch (const std::exception& e) {
        ShowCadLinkError(this, e);
    }
}

void TDorvikFrm::ButtonZoomToPointClick()
{
    try {
        const TNvGrid* grid = ui->CalGrd;
        // Same column rule as for picking: a current column past 3 means the destination pair.
        const int col = grid->Col() > 3 ? cpColXw : cpColXp;
        const std::string& x = grid->Cells(col, grid->Row());
        const std::string& y = grid->Cells(col + 1, grid->Row());
        // A row missing either coordinate does nothing rather than zoom to a value parsed from an
        // empty cell.
        if (x.empty() || y.empty())
            return;
        vmZoomToPoint(GetTranslatedMessage("msgPanClick", "Kliknij aby przesunąć widok do wybranego punktu"),
                      StrToFloatTolerant(x), StrToFloatTolerant(y), 0);
    } catch (const std::exception& e) {
        ShowCadLinkError(this, e);
    }
}

void TDorvikFrm::ButtonFindPointByClickingClick()
{
    try {
        TNvGrid* grid = ui->CalGrd;
        const bool dest = grid->Col() > 3;
        double x = 0, y = 0, z = 0;
        {
            TTopmostPause pause(this);
            // The pause ends with this block, before the grid changes, so the topmost state
            // returns right after the click.
            if (vmGetPoint(GetTranslatedMessage("msgClickPointToFind", "Kliknij punkt, który chcesz odszukać w tabelce"),
                           x, y, z) <= 0)
                return;
        }
        // The current row moves to the control point nearest the click, measured in the chosen
        // system's columns.
        grid->SetRow(NearestControlPointRow(grid->Data(), dest, x, y));
    } catch (const std::exception& e) {
        ShowCadLinkError(this, e);
    }
}

void TDorvikFrm::MenuItemTblSelectByRectOnDrawingClick()
{
    try {
        vmEnsureConnected();
        if (vmPlatform() == cpNone)
            return;
        TNvGrid* grid = ui->CalGrd;
        const bool dest = grid->Col() > 3;
        const std::string prompt =
            (dest ? GetTranslatedMessage("msgSelectRectInDst", "Zaznacz prostokątny obszar w układzie wtórnym")
                  : GetTranslatedMessage("msgSelectRectInSrc", "Zaznacz prostokątny obszar w układzie pierwotnym")) +
            ":";
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        if (vmGetRectangle(prompt, x1, y1, x2, y2) < 1)
            return;
        SelectControlPointsInBox(grid->Data(), dest, x1, y1, x2, y2);
    } catch (const std::exception& e) {
        ShowCadLinkError(this, e);
    }
}

void TDorvikFrm::MenuItemTblSelectPointClick()
{
    TNvGrid* grid = ui->CalGrd;
    // Toggles the current row, then steps down one row, so repeated clicks mark consecutive rows.
    // On the last row the cursor stays put.
    grid->InvertRowSelection();
    if (grid->Row() < grid->RowCount() - 1)
        grid->SetRow(grid->Row() + 1);
}

void TDorvikFrm::MenuItemTblSelectAllClick()
{
    ui->CalGrd->SelectAllRows();
}

void TDorvikFrm::MenuItemTblDeselectAllClick()
{
    ui->CalGrd->DeselectAllRows();
}

void TDorvikFrm::MenuItemTblIInvertSelectionClick()
{
    ui->CalGrd->InvertRowsSelection();
}

void TDorvikFrm::MenuItemTblDeleteSelectedClick()
{
    TNvGrid* grid = ui->CalGrd;
    // The grid is hidden during the deletions so it is not repainted after each one. Its
    // visibility is restored even if an exception is thrown.
    THiddenWhile hidden(grid);
    // Rows go from the last one down to 1, so a deletion never shifts a row that is still to be
    // checked; row 0 is never deleted.
    for (int r = grid->RowCount() - 1; r >= 1; --r) {
        if (!grid->RowSelected(r))
            continue;
        grid->SetRow(r);
        grid->DelRow();
    }
}

void TDorvikFrm::MenuItemTblImportCSVClick()
{
    // SkipCsvHeaderLine is set to true on every import, before the dialog runs.
    SkipCsvHeaderLine = true;
    ui->CalGrd->ImportDlg2(false, true);
}

void TDorvikFrm::MenuItemTblEksportCSVClick()
{
    ui->CalGrd->ExportDlg(true, false);
}

void TDorvikFrm::MenuItemTblGetCPfromDesignClick()
{
    TNvGrid* grid = ui->CalGrd;
    std::string file;
    try {
        // Any export failure ends the command quietly, and a missing or empty file name ends it at
        // the next check.
        ExportCadSelection(file);
    } catch (const std::exception&) {
        return;
    }
    if (!RegularFileExists(file))
        return;
    THiddenWhile hidden(grid);
    try {
        // The user's points give way only to lines that came back.
        TNvGridModel lines;
        lines.RowIndexDisplay = true;
        lines.SetColCount(grid->ColCount());
        lines.SetRowCount(2);
        lines.SetRow(1);
        // The file is first read into a scratch model with the grid's column count. Only when that
        // read succeeds and yields rows is the real grid cleared and read again, so a bad or empty
        // file leaves the user's points in place.
        if (AddControlPointsFromLineFile(lines, file) && !lines.IsEmpty()) {
            grid->ClearGrid();
            grid->SetRow(1);
            AddControlPointsFromLineFile(grid->Data(), file);
            grid->GoTo1stEmptyRow(false);
        }
    } catch (const std::exception&) {
        // What was read so far stays in the grid.
    }
    std::error_code ec;
    // The exported file is removed whether or not the read succeeded, and a removal error is
    // ignored.
    std::filesystem::remove(file, ec);
}

// ---------------------------------------------------------------------------
// Calculator

void TDorvikFrm::ClearCalculatorResults()
{
    // The fields keep their starting text until a computation.
    if (!fCalcTried)
        return;
    ui->EditXw->clear();
    ui->EditYw->clear();
}

void TDorvikFrm::ButtonCalcClick()
{
    // A result shows only beside the input and set-up it belongs to.
    fCalcTried = true;
    // Because fCalcTried is set first, the clearing always happens here, so an error below leaves
    // both result fields empty.
    ClearCalculatorResults();
    double xp = 0, yp = 0;
    const std::pair<TValEdit*, double*> fields[] = {{ui->ValEditXp, &xp}, {ui->ValEditYp, &yp}};
    // X is checked before Y. The first field that does not hold a number shows its message and
    // ends the click.
    for (const auto& [edit, value] : fields) {
        const std::string axis = edit == ui->ValEditXp ? "X" : "Y";
        std::string text;
        switch (ReadCalcField(edit->text().toStdString(), *value)) {
        case TCalcField::Number:
            continue;
        case TCalcField::Empty:
            text = FormatMessageText(GetTranslatedMessage("msgCalcFieldEmpty", "Pole współrzędnej %s jest puste"),
                                     {axis});
            break;
        case TCalcField::NoNumber:
            text = GetTranslatedMessage("msgCalcNoNumber", "Współrzędne punktu nie są liczbami");
            break;
        case TCalcField::OutOfRange:
            text = FormatMessageText(
                GetTranslatedMessage("msgCalcOutOfRange",
                                     "Współrzędna %s punktu jest poza zakresem (największa wartość: %s)"),
                {axis, FloatToStrNoNegZero(CoordinateBound, 0)});
            break;
        }
        MessageDlg(Q(text), mtError, mbOK);
        return;
    }
    // The set-up is rebuilt only when NeedCalc marks it stale, for example after swapping systems
    // or opening a task.
    if (NeedCalc && !CheckTransformSetup())
        return;
    double xw = 0, yw = 0;
    // A false return and a NaN or infinite coordinate are treated alike, as a point that could not
    // be transformed.
    if (!TransformPoint(xp, yp, xw, yw) || !std::isfinite(xw) || !std::isfinite(yw)) {
        MessageDlg(Q(PointNotTransformedText()), mtError, mbOK);
        return;
    }
    const int decimals = ToDeg ? 8 : 3;
    ui->EditXw->setText(Q(FloatToStrNoNegZero(xw, decimals)));
    ui->EditYw->setText(Q(FloatToStrNoNegZero(yw, decimals)));
}

void TDorvikFrm::ButtonGetPoint2Click()
{
    try {
        vmEnsureConnected();
        if (vmPlatform() == cpNone)
            return;
        TTopmostPause pause(this);
        double x = 0, y = 0, z = 0;
        // The pick fills only the input fields; the result fields keep their text until the next
        // computation.
        if (vmGetPoint(GetTranslatedMessage("msgClickPoint", "Kliknij punkt") + ":", x, y, z) < 1)
            return;
        ui->ValEditXp->SetValue(x);
        ui->ValEditYp->SetValue(y);
    } catch (const std::exception& e) {
        ShowCadLinkError(this, e);
    }
}

void TDorvikFrm::ButtonZoomToPoint2Click()
{
    try {
        vmZoomToPoint("", StrToFloatTolerant(ui->EditXw->text().toStdString()),
                      StrToFloatTolerant(ui->EditYw->text().toStdString()), 0);
    } catch (const std::exception& e) {
        ShowCadLinkError(this, e);
    }
}
