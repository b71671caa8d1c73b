#pragma once
// Point tables filled through the point library (app/PointBase.h): the
// attached coordinate database TCoordTable and the in-memory TGeoTable.
// Each load fills its table inside the library call through a module
// target, which is cleared once the load returns.
#include "app/PointBase.h"
#include "cadlink/model/OwnedList.h"

#include <QObject>

#include <cstdint>
#include <string>

// One point of an attached database.
struct TGeoPnt {
    double x = 0;  // X (northing)
    double y = 0;  // Y (easting)
    double h = 0;  // 1e20 or more: no height
    std::string code;  // at most 10 characters
    std::string nr;
    std::int32_t color = 0;    // not set here
    void* layer = nullptr;     // a layer record of the CAD model; not set here
};

// Heights at or above this mean "no height".
constexpr double NoHeight = 1e20;

// One attached coordinate database kept in memory, in the library's order.
class TCoordTable {
public:
    // Create: an empty list, FilePath := DbPath, Reload.
    explicit TCoordTable(const std::string& DbPath);
    ~TCoordTable();
    TCoordTable(const TCoordTable&) = delete;
    TCoordTable& operator=(const TCoordTable&) = delete;

    std::string FilePath;
    std::uint8_t UserByte = 0;
    void* UserPointer = nullptr;

    // Empties the list and loads FilePath (nothing when it is empty).
    void Reload();
    // The point nearest to (x, y) in the plane, the first one among equal
    // distances; with HMustExists points without a height are skipped.
    // Null when none. h is not used.
    const TGeoPnt* GetNearestPoint(double x, double y, double h, bool HMustExists) const;
    // The first point whose number equals nr exactly; null when none.
    const TGeoPnt* GetPointByNr(const std::string& nr) const;
    // Starts the viewer beside the library on FilePath; nothing when it is missing.
    void ViewTableInSarnevo() const;

    int Count() const { return fCoordList.Count(); }
    const TGeoPnt& Points(int index) const { return fCoordList[index]; }

private:
    TOwnedList<TGeoPnt> fCoordList;
};

// The viewer's parameters: the path in double quotes (Windows rules), then
// " /cad:" and the platform code when one is set (platform != 0).
std::string ViewerParameters(const std::string& path, int platform);

enum TGeoTableType { gttFile, gttNvGrid, gttDB, gttBinFile, gttBinFileGNSS, gttMemory };

// One point of a memory table.
struct TGeoPointGNSS {
    std::int32_t id = 0;  // 1-based position at insertion
    std::string longName;
    std::string name;  // the point number, at most 20 characters
    std::string code;  // at most 10 characters
    double x = 0, y = 0, h = 0, lat = 0, lon = 0, eh = 0;
    double time = 0;  // date-time
    std::uint8_t sourceType = 0;
    bool selected = false;
    std::string mdata, xdata;
};

// A point table; the program builds only the gttMemory kind.
class TGeoTable : public QObject {
public:
    // No points, not active; the caller sets GeoTableType and Active.
    explicit TGeoTable(QObject* AOwner = nullptr);
    ~TGeoTable() override;

    TGeoTableType GeoTableType = gttMemory;
    bool Active = false;
    // The cursor, 1-based.
    int Index = 0;

    // -1 when not active.
    int Count() const;
    // Appends the points of a file read through the library. False when the
    // library is missing (after its warning) or no point was read.
    bool ImportFile(const std::string& FilePath);
    // Only while active and with a number: the number cut to 20 and the
    // code to 10 characters.
    bool AddPoint(const std::string& Nr, const std::string& Code, double X, double Y, double H);
    // The first point with exactly this number; Index := its position.
    bool NrExists(const std::string& Nr);
    // Point Idx (1-based); outside 1..Count the outputs are empty and 1e20.
    bool GetNrCXYHbyIndex(int Idx, std::string& Nr, std::string& Code, double& X, double& Y, double& H) const;
    bool GetCXYHbyNr(const std::string& Nr, std::string& Code, double& X, double& Y, double& H);

private:
    TOwnedList<TGeoPointGNSS> fPoints;
    int fCount = -1;
};

// The two callbacks: each adds to the current module target, if any.
extern "C" {
void CoordTableAddPoint(const char* nr, const char* code, double x, double y, double h);
void GeoTableAddPoint(const char* nr, const char* code, double x, double y, double h);
}
