/*
 * Drives the coordinate pipeline end to end. Prepare stores the source and destination names and
 * calls SetupTransformation, which the tests check for EngineMode, per-side local transforms,
 * Kor65 zones, grid-shift modes and PROJ definitions; TransformCoordinates then runs the prepared
 * pair. Reference values come either from the built-in formulas through BuiltInPoint or from
 * PROJ's cs2cs tool, and the tests that need cs2cs skip themselves when it is missing. AutoDegrees
 * and ResultInDegrees tie the input and output units to the pair. Points are passed as (X northing
 * or latitude, Y easting or longitude), the reverse of cs2cs's order.
 */
#include "engine/BuiltIn.h"
#include "engine/Kor65.h"
#include "engine/LocalTrans.h"
#include "engine/ProjList.h"
#include "engine/Transform.h"
#include "foundation/FormatSettings.h"
#include "foundation/Lang.h"
#include "foundation/NvLang.h"
#include "proj_cs2cs.h"
#include "proj_scratch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

namespace fs = std::filesystem;

namespace {

// Radians per degree: without degree detection, geographic values go in and come out in radians.
constexpr double kDeg = std::numbers::pi / 180.0;
// The definitions cs2cs gets as references for the list's WGS 84 and UTM 34N lines.
const std::string kWgs84 = "+proj=longlat +ellps=WGS84 +datum=WGS84 +no_defs";
const std::string kUtm34 = "+proj=utm +zone=34 +ellps=WGS84 +datum=WGS84 +units=m +no_defs";
// The definition a mixed pair is expected to use for its built-in side, as
// SourceProj()->Definition() and DestProj()->Definition() show below.
const std::string k1992 =
    "+proj=tmerc +lat_0=0 +lon_0=19 +k=0.9993 +x_0=500000 +y_0=-5300000 +ellps=GRS80 "
    "+towgs84=0,0,0,0,0,0,0 +units=m +no_defs";
// The preset expected for "Google Projection" when the list gives no definition of its own before
// the scan stops.
const std::string kGoogle =
    "+proj=merc +a=6378137 +b=6378137 +lat_ts=0.0 +lon_0=0.0 +x_0=0.0 +y_0=0.0 +k=1.0 +units=m "
    "+nadgrids=@null +wktext +no_defs";

// Fixture adding a per-test cs2cs probe and helpers that prepare a pair or compute reference
// points.
class Pipeline : public ProjScratch {
protected:
    void SetUp() override
    {
        ProjScratch::SetUp();
        // Probed once in SetUp so each cs2cs-based test can skip itself on machines without the
        // tool.
        HaveCs2cs = Cs2csAvailable();
    }

    bool Prepare(const std::string& src, const std::string& dst)
    {
        SourceProjName = src;
        DestProjName = dst;
        // Each call replaces the pair prepared before it, and the result is SetupTransformation's
        // success.
        return SetupTransformation();
    }

    // (X, Y) between two built-in systems by the built-in formulas alone.
    static std::pair<double, double> BuiltInPoint(const std::string& src, const std::string& dst,
                                                  double X, double Y)
    {
        // Sets both sides to the built-in systems directly, bypassing SetupTransformation, so a
        // test must call Prepare again afterwards to get a prepared pair back.
        EXPECT_TRUE(SetSourceProjection(src, Kor65Enabled()));
        EXPECT_TRUE(SetDestProjection(dst, Kor65Enabled()));
        double x = 0, y = 0;
        TransformBuiltIn(x, y, X, Y);
        return {x, y};
    }

    // (X northing, Y easting) of plane systems through cs2cs.
    static std::pair<double, double> PlanePoint(const std::string& src, const std::string& dst,
                                                double X, double Y)
    {
        // cs2cs takes easting first, so Y and X are swapped going in and the result is swapped
        // back; a failed call is flagged and gives (0, 0).
        auto r = Cs2cs(src, dst, Y, X);
        EXPECT_TRUE(r.has_value());
        return r ? std::make_pair(r->second, r->first) : std::make_pair(0.0, 0.0);
    }

