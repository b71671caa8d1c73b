/*
 * Holds the module state of the two sides (PROJ object, list-file definition, extras, Kor65 zone,
 * grid) and builds them into one immutable TPointTransform. SetupTransformation clears everything
 * first, then reads "proj.txt" for both names. It defines the PROJ objects, parses their extras
 * and chooses the engine mode, and PreparedPair copies the result into the current transformation.
 * FindTransfDir must succeed before SetGridSearchPath, and that must run before any extras are
 * parsed, because grid files are found through GridsDir. A worker for the current transformation
 * is made lazily and dropped whenever the current transformation changes.
 */
#include "engine/Transform.h"

#include "engine/BuiltIn.h"
#include "engine/GridShift.h"
#include "engine/Kor65.h"
#include "engine/LocalTrans.h"
#include "engine/PointTransform.h"
#include "engine/ProjList.h"
#include "foundation/FormatSettings.h"
#include "foundation/Funkcje.h"
#include "foundation/MyUtls.h"
#include "foundation/NvLang.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <memory>
#include <system_error>

std::string SourceProjName;
std::string DestProjName;
TEngineMode EngineMode = emNone;
bool AutoDegrees = false;
bool ResultInDegrees = false;

namespace {

// One side of the prepared pair.
struct TSide {
    // Freed through ProjFree before each replacement and at shutdown.
    TProjSystem* Proj = nullptr;
    std::string Definition;
    std::string Extras;
    int Kor65Zone = 0;
    // 0 means no grid; otherwise 1 or 2 as read from "gridshift".
    int GridShiftMode = 0;
    std::shared_ptr<const TGridShift> Grid;
};

TSide gSource;
TSide gDest;
// Made once by CreateWGS84LatLong and kept until shutdown.
TProjSystem* gWGS84 = nullptr;
// The current transformation and the user-interface thread's worker of it.
std::shared_ptr<const TPointTransform> gCurrent;
// Always belongs to gCurrent. SetCurrentTransformation resets it so that the next use builds a
// worker for the new transformation.
std::unique_ptr<TPointWorker> gCurrentWorker;

TSide& Side(int side)
{
    // Any value other than 1 selects the destination.
    return side == 1 ? gSource : gDest;
}

TLocalTrans& SideBlock(int side)
{
    return side == 1 ? SourceLocalTrans : DestLocalTrans;
}

std::string Trimmed(const std::string& s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.substr(b, e - b);
}

// An integer text, else 0.
int IntOrZero(const std::string& text)
{
    // std::from_chars takes no leading '+', so one is removed first. "", "+", "12x" and "++1" all
    // give 0.
    std::string s = Trimmed(text);
    if (!s.empty() && s[0] == '+')
        s.erase(0, 1);
    int value = 0;
    const char* end = s.data() + s.size();
    auto r = std::from_chars(s.data(), end, value);
    if (s.empty() || r.ec != std::errc() || r.ptr != end)
        return 0;
    return value;
}

void FreeGrid(TSide& side)
{
    side.Grid.reset();
    side.GridShiftMode = 0;
}

void ClearBlock(TLocalTrans& block)
{
    block = TLocalTrans();
}

// Reads "localtrans" into the side's block; true when the list is valid.
bool ReadLocalTrans(int side, const std::string& value)
{
    // The list holds 4n + 12 items, with n in item 1. The source block starts at offset 0 and the
    // destination at 2n + 5, each as Scale, X0, Y0, offsets, then n real/imaginary pairs. For n =
    // 2 there are 20 items; the destination reads Scale from item 11 and its last coefficient from
    // item 19.
    TLocalTrans& block = SideBlock(side);
    ClearBlock(block);
    const std::vector<std::string> items = SplitToStringList(value, ",");
    // Fewer than 12 items are refused before the count is read.
    if (items.size() < 12)
        return false;
    const int n = IntOrZero(items[1]);
    // The block has room for LocalTransMaxCoefs coefficients.
    if (n < 0 || n > LocalTransMaxCoefs)
        return false;
    if (items.size() != static_cast<std::size_t>(4 * n + 12))
        return false;
    const std::size_t d = side == 1 ? 0 : static_cast<std::size_t>(2 * n + 5);
    block.Scale = StrToFloatPoint(items[d + 2]);
    block.X0 = StrToFloatPoint(items[d + 3]);
    block.Y0 = StrToFloatPoint(items[d + 4]);
    block.XOffset = StrToFloatPoint(items[d + 5]);
    block.YOffset = StrToFloatPoint(items[d + 6]);
    for (int k = 0; k < n; ++k) {
        block.Coef[k].r = StrToFloatPoint(items[d + 7 + 2 * static_cast<std::size_t>(k)]);
        block.Coef[k].i = StrToFloatPoint(items[d + 8 + 2 * static_cast<std::size_t>(k)]);
    }
    // Count is set only after every coefficient was read, so a refused list leaves the cleared
    // block with 0.
    block.Count = n;
    return true;
}

void ReadGridShift(TSide& side, const std::string& value)
{
    // The value is "mode,file". A missing or leading comma, a mode other than 1 or 2, or a file
    // not found in GridFolders leaves the side without a grid.
    const std::size_t comma = value.find(',');
    if (comma == std::string::npos || comma == 0)
        return;
    const int mode = IntOrZero(value.substr(0, comma));
    if (mode != 1 && mode != 2)
        return;
    const std::string path = FindGridFile(value.substr(comma + 1));
    if (path.empty())
        return;
    side.Grid = std::make_shared<const TGridShift>(path);
    side.GridShiftMode = mode;
}

TSideGrid GridOf(const TSide& side)
{
    // A mode without a grid is passed as 0.
    return {side.Grid ? side.GridShiftMode : 0, side.Grid};
}

// The prepared pair as one transformation.
std::shared_ptr<const TPointTransform> PreparedPair()
{
    // A built-in pair carries only the built-in settings. Every other mode needs both PROJ
    // objects, else there is no transformation. The local blocks are copied now, so later set-ups
    // do not change a prepared pair.
    TSystemsPair pair;
    pair.Mode = EngineMode;
    pair.AutoDegrees = AutoDegrees;
    pair.BuiltIn = BuiltIn();
    if (EngineMode != emBuiltIn) {
        if (gSource.Proj == nullptr || gDest.Proj == nullptr)
            return nullptr;
        pair.SourceDefinition = gSource.Proj->Definition();
        pair.DestDefinition = gDest.Proj->Definition();
        pair.SearchPaths = ProjSearchPaths();
        pair.SourceLocal = SourceLocalTrans;
        pair.DestLocal = DestLocalTrans;
        pair.SourceKor65Zone = gSource.Kor65Zone;
        pair.DestKor65Zone = gDest.Kor65Zone;
        pair.SourceGrid = GridOf(gSource);
        pair.DestGrid = GridOf(gDest);
    }
    return TPointTransform::SystemsPair(std::move(pair));
}

} // namespace

