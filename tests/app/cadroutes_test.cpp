// The drawing transformation's window-free parts: the route the window
// takes itself, the global-origin key-in, the MicroStation macro's point
// file turned into its answer with the window's origin offsets, a raster
// reference fitted to the transformation.
#include "app/CadRoutes.h"
#include "cadlink/walkers/DgnTransformMacro.h"
#include "foundation/Funkcje.h"
#include "foundation/MyUtls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// In the drawing's plane (x east, y north): turned 30 degrees clockwise,
// scaled by 2, shifted by (1000, 2000). Arguments and results in the
// program's order (X northing, Y easting). Points north of 1e6 fail.
bool Similarity(double X, double Y, double& Xw, double& Yw)
{
    if (X > 1e6)
        return false;
    const double a = -std::numbers::pi / 6, c = std::cos(a), s = std::sin(a);
    const double x = Y, y = X;
    const double xw = 2 * (c * x - s * y) + 1000, yw = 2 * (s * x + c * y) + 2000;
    Xw = yw;
    Yw = xw;
    return true;
}

// The offsets the window's global-origin option gives for (100, 200).
void OriginOffsets(double x, double y, double& godx, double& gody)
{
    godx = x - 100;
    gody = y - 200;
}

TEST(CadRouteChoice, OwnRouteByPlatformVariantAndSwitches)
{
    struct TCase {
        int platform;
        float msVersion;
        int versionCode;
        const char* name;
        bool useVba, preferVba;
        TCadRoute route;
    } cases[] = {
        {cpAutoCad, 0, 0, "AutoCAD", true, true, TCadRoute::Dwg},
        {cpAutoCad, 0, 0, "Bricscad", true, true, TCadRoute::DwgVba},
        {cpAutoCad, 0, 0, "Bricscad", true, false, TCadRoute::Dwg},
        {cpAutoCad, 0, 0, "Bricscad", false, true, TCadRoute::Dwg},
        {cpAutoCadR14, 0, 0, "AutoCAD", true, true, TCadRoute::DwgVba},
        {cpIntelliCad, 0, 0, "ProgeCAD", true, true, TCadRoute::DwgVba},
        {cpIntelliCad, 0, cvGstarCad2010, "GstarCAD", true, true, TCadRoute::Dwg},
        {cpMicroStation8, 8.11f, 0, "MicroStation", true, true, TCadRoute::Dgn78},
        {cpMicroStation8, 10, 0, "MicroStation", true, true, TCadRoute::Dgn10},
        {cpMicroStation7, 0, 0, "MicroStation", true, true, TCadRoute::Dgn78},
        {cpTurboCad, 0, 0, "TurboCAD", true, true, TCadRoute::None},
    };
    for (const TCase& c : cases) {
        TCadRouteInfo info;
        info.MsVersion = c.msVersion;
        info.VersionCode = c.versionCode;
        info.AppName = c.name;
        info.UseVba = c.useVba;
        info.PreferVba = c.preferVba;
        EXPECT_EQ(OwnCadRoute(c.platform, info), c.route) << c.platform << " " << c.name;
    }
    EXPECT_FALSE(InHostRouteAllowed(cpMicroStation8, 8.11f));
    EXPECT_TRUE(InHostRouteAllowed(cpMicroStation8, 10));
    EXPECT_TRUE(InHostRouteAllowed(cpAutoCad, 0));
}

TEST(CadRouteChoice, GlobalOriginKeyInFromNumbers)
{
    EXPECT_EQ(GlobalOriginKeyIn(100.5, 200), "go=100.5,200");
    EXPECT_EQ(GlobalOriginKeyIn(-0.25, 1234567.125), "go=-0.25,1234567.125");
}