    // Set in SetUp, read by the tests that compare against cs2cs.
    bool HaveCs2cs = false;
};

TEST_F(Pipeline, TwoBuiltInSystemsNeverOpenTheList)
{
    // No list file anywhere: a PROJ pair would report it.
    struct Case {
        const char* src;
        const char* dst;
        bool ok;
    } cases[] = {
        {"2000/7", "1992", true},
        {"1965/1", "GUGiK-80", true},
        {"2000/7 ETRF89", "2000/7", true},
        {"1942/21(6)", "1965/5", true},
        {"1965/1 ETRF89", "1992", false},   // built in by name, unknown to the formulas
        {"1992", "1965/3 ETRF89", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.src) + " -> " + c.dst);
        // Two built-in systems must prepare without reading the list; the two ETRF89 rows are
        // built-in names the formulas cannot compute, so they end in emNone.
        EXPECT_EQ(Prepare(c.src, c.dst), c.ok);
        EXPECT_EQ(EngineMode, c.ok ? emBuiltIn : emNone);
    }
    EXPECT_TRUE(Messages.empty());
    // TransfDir staying empty shows the folder search never ran.
    EXPECT_TRUE(TransfDir.empty());

    // The prepared pair computes what the built-in formulas give.
    ASSERT_TRUE(Prepare("2000/7", "1992"));
    // Small inputs such as (52, 21) would pass for degrees, yet this pair must treat them as
    // metres and never flag degrees.
    AutoDegrees = true;  // no effect on two built-in systems, even for small values
    const auto expected = BuiltInPoint("2000/7", "1992", 5800000, 7500000);
    // BuiltInPoint changed both sides, so the pair is prepared again before TransformCoordinates.
    ASSERT_TRUE(Prepare("2000/7", "1992"));
    double x = 0, y = 0;
    TransformCoordinates(x, y, 5800000, 7500000);
    EXPECT_EQ(x, expected.first);
    EXPECT_EQ(y, expected.second);
    const auto small = BuiltInPoint("2000/7", "1992", 52, 21);
    ASSERT_TRUE(Prepare("2000/7", "1992"));
    TransformCoordinates(x, y, 52, 21);
    EXPECT_EQ(x, small.first);
    EXPECT_FALSE(ResultInDegrees);
}

TEST_F(Pipeline, NoListFileForAProjPair)
{
    // A PROJ pair needs the list, and none is written, so preparation fails with exactly one
    // error.
    EXPECT_FALSE(Prepare("WGS 84", "UTM 34N"));
    EXPECT_EQ(EngineMode, emNone);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].first, mkError);
}

TEST_F(Pipeline, PairsThatCannotBePrepared)
{
    // Every row below fails without any report: empty or unknown names, a line with no definition,
    // a switched-off line, or a built-in system paired with an unknown one.
    InstallList(ProgramTransf(), "proj_pipeline.txt");
    struct Case {
        const char* src;
        const char* dst;
    } cases[] = {
        {"", "WGS 84"},
        {"WGS 84", ""},
        {"Nope", "WGS 84"},
        {"WGS 84", "Nope"},
        {"SixFields", "WGS 84"},   // six fields: no definition
        {"2000/7", "Nope"},        // a mixed pair without its PROJ side
        {"Nope", "1992"},
        {"#Off", "WGS 84"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.src) + " -> " + c.dst);
        EXPECT_FALSE(Prepare(c.src, c.dst));
        // A failed preparation leaves emNone, and the outputs keep their sentinels 7 and 8.
        EXPECT_EQ(EngineMode, emNone);
        double x = 7, y = 8;
        TransformCoordinates(x, y, 1, 2);  // nothing is computed
        EXPECT_EQ(x, 7);
        EXPECT_EQ(y, 8);
    }
    EXPECT_TRUE(Messages.empty());
}