bool CreateWGS84LatLong()
{
    if (gWGS84 == nullptr)
        gWGS84 = ProjInitPlus(WGS84LatLongDef);
    return gWGS84 != nullptr;
}

void SetGridSearchPath()
{
    // TransfDir must already be found; otherwise this gives "/Grids".
    GridsDir = TransfDir + "/Grids";
    ProjSetSearchPaths(GridFolders());
}

std::vector<std::string> GridFolders()
{
    // The list file may be the user's copy, made without the grids: the
    // grids of the shared and the program's folders serve after the user's.
    std::vector<std::string> folders{GridsDir};
    // GridsDir comes first and is not listed twice, judged by exact string equality.
    for (const auto& dir : TransfDirCandidates())
        if (dir + "/Grids" != GridsDir)
            folders.push_back(dir + "/Grids");
    return folders;
}

std::string FindGridFile(const std::string& name)
{
    // The error_code overload skips unreadable folders without throwing.
    std::error_code ec;
    for (const auto& folder : GridFolders()) {
        const std::string path = folder + "/" + name;
        if (std::filesystem::is_regular_file(path, ec))
            return path;
    }
    return std::string();
}

bool DefineProjSide(int side, const std::string& Name, const std::string& Definition)
{
    TSide& s = Side(side);
    // The old object is freed first, so a refused definition leaves the side with none.
    ProjFree(s.Proj);
    s.Proj = ProjInitPlus(Definition);
    if (s.Proj == nullptr) {
        std::string text = FormatMessageText(
            GetTranslatedMessage("msgProjDefinitionRefused", "Błędna definicja PROJ układu %s."), {Name});
        // PROJ's reason is appended only when it has text.
        const std::string reason = ProjStrErrno(ProjGetErrno());
        if (!reason.empty())
            text += "\n\n" + reason;
        EngineShowMessage(mkError, text);
        return false;
    }
    return true;
}

