/*
 * Holds the link's single state, the macro line buffer and the trusted-paths mode, and clears the
 * three pick-command flags.
 */
#include "cadlink/link/CadLinkState.h"

TCadLinkState vmState;
std::vector<std::string> vmMacroLines;
int vmTrustedPathsMode = 0;

void vmClearPickCommandFlags()
{
    vmState.NvGetPoint2Defined = false;
    vmState.NvGetElemDefined = false;
    vmState.NvGetRectDefined = false;
}
