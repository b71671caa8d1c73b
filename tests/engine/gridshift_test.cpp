/*
 * Tests TGridShift on two kinds of grid: a pair of text files whose names differ only in _dx and
 * _dy, each with a six-number header and one value per node, and an NTv2 .gsb file that is found
 * through the PROJ default context's search path. Helpers write the text files into a fresh
 * temporary folder, which is deleted together with its ScratchDir. The text tests check bilinear
 * weights, the margin accepted around the grid, storage in ten-thousandths and the files that must
 * be rejected. The NTv2 tests compare the shift with cs2cs when that tool is available. Each test
 * first reads GridType, where 1 is the text pair, 2 the NTv2 grid and 0 no usable grid, then calls
 * GetShift, AddShift and SubstractShift.
 */
#include "engine/GridShift.h"

#include "proj_cs2cs.h"

#include <gtest/gtest.h>
#include <proj.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Owns a uniquely named folder made by mkdtemp under TMPDIR, or under /tmp when TMPDIR is unset or
// empty; the destructor removes it with everything written into it.
class ScratchDir {
public:
    ScratchDir()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/dorvik-grid-XXXXXX";
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern is copied into a writable,
        // NUL-terminated buffer.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        path_ = mkdtemp(buf.data());
    }
    ~ScratchDir() { fs::remove_all(path_); }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Writes the six header lines in the order Bmin, Lmin, Bmax, Lmax, column count, row count;
// std::to_chars gives the shortest text that reads back as the same double, so 20 is written as 20
// and 1e8 as 1e+08.
std::string Header(double bmin, double lmin, double bmax, double lmax, double cols, double rows)
{
    auto n = [](double v) {
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        return std::string(buf, r.ptr);
    };
    return n(bmin) + "\n" + n(lmin) + "\n" + n(bmax) + "\n" + n(lmax) + "\n" + n(cols) + "\n" + n(rows) + "\n";
}

// Writes one value per line, each ending in LF; values are passed as text so a test can put
// non-numbers into the file.
std::string Values(const std::vector<std::string>& v)
{
    std::string s;
    for (const auto& x : v)
        s += x + "\n";
    return s;
}

// 2 x 2 cells over B 0..20, L 0..20: nodes (c, r) at index c + 3 r.
// dx is 1.0 at node (1, 0) only; dy is 2.0 at node (0, 1) only.
std::string MakeTwoByTwo(const ScratchDir& dir, const std::string& base)
{
    // With 2 columns and 2 rows over 0..20 on each axis, every cell spans 10 units, and the 3 by 3
    // nodes need nine values per file.
    const std::string head = Header(0, 0, 20, 20, 2, 2);
    WriteText(dir.File(base + "_dx.grd"), head + Values({"0", "1.0", "0", "0", "0", "0", "0", "0", "0"}));
    WriteText(dir.File(base + "_dy.grd"), head + Values({"0", "0", "0", "2.0", "0", "0", "0", "0", "0"}));
    // Only the _dx name is returned; the grid has to find its _dy partner by itself.
    return dir.File(base + "_dx.grd");
}

// One probe point with its expected result; dx and dy are ignored when inside is false.
struct ShiftCase {
    const char* name;
    double B, L;
    bool inside;
    double dx, dy;
};