TEST_F(Pipeline, RefusedDefinition)
{
    InstallList(ProgramTransf(), "proj_pipeline.txt");
    // An error that names the refused system, PROJ's reason after it.
    struct Case {
        const char* src;
        const char* dst;
        const char* refused;
    } cases[] = {
        {"Bad", "WGS 84", "Bad"},
        {"WGS 84", "Bad", "Bad"},
        {"Bad", "2000/7", "Bad"},
        {"Typo", "WGS 84", "Typo"},
        {"UTM 34N", "Typo", "Typo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.src) + " -> " + c.dst);
        // Cleared per row so each failure is counted on its own.
        Messages.clear();
        EXPECT_FALSE(Prepare(c.src, c.dst));
        EXPECT_EQ(EngineMode, emNone);
        ASSERT_EQ(Messages.size(), 1u);
        EXPECT_EQ(Messages[0].first, mkError);
        const std::string& text = Messages[0].second;
        // The text must start with the language's message naming the refused system and a blank
        // line, then carry PROJ's own reason.
        const std::string head = std::string("Błędna definicja PROJ układu ") + c.refused + ".\n\n";
        EXPECT_EQ(text.substr(0, head.size()), head) << text;
        EXPECT_GT(text.size(), head.size()) << "no reason of PROJ's";
    }
    // In the chosen language.
    if (!GlobalLanguage)
        NvLangStartup();
    const std::string lng = (Root / "Test.lng").string();
    // Written in binary so the CR LF line ends are kept; the %s slot takes the refused system's
    // name.
    std::ofstream(lng, std::ios::binary)
        << "[Messages]\r\nmsgProjDefinitionRefused=The system %s is defined wrongly.\r\n";
    GlobalLanguage->SetLanguageFile(lng);
    Messages.clear();
    EXPECT_FALSE(Prepare("Typo", "WGS 84"));
    // Reset before the assertions so a failing ASSERT cannot leave the override for later tests.
    GlobalLanguage->SetLanguageFile("");
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].second.rfind("The system Typo is defined wrongly.\n\n", 0), 0u)
        << Messages[0].second;
    // A built-in system's own line must hold an accepted definition too.
    fs::remove_all(ProgramTransf());
    TransfDir.clear();
    // The 1992 line now carries a definition with a negative scale factor; even though 1992 is
    // built in, pairing it with a PROJ system must refuse that definition with one report.
    WriteList(ProgramTransf(),
              "1992 1 1 2 2 2180 \"+proj=tmerc +k=-3 +ellps=GRS80\"\n"
              "\"WGS 84\" -90 -180 90 180 4326 \"" + kWgs84 + "\"\n");
    Messages.clear();
    EXPECT_FALSE(Prepare("1992", "WGS 84"));
    EXPECT_EQ(Messages.size(), 1u);
}

TEST_F(Pipeline, ProjToProjMatchesCs2cs)
{
    if (!HaveCs2cs)
        GTEST_SKIP() << "cs2cs not installed";
    InstallList(ProgramTransf(), "proj_pipeline.txt");
    struct Case {
        const char* src;
        const char* dst;
        // The geographic inputs below are given in radians, since this test does not turn on
        // degree detection.
        double X, Y;  // northing/latitude, easting/longitude in the source
    } cases[] = {
        {"UTM 34N", "WGS 84", 5787000.0, 512000.0},
        {"WGS 84", "UTM 34N", 52.1 * kDeg, 20.7 * kDeg},
        {"UTM 34N", "UTM 34N", 5787000.0, 512000.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.src) + " -> " + c.dst);
        ASSERT_TRUE(Prepare(c.src, c.dst));
        EXPECT_EQ(EngineMode, emProj);
        const bool geoIn = std::string(c.src) == "WGS 84";
        const bool geoOut = std::string(c.dst) == "WGS 84";
        const std::string srcDef = geoIn ? kWgs84 : kUtm34;
        const std::string dstDef = geoOut ? kWgs84 : kUtm34;
        // cs2cs needs degrees and easting first, so geographic inputs are converted back from
        // radians and the order is swapped.
        auto ref = Cs2cs(srcDef, dstDef, geoIn ? c.Y / kDeg : c.Y, geoIn ? c.X / kDeg : c.X);
        ASSERT_TRUE(ref.has_value());
        double x = 0, y = 0;
        TransformCoordinates(x, y, c.X, c.Y);
        // Geographic output in radians is compared with cs2cs's degrees scaled by kDeg to 1e-10;
        // plane output is compared to a millimetre.
        if (geoOut) {
            EXPECT_NEAR(x, ref->second * kDeg, 1e-10);
            EXPECT_NEAR(y, ref->first * kDeg, 1e-10);
        } else {
            EXPECT_NEAR(x, ref->second, 1e-3);
            EXPECT_NEAR(y, ref->first, 1e-3);
        }
    }
    // Preparing any PROJ pair makes formatted numbers use a point.
    EXPECT_EQ(DecimalSeparator(), '.');
}

