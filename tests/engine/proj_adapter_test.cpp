/*
 * Tests the PROJ adapter. ProjInitPlus turns definition strings into TProjSystem objects and
 * ProjFree releases them. ProjTransform moves points, in radians for geographic systems, and the
 * error number and text stay readable after failures. The grid search path is covered too.
 * SystemPtr ties each system to a scope, and the fixture calls ProjAdapterShutdown after every
 * test so no adapter state carries into the next. Results are checked against the cs2cs program
 * where it is installed, and otherwise against round trips, single-point runs or known false
 * eastings.
 */
#include "engine/ProjAdapter.h"
#include "proj_cs2cs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

namespace fs = std::filesystem;

namespace {

// Degrees to radians: ProjTransform takes and gives geographic coordinates in radians.
constexpr double kDeg = std::numbers::pi / 180.0;

const char* const kWgs84 = "+proj=longlat +ellps=WGS84 +datum=WGS84 +no_defs";
const char* const k1992 =
    "+proj=tmerc +lat_0=0 +lon_0=19 +k=0.9993 +x_0=500000 +y_0=-5300000 +ellps=GRS80 "
    "+towgs84=0,0,0,0,0,0,0 +units=m +no_defs";
const char* const k2000z7 =
    "+proj=tmerc +lat_0=0 +lon_0=21 +k=0.999923 +x_0=7500000 +y_0=0 +ellps=GRS80 "
    "+towgs84=0,0,0,0,0,0,0 +units=m +no_defs";
const char* const kUtm34 = "+proj=utm +zone=34 +ellps=WGS84 +datum=WGS84 +units=m +no_defs";
const char* const kKrassowskiGeo =
    "+proj=longlat +ellps=krass +towgs84=33.4297,-146.5746,-76.2865,-0.35867,-0.05283,0.84354,"
    "-0.84078 +no_defs";

// Owns one system from ProjInitPlus, possibly null, and frees it on scope exit. Copying is deleted
// so no system is freed twice.
struct SystemPtr {
    TProjSystem* p = nullptr;
    explicit SystemPtr(const std::string& def) : p(ProjInitPlus(def)) {}
    ~SystemPtr() { ProjFree(p); }
    SystemPtr(const SystemPtr&) = delete;
    SystemPtr& operator=(const SystemPtr&) = delete;
};

class ProjAdapter : public ::testing::Test {
protected:
    // Runs after every test, so whatever the adapter keeps between calls starts afresh each time.
    void TearDown() override { ProjAdapterShutdown(); }
};

TEST_F(ProjAdapter, RefusedDefinitionsGiveNumberAndText)
{
    const char* refused[] = {
        "+proj=nosuchprojection +ellps=GRS80",
        "+proj=tmerc +k=-1 +ellps=GRS80",
        "+proj=tmerc +ellps=nosuchellipsoid",
        "no plus signs at all",
        "+ellps=GRS80 +units=m +no_defs",  // no projection named
        "+projBtmerc +lat_0=0 +ellps=GRS80",
        // PROJ itself takes these, a definition string is never one.
        "EPSG:2180",
        "ETRS89 / Poland CS92",
        "GEOGCRS[\"WGS 84\",DATUM[\"World Geodetic System 1984\",ELLIPSOID[\"WGS 84\",6378137,"
        "298.257223563]],CS[ellipsoidal,2],AXIS[\"latitude\",north],AXIS[\"longitude\",east],"
        "UNIT[\"degree\",0.0174532925199433]]",
        // An operation, not a coordinate system.
        "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad",
    };
    for (const char* def : refused) {
        SCOPED_TRACE(def);
        // Each refused definition must give null, a nonzero error number and a nonempty text for
        // that number.
        TProjSystem* s = ProjInitPlus(def);
        EXPECT_EQ(s, nullptr);
        // ProjFree is handed the null result, just as SystemPtr's destructor would be for a
        // refused definition.
        ProjFree(s);
        EXPECT_NE(ProjGetErrno(), 0);
        EXPECT_FALSE(ProjStrErrno(ProjGetErrno()).empty());
    }
    // A later success clears the number.
    SystemPtr ok(kWgs84);
    ASSERT_NE(ok.p, nullptr);
    EXPECT_EQ(ProjGetErrno(), 0);
}

TEST_F(ProjAdapter, GeographicSystemsAreRecognised)
{
    struct Case {
        const char* def;
        bool latLong;
    } cases[] = {
        {kWgs84, true},
        {kKrassowskiGeo, true},  // bound to WGS 84 by its shift
        {"+proj=latlong +ellps=GRS80 +no_defs", true},
        {"  +ellps=GRS80 +proj=longlat +no_defs", true},
        {k1992, false},
        {kUtm34, false},
        {"+proj=geocent +ellps=GRS80 +units=m +no_defs", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.def);
        SystemPtr s(c.def);
        ASSERT_NE(s.p, nullptr);
        // Definition must return the text exactly as given, leading spaces included.
        EXPECT_EQ(s.p->IsLatLong(), c.latLong);
        EXPECT_EQ(s.p->Definition(), c.def);
    }
}

// Radians in and out, longitude first, against cs2cs in degrees.
TEST_F(ProjAdapter, PointsMatchCs2cs)
{
    if (!Cs2csAvailable())
        GTEST_SKIP() << "cs2cs not installed";
    struct Case {
        const char* src;
        const char* dst;
        double x, y;  // easting/longitude in degrees, northing/latitude
    } cases[] = {
        {kWgs84, k1992, 21.01, 52.23},
        {k1992, kWgs84, 637231.09, 486786.39},
        {k1992, k2000z7, 637231.09, 486786.39},
        {kUtm34, k1992, 500000.0, 5800000.0},
        {kKrassowskiGeo, k1992, 18.5, 50.1},
        {k1992, kKrassowskiGeo, 450000.0, 250000.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.src) + " -> " + c.dst);
        SystemPtr src(c.src), dst(c.dst);
        ASSERT_NE(src.p, nullptr);
        ASSERT_NE(dst.p, nullptr);
        auto ref = Cs2cs(c.src, c.dst, c.x, c.y);
        ASSERT_TRUE(ref.has_value());
        // cs2cs works in degrees, so geographic input is converted to radians here and geographic
        // output is compared in radians below.
        double x = src.p->IsLatLong() ? c.x * kDeg : c.x;
        double y = src.p->IsLatLong() ? c.y * kDeg : c.y;
        double z = 0;
        // A return of 0 means success. Count 1 with offset 0 moves a single point.
        ASSERT_EQ(ProjTransform(src.p, dst.p, 1, 0, &x, &y, &z), 0);
        if (dst.p->IsLatLong()) {
            EXPECT_NEAR(x, ref->first * kDeg, 1e-10);   // well under 1 mm
            EXPECT_NEAR(y, ref->second * kDeg, 1e-10);
        } else {
            // Plane results must agree with cs2cs to a millimetre.
            EXPECT_NEAR(x, ref->first, 1e-3);
            EXPECT_NEAR(y, ref->second, 1e-3);
        }
    }
}

