/*
 * Holds the AutoLISP and VBA channels, and both return 0, their failed result.
 */
#include "cadlink/CadChannelsPending.h"

int vmRunLisp(const std::string&)
{
    return 0;
}

int vmRunVbaMacro(const std::string&)
{
    return 0;
}