// With AutoDegrees on, geographic input is read as degrees and geographic output is returned in
// degrees, flagged by ResultInDegrees; with it off, both directions use radians and the flag stays
// false.
TEST_F(Pipeline, DegreeDetection)
{
    if (!HaveCs2cs)
        GTEST_SKIP() << "cs2cs not installed";
    InstallList(ProgramTransf(), "proj_pipeline.txt");
    struct Case {
        const char* src;
        const char* dst;
        bool autoDegrees;
        double X, Y;
        double expX, expY;  // filled below from cs2cs where 0
        bool inDegrees;
    } cases[] = {
        // Degrees in, metres out.
        {"WGS 84", "UTM 34N", true, 52.23, 21.01, 0, 0, false},
        // Metres in (too big for degrees), degrees out.
        {"UTM 34N", "WGS 84", true, 5800000, 500000, 0, 0, true},
        // Without detection: radians in and out.
        {"WGS 84", "UTM 34N", false, 52.23 * kDeg, 21.01 * kDeg, 0, 0, false},
        {"UTM 34N", "WGS 84", false, 5800000, 500000, 0, 0, false},
        // A geographic pair: degrees both ways.
        {"WGS 84", "WGS 84", true, 52.23, 21.01, 52.23, 21.01, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.src) + " -> " + c.dst + (c.autoDegrees ? " auto" : ""));
        AutoDegrees = c.autoDegrees;
        ASSERT_TRUE(Prepare(c.src, c.dst));
        double x = 0, y = 0;
        TransformCoordinates(x, y, c.X, c.Y);
        EXPECT_EQ(ResultInDegrees, c.inDegrees);
        // The WGS 84 to WGS 84 row has its expected values written in and skips cs2cs.
        if (std::string(c.src) == std::string(c.dst)) {
            EXPECT_NEAR(x, c.expX, 1e-9);
            EXPECT_NEAR(y, c.expY, 1e-9);
            continue;
        }
        const bool geoIn = std::string(c.src) == "WGS 84";
        // cs2cs needs degrees, so radian inputs are divided by kDeg while auto-degree inputs pass
        // as given.
        const double lonIn = geoIn ? (c.autoDegrees ? c.Y : c.Y / kDeg) : c.Y;
        const double latIn = geoIn ? (c.autoDegrees ? c.X : c.X / kDeg) : c.X;
        auto ref = Cs2cs(geoIn ? kWgs84 : kUtm34, geoIn ? kUtm34 : kWgs84, lonIn, latIn);
        ASSERT_TRUE(ref.has_value());
        if (geoIn) {
            EXPECT_NEAR(x, ref->second, 1e-3);
            EXPECT_NEAR(y, ref->first, 1e-3);
        } else {
            // Radian output needs cs2cs's degrees scaled by kDeg before comparing.
            const double scale = c.inDegrees ? 1.0 : kDeg;
            EXPECT_NEAR(x, ref->second * scale, 1e-9);
            EXPECT_NEAR(y, ref->first * scale, 1e-9);
        }
    }
}

