// What the CAD link asks of its user (cadlink/link/CadLinkGui.h), inside
// the CAD process: the library shows nothing and never looks for a CAD
// program, since the CAD that loaded it supplies its application; answer
// files are awaited without a window while the session is served, and
// pauses are plain sleeps on the CAD's thread. That is the link's default.
#include "cadlink/link/CadLinkGui.h"
#include "inhost/DorvikLib.h"

void InHostLinkGuiStartup()
{
    SetCadLinkGui({});
}
