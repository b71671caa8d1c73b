#pragma once
// The CAD-side server's list of CAD programs that registered themselves
// ("VelmorSvr.VmApplication").
// The number of entries; 0 when the server is not running or does not answer.
int vmServerItemCount();
// Takes entry Index as the supplied application: its platform, its
// variant (rounded) and its application object. Raises when the server
// does not answer.
void vmTakeServerItem(int Index);