TEST_F(Pipeline, ExtrasAroundTheProjStep)
{
    if (!HaveCs2cs)
        GTEST_SKIP() << "cs2cs not installed";
    InstallList(ProgramTransf(), "proj_pipeline.txt");
    // "UTM 34N local" moves by (+1000, +1000) as a source, (-100, +50) as a
    // destination; both before and after PROJ, in its own coordinates.
    const double X = 5787000.0, Y = 512000.0;

    ASSERT_TRUE(Prepare("UTM 34N local", "UTM 34N"));
    // Two localtrans coefficients are taken for the source; UTM to UTM adds nothing, so the output
    // is the shifted input.
    EXPECT_EQ(SourceLocalTrans.Count, 2);
    double x = 0, y = 0;
    TransformCoordinates(x, y, X, Y);
    EXPECT_NEAR(x, X + 1000, 1e-3);
    EXPECT_NEAR(y, Y + 1000, 1e-3);

    ASSERT_TRUE(Prepare("UTM 34N", "UTM 34N local"));
    EXPECT_EQ(DestLocalTrans.Count, 2);
    // Preparing the new pair clears the source block left from the previous one.
    EXPECT_EQ(SourceLocalTrans.Count, 0);
    TransformCoordinates(x, y, X, Y);
    EXPECT_NEAR(x, X - 100, 1e-3);
    EXPECT_NEAR(y, Y + 50, 1e-3);

    // Both sides of one line: the line's two blocks.
    ASSERT_TRUE(Prepare("UTM 34N local", "UTM 34N local"));
    // Both shifts add up: (+1000 - 100, +1000 + 50) gives (+900, +1050).
    TransformCoordinates(x, y, X, Y);
    EXPECT_NEAR(x, X + 900, 1e-3);
    EXPECT_NEAR(y, Y + 1050, 1e-3);

    // Through geographic coordinates: the shift is applied in the plane.
    ASSERT_TRUE(Prepare("UTM 34N local", "WGS 84"));
    TransformCoordinates(x, y, X, Y);
    // The shift is applied before PROJ, so the reference is cs2cs of the already shifted plane
    // point.
    auto ref = Cs2cs(kUtm34, kWgs84, Y + 1000, X + 1000);
    ASSERT_TRUE(ref.has_value());
    EXPECT_NEAR(x, ref->second * kDeg, 1e-10);
    EXPECT_NEAR(y, ref->first * kDeg, 1e-10);
}

TEST_F(Pipeline, Kor65AroundTheProjStep)
{
    if (!HaveCs2cs)
        GTEST_SKIP() << "cs2cs not installed";
    InstallList(ProgramTransf(), "proj_pipeline.txt");
    const std::string k65 =
        "+proj=sterea +lat_0=50.625 +lon_0=21.0833333333333 +k=0.9998 +x_0=4637000 "
        "+y_0=5467000 +ellps=krass +towgs84=33.4297,-146.5746,-76.2865,-0.35867066,"
        "-0.05283312,0.84354052,-0.84077869 +units=m +no_defs";
    // As the destination: the forward correction after PROJ.
    const double U = 5600000.0, V = 560000.0;
    // Reference for a K65 destination: cs2cs to the stereographic plane, then Kor65Correct with
    // zone 1 and the forward step.
    auto plane = PlanePoint(kUtm34, k65, U, V);
    double ex = plane.first, ey = plane.second;
    Kor65Correct(ex, ey, 1, 1);
    ASSERT_TRUE(Prepare("UTM 34N", "K65"));
    // The zone is expected to be read from the K65 line's extras.
    EXPECT_EQ(DestKor65Zone(), 1);
    double x = 0, y = 0;
    TransformCoordinates(x, y, U, V);
    EXPECT_NEAR(x, ex, 1e-3);
    EXPECT_NEAR(y, ey, 1e-3);
    EXPECT_GT(std::hypot(ex - plane.first, ey - plane.second), 1e-3);  // it did correct

    // As the source: the inverse correction before PROJ.
    double sx = 5467000.0, sy = 4637000.0;
    const double X = sx, Y = sy;
    // The source reference starts from the plane's false origin, applies the inverse step and then
    // projects to UTM.
    Kor65Correct(sx, sy, 1, 2);
    auto utm = PlanePoint(k65, kUtm34, sx, sy);
    ASSERT_TRUE(Prepare("K65", "UTM 34N"));
    TransformCoordinates(x, y, X, Y);
    EXPECT_NEAR(x, utm.first, 1e-3);
    EXPECT_NEAR(y, utm.second, 1e-3);
}

