/*
 * Fills point tables through the library's callbacks, which carry no context. Each load points a
 * module variable at its target for the duration of LoadPointBase, and the callbacks append to
 * whatever that variable names. TCoordTable keeps the whole base of one file and rebuilds it on
 * Reload, while TGeoTable appends imported points to what it already holds. A table's destructor
 * also clears the variable when it still points at that table. ViewerParameters builds the command
 * line that opens a base in the viewer.
 */
#include "app/PointTables.h"

#include "cadlink/CadLink.h"
#include "foundation/Encoding.h"
#include "platform/Shell.h"

#include <cmath>
#include <filesystem>

namespace {

// The module targets of the two callbacks, set only during a load.
TOwnedList<TGeoPnt>* gTargetList = nullptr;
TGeoTable* gTargetTable = nullptr;

// Clears a target when the load returns, however it returns.
template <class T> class TLoadTarget {
public:
    // Sets the target on construction and resets it to null, not to its earlier value, when the
    // scope ends.
    TLoadTarget(T*& target, T* value) : target_(target) { target_ = value; }
    ~TLoadTarget() { target_ = nullptr; }
    TLoadTarget(const TLoadTarget&) = delete;
    TLoadTarget& operator=(const TLoadTarget&) = delete;

private:
    T*& target_;
};

std::string Text(const char* ansi)
{
    // A null text from the library becomes an empty string.
    return ansi ? AnsiToUtf8(ansi) : std::string();
}

} // namespace

extern "C" void CoordTableAddPoint(const char* nr, const char* code, double x, double y, double h)
{
    // Points that arrive while no load is running are dropped.
    if (!gTargetList)
        return;
    auto point = std::make_unique<TGeoPnt>();
    point->nr = Text(nr);
    point->code = Utf8Left(Text(code), 10);
    point->x = x;
    point->y = y;
    point->h = h;
    gTargetList->Add(std::move(point));
}

extern "C" void GeoTableAddPoint(const char* nr, const char* code, double x, double y, double h)
{
    // AddPoint applies the table's own rules, so points are ignored while the table is inactive.
    if (gTargetTable)
        gTargetTable->AddPoint(Text(nr), Text(code), x, y, h);
}

// ---- TCoordTable ----

TCoordTable::TCoordTable(const std::string& DbPath) : FilePath(DbPath)
{
    Reload();
}

TCoordTable::~TCoordTable()
{
    if (gTargetList == &fCoordList)
        gTargetList = nullptr;
}

void TCoordTable::Reload()
{
    // Cleared first, so an empty path or a load that reads nothing leaves an empty list.
    fCoordList.Clear();
    if (FilePath.empty())
        return;
    TLoadTarget target(gTargetList, &fCoordList);
    LoadPointBase(CoordTableAddPoint, FilePath);
}

const TGeoPnt* TCoordTable::GetNearestPoint(double x, double y, double, bool HMustExists) const
{
    const TGeoPnt* nearest = nullptr;
    // Any real distance is below this start value, so the first eligible point becomes the
    // candidate.
    double best = 1e100;
    for (const TGeoPnt& p : fCoordList) {
        if (HMustExists && p.h >= NoHeight)
            continue;
        const double d = std::sqrt((p.x - x) * (p.x - x) + (p.y - y) * (p.y - y));
        // Strict comparison keeps the earlier of two equally near points. Example: (3,4) and (4,3)
        // are both 5 from (0,0), and the first in the list is returned.
        if (d < best) {
            best = d;
            nearest = &p;
        }
    }
    return nearest;
}

const TGeoPnt* TCoordTable::GetPointByNr(const std::string& nr) const
{
    for (const TGeoPnt& p : fCoordList)
        if (p.nr == nr)
            return &p;
    return nullptr;
}

std::string ViewerParameters(const std::string& path, int platform)
{
    // Backslashes before a quote (and before the closing one) are doubled,
    // the quote escaped, so the path stays one argument.
    std::string params = "\"";
    size_t slashes = 0;
    for (char c : path) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        params.append(c == '"' ? 2 * slashes + 1 : slashes, '\\');
        slashes = 0;
        params += c;
    }
    params.append(2 * slashes, '\\');
    params += '"';
    if (platform != 0)
        params += " /cad:" + std::to_string(platform);
    return params;
}

void TCoordTable::ViewTableInSarnevo() const
{
    std::string library;
    GetPointLibraryPath(library);
    if (library.empty())
        return;
    // The viewer is taken from the library's folder and started with that folder as its working
    // directory.
    const std::filesystem::path folder = std::filesystem::path(library).parent_path();
    const std::string viewer = (folder / PointViewerFileName).string();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(viewer, ec))
        return;
    ShellExecuteFile(viewer, ViewerParameters(FilePath, vmPlatform()), folder.string(), SW_SHOWNORMAL);
}

// ---- TGeoTable ----

TGeoTable::TGeoTable(QObject* AOwner) : QObject(AOwner) {}

TGeoTable::~TGeoTable()
{
    Active = false;
    if (gTargetTable == this)
        gTargetTable = nullptr;
}

int TGeoTable::Count() const
{
    if (!Active)
        return -1;
    // Kinds other than gttMemory report fCount, which nothing here changes from -1.
    return GeoTableType == gttMemory ? fPoints.Count() : fCount;
}

bool TGeoTable::ImportFile(const std::string& FilePath)
{
    if (!PointLibraryInstalled())
        return false;
    // Success means the count grew, so a file that yields no points returns false.
    const int before = fPoints.Count();
    {
        // The scope clears the target before the counts are compared.
        TLoadTarget target(gTargetTable, this);
        LoadPointBase(GeoTableAddPoint, FilePath);
    }
    return fPoints.Count() > before;
}

bool TGeoTable::AddPoint(const std::string& Nr, const std::string& Code, double X, double Y, double H)
{
    if (!Active || Nr.empty())
        return false;
    auto point = std::make_unique<TGeoPointGNSS>();
    // For a memory table this is the new point's 1-based position.
    point->id = Count() + 1;
    point->name = Utf8Left(Nr, 20);
    point->code = Utf8Left(Code, 10);
    point->x = X;
    point->y = Y;
    point->h = H;
    fPoints.Add(std::move(point));
    return true;
}

bool TGeoTable::NrExists(const std::string& Nr)
{
    for (int i = 0; i < fPoints.Count(); ++i)
        if (fPoints[i].name == Nr) {
            // Index changes only on a match, and GetCXYHbyNr reads through it.
            Index = i + 1;
            return true;
        }
    return false;
}

bool TGeoTable::GetNrCXYHbyIndex(int Idx, std::string& Nr, std::string& Code, double& X, double& Y, double& H) const
{
    Nr.clear();
    Code.clear();
    // The outputs are reset before the checks, so a failed lookup still leaves them defined.
    X = Y = H = NoHeight;
    // An inactive table has Count() of -1, so every index is refused.
    if (Idx < 1 || Idx > Count() || Idx > fPoints.Count())
        return false;
    const TGeoPointGNSS& p = fPoints[Idx - 1];
    Nr = p.name;
    Code = p.code;
    X = p.x;
    Y = p.y;
    H = p.h;
    return true;
}

bool TGeoTable::GetCXYHbyNr(const std::string& Nr, std::string& Code, double& X, double& Y, double& H)
{
    Code.clear();
    X = Y = H = NoHeight;
    if (!NrExists(Nr))
        return false;
    const TGeoPointGNSS& p = fPoints[Index - 1];
    Code = p.code;
    X = p.x;
    Y = p.y;
    H = p.h;
    return true;
}
