#pragma once
// Window and system helpers. Windows are looked up first among the
// session windows of all the user's processes (platform/WindowMessages.h),
// then in the list of the GUI's lister (top-level windows, topmost first),
// which the GUI installs with a setter for the stay-on-top flag.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using TWindowHandle = std::uintptr_t;

struct TTopLevelWindow {
    TWindowHandle handle = 0;
    std::string caption;  // UTF-8
};

using TWindowLister = std::function<std::vector<TTopLevelWindow>()>;
using TTopmostSetter = std::function<void(TWindowHandle, bool)>;
void SetWindowLister(TWindowLister lister);
void SetTopmostSetter(TTopmostSetter setter);

// The first window whose caption (its first 255 characters) contains
// text (mode 0) or begins with it (mode 1); 0 when none matches.
TWindowHandle FindWindowByCaption(const std::string& text, int mode);
// A session window's flag is recorded; the setter is called for a window
// of this process and for any window the session does not know.
void SetWindowTopmost(TWindowHandle wnd, bool onTop);

// Paths have no short form here: the path itself when it exists, empty
// when it does not or is longer than 259 characters.
std::string GetShortPath(const std::string& path);

// A native 64-bit process: always False, "Process is NOT running on Wow64".
bool IsWow64(std::string& info);

// The system's version as the version test reads it; by default a
// supported system (10.0). Tests install another provider.
struct TOsVersion {
    int major = 10;
    int minor = 0;
};
using TOsVersionProvider = std::function<TOsVersion()>;
// An empty function restores the default.
void SetOsVersionProvider(TOsVersionProvider provider);
TOsVersion GetOsVersion();
