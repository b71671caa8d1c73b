// What the CAD link asks of its user (cadlink/CadLinkGui.h), inside the
// CAD process: the library shows nothing and never looks for a CAD
// program, since the CAD that loaded it supplies its application.
#include "cadlink/CadLink.h"
#include "cadlink/gui/CadDetect.h"
#include "cadlink/link/CadFirstConnection.h"
#include "cadlink/link/CadLinkGui.h"
#include "foundation/MyUtls.h"
#include "foundation/WaitForFile.h"
#include "platform/Session.h"

#include <sys/stat.h>

#include <algorithm>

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
// The VBA check belongs to Dorvik's first connection.
void vmCheckVba() {}
void vmWarnSecureLoad() {}

bool vmConfirmRetryCreation(const std::string&)
{
    return false;
}

namespace {

int WaitSecond = 1000;

bool Reached(const std::string& name, int state)
{
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0)
        return false;
    return !S_ISDIR(st.st_mode) && (state == 1 || st.st_size > 0);
}

} // namespace

// No window: the session is served while the file is awaited, for at most
// LimitSeconds (at least one second).
int WaitForFile(const std::string& FileName, int State, const std::string&, int, int LimitSeconds,
                const std::string&)
{
    const auto done = [&] { return Reached(FileName, State); };
    // In slices, since a file's arrival does not wake the loop.
    for (int left = std::max(LimitSeconds, 1) * WaitSecond; left > 0; left -= 50) {
        if (RunMessageLoop(done, std::min(left, 50)))
            return State == 1 ? 1 : 2;
    }
    return done() ? (State == 1 ? 1 : 2) : 0;
}

// The CAD's thread runs the library: its pauses stay plain sleeps.
void PauseServing(int milliseconds)
{
    SleepMs(milliseconds);
}

void SetWaitForFileSecond(int milliseconds)
{
    WaitSecond = milliseconds;
}

// Rasters are the window's business; the library never lists them.
int TCadLinkCalls::ListRasters(std::unique_ptr<TRasList>&, std::vector<std::string>&)
{
    return 0;
}
