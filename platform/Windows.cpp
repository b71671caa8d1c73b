#include "platform/Windows.h"

#include <sys/stat.h>

namespace {

TWindowLister gLister;
TTopmostSetter gTopmostSetter;

// The first `count` characters of a UTF-8 text.
std::string FirstChars(const std::string& s, size_t count)
{
    size_t i = 0, chars = 0;
    while (i < s.size() && chars < count) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
            ++i;
        ++chars;
    }
    return s.substr(0, i);
}

} // namespace

void SetWindowLister(TWindowLister lister)
{
    gLister = std::move(lister);
}

void SetTopmostSetter(TTopmostSetter setter)
{
    gTopmostSetter = std::move(setter);
}

TWindowHandle FindWindowByCaption(const std::string& text, int mode)
{
    if (!gLister || (mode != 0 && mode != 1))
        return 0;
    for (const auto& w : gLister()) {
        std::string caption = FirstChars(w.caption, 255);
        bool match = mode == 0 ? caption.find(text) != std::string::npos : caption.rfind(text, 0) == 0;
        if (match)
            return w.handle;
    }
    return 0;
}

void SetWindowTopmost(TWindowHandle wnd, bool onTop)
{
    if (gTopmostSetter && wnd != 0)
        gTopmostSetter(wnd, onTop);
}

std::string GetShortPath(const std::string& path)
{
    struct stat st {};
    if (path.empty() || path.size() > 259 || ::stat(path.c_str(), &st) != 0)
        return std::string();
    return path;
}

bool IsWow64(std::string& info)
{
    info = "Process is NOT running on Wow64";
    return false;
}

namespace {
TOsVersionProvider gOsVersion;
} // namespace

void SetOsVersionProvider(TOsVersionProvider provider)
{
    gOsVersion = std::move(provider);
}

TOsVersion GetOsVersion()
{
    return gOsVersion ? gOsVersion() : TOsVersion();
}
