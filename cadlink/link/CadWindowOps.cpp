/*
 * Holds one process-wide set of window operations, built on first use from the session's window
 * functions; callers read it through CadWindowOps. The built-in set leaves MainCaption and
 * SetMainCaption empty.
 */
#include "cadlink/link/CadWindowOps.h"

#include "platform/Shell.h"
#include "platform/WindowMessages.h"

namespace {

// The windows of the user's session; Dorvik's own caption comes from the
// program that installs it.
TCadWindowOps SessionWindowOps()
{
    TCadWindowOps ops;
    ops.FindByClass = [](const std::string& ClassName) { return FindWindow(ClassName, ""); };
    ops.IsVisible = [](TWindowHandle w) { return IsWindowVisible(w); };
    ops.Raise = [](TWindowHandle w) { BringWindowToTop(w); };
    ops.ShowNormal = [](TWindowHandle w) { ShowWindow(w, SW_SHOWNORMAL); };
    ops.Send = [](TWindowHandle w, unsigned Msg) { SendMessage(w, Msg, 0, 0); };
    ops.SetForeground = [](TWindowHandle w) { SetForegroundWindow(w); };
    return ops;
}

TCadWindowOps& Ops()
{
    static TCadWindowOps ops = SessionWindowOps();
    return ops;
}

} // namespace

void SetCadWindowOps(TCadWindowOps ops)
{
    // Setting any member replaces the whole set, so installing only the caption functions also
    // drops the built-in window functions.
    const bool none = !ops.FindByClass && !ops.IsVisible && !ops.Raise && !ops.ShowNormal && !ops.Send &&
                      !ops.SetForeground && !ops.MainCaption && !ops.SetMainCaption;
    Ops() = none ? SessionWindowOps() : std::move(ops);
}

const TCadWindowOps& CadWindowOps()
{
    return Ops();
}
