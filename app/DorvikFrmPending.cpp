// Handlers of TDorvikFrm that belong to the window's other features:
// each stays empty (or gives its neutral result) until its feature lands.
#include "app/DorvikMain.h"

#include "ui_TDorvikFrm.h"

#include "app/AboutBox.h"
#include "app/DorvikTopmost.h"
#include "app/FileTransform.h"
#include "app/Updates.h"
#include "cadlink/gui/CadDetect.h"
#include "cadlink/link/CadErrorText.h"
#include "engine/gui/ProjectionsDlg.h"
#include "foundation/gui/DialogSeam.h"
#include "foundation/gui/QtText.h"

// ---- Drawing transformation (CAD link) ----

void ShowCadLinkError(TDorvikFrm* form, const std::exception& error)
{
    TTopmostPause pause(form);
    MessageDlg(Q(vmErrorText(error)), mtError, mbOK);
}

void TDorvikFrm::MenuItemCadSetupClick()
{
    vmShowSettingsDialog(true);
}

// ---- Coordinate-system list dialog (wired) ----

bool TDorvikFrm::ShowProjections()
{
    return ShowProjectionsDialog();
}

// ---- Update check and about box (wired) ----

void TDorvikFrm::MenuItemCheckUpdatesClick()
{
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