bool ParseProjExtras(int side)
{
    TSide& s = Side(side);
    bool found = false;
    std::string value;
    GetParamValue(s.Extras, "localtrans", found, value);
    // Order matters: localtrans, then kor65, then gridshift. Only the first decides the result.
    const bool valid = found && ReadLocalTrans(side, value);
    if (!valid)
        ClearBlock(SideBlock(side));

    GetParamValue(s.Extras, "kor65", found, value);
    const int zone = found ? IntOrZero(value) : 0;
    // Zones 1 to 5 only; anything else gives no correction.
    s.Kor65Zone = zone >= 1 && zone <= 5 ? zone : 0;

    // The old grid is dropped first, so an absent or bad "gridshift" leaves no grid.
    FreeGrid(s);
    GetParamValue(s.Extras, "gridshift", found, value);
    if (found)
        ReadGridShift(s, value);
    return valid;
}

int PjTransform2D(TProjSystem* Src, TProjSystem* Dst, double& x, double& y)
{
    // One point, with no stride offset.
    return ProjTransform(Src, Dst, 1, 0, &x, &y, nullptr);
}

int PjTransform3D(TProjSystem* Src, TProjSystem* Dst, double& x, double& y, double& z)
{
    return ProjTransform(Src, Dst, 1, 0, &x, &y, &z);
}

bool SetupTransformation()
{
    // Everything is cleared first, so any failure below leaves no current transformation and
    // emNone.
    SetCurrentTransformation(nullptr);
    gSource.Definition.clear();
    gDest.Definition.clear();
    gSource.Extras.clear();
    gDest.Extras.clear();
    ClearBlock(SourceLocalTrans);
    ClearBlock(DestLocalTrans);
    gSource.Kor65Zone = 0;
    gDest.Kor65Zone = 0;
    EngineMode = emNone;

    // An empty name gives no transformation.
    if (SourceProjName.empty() || DestProjName.empty())
        return false;

    const bool srcBuiltIn = IsBuiltInProjection(SourceProjName);
    const bool dstBuiltIn = IsBuiltInProjection(DestProjName);
    // Two built-in systems need no list file.
    if (srcBuiltIn && dstBuiltIn) {
        if (SetSourceProjection(SourceProjName, Kor65Enabled()) &&
            SetDestProjection(DestProjName, Kor65Enabled()))
            EngineMode = emBuiltIn;
        SetCurrentTransformation(PreparedPair());
        return EngineMode != emNone;
    }

    if (!FindTransfDir())
        return false;

    ProjFree(gSource.Proj);
    gSource.Proj = nullptr;
    ProjFree(gDest.Proj);
    gDest.Proj = nullptr;
    SetGridSearchPath();
    FreeGrid(gSource);
    FreeGrid(gDest);

    // The Google definition is preset, so the list need not hold it. A list line of the same name
    // still overrides it.
    if (SourceProjName == GoogleProjectionName)
        gSource.Definition = GoogleProjectionDef;
    if (DestProjName == GoogleProjectionName)
        gDest.Definition = GoogleProjectionDef;

    // Names are matched literally, so a switched-off "#name" line never matches the plain name.
    // The loop stops once both sides have a definition; until then a later line of the same name
    // replaces an earlier one. One line can fill both sides when the names are equal.
    for (const auto& line : ReadProjListLines()) {
        const int fields = FieldCount(line, 0);
        if (fields > 6) {
            const std::string name = GetField(line, 0, 1);
            if (name == SourceProjName) {
                gSource.Definition = GetField(line, 0, 7);
                if (fields > 7)
                    gSource.Extras = GetField(line, 0, 8);
            }
            if (name == DestProjName) {
                gDest.Definition = GetField(line, 0, 7);
                if (fields > 7)
                    gDest.Extras = GetField(line, 0, 8);
            }
        }
        if (!gSource.Definition.empty() && !gDest.Definition.empty())
            break;
    }

    SetDecimalSeparator('.');

    bool defined = true;
    // A side without a definition is skipped. A refused side does not stop the other, so both
    // errors can be shown.
    for (int side = 1; side <= 2; ++side) {
        TSide& s = Side(side);
        if (s.Definition.empty())
            continue;
        if (!DefineProjSide(side, side == 1 ? SourceProjName : DestProjName, s.Definition)) {
            defined = false;
            continue;
        }
        // An invalid "localtrans" drops the extras text and zeroes the block's count. The zone and
        // grid read from those extras are kept.
        if (!s.Extras.empty() && !ParseProjExtras(side)) {
            s.Extras.clear();
            SideBlock(side).Count = 0;
        }
    }
    if (!defined)
        return false;

    // A mixed pair needs the PROJ side's object as well.
    if (srcBuiltIn) {
        if (gDest.Proj != nullptr && SetSourceProjection(SourceProjName, Kor65Enabled()) &&
            SetDestProjection("1992", false) && DefineProjSide(1, "1992", Proj1992Def))
            EngineMode = emBuiltInToProj;
    } else if (dstBuiltIn) {
        // The mirror case: PROJ into "1992", then built-in from "1992", with side 2 holding the
        // "1992" object.
        if (gSource.Proj != nullptr && SetSourceProjection("1992", false) &&
            SetDestProjection(DestProjName, Kor65Enabled()) && DefineProjSide(2, "1992", Proj1992Def))
            EngineMode = emProjToBuiltIn;
    } else if (!gSource.Definition.empty() && !gDest.Definition.empty()) {
        EngineMode = emProj;
    }
    SetCurrentTransformation(PreparedPair());
    return EngineMode != emNone;
}

