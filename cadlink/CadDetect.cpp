#include "cadlink/CadDetect.h"

bool vmDetectPlatform()
{
    return false;
}

bool vmChoosePlatform()
{
    return false;
}

void vmShowNotRunningDialog() {}
void vmPauseDetection() {}
void vmResumeDetection() {}
void RegisterFilter() {}
void RevokeFilter() {}
