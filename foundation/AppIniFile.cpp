/*
 * Finds the program path and, from it, the one settings file of the run, then reads and writes
 * typed values in named sections of that file. The program path is cached in gProgramPath and the
 * settings path in gSettingsPath. Changing the program path forgets the settings path, so the next
 * GetSettingsIniPath decides it again. Each Settings* call goes through TSettingsUse: it borrows
 * SettingsIni when a caller already holds it open, and otherwise opens it for that one call and
 * closes it afterwards.
 */
#include "foundation/AppIniFile.h"

#include "foundation/MyUtls.h"
#include "foundation/ShFolders.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

TIniFile* SettingsIni = nullptr;

namespace {

std::string gProgramPath;
std::optional<std::string> gSettingsPath;

const char* const kDefaultSection = "Other";

// The environment variable wins over the link in /proc. An empty result means neither gave a path,
// and ProgramDir then falls back to "./".
std::string RunningExecutable()
{
    const char* own = std::getenv("DORVIK_PROGRAM_PATH");
    if (own && *own)
        return own;
    char buf[4096];
    // readlink writes no terminating zero, so the string is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return std::string();
    return std::string(buf, static_cast<size_t>(n));
}

bool IsFile(const std::string& p)
{
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDir(const std::string& p)
{
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void MakeDirs(const std::string& dir)
{
    // Creates each missing prefix that ends before a "/", then the whole path, e.g. "/a/b" gives
    // "/a" then "/a/b". mkdir failures are ignored here, and callers test IsDir afterwards.
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos == dir.size() || dir[pos] == '/') {
            std::string part = dir.substr(0, pos);
            if (!part.empty() && !IsDir(part))
                ::mkdir(part.c_str(), 0777);
        }
    }
}

std::string DecideSettingsPath()
{
    const std::string& program = ProgramPath();
    const std::string name = FileNameWithoutExt(program) + ".ini";
    const std::string besideProgram = PathWithoutExt(program) + ".ini";
    // An existing settings file next to the executable takes precedence over every per-user
    // location.
    if (IsFile(besideProgram))
        return besideProgram;
    std::string local = GetSpecialFolderPath(CSIDL_LOCAL_APPDATA);
    if (local.empty())
        return ProgramDir() + name;
    std::string folder = local + "/Norvel/";
    if (IsDir(folder)) {
        // A first run creates the file in the inner folder; later runs
        // (which now find the outer folder) keep using it.
        std::string inner = folder + "Pellwick/" + name;
        if (!IsFile(folder + name) && IsFile(inner))
            return inner;
    } else {
        // With no outer folder yet, both levels are created, and if that fails the file goes into
        // the program's folder.
        folder += "Pellwick/";
        if (!IsDir(folder))
            MakeDirs(folder.substr(0, folder.size() - 1));
        if (!IsDir(folder))
            folder = ProgramDir();
    }
    return folder + name;
}

std::string SectionOrDefault(const std::string& section)
{
    // An empty section name maps to kDefaultSection.
    return section.empty() ? std::string(kDefaultSection) : section;
}

// Opens the shared object for one operation and closes it again only
// when this call opened it.
class TSettingsUse {
public:
    // opened_ is true only when this object created SettingsIni, so nested use under an outer
    // OpenSettingsIni leaves the caller's object open.
    TSettingsUse() : opened_(OpenSettingsIni()) {}
    ~TSettingsUse()
    {
        if (opened_)
            CloseSettingsIni();
    }
    TSettingsUse(const TSettingsUse&) = delete;
    TSettingsUse& operator=(const TSettingsUse&) = delete;
    TIniFile& Ini() { return *SettingsIni; }

private:
    bool opened_;
};

} // namespace

void AppIniFileStartup()
{
    gProgramPath = RunningExecutable();
    gSettingsPath.reset();
}

void AppIniFileShutdown()
{
    gProgramPath.clear();
    gSettingsPath.reset();
}

const std::string& ProgramPath()
{
    // The lookup is retried on each call while the path is empty, so a failed lookup at start-up
    // can still succeed later.
    if (gProgramPath.empty())
        gProgramPath = RunningExecutable();
    return gProgramPath;
}

std::string ProgramDir()
{
    const std::string& p = ProgramPath();
    auto slash = p.rfind('/');
    // Keeps the trailing "/", e.g. "/opt/app/prog" gives "/opt/app/".
    return slash == std::string::npos ? std::string("./") : p.substr(0, slash + 1);
}

void SetProgramPath(const std::string& path)
{
    gProgramPath = path;
    // The settings location is derived from the program path, so the cached decision is dropped.
    gSettingsPath.reset();
}

std::string GetSettingsIniPath()
{
    if (!gSettingsPath)
        gSettingsPath = DecideSettingsPath();
    return *gSettingsPath;
}

void ResetSettingsIniPath()
{
    gSettingsPath.reset();
}

bool OpenSettingsIni()
{
    // Returns false without touching the open object. Opens are not counted, and CloseSettingsIni
    // deletes the object whoever opened it.
    if (SettingsIni)
        return false;
    SettingsIni = new TIniFile(GetSettingsIniPath());
    return true;
}

void CloseSettingsIni()
{
    delete SettingsIni;
    SettingsIni = nullptr;
}

bool SettingsReadBool(const std::string& section, const std::string& key, bool defaultValue)
{
    TSettingsUse use;
    return use.Ini().ReadBool(SectionOrDefault(section), key, defaultValue);
}

void SettingsWriteBool(const std::string& section, const std::string& key, bool value)
{
    TSettingsUse use;
    use.Ini().WriteBool(SectionOrDefault(section), key, value);
}

int SettingsReadInteger(const std::string& section, const std::string& key, int defaultValue)
{
    TSettingsUse use;
    return use.Ini().ReadInteger(SectionOrDefault(section), key, defaultValue);
}

void SettingsWriteInteger(const std::string& section, const std::string& key, int value)
{
    TSettingsUse use;
    use.Ini().WriteInteger(SectionOrDefault(section), key, value);
}

void SettingsWriteString(const std::string& section, const std::string& key, const std::string& value)
{
    TSettingsUse use;
    use.Ini().WriteString(SectionOrDefault(section), key, value);
}

std::string SettingsReadString(const std::string& section, const std::string& key,
                               const std::string& defaultValue)
{
    TSettingsUse use;
    return use.Ini().ReadString(SectionOrDefault(section), key, defaultValue);
}
