#pragma once
// What the CAD link asks of its user. Defined once per deliverable: in
// Dorvik by the Qt side of the link (CadDialogs.cpp, CadDetect.cpp,
// CadVbaCheck.cpp, CadSettingsArgs.cpp); inside the in-host library by
// inhost/InHostLinkGui.cpp, where nothing is shown. The other members of
// this set are declared where their feature is: vmDetectPlatform,
// vmChoosePlatform, vmShowNotRunningDialog, vmPauseDetection and
// vmResumeDetection (CadDetect.h), vmCheckVba (CadFirstConnection.h),
// WaitForFile (foundation/WaitForFile.h).
#include <string>

// The AutoCAD family refused the AutoLISP folder as trusted: the user is
// told to allow loading by hand.
void vmWarnSecureLoad();
// An earlier creation of an automation object did not come back: True
// when the user tries again with the same settings.
bool vmConfirmRetryCreation(const std::string& Text);
