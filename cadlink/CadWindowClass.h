#pragma once
// Whether a top-level window of a window class exists ("MstnTop" is
// MicroStation's main window). The answer comes from a replaceable probe;
// without one, from the windows of the user's session.
#include <functional>
#include <string>

using TWindowClassProbe = std::function<bool(const std::string& ClassName)>;
// An empty probe restores the built-in one.
void SetWindowClassProbe(TWindowClassProbe probe);
bool vmWindowClassExists(const std::string& ClassName);
