// Handlers of TDorvikFrm that belong to the window's other features:
// each stays empty (or gives its neutral result) until its feature lands.
#include "app/DorvikMain.h"

#include "ui_TDorvikFrm.h"

#include "app/AboutBox.h"
#include "app/DorvikTopmost.h"
#include "app/FileTransform.h"
#include "app/Updates.h"

// ---- Transformation set-up, point routine, calculator, control points ----

void TDorvikFrm::ButtonGetPointFromTableClick() {}

// ---- Text and DXF files, clipboard, command-line batch, recognition ----

bool TDorvikFrm::BatchTransformFile(const std::string& srcPath, const std::string& dstPath)
{
    if (!CheckTransformSetup())
        return false;
    try {
        double x = 0, y = 0;
        TransformTxtReport(srcPath, dstPath, false, x, y, FileTransformContext());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void TDorvikFrm::BtnAddFilesTXTClick() {}
void TDorvikFrm::BtnClearFilesTXTClick() {}
void TDorvikFrm::BtnTransformTxtNowClick() {}
void TDorvikFrm::MenuItemTxtSelectAllClick() {}
void TDorvikFrm::MenuItemTxtInvertSelectionClick() {}
void TDorvikFrm::MenuItemTxtDeleteSelectedClick() {}
void TDorvikFrm::MenuItemTransformClipboardClick() {}
void TDorvikFrm::ButtonRecognizeProjectionClick() {}
void TDorvikFrm::MenuItemRecognizeProjByTXTClick() {}
void TDorvikFrm::MenuItemRecognizeProjByDrawingClick() {}

// ---- Drawing transformation (CAD link) ----

void TDorvikFrm::BtnAddFilesCADClick() {}
void TDorvikFrm::BtnClearFilesCADClick() {}
void TDorvikFrm::BtnTransformCadNowClick() {}
void TDorvikFrm::MenuItemDgnSelectAllClick() {}
void TDorvikFrm::MenuItemDgnInvertSelectionClick() {}
void TDorvikFrm::MenuItemDgnDeleteSelectedClick() {}
void TDorvikFrm::MenuItemCadSetupClick() {}
void TDorvikFrm::CadLinkParseCommandLine() {}

// ---- Coordinate-system list dialog ----

bool TDorvikFrm::ShowProjections()
{
    return false;
}

// ---- Point tables and coordinate databases ----

void TDorvikFrm::MenuItemTblAttachCoordinatesClick() {}
void TDorvikFrm::MenuItemTblShowPointsTableClick() {}
void TDorvikFrm::MenuItemImportSrcAndDstCoordsClick() {}
void TDorvikFrm::FreeCoordinateTable() {}
void TDorvikFrm::RegisterProgram() {}

// ---- Update check and about box (wired) ----

void TDorvikFrm::MenuItemCheckUpdatesClick()
{
    TTopmostPause pause(this);
    CheckUpdatesNow();
}

void TDorvikFrm::MenuItemAboutClick()
{
    TTopmostPause pause(this);
    ShowAboutBox();
}

void TDorvikFrm::CheckUpdatesOnClose()
{
    CheckUpdatesAtExit();
}
