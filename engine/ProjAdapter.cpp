/*
 * Wraps PROJ for coordinate systems made from definition strings. Systems and the operations
 * between them live on PROJ's default context, which `Context()` sets up lazily on first use.
 * Operations are cached per ordered pair of systems in `gOperations` until a system is freed, the
 * search path changes or the module shuts down. `gLastError` holds the outcome of the last
 * `ProjInitPlus` or `ProjTransform`. `TProjThreadOperation` takes a separate path, with its own
 * context and search paths, and touches none of this shared state.
 */
#include "engine/ProjAdapter.h"

#include <algorithm>

#include "foundation/NvDebug.h"

#include <proj.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace {

// PROJ takes and gives geographic values in degrees, while this layer's callers use radians; these
// two factors convert at the boundary.
constexpr double kRadToDeg = 57.295779513082320876798154814105;
constexpr double kDegToRad = 0.017453292519943295769236907684886;

bool gInitialized = false;
int gLastError = 0;
// Read once from PROJ before anything changes the default path, and kept across shutdown so a
// later start does not read back a changed path as PROJ's own.
std::vector<std::string> gOwnPaths;          // PROJ's own data folders
// Empty until `ProjSetSearchPaths`; `ProjSearchPaths` then reports `gOwnPaths` instead.
std::vector<std::string> gSearchPaths;       // in use
// Lets `ProjAdapterShutdown` release the PROJ objects of systems the caller never freed.
std::set<TProjSystem*> gSystems;             // alive
// Direction matters: (A, B) and (B, A) are separate entries. The map owns each `PJ*`, which
// `ProjFree` or `DropOperations` destroys.
std::map<std::pair<const TProjSystem*, const TProjSystem*>, PJ*> gOperations;

void LogToDebug(void*, int level, const char* text)
{
    if (text == nullptr)
        return;
    std::string line = "PROJ";
    if (level == PJ_LOG_ERROR)
        line += " error";
    line += ": ";
    line += text;
    DebugLog(line);
}

// Appends the non-empty items separated by ':' or ';'; for example "a;;b:c" gives "a", "b", "c".
void SplitSearchPath(const char* text, std::vector<std::string>& out)
{
    if (text == nullptr)
        return;
    std::string item;
    for (const char* p = text;; ++p) {
        if (*p == ':' || *p == ';' || *p == '\0') {
            if (!item.empty())
                out.push_back(item);
            item.clear();
            if (*p == '\0')
                break;
        } else {
            item += *p;
        }
    }
}

// PROJ's default context, shared with the grid shifts so that both find
// grids in the same folders.
PJ_CONTEXT* Context()
{
    if (!gInitialized) {
        gInitialized = true;
        if (gOwnPaths.empty()) {
            // Still PROJ's own search path: nothing has changed it yet.
            PJ_INFO info = proj_info();
            // `proj_info` reports the default context's current path, so this must run before
            // `ProjSetSearchPaths` alters it; that function calls `Context()` first for this
            // reason.
            SplitSearchPath(info.searchpath, gOwnPaths);
        }
        proj_log_func(PJ_DEFAULT_CTX, nullptr, LogToDebug);
    }
    return PJ_DEFAULT_CTX;
}

int ContextError()
{
    // Never returns 0, so a caller always has a failure number even when PROJ set none.
    int err = proj_context_errno(Context());
    return err != 0 ? err : PROJ_ERR_OTHER;
}

void DropOperations()
{
    for (auto& [key, op] : gOperations)
        proj_destroy(op);
    gOperations.clear();
}

bool IsGeographicType(PJ_TYPE type)
{
    return type == PJ_TYPE_GEOGRAPHIC_CRS || type == PJ_TYPE_GEOGRAPHIC_2D_CRS ||
           type == PJ_TYPE_GEOGRAPHIC_3D_CRS;
}

// A definition carrying datum shift parameters makes a bound system; it counts as geographic when
// its base system is.
bool IsGeographic(PJ_CONTEXT* ctx, PJ* crs)
{
    PJ_TYPE type = proj_get_type(crs);
    if (type == PJ_TYPE_BOUND_CRS) {
        PJ* base = proj_get_source_crs(ctx, crs);
        if (base == nullptr)
            return false;
        type = proj_get_type(base);
        proj_destroy(base);
    }
    return IsGeographicType(type);
}

