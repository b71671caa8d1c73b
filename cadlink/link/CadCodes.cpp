/*
 * Maps each platform code to its registry key, short name and long name through one table that is
 * searched row by row. A separate list holds the enabled platforms in the order they are offered.
 * Codes not in the table fall back to the first row, the cpNone row.
 */
#include "cadlink/link/CadCodes.h"

namespace {

struct TPlatformRow {
    int code;
    const char* key;
    const char* name;
    const char* longName;
};

constexpr TPlatformRow kPlatforms[] = {
    {cpNone, "", "CAD", "CAD"},
    {cpMicroStation7, "USTN7", "MicroStation", "MicroStation 95/V7/SE/J"},
    {cpMicroStation8, "USTN", "MicroStation", "MicroStation V8/XM"},
    {cpAutoCadR14, "ACAD", "AutoCAD", "AutoCAD R14"},
    {cpAutoCad, "ACAD", "AutoCAD", "AutoCAD/BricsCAD"},
    {cpIntelliCad, "ICAD", "IntelliCAD", "IntelliCAD"},
    {cpTurboCad, "TCAD", "TurboCAD", "TurboCAD"},
    {cpDesignCad, "DCAD", "DesignCAD", "DesignCAD"},
    {cpReserved, "NVCAD", "CAD", "CAD"},
    {cpCorel, "CORD", "Corel DRAW", "Corel DRAW"},
};

// cpReserved is left out, so vmIsPlatformEnabled(50) is false even though the table has a row for
// it.
constexpr int kEnabled[] = {cpMicroStation7, cpMicroStation8, cpAutoCad,  cpAutoCadR14,
                            cpIntelliCad,    cpTurboCad,      cpDesignCad, cpCorel};

const TPlatformRow& Row(int code)
{
    for (const TPlatformRow& r : kPlatforms)
        if (r.code == code)
            return r;
    // An unknown code, e.g. 99, gets the cpNone row: an empty key and the name "CAD".
    return kPlatforms[0];
}

} // namespace

std::string vmPlatformKey(int Platform, int VersionCode)
{
    // The XM variant is the only case where the key depends on the version code; every other code
    // reads its key from the table.
    if (Platform == cpMicroStation8 && VersionCode == cvMicroStationXM)
        return "USTNXM";
    return Row(Platform).key;
}

std::string vmPlatformName(int Platform)
{
    return Row(Platform).name;
}

std::string vmPlatformLongName(int Platform)
{
    return Row(Platform).longName;
}

bool vmIsPlatformEnabled(int Platform)
{
    for (int c : kEnabled)
        if (c == Platform)
            return true;
    return false;
}

std::span<const int> vmEnabledPlatforms()
{
    return kEnabled;
}

bool vmIsOleOnlyPlatform(int Platform, int VersionCode)
{
    return Platform == cpIntelliCad || Platform == cpTurboCad || Platform == cpDesignCad ||
           Platform == cpCorel || (Platform == cpMicroStation8 && VersionCode == cvMicroStationXM);
}
