#pragma once
// Definition-string coordinate systems over PROJ's modern interface.
// A definition such as "+proj=tmerc ... +no_defs" becomes a coordinate
// system; points cross this layer easting/longitude first, geographic
// values in radians. The operation between two systems is created once
// and reused for every later point of that pair.
#include "foundation/Errors.h"
#include <string>
#include <vector>

struct PJconsts;

// One coordinate system made from a definition string.
class TProjSystem {
public:
    TProjSystem(const TProjSystem&) = delete;
    TProjSystem& operator=(const TProjSystem&) = delete;

    const std::string& Definition() const { return FDefinition; }
    // Geographic systems take and give radians.
    bool IsLatLong() const { return FLatLong; }
    PJconsts* Crs() const { return FCrs; }

private:
    friend TProjSystem* ProjInitPlus(const std::string& definition);
    friend void ProjFree(TProjSystem* system);
    friend void ProjAdapterShutdown();
    TProjSystem() = default;
    ~TProjSystem();
    std::string FDefinition;
    bool FLatLong = false;
    PJconsts* FCrs = nullptr;
};

// A failure of PROJ, with its error number.
class EProjError : public EDorvikError {
public:
    EProjError(int errorNumber, const std::string& text)
        : EDorvikError(text), FErrorNumber(errorNumber) {}
    int ErrorNumber() const { return FErrorNumber; }

private:
    int FErrorNumber;
};

// A new system, or nullptr when PROJ refuses the definition (the error
// number is then ProjGetErrno()). Only a list of +key=value items with
// +proj= or +init= is taken: never WKT, an authority code or a name.
TProjSystem* ProjInitPlus(const std::string& definition);
// Frees the system and every operation made for it; nullptr is ignored.
void ProjFree(TProjSystem* system);

// Transforms count points in place from src to dst; the values of point
// i are x[i*offset], y[i*offset] and, when z is not null, z[i*offset]
// (offset 0 counts as 1). Returns 0, or PROJ's error number when the
// operation cannot be made or a point cannot be transformed (such a
// point is left infinite).
int ProjTransform(TProjSystem* src, TProjSystem* dst, long count, int offset, double* x,
                  double* y, double* z);

struct pj_ctx;
typedef struct pj_ctx PJ_CONTEXT;

// The operation between two definition strings in a PROJ context of its
// own, for one thread (PROJ's objects may not be shared between threads).
// It touches no state of this module, so any thread may make one.
class TProjThreadOperation {
public:
    // Grids are searched in searchPaths (ProjSearchPaths() as the engine's
    // thread saw them). Raises EProjError when PROJ refuses a definition or
    // the operation.
    TProjThreadOperation(const std::string& sourceDefinition, const std::string& destDefinition,
                         const std::vector<std::string>& searchPaths);
    ~TProjThreadOperation();
    TProjThreadOperation(const TProjThreadOperation&) = delete;
    TProjThreadOperation& operator=(const TProjThreadOperation&) = delete;
    // One point as ProjTransform moves it (easting first, geographic values
    // in radians): 0, or PROJ's error number with the point left infinite.
    int Transform(double& x, double& y, double& z);
    // The same without a height (ProjTransform with z null).
    int Transform2D(double& x, double& y);

private:
    PJ_CONTEXT* FContext = nullptr;
    PJconsts* FOperation = nullptr;
    bool FSourceLatLong = false, FDestLatLong = false;
};

// The number of the last error (0 after success).
int ProjGetErrno();
// PROJ's text for an error number.
std::string ProjStrErrno(int errorNumber);

// Grid files are looked up in folder first, then in PROJ's own data
// folders (where its database lies).
void ProjSetSearchPath(const std::string& folder);
// The folders in order, before PROJ's own.
void ProjSetSearchPaths(const std::vector<std::string>& folders);
// The folders in use, in search order.
std::vector<std::string> ProjSearchPaths();

// Frees every cached operation and the PROJ objects of systems still alive,
// and gives PROJ back its own search path.
void ProjAdapterShutdown();
