#pragma once
// What bringing the CAD's main window to the front needs from the window
// system: a window of a class, its visibility, raising, showing, a message,
// the foreground, and the caption of Dorvik's own main window. The
// operations come from a replaceable set; the one built in works on the
// windows of the user's session (Dorvik's caption is set by the program).
#include "platform/Windows.h"

#include <functional>
#include <string>

struct TCadWindowOps {
    std::function<TWindowHandle(const std::string& ClassName)> FindByClass;
    std::function<bool(TWindowHandle)> IsVisible;
    // To the top of the window order without moving, sizing or activating.
    std::function<void(TWindowHandle)> Raise;
    std::function<void(TWindowHandle)> ShowNormal;
    std::function<void(TWindowHandle, unsigned Msg)> Send;  // wParam and lParam 0
    std::function<void(TWindowHandle)> SetForeground;
    std::function<std::string()> MainCaption;
    std::function<void(const std::string&)> SetMainCaption;
};

constexpr unsigned vmWM_USER = 0x0400;

// Empty members stay without effect; a set without any member restores
// the built-in one.
void SetCadWindowOps(TCadWindowOps ops);
const TCadWindowOps& CadWindowOps();
