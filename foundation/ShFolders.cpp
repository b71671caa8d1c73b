/*
 * Maps CSIDL folder ids to Unix folders: the home folder, the XDG config and data folders with
 * home-based fallbacks, the first absolute entry of XDG_DATA_DIRS, and fixed system paths. An
 * unknown id gives an empty string. Results carry no trailing slash, except for "/".
 */
#include "foundation/ShFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace {

std::string StripSlash(std::string dir)
{
    // Stops at one character, so "/" stays "/" while "/home/u//" becomes "/home/u".
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

std::string Home()
{
    const char* home = std::getenv("HOME");
    // An unset, empty or relative HOME falls through to the password database.
    if (home && *home == '/')
        return StripSlash(home);
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir == '/')
        return StripSlash(pw->pw_dir);
    return std::string();
}

// An XDG variable when it holds an absolute path, else home + fallback.
std::string XdgDir(const char* var, const char* fallback)
{
    const char* v = std::getenv(var);
    if (v && *v == '/')
        return StripSlash(v);
    std::string home = Home();
    // Without a home folder the result is empty, never a relative path such as "/.config".
    return home.empty() ? std::string() : home + fallback;
}

std::string FirstDataDir()
{
    const char* v = std::getenv("XDG_DATA_DIRS");
    std::string dirs = v ? v : "";
    size_t pos = 0;
    // Using "<=" lets the last segment be examined even when it is empty. For "share:/usr/share/",
    // "share" is skipped as relative and "/usr/share" is returned. An unset variable finds no
    // absolute entry and falls back to the default.
    while (pos <= dirs.size()) {
        size_t colon = dirs.find(':', pos);
        std::string d = dirs.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
        if (!d.empty() && d[0] == '/')
            return StripSlash(d);
        if (colon == std::string::npos)
            break;
        pos = colon + 1;
    }
    return "/usr/local/share";
}

} // namespace

std::string GetSpecialFolderPath(int csidl)
{
    switch (csidl) {
    case CSIDL_PERSONAL:
        return Home();
    case CSIDL_APPDATA:
        return XdgDir("XDG_CONFIG_HOME", "/.config");
    case CSIDL_LOCAL_APPDATA:
        return XdgDir("XDG_DATA_HOME", "/.local/share");
    case CSIDL_COMMON_APPDATA:
        return FirstDataDir();
    case CSIDL_WINDOWS:
        return "/usr";
    case CSIDL_SYSTEM:
        return "/usr/bin";
    case CSIDL_PROGRAM_FILES:
        return "/opt";
    case CSIDL_PROGRAM_FILES_COMMON:
        return "/usr/share";
    default:
        return std::string();
    }
}
