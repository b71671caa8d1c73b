/*
 * Platform detection and choice both report that nothing was found. A replaceable hook stands in
 * for the not-running dialog.
 */
#include "cadlink/CadDetect.h"

namespace {

std::function<void()>& NotRunningHandler()
{
    static std::function<void()> handler;
    return handler;
}

} // namespace

bool vmDetectPlatform()
{
    return false;
}

bool vmChoosePlatform()
{
    return false;
}

void vmShowNotRunningDialog()
{
    // With an empty handler, the dialog call does nothing.
    if (NotRunningHandler())
        NotRunningHandler()();
}

void SetNotRunningDialogHandler(std::function<void()> handler)
{
    NotRunningHandler() = std::move(handler);
}

void vmPauseDetection() {}
void vmResumeDetection() {}
void RegisterFilter() {}
void RevokeFilter() {}
