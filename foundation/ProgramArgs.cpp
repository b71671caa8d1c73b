/*
 * Stores the argument list moved in by SetProgramArguments and hands it out by reference.
 */
#include "foundation/ProgramArgs.h"

#include <utility>

namespace {

std::vector<std::string> gArguments;

} // namespace

void SetProgramArguments(std::vector<std::string> args)
{
    gArguments = std::move(args);
}

const std::vector<std::string>& ProgramArguments()
{
    return gArguments;
}
