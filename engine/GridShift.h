#pragma once
// A grid of coordinate shifts: a pair of text files ("_dx.grd", "_dy.grd")
// or an NTv2 file (".gsb") used through PROJ.
#include <cstdint>
#include <string>
#include <vector>

struct PJconsts;

class TGridShift {
public:
    // Reads or defines the grid; never fails: an unusable file gives type 0.
    // An NTv2 file is looked up in PROJ's search path of the default context.
    explicit TGridShift(const std::string& filePath);
    ~TGridShift();
    TGridShift(const TGridShift&) = delete;
    TGridShift& operator=(const TGridShift&) = delete;

    // Shift at (B, L): text grids in the grid's units, NTv2 in radians
    // (B longitude, L latitude). False outside the grid or for type 0,
    // with dx and dy then left unchanged (type 0: set to 0).
    bool GetShift(double B, double L, double& dx, double& dy) const;
    // x += dx, y += dy when GetShift succeeds.
    bool AddShift(double& x, double& y) const;
    // x -= dx, y -= dy when GetShift succeeds.
    bool SubstractShift(double& x, double& y) const;

    // 0 no grid, 1 text grid pair, 2 NTv2 grid through PROJ.
    std::uint8_t GridType() const { return FGridType; }
    double GetBmin() const { return Bmin; }
    double GetBmax() const { return Bmax; }
    double GetLmin() const { return Lmin; }
    double GetLmax() const { return Lmax; }
    int GetRows() const { return Rows; }
    int GetCols() const { return Cols; }

private:
    void GetNodeShift(int Col, int Row, int& dx, int& dy) const;
    bool LoadGrdFiles(const std::string& DxPath, const std::string& DyPath);
    bool DefineNtv2(const std::string& fileName);

    std::vector<std::int32_t> FDataX;   // shifts in 1/10000, truncated
    std::vector<std::int32_t> FDataY;
    double dB = 0, dL = 0, sB = 0, sL = 0;
    std::uint8_t FGridType = 0;
    PJconsts* FShiftOp = nullptr;       // NTv2: GRS80 longlat to the grid's datum
    double Bmin = 0, Bmax = 0, Lmin = 0, Lmax = 0;
    int Rows = 0, Cols = 0;
};
