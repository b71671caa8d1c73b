/*
 * Keeps one process-wide log switch and log path. NvDebugStartup sets them from the settings'
 * "DEBUG"/"log" value, with the path taken from the settings INI and given the extension ".log".
 * DebugLog then appends local-time-stamped lines, converted to ANSI and ended by CR LF. Each
 * append opens, writes and closes the file, so no handle stays open between calls.
 */
#include "foundation/NvDebug.h"

#include "foundation/AppIniFile.h"
#include "foundation/Encoding.h"
#include "foundation/MyUtls.h"

#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool gLogOn = false;
std::string gLogPath;

bool AppendBytes(const std::string& path, const std::string& bytes, bool create)
{
    // With create, O_EXCL makes the open fail on an existing file, so the header goes only into a
    // new log. Without create, a missing file is not made and the append returns false.
    int flags = O_WRONLY | O_APPEND | O_CLOEXEC | (create ? O_CREAT | O_EXCL : 0);
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0)
        return false;
    const char* p = bytes.data();
    size_t left = bytes.size();
    // Repeats write until every byte is written; a zero or negative result stops the loop, and the
    // call then returns false.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n <= 0)
            break;
        p += n;
        left -= static_cast<size_t>(n);
    }
    ::close(fd);
    return left == 0;
}

std::string Now()
{
    std::time_t t = std::time(nullptr);
    std::tm tm {};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

} // namespace

void NvDebugStartup()
{
    // Cleared first so that a failed start-up leaves logging off.
    gLogOn = false;
    gLogPath.clear();
    try {
        gLogOn = SettingsReadBool("DEBUG", "log", false);
        gLogPath = PathWithoutExt(GetSettingsIniPath()) + ".log";
    } catch (...) {
        gLogOn = false;
    }
    if (!gLogOn)
        return;
    // A new log starts with the application's title (the program's name here).
    AppendBytes(gLogPath, Utf8ToAnsi(FileNameWithoutExt(ProgramPath()) + "  logfile\r\n"), true);
    DebugLog("*******************");
    DebugLog("Uruchomiono program " + ProgramPath());
}

void NvDebugShutdown()
{
    gLogOn = false;
    gLogPath.clear();
}

bool DebugLogOn()
{
    return gLogOn;
}

const std::string& DebugLogPath()
{
    return gLogPath;
}

void DebugLog(const std::string& text)
{
    // The path check guards against a log that was switched on but was given no path.
    if (!gLogOn || gLogPath.empty())
        return;
    try {
        AppendBytes(gLogPath, Utf8ToAnsi(Now() + " " + text + "\r\n"), false);
    } catch (...) {
        // The log never fails its caller.
    }
}