TEST_F(Pipeline, MixedPairsGoThrough1992)
{
    if (!HaveCs2cs)
        GTEST_SKIP() << "cs2cs not installed";
    InstallList(ProgramTransf(), "proj_pipeline.txt");
    // The "2000/7" line carries a localtrans of +5000 on both blocks: a
    // built-in side's extras are read but never applied.
    const double X = 5787000.0, Y = 7512000.0;

    // Built-in to PROJ: only the destination's extras (-100, +50).
    const auto to92 = BuiltInPoint("2000/7", "1992", X, Y);
    // Reference: the built-in formulas from 2000/7 to 1992, then cs2cs from 1992 to UTM; the
    // 2000/7 line's +5000 must not appear.
    const auto utm = PlanePoint(k1992, kUtm34, to92.first, to92.second);
    ASSERT_TRUE(Prepare("2000/7", "UTM 34N local"));
    EXPECT_EQ(EngineMode, emBuiltInToProj);
    // PROJ sees the built-in side through the 1992 definition.
    EXPECT_EQ(SourceProj()->Definition(), k1992);
    double x = 0, y = 0;
    TransformCoordinates(x, y, X, Y);
    EXPECT_NEAR(x, utm.first - 100, 1e-3);
    EXPECT_NEAR(y, utm.second + 50, 1e-3);

    // PROJ to built-in: only the source's extras (+1000, +1000).
    const double U = 5787000.0, V = 512000.0;
    // The source's extras shift the UTM point before PROJ, then 1992 goes to 2000/7 by the
    // built-in formulas.
    const auto in92 = PlanePoint(kUtm34, k1992, U + 1000, V + 1000);
    const auto back = BuiltInPoint("1992", "2000/7", in92.first, in92.second);
    ASSERT_TRUE(Prepare("UTM 34N local", "2000/7"));
    EXPECT_EQ(EngineMode, emProjToBuiltIn);
    EXPECT_EQ(DestProj()->Definition(), k1992);
    TransformCoordinates(x, y, U, V);
    EXPECT_NEAR(x, back.first, 1e-3);
    EXPECT_NEAR(y, back.second, 1e-3);

    // Built-in without a line of its own, to a geographic system in degrees.
    AutoDegrees = true;
    // 1965/3 has no line yet still reaches WGS 84 through 1992; with AutoDegrees on, the output is
    // in degrees, so cs2cs's degrees are compared directly.
    const auto gk = BuiltInPoint("1965/3", "1992", 5950000, 3500000);
    auto geo = Cs2cs(k1992, kWgs84, gk.second, gk.first);
    ASSERT_TRUE(geo.has_value());
    ASSERT_TRUE(Prepare("1965/3", "WGS 84"));
    EXPECT_EQ(EngineMode, emBuiltInToProj);
    TransformCoordinates(x, y, 5950000, 3500000);
    EXPECT_TRUE(ResultInDegrees);
    EXPECT_NEAR(x, geo->second, 1e-8);
    EXPECT_NEAR(y, geo->first, 1e-8);
}

TEST_F(Pipeline, RoundTrips)
{
    InstallList(ProgramTransf(), "proj_pipeline.txt");
    AutoDegrees = true;
    struct Case {
        const char* a;
        const char* b;
        double X, Y;
    } cases[] = {
        {"UTM 34N", "WGS 84", 5787000.0, 512000.0},
        {"WGS 84", "UTM 34N", 52.1, 20.7},
        {"2000/7", "UTM 34N", 5787000.0, 7512000.0},
        {"2000/7", "WGS 84", 5787000.0, 7512000.0},
        {"UTM 34N", "1965/1", 5600000.0, 560000.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " <-> " + c.b);
        double x = 0, y = 0, x2 = 0, y2 = 0;
        ASSERT_TRUE(Prepare(c.a, c.b));
        TransformCoordinates(x, y, c.X, c.Y);
        ASSERT_TRUE(Prepare(c.b, c.a));
        TransformCoordinates(x2, y2, x, y);
        // The tolerance is picked from X alone: 52.1 counts as degrees and gets 1e-8, while
        // 5787000 counts as metres and gets 1e-3.
        const double tol = std::fabs(c.X) <= 180 ? 1e-8 : 1e-3;
        EXPECT_NEAR(x2, c.X, tol);
        EXPECT_NEAR(y2, c.Y, tol);
    }
}

TEST_F(Pipeline, PointProjCannotTransformRaises)
{
    InstallList(ProgramTransf(), "proj_pipeline.txt");
    AutoDegrees = true;
    ASSERT_TRUE(Prepare("WGS 84", "Ortho"));
    double x = 1, y = 1;
    // A point PROJ cannot project onto this view throws EProjError.
    EXPECT_THROW(TransformCoordinates(x, y, -52.0, -161.0), EProjError);
    // The pair stays usable.
    EXPECT_NO_THROW(TransformCoordinates(x, y, 52.0, 19.0));
    // The later point comes out at (0, 0), so the failure left the pair working.
    EXPECT_NEAR(x, 0.0, 1e-6);
    EXPECT_NEAR(y, 0.0, 1e-6);
}

