// TDorvikFrm: the control-point grid's coordinate databases (attach, fill
// by number, the point nearest to a pick, the viewer, the import from two
// point files) and the program's registration for the viewer.
#include "app/DorvikMain.h"

#include "ui_TDorvikFrm.h"

#include "app/DorvikTopmost.h"
#include "app/PointTables.h"
#include "app/TransformSetup.h"
#include "cadlink/CadLink.h"
#include "foundation/Funkcje.h"
#include "foundation/NvLang.h"
#include "foundation/gui/DialogSeam.h"
#include "foundation/gui/NvGrid.h"
#include "foundation/gui/QtText.h"
#include "foundation/gui/Win2kdlg.h"

#include <memory>

namespace {

// False when the user cancels the dialog, leaving path as it was; otherwise path gets the chosen
// file as a local file name.
bool ChoosePointFile(TOpenDialogEx& dialog, std::string& path)
{
    if (!dialog.Execute())
        return false;
    path = LocalFileName(dialog.FileName);
    return true;
}

void WarnNoPointsRead(const std::string& path)
{
    MessageDlg(Q(FormatMessageText(
                   GetTranslatedMessage("msgNoPointsRead", "Nie wczytano żadnych punktów z pliku %s."), {path})),
               mtWarning, mbOK);
}

} // namespace

void TDorvikFrm::RegisterProgram()
{
    RegisterProgramPath("");
}

void TDorvikFrm::FreeCoordinateTable()
{
    // Other handlers test CoordTable for null to tell whether a database is attached, so the
    // pointer is cleared after the delete.
    delete CoordTable;
    CoordTable = nullptr;
}

void TDorvikFrm::MenuItemTblAttachCoordinatesClick()
{
    if (!PointLibraryInstalled())
        return;
    std::string filter;
    GetPointBaseFilter(filter);
    OpenDialogPoints->Filter = Q(filter);
    std::string path;
    {
        // The pause ends with this block, so it covers only the file dialog and not the reload
        // below.
        TTopmostPause pause(this);
        if (!ChoosePointFile(*OpenDialogPoints, path))
            return;
    }
    // The table is created on the first attach and kept; later attaches only change its path and
    // reload it.
    if (!CoordTable)
        CoordTable = new TCoordTable("");
    CoordTable->FilePath = path;
    CoordTable->Reload();
    ui->ButtonGetPointFromTable->setEnabled(true);
    MenuItemTblShowPointsTable->setEnabled(true);
}

void TDorvikFrm::CalGrdSelectCell(int, int)
{
    if (!CoordTable)
        return;
    TNvGrid* grid = ui->CalGrd;
    const int col = grid->Col(), row = grid->Row();
    // Only the two point-number columns trigger a lookup; the two cells to the right of the number
    // get the point's x and y to three decimals.
    if (col != cpColSrcId && col != cpColDstId)
        return;
    const TGeoPnt* point = CoordTable->GetPointByNr(grid->Cells(col, row));
    // An unknown number leaves the row as typed.
    if (!point)
        return;
    grid->SetCells(col + 1, row, FloatToStrNoNegZero(point->x, 3));
    grid->SetCells(col + 2, row, FloatToStrNoNegZero(point->y, 3));
}

void TDorvikFrm::ButtonGetPointFromTableClick()
{
    if (!CoordTable)
        return;
    try {
        TNvGrid* grid = ui->CalGrd;
        bool dest = false;
        double x = 0, y = 0, z = 0;
        const bool picked = PickPointForGridColumn(dest, x, y, z);
        // The window is brought back to the front even when no point was picked, since the pick
        // happens in the CAD program.
        raise();
        activateWindow();
        if (!picked)
            return;
        const TGeoPnt* point = CoordTable->GetNearestPoint(x, y, z, false);
        if (!point)
            return;
        // The pick decides whether the source or the destination triple of the current row is
        // overwritten with the nearest point's number, x and y.
        const int col = dest ? cpColDstId : cpColSrcId;
        grid->SetCells(col, grid->Row(), point->nr);
        grid->SetCells(col + 1, grid->Row(), FloatToStrNoNegZero(point->x, 3));
        grid->SetCells(col + 2, grid->Row(), FloatToStrNoNegZero(point->y, 3));
    } catch (const std::exception& e) {
        // Errors from the pick or the lookup end up here instead of escaping the handler.
        ShowCadLinkError(this, e);
    }
}

void TDorvikFrm::MenuItemTblShowPointsTableClick()
{
    if (CoordTable)
        CoordTable->ViewTableInSarnevo();
}

void TDorvikFrm::MenuItemImportSrcAndDstCoordsClick()
{
    if (!PointLibraryInstalled())
        return;
    std::string filter, srcPath, dstPath;
    GetPointBaseFilter(filter);
    OpenDialogPoints->Filter = Q(filter);
    {
        TTopmostPause pause(this);
        // The source file is chosen first, then the destination one; cancelling either leaves the
        // grid untouched.
        OpenDialogPoints->Title = Q(GetTranslatedMessage("msgSrcProjection", "Układ pierwotny"));
        if (!ChoosePointFile(*OpenDialogPoints, srcPath))
            return;
        OpenDialogPoints->Title = Q(GetTranslatedMessage("msgDstProjection", "Układ wtórny"));
        if (!ChoosePointFile(*OpenDialogPoints, dstPath))
            return;
    }
    // Both tables are in memory and owned by unique_ptr, so every return below frees them.
    auto makeTable = [] {
        auto table = std::make_unique<TGeoTable>();
        table->GeoTableType = gttMemory;
        table->Active = true;
        return table;
    };
    auto src = makeTable(), dst = makeTable();
    // A file that gives no point leaves the grid as it was.
    for (const auto& [table, path] : {std::pair{src.get(), &srcPath}, std::pair{dst.get(), &dstPath}})
        if (!table->ImportFile(*path)) {
            WarnNoPointsRead(*path);
            return;
        }
    TNvGrid* grid = ui->CalGrd;
    // The grid is cleared only after both files gave points.
    grid->ClearGrid();
    // Rows are written in place: moving the current cell would fill them
    // from the attached database.
    int row = 0;
    // Indices run from 1 to Count; points are paired by number, and a source point with no
    // same-numbered destination point is skipped.
    for (int idx = 1; idx <= src->Count(); ++idx) {
        std::string nr, code, dstCode;
        double x = 0, y = 0, h = 0, xw = 0, yw = 0, hw = 0;
        if (!src->GetNrCXYHbyIndex(idx, nr, code, x, y, h) || !dst->GetCXYHbyNr(nr, dstCode, xw, yw, hw))
            continue;
        // Row 0 is never written: the first pair goes to row 1, and the grid grows one row at a
        // time, e.g. with RowCount 5 the fifth pair makes row 5 and RowCount 6.
        if (++row >= grid->RowCount())
            grid->SetRowCount(row + 1);
        const std::string cells[6] = {nr, FloatToStrRounded(x, 3), FloatToStrRounded(y, 3),
                                      nr, FloatToStrRounded(xw, 3), FloatToStrRounded(yw, 3)};
        for (int c = 0; c < 6; ++c)
            grid->SetCells(cpColSrcId + c, row, cells[c]);
    }
}
