/*
 * Locates the folder that holds the list of coordinate systems, reads it, and answers questions
 * about system names and their bounds. `FindTransfDir` searches a fixed list of candidate folders
 * once and caches the first hit in `TransfDir`. Each query rereads and decodes the whole file
 * through `ReadProjListLines`. Messages go to a handler set by the host, or otherwise to the debug
 * log.
 */
#include "engine/ProjList.h"

#include "foundation/AppIniFile.h"
#include "foundation/Encoding.h"
#include "foundation/Errors.h"
#include "foundation/MyUtls.h"
#include "foundation/NvDebug.h"
#include "foundation/NvLang.h"
#include "foundation/ShFolders.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

// Empty until `FindTransfDir` succeeds; once set, it is never searched for again.
std::string TransfDir;
std::string GridsDir;

namespace {

constexpr const char* kListFile = "proj.txt";
constexpr const char* kCommonTransf = "/Norvel/Common/Transf";

// Empty until `SetEngineMessageHandler` is called; `EngineShowMessage` then falls back to
// `DebugLog`.
TEngineMessageHandler gMessageHandler;

bool HoldsListFile(const std::string& dir)
{
    // The `error_code` overload makes an unreadable or missing folder count as "no list" instead
    // of throwing.
    std::error_code ec;
    return !dir.empty() &&
           std::filesystem::is_regular_file(std::filesystem::path(dir) / kListFile, ec);
}


} // namespace

// Search order is the roaming application data folder, the common one, the program's `Transf`
// subfolder, then the program folder itself. Trailing slashes are trimmed, but a lone "/" is kept.
std::vector<std::string> TransfDirCandidates()
{
    std::vector<std::string> dirs;
    const std::string roaming = GetSpecialFolderPath(CSIDL_APPDATA);
    if (!roaming.empty())
        dirs.push_back(roaming + kCommonTransf);
    const std::string common = GetSpecialFolderPath(CSIDL_COMMON_APPDATA);
    if (!common.empty())
        dirs.push_back(common + kCommonTransf);
    std::string program = ProgramDir();
    while (program.size() > 1 && program.back() == '/')
        program.pop_back();
    if (!program.empty()) {
        dirs.push_back(program + "/Transf");
        dirs.push_back(program);
    }
    return dirs;
}

// On failure, each call shows the error again and leaves `TransfDir` empty, so the next call
// searches again.
bool FindTransfDir()
{
    if (!TransfDir.empty())
        return true;
    for (const auto& dir : TransfDirCandidates()) {
        if (HoldsListFile(dir)) {
            TransfDir = dir;
            return true;
        }
    }
    EngineShowMessage(mkError,
                      GetTranslatedMessage("ProjectionsMsg2",
                                           "Nie znaleziono definicji układów współrzędnych. "
                                           "Prawdopodobnie aplikacja nie została prawidłowo "
                                           "zainstalowana."));
    return false;
}

std::string ProjListPath()
{
    return TransfDir + "/" + kListFile;
}

// Returns no lines when no folder was found, since the message has already been shown. An open or
// read failure throws instead.
std::vector<std::string> ReadProjListLines()
{
    if (!FindTransfDir())
        return {};
    const std::string path = ProjListPath();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw EDorvikError(FormatMessageText(
            GetTranslatedMessage("msgFileReadError", "Błąd odczytu pliku %s"), {path}));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw EDorvikError(FormatMessageText(
            GetTranslatedMessage("msgFileReadError", "Błąd odczytu pliku %s"), {path}));
    return SplitTextLines(DecodeText(bytes));
}

// Lines with six or fewer fields are skipped. A name starting with '#' marks a disabled system,
// and `OnlyEnabled` leaves it out.
std::vector<std::string> GetProjectionNames(bool OnlyEnabled)
{
    std::vector<std::string> names;
    for (const auto& line : ReadProjListLines()) {
        if (line.empty() || FieldCount(line, 0) <= 6)
            continue;
        std::string name = GetField(line, 0, 1);
        if (name.empty())
            continue;
        if (OnlyEnabled && name[0] == '#')
            continue;
        names.push_back(name);
    }
    return names;
}

// Uses the first line whose name matches exactly, including any '#'. Fields 2 to 5 are Xmin, Ymin,
// Xmax, Ymax, and all four at zero counts as having no bounds.
bool GetProjectionBounds(const std::string& Name, double& Xmin, double& Ymin, double& Xmax,
                         double& Ymax)
{
    Xmin = Ymin = Xmax = Ymax = 0;
    for (const auto& line : ReadProjListLines()) {
        if (GetField(line, 0, 1) != Name)
            continue;
        Xmin = StrToFloatTolerant(GetField(line, 0, 2));
        Ymin = StrToFloatTolerant(GetField(line, 0, 3));
        Xmax = StrToFloatTolerant(GetField(line, 0, 4));
        Ymax = StrToFloatTolerant(GetField(line, 0, 5));
        return !(Xmin == 0 && Ymin == 0 && Xmax == 0 && Ymax == 0);
    }
    return false;
}

// Uses strict inequalities, so with bounds 0, 0, 10, 10 the point X = 10 matches nothing. The
// first enabled line that contains the point wins, and `Name` stays empty when none does.
void FindProjectionByPoint(std::string& Name, double X, double Y)
{
    Name.clear();
    for (const auto& line : ReadProjListLines()) {
        std::string name = GetField(line, 0, 1);
        if (name.empty() || name[0] == '#')
            continue;
        const double xmin = StrToFloatTolerant(GetField(line, 0, 2));
        const double ymin = StrToFloatTolerant(GetField(line, 0, 3));
        const double xmax = StrToFloatTolerant(GetField(line, 0, 4));
        const double ymax = StrToFloatTolerant(GetField(line, 0, 5));
        if (xmin < X && X < xmax && ymin < Y && Y < ymax) {
            Name = name;
            return;
        }
    }
}

void SetEngineMessageHandler(TEngineMessageHandler handler)
{
    gMessageHandler = std::move(handler);
}

void EngineShowMessage(TEngineMessageKind kind, const std::string& text)
{
    if (gMessageHandler) {
        gMessageHandler(kind, text);
        return;
    }
    DebugLog(text);
}
