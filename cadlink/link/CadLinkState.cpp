#include "cadlink/link/CadLinkState.h"

TCadLinkState vmState;

void vmClearPickCommandFlags()
{
    vmState.NvGetPoint2Defined = false;
    vmState.NvGetElemDefined = false;
    vmState.NvGetRectDefined = false;
}
