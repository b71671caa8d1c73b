// Text grid files over any pair of files (split at the first NUL byte):
// a grid that loads answers inside its box and refuses outside it.
#include "fuzz/FuzzScratch.h"

#include "engine/GridShift.h"

#include <cmath>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string all(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = all.find('\0');
    const std::string dx = nul == std::string::npos ? all : all.substr(0, nul);
    const std::string dy = nul == std::string::npos ? all : all.substr(nul + 1);
    const std::string path = fuzz::Path("grid_dx.grd");
    fuzz::Spit(path, dx);
    fuzz::Spit(fuzz::Path("grid_dy.grd"), dy);

    TGridShift grid(path);
    double sx = 7, sy = 7;
    if (grid.GridType() != 1) {
        fuzz::Check(grid.GridType() == 0, "a text grid of another type");
        fuzz::Check(!grid.GetShift(1, 1, sx, sy), "an unusable grid gave a shift");
        return 0;
    }
    fuzz::Check(grid.GetRows() >= 1 && grid.GetCols() >= 1, "a grid without cells loaded");
    const double bmin = grid.GetBmin(), bmax = grid.GetBmax();
    const double lmin = grid.GetLmin(), lmax = grid.GetLmax();
    fuzz::Check(std::isfinite(bmax - bmin) && std::isfinite(lmax - lmin), "a grid of no finite size loaded");

    // Outside the box (either orientation) and NaN: refused, values kept.
    const double outB = bmax > bmin ? bmax + (bmax - bmin) : bmax - (bmin - bmax);
    for (double b : {outB, std::nan("")}) {
        sx = 7, sy = 7;
        fuzz::Check(!grid.GetShift(b, lmin / 2 + lmax / 2, sx, sy), "a shift outside the grid");
        fuzz::Check(sx == 7 && sy == 7, "a refused shift changed its values");
    }
    // The centre and a point near every corner.
    for (double tb : {0.5, 0.001, 0.999}) {
        for (double tl : {0.5, 0.001, 0.999}) {
            const double b = bmin + (bmax - bmin) * tb, l = lmin + (lmax - lmin) * tl;
            if (grid.GetShift(b, l, sx, sy))
                fuzz::Check(std::isfinite(sx) && std::isfinite(sy), "a shift that is not a number");
        }
    }
    double x = 10, y = 20;
    if (grid.AddShift(x, y))
        grid.SubstractShift(x, y);
    return 0;
}
