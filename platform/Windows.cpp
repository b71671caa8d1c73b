/*
 * Finds windows by caption, first among session windows and then in the list of the installed
 * lister. It routes the stay-on-top flag to the session record or to the installed setter, and
 * answers system queries with fixed or test-replaceable values. The lister, the setter and the
 * version provider are globals, empty until installed.
 */
#include "platform/Windows.h"
#include "platform/WindowMessages.h"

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
        // Continuation bytes (10xxxxxx) are skipped, so each character counts once: "żab" with
        // count 2 keeps ż's two bytes and "a", three bytes in all.
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
            ++i;
        ++chars;
    }
    return s.substr(0, i);
}

bool CaptionMatches(const std::string& caption, const std::string& text, int mode)
{
    std::string c = FirstChars(caption, 255);
    // Any other mode tests for a prefix; an empty text matches every caption.
    return mode == 0 ? c.find(text) != std::string::npos : c.rfind(text, 0) == 0;
}

} // namespace

bool RecordWindowTopmost(TWindowHandle wnd, bool onTop, bool& own);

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
    if (mode != 0 && mode != 1)
        return 0;
    for (const auto& w : ListSessionWindows())
        if (CaptionMatches(w.caption, text, mode))
            return w.handle;
    if (gLister)
        for (const auto& w : gLister())
            if (CaptionMatches(w.caption, text, mode))
                return w.handle;
    return 0;
}

void SetWindowTopmost(TWindowHandle wnd, bool onTop)
{
    if (wnd == 0)
        return;
    bool own = false;
    // Returns whether the session had an entry to rewrite.
    bool registered = RecordWindowTopmost(wnd, onTop, own);
    if (gTopmostSetter && (!registered || own))
        gTopmostSetter(wnd, onTop);
}

std::string GetShortPath(const std::string& path)
{
    struct stat st {};
    // Existence is tested with stat; a path stat cannot read counts as missing.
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
