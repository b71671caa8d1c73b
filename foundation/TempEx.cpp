#include "foundation/TempEx.h"

#include "foundation/AppIniFile.h"
#include "foundation/IniFile.h"
#include "foundation/MyUtls.h"
#include "foundation/SafeFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kNewSection = "NewTmpFiles";
const char* const kOldSection = "OldTmpFiles";

int tempCounter = 0;

std::string RealFolder(const std::string& path)
{
    char buf[PATH_MAX];
    if (!::realpath(path.c_str(), buf))
        return std::string();
    return buf;
}

// True when path names an entry directly or further inside the temporary folder.
bool InsideTempDir(const std::string& path)
{
    if (path.empty() || path[0] != '/' || path.back() == '/')
        return false;
    const std::size_t slash = path.rfind('/');
    const std::string name = path.substr(slash + 1);
    if (name == "." || name == "..")
        return false;
    const std::string parent = RealFolder(slash == 0 ? "/" : path.substr(0, slash));
    std::string temp = GetTempDir();
    temp = RealFolder(temp);
    if (parent.empty() || temp.empty() || temp == "/")
        return false;
    return parent == temp || parent.compare(0, temp.size() + 1, temp + "/") == 0;
}

bool EntryExists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

} // namespace

void CleanTempFileSection(const std::string& section)
{
    try {
        TIniFile ini(GetSettingsIniPath());
        for (const std::string& key : ini.ReadSection(section)) {
            const std::string path = ini.ReadString(section, key, "");
            if (!path.empty() && InsideTempDir(path)) {
                struct stat st;
                if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
                    ::unlink(path.c_str());
                if (EntryExists(path))
                    continue;
            }
            ini.DeleteKey(section, key);
        }
    } catch (...) {
    }
}

void TempExStartup()
{
    tempCounter = 0;
    CleanTempFileSection(kOldSection);
    CleanTempFileSection(kNewSection);
    RemoveStaleRewriteFiles();
}

void TempExShutdown()
{
    CleanTempFileSection(kNewSection);
}

void RegisterTempFile(const std::string& FileName, int Kind)
{
    try {
        const std::string section = Kind == 1 ? kOldSection : kNewSection;
        std::string key;
        do {
            ++tempCounter;
            key = std::to_string(tempCounter);
        } while (!SettingsReadString(section, key, "").empty());
        SettingsWriteString(section, key, FileName);
    } catch (...) {
    }
}
