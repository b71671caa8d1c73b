// The command-line switches as the program was given them.
#include "cadlink/link/CadSettings.h"

#include "foundation/ProgramArgs.h"

void vmParseCommandLine()
{
    vmParseCommandLineArgs(ProgramArguments());
}
