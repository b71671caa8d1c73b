/*
 * Holds the one installed table of user-facing callbacks and fills each member left empty with a
 * silent default, so the link can call any member without a null check. SetCadLinkGui replaces the
 * whole table and CadLinkGui returns it.
 */
#include "cadlink/link/CadLinkGui.h"

#include "foundation/MyUtls.h"
#include "platform/Session.h"

#include <sys/stat.h>

#include <algorithm>

namespace {

bool Nothing()
{
    return false;
}

void Quiet() {}

bool No(const std::string&)
{
    return false;
}

bool Reached(const std::string& name, int state)
{
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0)
        return false;
    // A directory never counts. State 1 accepts an empty file; any other state needs at least one
    // byte.
    return !S_ISDIR(st.st_mode) && (state == 1 || st.st_size > 0);
}

// No window: the session is served while the file is awaited, for at most
// LimitSeconds (at least one second).
int WaitUnseen(const std::string& FileName, int State, const std::string&, int, int LimitSeconds,
               const std::string&)
{
    const auto done = [&] { return Reached(FileName, State); };
    // In slices, since a file's arrival does not wake the loop.
    for (int left = std::max(LimitSeconds, 1) * 1000; left > 0; left -= 50) {
        if (RunMessageLoop(done, std::min(left, 50)))
            return State == 1 ? 1 : 2;
    }
    // A last check catches a file that arrived during the final slice.
    return done() ? (State == 1 ? 1 : 2) : 0;
}

void PlainSleep(int milliseconds)
{
    SleepMs(milliseconds);
}

int NoRasters(std::unique_ptr<TRasList>&, std::vector<std::string>&)
{
    return 0;
}

// A null pointer counts as empty, so SetCadLinkGui({}) gets every default.
constexpr TCadLinkGui WithDefaults(TCadLinkGui g)
{
    g.DetectPlatform = g.DetectPlatform ? g.DetectPlatform : Nothing;
    g.ChoosePlatform = g.ChoosePlatform ? g.ChoosePlatform : Nothing;
    g.ShowNotRunningDialog = g.ShowNotRunningDialog ? g.ShowNotRunningDialog : Quiet;
    g.PauseDetection = g.PauseDetection ? g.PauseDetection : Quiet;
    g.ResumeDetection = g.ResumeDetection ? g.ResumeDetection : Quiet;
    g.CheckVba = g.CheckVba ? g.CheckVba : Quiet;
    g.WarnSecureLoad = g.WarnSecureLoad ? g.WarnSecureLoad : Quiet;
    g.ConfirmRetryCreation = g.ConfirmRetryCreation ? g.ConfirmRetryCreation : No;
    g.WaitForFile = g.WaitForFile ? g.WaitForFile : WaitUnseen;
    g.PauseServing = g.PauseServing ? g.PauseServing : PlainSleep;
    g.ListRasters = g.ListRasters ? g.ListRasters : NoRasters;
    return g;
}

// constinit makes the defaults ready during static initialization, before any dynamic initializer
// could call CadLinkGui.
constinit TCadLinkGui gGui = WithDefaults({});

} // namespace

void SetCadLinkGui(const TCadLinkGui& Gui)
{
    gGui = WithDefaults(Gui);
}

const TCadLinkGui& CadLinkGui()
{
    return gGui;
}
