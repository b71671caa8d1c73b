// The executable's objects and windows live in a scratch runtime folder.
#include "tests/support/SessionEnvironment.h"

static ::testing::Environment* const gSessionEnvironment =
    ::testing::AddGlobalTestEnvironment(new TSessionScratchEnvironment);