bool HasTypeCrs(const std::string& definition)
{
    return definition.find("+type=crs") != std::string::npos;
}

// Whether PROJ reads the text as a list of +key=value items that names
// its projection; anything else it would take as WKT, an authority code
// or a name to look up in its database, which a definition string never is.
bool IsDefinitionString(const std::string& text)
{
    // Leading blanks are skipped. For example, "+ellps=GRS80 +proj=utm" passes through the "
    // +proj=" search, while "+ellps=GRS80" alone is refused.
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || text[first] != '+')
        return false;
    for (const char* key : {"proj=", "init="}) {
        if (text.compare(first + 1, std::char_traits<char>::length(key), key) == 0 ||
            text.find(std::string(" +") + key) != std::string::npos)
            return true;
    }
    return false;
}

// A coordinate system from a definition string; nullptr with the error
// number in err when PROJ refuses it.
PJ* CreateCrs(PJ_CONTEXT* ctx, const std::string& definition, int& err)
{
    if (!IsDefinitionString(definition)) {
        err = PROJ_ERR_INVALID_OP_WRONG_SYNTAX;  // as PROJ says of an unknown name
        return nullptr;
    }
    std::string text = definition;
    // Without `+type=crs`, `proj_create` would make a coordinate operation from the string rather
    // than a coordinate system.
    if (!HasTypeCrs(text))
        text += " +type=crs";
    PJ* crs = proj_create(ctx, text.c_str());
    if (crs == nullptr) {
        err = proj_context_errno(ctx);
        if (err == 0)
            err = PROJ_ERR_OTHER;
        return nullptr;
    }
    if (!proj_is_crs(crs)) {
        proj_destroy(crs);
        err = PROJ_ERR_INVALID_OP;
        return nullptr;
    }
    return crs;
}

// The operation between two systems, axes in easting, northing order.
PJ* CreateOperation(PJ_CONTEXT* ctx, PJ* src, PJ* dst)
{
    // With no area given, PROJ keeps the candidate operations and picks one per point when
    // transforming.
    PJ* raw = proj_create_crs_to_crs_from_pj(ctx, src, dst, nullptr, nullptr);
    if (raw == nullptr)
        return nullptr;
    // Puts geographic axes in longitude, latitude order; the raw operation is destroyed whether or
    // not this succeeds.
    PJ* op = proj_normalize_for_visualization(ctx, raw);
    proj_destroy(raw);
    return op;
}

PJ* Operation(TProjSystem* src, TProjSystem* dst)
{
    auto key = std::make_pair(static_cast<const TProjSystem*>(src),
                              static_cast<const TProjSystem*>(dst));
    auto it = gOperations.find(key);
    if (it != gOperations.end())
        return it->second;
    PJ* op = CreateOperation(Context(), src->Crs(), dst->Crs());
    if (op == nullptr)
        return nullptr;
    gOperations.emplace(key, op);
    return op;
}

// One point through op, geographic sides in radians; 0, or PROJ's error
// number with the point left infinite.
int TransformOne(PJ* op, bool srcLatLong, bool dstLatLong, double& x, double& y, double* z)
{
    // A geographic source arrives in radians; for example, x = π/2 is passed to PROJ as 90.
    double px = x;
    double py = y;
    if (srcLatLong) {
        px *= kRadToDeg;
        py *= kRadToDeg;
    }
    // Height is 0 when none is given; a time of `HUGE_VAL` means no time.
    PJ_COORD c = proj_coord(px, py, z != nullptr ? *z : 0.0, HUGE_VAL);
    // Clearing first keeps an error from an earlier point off this one.
    proj_errno_reset(op);
    PJ_COORD r = proj_trans(op, PJ_FWD, c);
    int err = proj_errno(op);
    proj_errno_reset(op);
    // A non-finite result with no error number also counts as a failure and is reported as
    // `PROJ_ERR_COORD_TRANSFM`.
    if (err != 0 || !std::isfinite(r.xyz.x) || !std::isfinite(r.xyz.y)) {
        x = HUGE_VAL;
        y = HUGE_VAL;
        return err != 0 ? err : PROJ_ERR_COORD_TRANSFM;
    }
    if (dstLatLong) {
        r.xyz.x *= kDegToRad;
        r.xyz.y *= kDegToRad;
    }
    x = r.xyz.x;
    y = r.xyz.y;
    if (z != nullptr)
        *z = r.xyz.z;
    return 0;
}

} // namespace