TEST_F(ProjAdapter, RoundTripReturnsToStart)
{
    SystemPtr geo(kWgs84), plane(k2000z7);
    const double lon = 21.5 * kDeg, lat = 50.75 * kDeg;
    double x = lon, y = lat;
    // z may be null when no height is carried.
    ASSERT_EQ(ProjTransform(geo.p, plane.p, 1, 0, &x, &y, nullptr), 0);
    // The definition has a false easting of 7500000 and a central meridian of 21, so a point half
    // a degree east lies above 7000000.
    EXPECT_GT(x, 7000000.0);
    ASSERT_EQ(ProjTransform(plane.p, geo.p, 1, 0, &x, &y, nullptr), 0);
    // 1e-11 rad is far below a millimetre on the ground, so the round trip must lose nothing
    // measurable.
    EXPECT_NEAR(x, lon, 1e-11);
    EXPECT_NEAR(y, lat, 1e-11);
}

TEST_F(ProjAdapter, SeveralPointsWithOffset)
{
    SystemPtr geo(kWgs84), plane(k1992);
    // Interleaved (x, y) pairs: stride 2 over one array.
    double xy[6] = {19.0 * kDeg, 52.0 * kDeg, 21.0 * kDeg, 50.0 * kDeg, 23.0 * kDeg, 54.0 * kDeg};
    double single[6];
    std::copy(std::begin(xy), std::end(xy), single);
    // Three points with offset 2: x and y are read and written at every second double, starting
    // from xy and from xy + 1.
    ASSERT_EQ(ProjTransform(geo.p, plane.p, 3, 2, xy, xy + 1, nullptr), 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(ProjTransform(geo.p, plane.p, 1, 0, &single[2 * i], &single[2 * i + 1], nullptr), 0);
        EXPECT_DOUBLE_EQ(xy[2 * i], single[2 * i]);
        EXPECT_DOUBLE_EQ(xy[2 * i + 1], single[2 * i + 1]);
    }
    // On the central meridian the easting is the false easting.
    EXPECT_NEAR(xy[0], 500000.0, 1e-6);
}