TEST_F(Pipeline, GoogleProjection)
{
    if (!HaveCs2cs)
        GTEST_SKIP() << "cs2cs not installed";
    const std::string lineDef = "+proj=merc +datum=WGS84 +no_defs";
    struct Case {
        const char* fixture;  // nullptr: a list without the line
        std::string expected;
    } cases[] = {
        {"proj_google_first.txt", lineDef},   // read before the scan stops
        {"proj_google_after.txt", kGoogle},   // after it: the preset stays
        {"proj_google_none.txt", kGoogle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        TransfDir.clear();
        InstallList(ProgramTransf(), c.fixture);
        AutoDegrees = true;  // taken when the pair is prepared
        ASSERT_TRUE(Prepare("Google Projection", "WGS 84"));
        // The scan for this line stops at some point: a definition read before it replaces
        // kGoogle, one placed after it leaves the preset.
        EXPECT_EQ(SourceProjDef(), c.expected);
        double x = 0, y = 0;
        TransformCoordinates(x, y, 6800000.0, 2300000.0);
        // cs2cs gets the definition the pair actually used, so the reference follows each row.
        auto ref = Cs2cs(c.expected, kWgs84, 2300000.0, 6800000.0);
        ASSERT_TRUE(ref.has_value());
        EXPECT_NEAR(x, ref->second, 1e-9);
        EXPECT_NEAR(y, ref->first, 1e-9);
    }
}

TEST_F(Pipeline, ExtrasAreParsed)
{
    // One line per case, prepared as source and as destination.
    struct Case {
        // For n coefficients the localtrans list must hold exactly 4n + 12 items (20 for n = 2, 16
        // for n = 1, 12 for n = 0), or the whole list is dropped; kor65 zones 3 and 5 are kept,
        // while 0, 6, -1 and text give 0; a gridshift naming a missing file gives mode 0.
        const char* extras;
        int count;     // localtrans coefficients taken (0: list ignored)
        int kor65;
        bool keptText; // extras text kept only with a valid localtrans
    } cases[] = {
        {"localtrans=0,2,1,0,0,1000,1000,0,0,1,0,1,0,0,-100,50,0,0,1,0", 2, 0, true},
        {"localtrans=0,2,1,0,0,1000,1000,0,0,1,0,1,0,0,-100,50,0,0,1", 0, 0, false},  // 19 items
        {"localtrans=0,1,1,0,0,1000,1000,0,0,1,0,0,0", 0, 0, false},  // 13 items for n = 1
        {"localtrans=0,1,1,0,0,1000,1000,0,0,1,0,0,0,0,0,0", 1, 0, true},
        {"localtrans=0,0,1,0,0,5,5,1,0,0,0,0", 0, 0, true},          // n = 0: valid, off
        {"localtrans=0,x,1,0,0,5,5,1,0,0,0,0", 0, 0, true},          // n not a number: 0
        {"localtrans=1,2,3", 0, 0, false},
        {"kor65=3", 0, 3, false},
        {"kor65=5;localtrans=0,0,1,0,0,5,5,1,0,0,0,0", 0, 5, true},
        {"kor65=0", 0, 0, false},
        {"kor65=6", 0, 0, false},
        {"kor65=-1", 0, 0, false},
        {"kor65=abc", 0, 0, false},
        {"gridshift=1,missing_dx.grd", 0, 0, false},
    };
    for (const auto& c : cases) {
        for (int side = 1; side <= 2; ++side) {
            SCOPED_TRACE(std::string(c.extras) + (side == 1 ? " source" : " destination"));
            fs::remove_all(ProgramTransf());
            TransfDir.clear();
            // The list is rewritten for each side with TransfDir cleared, so the lookup reads this
            // row's line.
            WriteList(ProgramTransf(), "Ex 0 0 1 1 0 \"" + kUtm34 + "\" \"" + c.extras +
                                           "\"\n\"WGS 84\" -90 -180 90 180 4326 \"" + kWgs84 +
                                           "\"\n");
            ASSERT_TRUE(side == 1 ? Prepare("Ex", "WGS 84") : Prepare("WGS 84", "Ex"));
            const TLocalTrans& block = side == 1 ? SourceLocalTrans : DestLocalTrans;
            EXPECT_EQ(block.Count, c.count);
            EXPECT_EQ(side == 1 ? SourceKor65Zone() : DestKor65Zone(), c.kor65);
            EXPECT_EQ(side == 1 ? SourceGridShiftMode() : DestGridShiftMode(), 0);
            const std::string& text = side == 1 ? SourceProjExtras() : DestProjExtras();
            EXPECT_EQ(text.empty(), !c.keptText);
            if (c.count == 2) {
                // The side's own block of the list.
                EXPECT_EQ(block.Scale, 1);
                // Each side takes its own half of the list: the first block's offsets for the
                // source, the second block's for the destination.
                EXPECT_EQ(block.XOffset, side == 1 ? 1000 : -100);
                EXPECT_EQ(block.YOffset, side == 1 ? 1000 : 50);
                EXPECT_EQ(block.Coef[1].r, 1);
                EXPECT_EQ(block.Coef[1].i, 0);
            }
        }
    }
}

TEST_F(Pipeline, TooManyLocalTransCoefficientsAreIgnored)
{
    // A well-formed list of 101 coefficients: more than the block holds.
    for (int n : {100, 101}) {
        SCOPED_TRACE(n);
        std::string list = "localtrans=0," + std::to_string(n);
        // Builds 4n + 12 items after the prefix, with 1 at item 2 and at item 2n + 7, where the
        // two-coefficient row above keeps its scales: for n = 2 those are items 2 and 11.
        for (int i = 2; i < 4 * n + 12; ++i)
            list += i == 2 || i == 2 * n + 7 ? ",1" : ",0";
        fs::remove_all(ProgramTransf());
        TransfDir.clear();
        WriteList(ProgramTransf(), "Ex 0 0 1 1 0 \"" + kUtm34 + "\" \"" + list + "\"\n");
        ASSERT_TRUE(Prepare("Ex", "Ex"));
        // A count above LocalTransMaxCoefs is expected to drop the whole list rather than cut it
        // short.
        EXPECT_EQ(SourceLocalTrans.Count, n <= LocalTransMaxCoefs ? n : 0);
        EXPECT_EQ(DestLocalTrans.Count, n <= LocalTransMaxCoefs ? n : 0);
    }
}

TEST_F(Pipeline, GridShiftExtras)
{
    WriteList(ProgramTransf(), "Ex 0 0 1 1 0 \"" + kUtm34 +
                                   "\" \"gridshift=2,scratch.gsb\"\n"
                                   "NoFile 0 0 1 1 0 \"" + kUtm34 +
                                   "\" \"gridshift=2,absent.gsb\"\n"
                                   "NoMode 0 0 1 1 0 \"" + kUtm34 +
                                   "\" \"gridshift=,scratch.gsb\"\n"
                                   "NoComma 0 0 1 1 0 \"" + kUtm34 +
                                   "\" \"gridshift=2\"\n");
    // A grid from the system's PROJ data is copied in only when present; without it the Ex line
    // also falls back to mode 0.
    const fs::path sample = "/usr/share/proj/BETA2007.gsb";
    const bool haveGrid = fs::exists(sample);
    if (haveGrid) {
        fs::create_directories(fs::path(ProgramTransf()) / "Grids");
        fs::copy_file(sample, fs::path(ProgramTransf()) / "Grids/scratch.gsb");
    }
    struct Case {
        const char* name;
        int mode;
    } cases[] = {
        {"Ex", haveGrid ? 2 : 0},
        {"NoFile", 0},
        {"NoMode", 0},
        {"NoComma", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Preparing a line against itself checks the source and destination parsing together.
        ASSERT_TRUE(Prepare(c.name, c.name));
        EXPECT_EQ(SourceGridShiftMode(), c.mode);
        EXPECT_EQ(DestGridShiftMode(), c.mode);
    }
    // Preparation points GridsDir at the Grids folder beside the list, and PROJ is expected to
    // search it first.
    EXPECT_EQ(GridsDir, ProgramTransf() + "/Grids");
    ASSERT_FALSE(ProjSearchPaths().empty());
    EXPECT_EQ(ProjSearchPaths().front(), GridsDir);
}

} // namespace