TEST(CadRouteMacroExchange, PointFileTakesTheSimilarityWithTheOriginsOffsets)
{
    // A text at its anchor with its angle, then a line of two vertices.
    const std::vector<std::string> A =
        SplitTextLines("  1000.5    -20   0 \r\nE 17\r\n10  20 0\r\n  0 \r\nE 3\r\n10 20 0\r\n30 40   5\r\n");
    std::vector<std::string> B;
    double godx = 0, gody = 0;
    ASSERT_TRUE(DgnExchangeFromPoints(A, OriginOffsets, Similarity, B, godx, gody));
    EXPECT_DOUBLE_EQ(godx, 900.5);
    EXPECT_DOUBLE_EQ(gody, -220);
    auto moved = [&](double x, double y) {
        double X = 0, Y = 0;
        Similarity(y, x, X, Y);
        return std::make_pair(Y + godx, X + gody);
    };
    const auto p1 = moved(10, 20), p2 = moved(30, 40);
    const std::string at1 = FloatToStrNoNegZero(p1.first, 6) + " " + FloatToStrNoNegZero(p1.second, 6) + " 0.000000";
    const std::vector<std::string> want = {
        "10.000000 20.000000 0.000000",
        at1,
        "0.00000000",
        "-0.52359878",
        "2.00000000",
        "0",
        "10.000000 20.000000 0.000000",
        at1,
        "30.000000 40.000000 5.000000",
        FloatToStrNoNegZero(p2.first, 6) + " " + FloatToStrNoNegZero(p2.second, 6) + " 5.000000",
    };
    EXPECT_EQ(B, want);

    // Without the option the offsets are 0 and the origin line is not copied.
    ASSERT_TRUE(DgnExchangeFromPoints(A, {}, Similarity, B, godx, gody));
    EXPECT_EQ(godx, 0);
    EXPECT_EQ(gody, 0);
    EXPECT_EQ(B.at(0), "10.000000 20.000000 0.000000");
}

TEST(CadRouteMacroExchange, PointFileThatCannotBeTurnedIntoAnAnswer)
{
    double godx = 0, gody = 0;
    struct TCase {
        const char* what;
        const char* text;
    } cases[] = {
        {"a point the routine cannot transform", "0 0 0\r\n10 20 0\r\n5 2000000 0\r\n"},
        {"north of the last point it cannot transform", "0 0 0\r\n10 999995 0\r\nT\r\n"},
        {"a rotation before any point", "0 0 0\r\nT\r\n10 20 0\r\n"},
    };
    std::vector<std::string> B;
    for (const TCase& c : cases)
        EXPECT_FALSE(DgnExchangeFromPoints(SplitTextLines(c.text), {}, Similarity, B, godx, gody)) << c.what;
    EXPECT_FALSE(DgnExchangeFromPoints({}, {}, Similarity, B, godx, gody)) << "an empty file";
}

TEST(CadRasterReference, FittedToTheSimilarityWithItsZKept)
{
    TRasterReference in;
    in.OriginX = 100;
    in.OriginY = 200;
    in.OriginZ = 7;
    in.ExtentX = 40;
    in.ExtentY = 30;
    in.Rotation = 0.3;
    const double godx = 5, gody = -3;
    TRasterReference out;
    ASSERT_TRUE(FitRasterReference(in, Similarity, godx, gody, out));
    EXPECT_EQ(out.OriginZ, 7);
    EXPECT_NEAR(out.ExtentX, 80, 1e-9);
    EXPECT_NEAR(out.ExtentY, 60, 1e-9);
    EXPECT_NEAR(out.Rotation, 0.3 - std::numbers::pi / 6, 1e-12);
    // Every corner of the new placement is the transformed corner.
    auto corners = [](const TRasterReference& r) {
        const double c = std::cos(r.Rotation), s = std::sin(r.Rotation);
        return std::vector<std::pair<double, double>>{
            {r.OriginX, r.OriginY},
            {r.OriginX + r.ExtentX * c, r.OriginY + r.ExtentX * s},
            {r.OriginX + r.ExtentX * c - r.ExtentY * s, r.OriginY + r.ExtentX * s + r.ExtentY * c},
            {r.OriginX - r.ExtentY * s, r.OriginY + r.ExtentY * c}};
    };
    const auto before = corners(in), after = corners(out);
    for (size_t i = 0; i < 4; ++i) {
        double X = 0, Y = 0;
        Similarity(before[i].second, before[i].first, X, Y);
        EXPECT_NEAR(after[i].first, Y + godx, 1e-9) << "corner " << i;
        EXPECT_NEAR(after[i].second, X + gody, 1e-9) << "corner " << i;
    }

    // A corner the routine cannot transform leaves the reference alone.
    in.OriginY = 2e6;
    TRasterReference untouched = in;
    EXPECT_FALSE(FitRasterReference(in, Similarity, 0, 0, untouched));
    EXPECT_EQ(untouched.OriginY, 2e6);
    // Coinciding corners give no fit.
    in.OriginY = 200;
    in.ExtentX = in.ExtentY = 0;
    EXPECT_FALSE(FitRasterReference(in, Similarity, 0, 0, untouched));
}

} // namespace