std::shared_ptr<const TPointTransform> CurrentTransformation()
{
    return gCurrent;
}

void SetCurrentTransformation(std::shared_ptr<const TPointTransform> transform)
{
    // The worker is dropped before the pointer changes. Copies held elsewhere keep the old
    // transformation alive.
    gCurrentWorker.reset();
    gCurrent = std::move(transform);
}

TPointWorker* CurrentPointWorker()
{
    // If the worker's constructor throws, none is stored and the next call tries again.
    if (!gCurrentWorker && gCurrent)
        gCurrentWorker = std::make_unique<TPointWorker>(gCurrent);
    return gCurrentWorker.get();
}

void TransformCoordinates(double& Xout, double& Yout, double X, double Y)
{
    // Cleared first, so the flag is false when there is no transformation or the point fails. Xout
    // and Yout are left untouched without a transformation.
    ResultInDegrees = false;
    TPointWorker* worker = CurrentPointWorker();
    if (worker == nullptr)
        return;
    if (!worker->Transform(X, Y, Xout, Yout)) {
        const int err = worker->LastError();
        // Error code 0 has no PROJ text, so a generic one is used.
        throw EProjError(err, err != 0 ? ProjStrErrno(err) : std::string("PROJ error"));
    }
    ResultInDegrees = worker->ConvertedToDegrees();
}

TProjSystem* SourceProj() { return gSource.Proj; }
TProjSystem* DestProj() { return gDest.Proj; }
TProjSystem* WGS84LatLong() { return gWGS84; }
const std::string& SourceProjDef() { return gSource.Definition; }
const std::string& DestProjDef() { return gDest.Definition; }
const std::string& SourceProjExtras() { return gSource.Extras; }
const std::string& DestProjExtras() { return gDest.Extras; }
int SourceKor65Zone() { return gSource.Kor65Zone; }
int DestKor65Zone() { return gDest.Kor65Zone; }
int SourceGridShiftMode() { return gSource.GridShiftMode; }
int DestGridShiftMode() { return gDest.GridShiftMode; }

void TransformStartup()
{
    CreateWGS84LatLong();
}

void TransformShutdown()
{
    // The transformation goes first, while the PROJ objects it was built from still exist.
    // ProjAdapterShutdown runs last, after every object is freed.
    SetCurrentTransformation(nullptr);
    for (TSide* s : {&gSource, &gDest}) {
        ProjFree(s->Proj);
        s->Proj = nullptr;
        FreeGrid(*s);
        s->Definition.clear();
        s->Extras.clear();
        s->Kor65Zone = 0;
    }
    ProjFree(gWGS84);
    gWGS84 = nullptr;
    ClearBlock(SourceLocalTrans);
    ClearBlock(DestLocalTrans);
    SourceProjName.clear();
    DestProjName.clear();
    GridsDir.clear();
    TransfDir.clear();
    EngineMode = emNone;
    ResultInDegrees = false;
    ProjAdapterShutdown();
}