TProjSystem::~TProjSystem()
{
    if (FCrs != nullptr)
        proj_destroy(FCrs);
}

// Resetting here makes `ProjGetErrno` describe only this call.
TProjSystem* ProjInitPlus(const std::string& definition)
{
    PJ_CONTEXT* ctx = Context();
    gLastError = 0;
    int err = 0;
    PJ* crs = CreateCrs(ctx, definition, err);
    if (crs == nullptr) {
        gLastError = err;
        return nullptr;
    }
    auto* system = new TProjSystem();
    system->FDefinition = definition;
    system->FCrs = crs;
    // Decided once here, so no later point has to query the system's type.
    system->FLatLong = IsGeographic(ctx, crs);
    gSystems.insert(system);
    return system;
}

void ProjFree(TProjSystem* system)
{
    if (system == nullptr)
        return;
    // Every cached operation naming this system on either side goes first; otherwise a later
    // system placed at the same address would find a stale operation under its key.
    for (auto it = gOperations.begin(); it != gOperations.end();) {
        if (it->first.first == system || it->first.second == system) {
            proj_destroy(it->second);
            it = gOperations.erase(it);
        } else {
            ++it;
        }
    }
    gSystems.erase(system);
    delete system;
}

int ProjTransform(TProjSystem* src, TProjSystem* dst, long count, int offset, double* x,
                  double* y, double* z)
{
    gLastError = 0;
    if (src == nullptr || dst == nullptr || src->Crs() == nullptr || dst->Crs() == nullptr ||
        x == nullptr || y == nullptr) {
        gLastError = PROJ_ERR_OTHER_API_MISUSE;
        return gLastError;
    }
    // An empty batch returns 0 after the argument check, without making the operation.
    if (count <= 0)
        return 0;
    PJ* op = Operation(src, dst);
    if (op == nullptr) {
        gLastError = ContextError();
        return gLastError;
    }
    // An offset of 0 or less means 1. For example, count 3 with offset 2 touches indices 0, 2 and
    // 4.
    const long step = offset > 0 ? offset : 1;
    // A failing point does not stop the loop; the returned number is that of the last point that
    // failed.
    for (long i = 0; i < count; ++i) {
        const long k = i * step;
        const int err = TransformOne(op, src->IsLatLong(), dst->IsLatLong(), x[k], y[k],
                                     z != nullptr ? &z[k] : nullptr);
        if (err != 0)
            gLastError = err;
    }
    proj_errno_reset(op);
    return gLastError;
}

TProjThreadOperation::TProjThreadOperation(const std::string& sourceDefinition,
                                           const std::string& destDefinition,
                                           const std::vector<std::string>& searchPaths)
{
    // A context of its own keeps this object apart from the default context and from other
    // threads.
    FContext = proj_context_create();
    if (FContext == nullptr)
        throw EProjError(PROJ_ERR_OTHER, "PROJ context");
    proj_log_func(FContext, nullptr, LogToDebug);
    std::vector<const char*> ptrs;
    for (const auto& p : searchPaths)
        ptrs.push_back(p.c_str());
    // Paths come from the caller, since this context does not share the default context's
    // settings.
    proj_context_set_search_paths(FContext, static_cast<int>(ptrs.size()), ptrs.data());
    int err = 0;
    PJ* src = CreateCrs(FContext, sourceDefinition, err);
    // The destination is tried only when the source worked, so `err` holds the first refusal.
    PJ* dst = src != nullptr ? CreateCrs(FContext, destDefinition, err) : nullptr;
    if (dst != nullptr) {
        FSourceLatLong = IsGeographic(FContext, src);
        FDestLatLong = IsGeographic(FContext, dst);
        FOperation = CreateOperation(FContext, src, dst);
        if (FOperation == nullptr)
            err = proj_context_errno(FContext) != 0 ? proj_context_errno(FContext) : PROJ_ERR_OTHER;
    }
    // Both systems are released in either outcome; `FOperation` is used on its own from here on.
    proj_destroy(src);
    proj_destroy(dst);
    if (FOperation == nullptr) {
        // The text belongs to `FContext`, so the message is copied out before the context is
        // destroyed.
        const char* text = proj_context_errno_string(FContext, err);
        const std::string message = text != nullptr && *text != '\0'
                                        ? std::string(text)
                                        : "PROJ error " + std::to_string(err);
        // A throwing constructor runs no destructor, so the context is freed here.
        proj_context_destroy(FContext);
        throw EProjError(err, message);
    }
}

