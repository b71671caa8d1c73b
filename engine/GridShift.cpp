/*
 * Loads a grid of coordinate shifts and answers shift queries at a point. A pair of text files is
 * read into two integer arrays in units of 1/10000. An NTv2 file is instead wrapped in a PROJ
 * hgridshift operation. The constructor picks the route by extension, and FGridType records which
 * one succeeded; GetShift dispatches on that value. Text grids are interpolated bilinearly from
 * the four nodes of the cell. NTv2 grids go through proj_trans, and DefineNtv2 checks one shift at
 * the grid centre before the grid is accepted.
 */
#include "engine/GridShift.h"

#include "foundation/Funkcje.h"

#include <proj.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <sys/stat.h>

namespace {

// True only for a path that stat can reach and that names a regular file; a directory or a missing
// path gives false.
bool FileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Returns the suffix from the last dot, dot included, upper-cased: "maps/a_dx.grd" gives ".GRD".
// It returns an empty string when there is no dot or when the last dot lies in a directory name,
// as in "dir.v/file".
std::string UpperExt(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    std::string ext = path.substr(dot);
    for (char& c : ext)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ext;
}

// The first number on a line, point as decimal separator.
bool FirstNumber(const std::string& line, double& value)
{
    // Spaces and tabs are skipped, then one '+', which std::from_chars does not accept. Parsing is
    // locale-independent and stops at the first character that is not part of a number, so "12.5
    // m" gives 12.5.
    std::size_t p = 0;
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t'))
        ++p;
    if (p < line.size() && line[p] == '+')
        ++p;
    const char* first = line.data() + p;
    const char* last = line.data() + line.size();
    const auto res = std::from_chars(first, last, value);
    // Text such as "inf" or "nan", which from_chars accepts, is rejected here.
    return res.ec == std::errc() && std::isfinite(value);
}

// An empty line counts as blank.
bool IsBlank(const std::string& line)
{
    return std::all_of(line.begin(), line.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

// The file is opened in binary mode so that a CRLF line keeps its '\r' up to Next, which strips
// it.
class TLineReader {
public:
    explicit TLineReader(const std::string& path) : in_(path, std::ios::binary) {}
    bool IsOpen() const { return in_.is_open(); }
    bool Next(std::string& line)
    {
        if (!std::getline(in_, line))
            return false;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return true;
    }
    // The next value line, blank lines skipped.
    bool NextValue(double& value)
    {
        // Ends at the first non-blank line: if that line does not start with a number, false is
        // returned without trying later lines. End of file also gives false.
        std::string line;
        while (Next(line))
            if (!IsBlank(line))
                return FirstNumber(line, value);
        return false;
    }

private:
    std::ifstream in_;
};

// Reads count values, each scaled by 10000 and truncated toward zero: 0.12345 gives 1234 and
// -0.12345 gives -1234. The reserve is capped at 2^20 elements, so a huge count from a header
// allocates only as values actually arrive. On failure, data keeps the values read so far.
bool ReadValues(TLineReader& reader, std::size_t count, std::vector<std::int32_t>& data)
{
    data.clear();
    data.reserve(std::min<std::size_t>(count, 1u << 20));
    for (std::size_t n = 0; n < count; ++n) {
        double value = 0;
        if (!reader.NextValue(value))
            return false;
        // The product is formed in long double before truncation, and it is range-checked against
        // int32 before the cast.
        const long double scaled = std::trunc(static_cast<long double>(value) * 10000.0L);
        if (scaled > std::numeric_limits<std::int32_t>::max() ||
            scaled < std::numeric_limits<std::int32_t>::min())
            return false;
        data.push_back(static_cast<std::int32_t>(scaled));
    }
    return true;
}

}  // namespace

// The partner file name is this path with "_dx.grd" replaced by "_dy.grd". If the replacement
// changes nothing, the pair is refused, so a "_dy.grd" path or a ".grd" path without "_dx.grd"
// leaves type 0.
TGridShift::TGridShift(const std::string& filePath)
{
    const std::string ext = UpperExt(filePath);
    if (ext == ".GRD") {
        std::string partner = filePath;
        ReplaceAll(partner, "_dx.grd", "_dy.grd");
        if (partner != filePath && FileExists(filePath) && FileExists(partner) &&
            LoadGrdFiles(filePath, partner))
            FGridType = 1;
    } else if (ext == ".GSB") {
        const auto slash = filePath.find_last_of('/');
        // Only the bare file name is passed on, so PROJ finds the grid through its own search
        // path, not in the given directory.
        const std::string name = slash == std::string::npos ? filePath : filePath.substr(slash + 1);
        if (DefineNtv2(name))
            FGridType = 2;
    }
    // LoadGrdFiles can fail after filling FDataX, so the arrays are emptied for every type but 1.
    if (FGridType != 1) {
        FDataX.clear();
        FDataY.clear();
    }
}

TGridShift::~TGridShift()
{
    if (FShiftOp != nullptr)
        proj_destroy(FShiftOp);
}

// The dx file starts with six values: Bmin, Lmin, Bmax, Lmax, cols and rows. These are followed by
// (cols+1)·(rows+1) node values, row by row. Example: 49 14 55 24 10 6 gives sB = 1, sL = 1 and
// 11·7 = 77 nodes per file.
bool TGridShift::LoadGrdFiles(const std::string& DxPath, const std::string& DyPath)
{
    TLineReader dxFile(DxPath);
    TLineReader dyFile(DyPath);
    if (!dxFile.IsOpen() || !dyFile.IsOpen())
        return false;
    double header[6];
    for (double& h : header)
        if (!dxFile.NextValue(h))
            return false;
    Bmin = header[0];
    Lmin = header[1];
    Bmax = header[2];
    Lmax = header[3];
    // Fractional counts are truncated, so 10.9 gives 10 columns.
    const double cols = std::trunc(header[4]);
    const double rows = std::trunc(header[5]);
    // A grid without cells, or with more nodes than any file could hold.
    if (cols < 1 || rows < 1 || cols > 1e7 || rows > 1e7 || (cols + 1) * (rows + 1) > 1e9)
        return false;
    Cols = static_cast<int>(cols);
    Rows = static_cast<int>(rows);
    dB = Bmax - Bmin;
    dL = Lmax - Lmin;
    // A zero extent would make GetShift divide by zero.
    if (dB == 0 || dL == 0 || !std::isfinite(dB) || !std::isfinite(dL))
        return false;
    sB = dB / Rows;
    sL = dL / Cols;
    const std::size_t count = static_cast<std::size_t>(Cols + 1) * static_cast<std::size_t>(Rows + 1);
    if (!ReadValues(dxFile, count, FDataX))
        return false;
    // The dy file's header is skipped as six raw lines, blank or not, and is not compared with the
    // dx header. Its node values must therefore follow in the same layout.
    std::string line;
    for (int n = 0; n < 6; ++n)
        if (!dyFile.Next(line))
            return false;
    return ReadValues(dyFile, count, FDataY);
}

bool TGridShift::DefineNtv2(const std::string& fileName)
{
    // The name becomes part of a PROJ definition: nothing in it may start
    // another parameter.
    if (fileName.empty() || fileName.find_first_of(" \t\r\n+\"") != std::string::npos)
        return false;
    // The operation goes on the default context.
    PJ* op = proj_create(PJ_DEFAULT_CTX, ("+proj=hgridshift +grids=" + fileName).c_str());
    if (op == nullptr)
        return false;
    // The operation is stored before the probe because GetShift reads it from the member.
    FShiftOp = op;
    // PROJ may accept a grid it cannot read and fail only when shifting:
    // shift the centre of the grid once.
    const PJ_GRID_INFO info = proj_grid_info(fileName.c_str());
    double dx = 0, dy = 0;
    const double lam = (info.lowerleft.lam + info.upperright.lam) / 2;
    const double phi = (info.lowerleft.phi + info.upperright.phi) / 2;
    // FGridType is set to 2 for a moment so that GetShift takes the PROJ branch, then reset. The
    // constructor sets it to 2 for good only when this function returns true.
    FGridType = 2;
    // An empty filename from proj_grid_info means PROJ did not find the grid, and the
    // short-circuit then skips the probe.
    const bool ok = info.filename[0] != '\0' && GetShift(lam, phi, dx, dy);
    FGridType = 0;
    if (!ok) {
        proj_destroy(FShiftOp);
        FShiftOp = nullptr;
        return false;
    }
    return true;
}

void TGridShift::GetNodeShift(int Col, int Row, int& dx, int& dy) const
{
    // Nodes are stored row-major with Cols+1 per row, so col runs 0..Cols and row runs 0..Rows.
    // Nothing is bounds-checked here: GetShift passes only col < Cols and row < Rows, so col+1 and
    // row+1 stay inside.
    const std::size_t index =
        static_cast<std::size_t>(Col) + static_cast<std::size_t>(Row) * static_cast<std::size_t>(Cols + 1);
    dx = FDataX[index];
    dy = FDataY[index];
}

bool TGridShift::GetShift(double B, double L, double& dx, double& dy) const
{
    switch (FGridType) {
    case 1: {
        // Cell indices are computed from the position. With the grid 49 14 55 24 10 6, the point B
        // = 51.5, L = 16.25 gives colF = trunc(10·2.25/10) = 2 and rowF = trunc(6·2.5/6) = 2.
        const long double colF = std::trunc(Cols * (static_cast<long double>(L) - Lmin) / dL);
        const long double rowF = std::trunc(Rows * (static_cast<long double>(B) - Bmin) / dB);
        // Also false for NaN input.
        if (!(colF >= 0 && colF < Cols && rowF >= 0 && rowF < Rows))
            return false;
        const int col = static_cast<int>(colF);
        const int row = static_cast<int>(rowF);
        // These are fractions inside the cell. In the example above, tB = (51.5−49−2)/1 = 0.5 and
        // tL = (16.25−14−2)/1 = 0.25.
        const long double tB = (static_cast<long double>(B) - Bmin - row * static_cast<long double>(sB)) / sB;
        const long double tL = (static_cast<long double>(L) - Lmin - col * static_cast<long double>(sL)) / sL;
        int x00, y00, x10, y10, x01, y01, x11, y11;
        GetNodeShift(col, row, x00, y00);
        GetNodeShift(col + 1, row, x10, y10);
        GetNodeShift(col, row + 1, x01, y01);
        GetNodeShift(col + 1, row + 1, x11, y11);
        // The weights sum to 1. In the example they are w00 = 0.375, w10 = 0.125, w01 = 0.375 and
        // w11 = 0.125.
        const long double w00 = (1 - tB) * (1 - tL);
        const long double w10 = tL * (1 - tB);
        const long double w01 = tB * (1 - tL);
        const long double w11 = tB * tL;
        // Each node value is divided by 10000 to return to the grid's units.
        dx = static_cast<double>(x00 / 10000.0L * w00 + x10 / 10000.0L * w10 +
                                 x01 / 10000.0L * w01 + x11 / 10000.0L * w11);
        dy = static_cast<double>(y00 / 10000.0L * w00 + y10 / 10000.0L * w10 +
                                 y01 / 10000.0L * w01 + y11 / 10000.0L * w11);
        return true;
    }
    case 2: {
        // The error state is reset first so that an error left by an earlier call is not read as
        // this call's.
        proj_errno_reset(FShiftOp);
        // This runs the inverse direction of hgridshift with B as the first coordinate. dx and dy
        // are the differences between that output and the input.
        const PJ_COORD out = proj_trans(FShiftOp, PJ_INV, proj_coord(B, L, 0, 0));
        if (proj_errno(FShiftOp) != 0 || !std::isfinite(out.xy.x) || !std::isfinite(out.xy.y))
            return false;
        dx = out.xy.x - B;
        dy = out.xy.y - L;
        return true;
    }
    default:
        dx = 0;
        dy = 0;
        return false;
    }
}

// For type 2, x + dx equals the inverse hgridshift output exactly. The shift is always evaluated
// at the unshifted input point. On failure, x and y keep their values.
bool TGridShift::AddShift(double& x, double& y) const
{
    double dx = 0, dy = 0;
    const bool ok = GetShift(x, y, dx, dy);
    if (ok) {
        x = x + dx;
        y = y + dy;
    }
    return ok;
}

// For type 2, x − dx is 2x − out: a step of the same size as AddShift's, in the opposite
// direction.
bool TGridShift::SubstractShift(double& x, double& y) const
{
    double dx = 0, dy = 0;
    const bool ok = GetShift(x, y, dx, dy);
    if (ok) {
        x = x - dx;
        y = y - dy;
    }
    return ok;
}
