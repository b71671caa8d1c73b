#pragma once
// Top-level windows of a window class ("MstnTop" is MicroStation's main
// window). The answer comes from a replaceable probe; without one, from
// the windows of the user's session.
#include "platform/Windows.h"

#include <functional>
#include <string>

// The first top-level window of the class, 0 when there is none.
using TWindowClassProbe = std::function<TWindowHandle(const std::string& ClassName)>;
// An empty probe restores the built-in one.
void SetWindowClassProbe(TWindowClassProbe probe);
TWindowHandle vmFindWindowOfClass(const std::string& ClassName);
bool vmWindowClassExists(const std::string& ClassName);