TProjThreadOperation::~TProjThreadOperation()
{
    proj_destroy(FOperation);
    proj_context_destroy(FContext);
}

int TProjThreadOperation::Transform(double& x, double& y, double& z)
{
    return TransformOne(FOperation, FSourceLatLong, FDestLatLong, x, y, &z);
}

int TProjThreadOperation::Transform2D(double& x, double& y)
{
    return TransformOne(FOperation, FSourceLatLong, FDestLatLong, x, y, nullptr);
}

int ProjGetErrno()
{
    return gLastError;
}

std::string ProjStrErrno(int errorNumber)
{
    // Error number 0 gives an empty text, not PROJ's text for success.
    if (errorNumber == 0)
        return std::string();
    const char* text = proj_context_errno_string(Context(), errorNumber);
    if (text == nullptr || *text == '\0')
        return "PROJ error " + std::to_string(errorNumber);
    return text;
}

void ProjSetSearchPath(const std::string& folder)
{
    ProjSetSearchPaths(std::vector<std::string>{folder});
}

// Order is the caller's folders with blanks and repeats dropped, then PROJ's own not already
// listed. For example, {"/g", "", "/g", "own1"} with own {"own1", "own2"} gives "/g", "own1",
// "own2".
void ProjSetSearchPaths(const std::vector<std::string>& folders)
{
    PJ_CONTEXT* ctx = Context();
    std::vector<std::string> paths;
    for (const auto& f : folders)
        if (!f.empty() && std::find(paths.begin(), paths.end(), f) == paths.end())
            paths.push_back(f);
    for (const auto& p : gOwnPaths)
        if (std::find(paths.begin(), paths.end(), p) == paths.end())
            paths.push_back(p);
    gSearchPaths = paths;
    std::vector<const char*> ptrs;
    for (const auto& s : gSearchPaths)
        ptrs.push_back(s.c_str());
    proj_context_set_search_paths(ctx, static_cast<int>(ptrs.size()), ptrs.data());
    // Operations made before may have found their grids elsewhere.
    DropOperations();
}

std::vector<std::string> ProjSearchPaths()
{
    // Ensures `gOwnPaths` has been read before it may be returned.
    Context();
    if (gSearchPaths.empty())
        return gOwnPaths;
    return gSearchPaths;
}

void ProjAdapterShutdown()
{
    DropOperations();
    // These systems stay in `gSystems` with a null `Crs()`; `ProjTransform` on them then fails
    // with `PROJ_ERR_OTHER_API_MISUSE`, and `ProjFree` still deletes them.
    for (TProjSystem* s : gSystems) {
        if (s->FCrs != nullptr) {
            proj_destroy(s->FCrs);
            s->FCrs = nullptr;
        }
    }
    if (gInitialized) {
        // The default context's path is written back only if it was changed.
        if (!gSearchPaths.empty()) {
            std::vector<const char*> ptrs;
            for (const auto& s : gOwnPaths)
                ptrs.push_back(s.c_str());
            proj_context_set_search_paths(PJ_DEFAULT_CTX, static_cast<int>(ptrs.size()),
                                          ptrs.data());
        }
        // The next `Context()` installs the log function again, but keeps `gOwnPaths` as it is.
        gInitialized = false;
    }
    gSearchPaths.clear();
    gLastError = 0;
}