TEST_F(ProjAdapter, PointOutsideTheDomainIsAnError)
{
    SystemPtr geo(kWgs84);
    SystemPtr ortho("+proj=ortho +lat_0=52 +lon_0=19 +datum=WGS84 +no_defs");
    SystemPtr merc("+proj=merc +datum=WGS84 +no_defs");
    struct Case {
        TProjSystem* dst;
        double lon, lat;
    } cases[] = {
        {ortho.p, -161.0, -52.0},  // the far side of the globe
        {merc.p, 0.0, 95.0},       // beyond the pole
    };
    for (const auto& c : cases) {
        double x = c.lon * kDeg, y = c.lat * kDeg;
        // The return value and ProjGetErrno must be the same nonzero number, and both coordinates
        // of the failed point become infinite.
        int err = ProjTransform(geo.p, c.dst, 1, 0, &x, &y, nullptr);
        EXPECT_NE(err, 0);
        EXPECT_EQ(ProjGetErrno(), err);
        EXPECT_FALSE(ProjStrErrno(err).empty());
        EXPECT_TRUE(std::isinf(x));
        EXPECT_TRUE(std::isinf(y));
        // The same operation still serves a good point afterwards.
        x = 19.0 * kDeg;
        y = 52.0 * kDeg;
        EXPECT_EQ(ProjTransform(geo.p, c.dst, 1, 0, &x, &y, nullptr), 0);
        EXPECT_TRUE(std::isfinite(x));
    }
    // One bad point among good ones: the good ones are transformed.
    double xs[2] = {19.0 * kDeg, -161.0 * kDeg}, ys[2] = {52.0 * kDeg, -52.0 * kDeg};
    // Offset 1 over separate arrays. The call still reports an error, yet the point at the centre
    // longitude 19 maps to x = 0 while the far point becomes infinite.
    EXPECT_NE(ProjTransform(geo.p, ortho.p, 2, 1, xs, ys, nullptr), 0);
    EXPECT_NEAR(xs[0], 0.0, 1e-6);
    EXPECT_TRUE(std::isinf(xs[1]));
}

TEST_F(ProjAdapter, FreedSystemLeavesNoStaleOperation)
{
    SystemPtr geo(kWgs84);
    // Systems made and freed in turn often reuse one address; each must
    // get its own operation.
    const char* defs[] = {k1992, k2000z7, kUtm34};
    // Each expected value comes from a system freed before the next one is made.
    double expected[3];
    for (int i = 0; i < 3; ++i) {
        TProjSystem* plane = ProjInitPlus(defs[i]);
        ASSERT_NE(plane, nullptr);
        double x = 20.0 * kDeg, y = 51.0 * kDeg;
        ASSERT_EQ(ProjTransform(geo.p, plane, 1, 0, &x, &y, nullptr), 0);
        expected[i] = x;
        ProjFree(plane);
    }
    // The three eastings differ by more than a kilometre, so an operation reused from an earlier
    // system would show.
    EXPECT_GT(std::abs(expected[0] - expected[1]), 1000.0);
    EXPECT_GT(std::abs(expected[1] - expected[2]), 1000.0);
}

TEST_F(ProjAdapter, MissingSystemIsMisuse)
{
    SystemPtr geo(kWgs84);
    double x = 0, y = 0;
    // A null system on either side must give a nonzero return rather than a transformation.
    EXPECT_NE(ProjTransform(geo.p, nullptr, 1, 0, &x, &y, nullptr), 0);
    EXPECT_NE(ProjTransform(nullptr, geo.p, 1, 0, &x, &y, nullptr), 0);
}

TEST_F(ProjAdapter, SearchPathKeepsProjDataBesideGrids)
{
    // A sample grid from PROJ's data folder; the test is skipped where it is absent.
    const fs::path own = "/usr/share/proj/BETA2007.gsb";
    if (!fs::exists(own))
        GTEST_SKIP() << "no NTv2 sample grid";
    const fs::path grids = fs::path(::testing::TempDir()) / "proj_adapter_grids";
    fs::remove_all(grids);
    fs::create_directories(grids);
    // Copied under a new name so that only the scratch folder can supply a grid by that name.
    fs::copy_file(own, grids / "scratchgrid.gsb");

    // The scratch folder must come first in the search path, with at least one other entry kept
    // after it.
    ProjSetSearchPath(grids.string());
    auto paths = ProjSearchPaths();
    ASSERT_GE(paths.size(), 2u);
    EXPECT_EQ(paths.front(), grids.string());

    // PROJ's database is still found (an operation needs it) and the grid
    // under its new name comes from the scratch folder.
    SystemPtr wgs(kWgs84);
    SystemPtr viaScratch("+proj=longlat +ellps=bessel +nadgrids=scratchgrid.gsb +no_defs");
    SystemPtr viaOwn("+proj=longlat +ellps=bessel +nadgrids=BETA2007.gsb +no_defs");
    SystemPtr noGrid("+proj=longlat +ellps=bessel +no_defs");
    ASSERT_NE(viaScratch.p, nullptr);
    ASSERT_NE(viaOwn.p, nullptr);
    double x1 = 10.0 * kDeg, y1 = 51.0 * kDeg;
    double x2 = x1, y2 = y1, x3 = x1, y3 = y1;
    ASSERT_EQ(ProjTransform(viaScratch.p, wgs.p, 1, 0, &x1, &y1, nullptr), 0);
    ASSERT_EQ(ProjTransform(viaOwn.p, wgs.p, 1, 0, &x2, &y2, nullptr), 0);
    ASSERT_EQ(ProjTransform(noGrid.p, wgs.p, 1, 0, &x3, &y3, nullptr), 0);
    // The grid found by its new name must give the same shift as the original.
    EXPECT_DOUBLE_EQ(x1, x2);
    EXPECT_DOUBLE_EQ(y1, y2);
    EXPECT_GT(std::abs(x1 - x3), 1e-6);  // the shift was applied
    // The scratch folder is removed so later runs start without it; it is also cleared before use
    // above.
    fs::remove_all(grids);
}

} // namespace