TEST(TextGrid, BilinearWeightsOfTheNodes)
{
    ScratchDir dir;
    TGridShift grid(MakeTwoByTwo(dir, "pl"));
    ASSERT_EQ(grid.GridType(), 1);
    // Column c follows L and row r follows B. For B 2.5, L 7.5 the fractions are tB 0.25 and tL
    // 0.75, so dx is tL (1 - tB) = 0.5625 and dy is 2 (1 - tL) tB = 0.125. Points up to a quarter
    // cell below Lmin or Bmin are extrapolated with negative fractions, while Lmax and Bmax
    // themselves, and a whole cell below the minimum, count as outside.
    const ShiftCase cases[] = {
        {"centre of cell (0,0)", 5, 5, true, 0.25, 0.5},
        {"tB 0.25, tL 0.75", 2.5, 7.5, true, 0.5625, 2.0 * 0.25 * 0.25},
        {"on node (1,0)", 0, 10, true, 1.0, 0},
        {"on node (0,1)", 10, 0, true, 0, 2.0},
        {"far cell", 15, 15, true, 0, 0},
        {"a quarter cell below Lmin", 5, -2.5, true, -0.25 * 0.5, 0.5 * 1.25 * 2.0},
        {"a quarter cell below Bmin", -2.5, 5, true, 0.5 * 1.25, 2.0 * -0.25 * 0.5},
        {"exactly at Lmax", 5, 20, false, 0, 0},
        {"exactly at Bmax", 20, 5, false, 0, 0},
        {"a whole cell below Lmin", 5, -10, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 99 is a sentinel: outside the grid, GetShift must leave dx and dy as they were.
        double dx = 99, dy = 99;
        EXPECT_EQ(grid.GetShift(c.B, c.L, dx, dy), c.inside);
        if (c.inside) {
            EXPECT_NEAR(dx, c.dx, 1e-12);
            EXPECT_NEAR(dy, c.dy, 1e-12);
        } else {
            EXPECT_EQ(dx, 99);
            EXPECT_EQ(dy, 99);
        }
        // AddShift and SubstractShift move the point by the shift GetShift reports, return the
        // same inside flag and leave the point unchanged outside the grid.
        double x = c.B, y = c.L;
        EXPECT_EQ(grid.AddShift(x, y), c.inside);
        EXPECT_NEAR(x, c.B + (c.inside ? c.dx : 0), 1e-12);
        EXPECT_NEAR(y, c.L + (c.inside ? c.dy : 0), 1e-12);
        x = c.B;
        y = c.L;
        EXPECT_EQ(grid.SubstractShift(x, y), c.inside);
        EXPECT_NEAR(x, c.B - (c.inside ? c.dx : 0), 1e-12);
        EXPECT_NEAR(y, c.L - (c.inside ? c.dy : 0), 1e-12);
    }
}

TEST(TextGrid, ValuesAreKeptInTenThousandths)
{
    ScratchDir dir;
    struct Case { const char* value; double shift; };
    // Values are cut toward zero to a multiple of 0.0001, so 0.00019 and -0.00019 each keep one
    // unit, 1.23456789 becomes 1.2345 and 0.00009 becomes 0.
    const Case cases[] = {{"0.00019", 0.0001}, {"-0.00019", -0.0001}, {"1.23456789", 1.2345}, {"0.00009", 0}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string base = "v" + std::to_string(n++);
        // All four nodes of the single cell hold the same value, so every point in the cell gets
        // that value whatever its weights.
        const std::vector<std::string> all(4, c.value);
        // One cell; lines end in CR LF here, and values may carry text after the number.
        std::string head = Header(100, 200, 110, 220, 1, 1);
        WriteText(dir.File(base + "_dx.grd"), head + Values(all));
        std::string crlf;
        for (const auto& v : all)
            crlf += v + " shift\r\n";
        // Only the value lines of the dy file get CR LF and trailing words; its header stays in
        // LF.
        WriteText(dir.File(base + "_dy.grd"), head + crlf);
        TGridShift grid(dir.File(base + "_dx.grd"));
        ASSERT_EQ(grid.GridType(), 1);
        double dx = 0, dy = 0;
        // B 103 and L 211 lie inside the one cell spanning B 100..110 and L 200..220.
        ASSERT_TRUE(grid.GetShift(103, 211, dx, dy));
        EXPECT_NEAR(dx, c.shift, 1e-15);
        EXPECT_NEAR(dy, c.shift, 1e-15);
    }
}

TEST(TextGrid, UnusableFilesGiveNoGrid)
{
    ScratchDir dir;
    const std::string good = Header(0, 0, 20, 20, 2, 2);
    const std::vector<std::string> nine(9, "0.5");
    const std::vector<std::string> eight(8, "0.5");
    struct Case {
        const char* name;
        std::string dx, dy;
        bool writeDy;
    };
    // Every case must yield no grid: no partner, a zero or negative count, too few values in
    // either file, a non-number, a short header, zero extent, a value too large to keep in
    // ten-thousandths, or counts far beyond the values given.
    const Case cases[] = {
        {"no partner file", good + Values(nine), "", false},
        {"zero columns", Header(0, 0, 20, 20, 0, 2) + Values(nine), Header(0, 0, 20, 20, 0, 2) + Values(nine), true},
        {"zero rows", Header(0, 0, 20, 20, 2, 0) + Values(nine), Header(0, 0, 20, 20, 2, 0) + Values(nine), true},
        {"negative count", Header(0, 0, 20, 20, -2, 2) + Values(nine), good + Values(nine), true},
        {"fewer dx values", good + Values(eight), good + Values(nine), true},
        {"fewer dy values", good + Values(nine), good + Values(eight), true},
        {"dy header only", good + Values(nine), good, true},
        {"a value that is no number", good + Values({"0", "1", "x", "0", "0", "0", "0", "0", "0"}), good + Values(nine), true},
        {"header cut short", "0\n0\n20\n", good + Values(nine), true},
        {"zero extent", Header(0, 0, 0, 20, 2, 2) + Values(nine), good + Values(nine), true},
        {"shift beyond the storage", good + Values({"1e9", "0", "0", "0", "0", "0", "0", "0", "0"}), good + Values(nine), true},
        {"huge counts", Header(0, 0, 20, 20, 1e8, 1e8) + Values(nine), good + Values(nine), true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own base name, so files left by earlier cases in the shared folder
        // cannot act as its partner.
        const std::string base = "bad" + std::to_string(n++);
        WriteText(dir.File(base + "_dx.grd"), c.dx);
        if (c.writeDy)
            WriteText(dir.File(base + "_dy.grd"), c.dy);
        TGridShift grid(dir.File(base + "_dx.grd"));
        EXPECT_EQ(grid.GridType(), 0);
        // Unlike a point outside a loaded grid, a grid that failed to load sets both outputs to 0
        // while GetShift returns false.
        double dx = 5, dy = 5;
        EXPECT_FALSE(grid.GetShift(5, 5, dx, dy));
        EXPECT_EQ(dx, 0);
        EXPECT_EQ(dy, 0);
        double x = 5, y = 5;
        EXPECT_FALSE(grid.AddShift(x, y));
        EXPECT_EQ(x, 5);
        EXPECT_EQ(y, 5);
    }
}

TEST(TextGrid, NamesThatAreNoGridPair)
{
    ScratchDir dir;
    const std::string content = Header(0, 0, 20, 20, 2, 2) + Values(std::vector<std::string>(9, "1"));
    // An upper-case name has no partner by the exact-case replacement, and
    // must not serve as its own partner.
    WriteText(dir.File("UP_DX.GRD"), content);
    WriteText(dir.File("UP_DY.GRD"), content);
    WriteText(dir.File("plain.grd"), content);
    WriteText(dir.File("other_dx.txt"), content);
    WriteText(dir.File("other_dy.txt"), content);
    // Each of these must give no grid: the upper-case pair, a name without _dx, a pair with a .txt
    // extension, a file that does not exist and a name with no extension.
    for (const char* name : {"UP_DX.GRD", "plain.grd", "other_dx.txt", "missing_dx.grd", "noext"}) {
        TGridShift grid(dir.File(name));
        EXPECT_EQ(grid.GridType(), 0) << name;
    }
    // The extension is compared in any case.
    WriteText(dir.File("mixed_dx.grd"), content);
    WriteText(dir.File("mixed_dy.grd"), content);
    TGridShift mixed(dir.File("mixed_dx.grd"));
    EXPECT_EQ(mixed.GridType(), 1);
}

// Points are handed to PROJ through the default context's search path;
// the fixture points it at a folder of its own and restores it afterwards.
class Ntv2Grid : public ::testing::Test {
protected:
    // Skips the test when the grid file is absent from the listed data folder. Otherwise it copies
    // the grid, together with a file that begins with an NTv2 header keyword but holds no grid,
    // into the scratch folder, which becomes the only search path.
    void SetUp() override
    {
        const char* dataDir = nullptr;
        for (const char* d : {"/usr/share/proj"})
            if (fs::exists(std::string(d) + "/BETA2007.gsb"))
                dataDir = d;
        if (dataDir == nullptr)
            GTEST_SKIP() << "BETA2007.gsb of proj-data is not installed";
        fs::copy_file(std::string(dataDir) + "/BETA2007.gsb", dir_.File("BETA2007.gsb"));
        WriteText(dir_.File("broken.gsb"), "NUM_OREC this is not a grid\n");
        const char* paths[] = {dir_.Path().c_str()};
        proj_context_set_search_paths(PJ_DEFAULT_CTX, 1, paths);
    }
    // Clears the search paths set in SetUp so that later tests do not look in this folder.
    void TearDown() override { proj_context_set_search_paths(PJ_DEFAULT_CTX, 0, nullptr); }

    // Constructed before SetUp and removed after TearDown, so the folder outlives every use of the
    // search path.
    ScratchDir dir_;
};

// Converts degrees to radians; the NTv2 grid takes and returns longitude and latitude in radians,
// longitude first.
constexpr double kDeg = M_PI / 180;

TEST_F(Ntv2Grid, ShiftsAsTheClassicDatumShiftDoes)
{
    // The folder part of this path does not exist; only the file name is looked up.
    TGridShift grid("/elsewhere/Grids/BETA2007.gsb");   // found by name in the search path
    ASSERT_EQ(grid.GridType(), 2);
    struct Case { double lon, lat; };
    const Case cases[] = {{10, 50}, {7.1, 53.2}, {13.4, 48.1}, {8.5, 47.9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lon);
        double dx = 0, dy = 0;
        ASSERT_TRUE(grid.GetShift(c.lon * kDeg, c.lat * kDeg, dx, dy));
        // Some arc seconds, as a datum shift in Germany is.
        EXPECT_GT(std::hypot(dx, dy) / kDeg * 3600, 1.0);
        EXPECT_LT(std::hypot(dx, dy) / kDeg * 3600, 10.0);
        if (Cs2csAvailable()) {
            // cs2cs maps a GRS80 longlat point with a zero datum shift onto the same ellipsoid
            // with the grid applied, in degrees; the grid's shift must match it within 1e-9
            // radians.
            const auto ref = Cs2cs("+proj=longlat +ellps=GRS80 +towgs84=0,0,0,0,0,0,0 +no_defs",
                                   "+proj=longlat +ellps=GRS80 +nadgrids=" + dir_.File("BETA2007.gsb") + " +no_defs",
                                   c.lon, c.lat);
            ASSERT_TRUE(ref.has_value());
            EXPECT_NEAR(c.lon * kDeg + dx, ref->first * kDeg, 1e-9);
            EXPECT_NEAR(c.lat * kDeg + dy, ref->second * kDeg, 1e-9);
        }
        double x = c.lon * kDeg, y = c.lat * kDeg;
        ASSERT_TRUE(grid.AddShift(x, y));
        // Exact equality holds because AddShift adds the same dx and dy that GetShift returned.
        EXPECT_EQ(x, c.lon * kDeg + dx);
        EXPECT_EQ(y, c.lat * kDeg + dy);
        x = c.lon * kDeg;
        y = c.lat * kDeg;
        ASSERT_TRUE(grid.SubstractShift(x, y));
        EXPECT_EQ(x, c.lon * kDeg - dx);
        EXPECT_EQ(y, c.lat * kDeg - dy);
    }
}

TEST_F(Ntv2Grid, PointOutsideTheGridIsLeftAlone)
{
    // The extension is compared in any case, the name as it stands.
    fs::copy_file(dir_.File("BETA2007.gsb"), dir_.File("beta.GSB"));
    // A relative name with an upper-case extension is still found through the search path.
    TGridShift grid("beta.GSB");
    ASSERT_EQ(grid.GridType(), 2);
    // Longitude 100 and latitude -30 degrees lie far outside this grid, so AddShift returns false
    // and leaves the point as given.
    double x = 100 * kDeg, y = -30 * kDeg;
    EXPECT_FALSE(grid.AddShift(x, y));
    EXPECT_EQ(x, 100 * kDeg);
    EXPECT_EQ(y, -30 * kDeg);
}

TEST_F(Ntv2Grid, GridsPROJCannotUseGiveNoGrid)
{
    // A missing file, a file that is no grid, a name carrying a PROJ parameter and a name with a
    // blank must each give type 0 and no shift.
    for (const char* name : {"missing.gsb", "broken.gsb", "BETA2007.gsb +proj=merc.gsb", "two words.gsb"}) {
        TGridShift grid(dir_.File(name));
        EXPECT_EQ(grid.GridType(), 0) << name;
        double dx = 1, dy = 1;
        EXPECT_FALSE(grid.GetShift(10 * kDeg, 50 * kDeg, dx, dy));
    }
}

}  // namespace
