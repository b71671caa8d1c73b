// Dorvik's start and end of the CAD link: while the link runs its questions
// to the user are answered by Dorvik's windows.
#include "cadlink/gui/CadDetect.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadLinkGui.h"
#include "cadlink/rasters/RasterListing.h"
#include "foundation/WaitForFile.h"

namespace {

int ListRasters(std::unique_ptr<TRasList>& List, std::vector<std::string>& LeftOut)
{
    return ListDrawingRasters(List, &LeftOut);
}

} // namespace

void CadLinkStartup()
{
    TCadLinkGui gui;
    gui.DetectPlatform = vmDetectPlatform;
    gui.ChoosePlatform = vmChoosePlatform;
    gui.ShowNotRunningDialog = vmShowNotRunningDialog;
    gui.PauseDetection = vmPauseDetection;
    gui.ResumeDetection = vmResumeDetection;
    gui.CheckVba = vmCheckVba;
    gui.WarnSecureLoad = vmWarnSecureLoad;
    gui.ConfirmRetryCreation = vmConfirmRetryCreation;
    gui.WaitForFile = WaitForFile;
    gui.PauseServing = PauseServing;
    gui.ListRasters = ListRasters;
    SetCadLinkGui(gui);
    vmLinkStartup();
}

void CadLinkShutdown()
{
    vmLinkShutdown();
    SetCadLinkGui({});
}
