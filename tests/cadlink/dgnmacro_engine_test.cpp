// The two-pass transform macro on every MicroStation that runs it, with the
// engine's pair between the passes: long lines, a line string, a large arc
// and a text compared point by point with the engine on the saved design
// (the arc, which no circle places within 2 mm, left as it was and the run
// failed), and the runs cut short by the program (a dropped or refused
// MACRO key-in), which report failure, why and what was left.
#include "cadlink/walkers/DgnTransformMacro.h"
#include "foundation/MyUtls.h"
#include "foundation/SafeFile.h"
#include "foundation/WaitForFile.h"
#include "tests/cadlink/DgnMacroFixture.h"
#include "tests/cadlink/DgnTexts.h"
#include "tests/cadlink/WalkerCallback.h"
#include "tests/support/ParamName.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace {

using mstn::TMstnDesign;
using mstn::TMstnElement;
using mstn::TMstnPoint;

constexpr double kTwoMm = 0.002;

// 1992 near 52 N 21 E, where "2000/7" differs from it in scale by about
// 3.4e-9 per metre: the far end of a 6.4 km line placed by its first point
// misses by 69 mm.
constexpr const char* kLine = R"({"type": 3, "id": 1, "vertices": [[634000, 487000, 0], [640400, 487000, 0]]})";
constexpr const char* kShapes =
    R"({"type": 3, "id": 1, "vertices": [[634000, 487000, 0], [640400, 487000, 0]]},)"
    R"({"type": 4, "id": 2, "vertices": [[634000, 484000, 1], [637000, 490000, 1], [641000, 486000, 1]]},)"
    R"({"type": 16, "id": 3, "origin": [637000, 487000, 0], "primaryAxis": 3000, "secondaryAxis": 3000,)"
    R"( "startAngle": 0.3, "sweepAngle": 2.2},)"
    R"({"type": 17, "id": 4, "text": "A", "charWidth": 2, "charHeight": 3, "origin": [638000, 488000, 0]})";

// A raster reference of 95, SE and J, an element of the design there.
constexpr const char* kRaster =
    R"({"type": 3, "id": 1, "vertices": [[634000, 487000, 0], [640400, 487000, 0]]},)"
    R"({"type": 90, "id": 5, "origin": [636000, 488000, 0], "raster": {"file": "/p/a.tif", "extent": [400, 200],)"
    R"( "rotation": 0, "affinity": 0, "width": 400, "height": 200}})";

struct TEngineCase {
    const char* what;
    const char* profile;
    int platform;
    const char* keys;  // added to the profile's [MicroStation]
    const char* elements;
    bool transformed;
    const char* outcome;  // DgnMacroOutcomeText of the run
    bool images = true;   // raster references processed, else left as they are
    int leftId = 0;       // an element left by the arc rule while the rest moves
};

const TEngineCase kEngineCases[] = {
    {"a 6.4 km line on MicroStation 95", "mstn-95", cpMicroStation7, "", kLine, true, ""},
    {"a 6.4 km line on MicroStation SE", "mstn-se", cpMicroStation7, "", kLine, true, ""},
    {"a 6.4 km line on MicroStation J", "mstn-j", cpMicroStation7, "", kLine, true, ""},
    {"a 6.4 km line on MicroStation V8", "mstn-v8", cpMicroStation8, "", kLine, true, ""},
    {"a 6.4 km line on MicroStation XM", "mstn-xm", cpMicroStation8, "", kLine, true, ""},
    {"a 6.4 km line on MicroStation V8i", "mstn-v8i", cpMicroStation8, "", kLine, true, ""},
    {"a line string, a 3 km arc and a text on J", "mstn-j", cpMicroStation7, "", kShapes, false,
     "Obiekty pozostawione bez zmian: 1 (msdElementTypeArc: 1)", true, 3},
    {"a line string, a 3 km arc and a text on V8i", "mstn-v8i", cpMicroStation8, "", kShapes, false,
     "Obiekty pozostawione bez zmian: 1 (msdElementTypeArc: 1)", true, 3},
    {"a raster reference on J", "mstn-j", cpMicroStation7, "", kRaster, true, ""},
    {"a raster reference on J without the images", "mstn-j", cpMicroStation7, "", kRaster, true, "", false},
    {"the first MACRO key-in dropped", "mstn-v8i", cpMicroStation8, "IgnoredMacros=1", kShapes, false,
     "MicroStation nie uruchomił makra w ciągu 12 s"},
    {"the first MACRO key-in refused", "mstn-v8", cpMicroStation8, "RefusedMacrosFrom=1", kShapes, false,
     "MicroStation nie przyjął polecenia uruchamiającego makro"},
    {"the second MACRO key-in refused", "mstn-v8", cpMicroStation8, "RefusedMacrosFrom=2", kShapes, false,
     "MicroStation nie przyjął polecenia uruchamiającego makro\r"
     "Obiekty pozostawione bez zmian: 4 (msdElementTypeArc: 1, msdElementTypeLine: 1, "
     "msdElementTypeLineString: 1, msdElementTypeText: 1)"},
    {"the second MACRO key-in refused on SE", "mstn-se", cpMicroStation7, "RefusedMacrosFrom=2", kLine, false,
     "MicroStation nie przyjął polecenia uruchamiającego makro\r"
     "Obiekty pozostawione bez zmian: 1 (msdElementTypeLine: 1)"},
};

void PrintTo(const TEngineCase& c, std::ostream* os)
{
    *os << c.what;
}

// The point of an arc at angle t in its own axes.
TMstnPoint ArcAt(const TMstnElement& e, double t)
{
    const double a = e.primaryAxis * std::cos(t), b = e.secondaryAxis * std::sin(t);
    return {e.origin.x + a * e.matrix[0] + b * e.matrix[3], e.origin.y + a * e.matrix[1] + b * e.matrix[4], 0};
}

// The points that define an element: its vertices, an arc's centre and end
// points, a raster's origin and far corner, a text's origin.
std::vector<TMstnPoint> Defining(const TMstnElement& e)
{
    if (!e.vertices.empty())
        return e.vertices;
    if (e.type == 16)
        return {e.origin, ArcAt(e, e.startAngle), ArcAt(e, e.startAngle + e.sweepAngle)};
    if (e.type == 90) {
        const double c = std::cos(e.rasterRotation), s = std::sin(e.rasterRotation);
        return {e.origin, {e.origin.x + e.extentX * c - e.extentY * s, e.origin.y + e.extentX * s + e.extentY * c, 0}};
    }
    return {e.origin};
}

class DgnMacroEngine : public DgnMacro, public ::testing::WithParamInterface<TEngineCase> {};

INSTANTIATE_TEST_SUITE_P(Rows, DgnMacroEngine, ::testing::ValuesIn(kEngineCases),
                         [](const ::testing::TestParamInfo<TEngineCase>& info) {
                             return ParamTestName(info.param.what);
                         });

TEST_P(DgnMacroEngine, EveryPointWhereTheEnginePutsItOrFailureWithTheCounts)
{
    const TEngineCase& c = GetParam();
    Serve(c.elements, ProfileWith(c.profile, c.keys), "", c.platform);
    // A wait meant to run out runs out at once.
    const bool dropped = std::string(c.keys).find("IgnoredMacros") != std::string::npos;
    if (dropped)
        SetWaitForFileSecond(50);
    const TDgnPointTransform engine = [](double X, double Y, double& Xw, double& Yw) {
        EngineCallback(X, Y, Xw, Yw);
        return true;
    };
    double godx = 0, gody = 0;
    TDgnMacroOptions options;
    options.ProcessImages = c.images;
    const bool transformed = vmTransformDgnByMacro(options, {}, engine, godx, gody);
    SetWaitForFileSecond(1000);
    EXPECT_EQ(transformed, c.transformed);
    EXPECT_EQ(DgnMacroOutcomeText(LastDgnMacroOutcome()), c.outcome);
    TMstnDesign before = TMstnDesign::Load(design), after = Saved();
    for (const TMstnElement& e : before.elements) {
        const std::vector<TMstnPoint> was = Defining(e), now = Defining(ById(after, e.id));
        ASSERT_EQ(now.size(), was.size());
        const bool moves = (c.transformed || c.leftId != 0) && e.id != c.leftId && (c.images || e.type != 90);
        for (size_t k = 0; k < was.size(); ++k) {
            const TPt want = moves ? ByEngine(was[k]) : TPt{was[k].x, was[k].y, 0};
            EXPECT_LE(std::hypot(now[k].x - want.x, now[k].y - want.y), moves ? kTwoMm : 1e-9)
                << "element " << e.id << " point " << k;
        }
    }
}

// Texts of several justifications, long ones scaled, and tags of cells,
// each by its own origin, on a MicroStation of each generation.
struct TTextsCase {
    const char* profile;
    int platform;
};

const TTextsCase kTextsCases[] = {{"mstn-j", cpMicroStation7}, {"mstn-v8i", cpMicroStation8}};

class DgnMacroTexts : public DgnMacro, public ::testing::WithParamInterface<TTextsCase> {};

INSTANTIATE_TEST_SUITE_P(Rows, DgnMacroTexts, ::testing::ValuesIn(kTextsCases),
                         [](const ::testing::TestParamInfo<TTextsCase>& info) {
                             return ParamTestName(info.param.profile);
                         });

TEST_P(DgnMacroTexts, TextsAndTagsLandByTheirOwnPoints)
{
    Serve(DgnTextsAndTags(), ProfileWith(GetParam().profile, ""), "", GetParam().platform);
    const TDgnPointTransform engine = [](double X, double Y, double& Xw, double& Yw) {
        EngineCallback(X, Y, Xw, Yw);
        return true;
    };
    double godx = 0, gody = 0;
    EXPECT_TRUE(vmTransformDgnByMacro({}, {}, engine, godx, gody));
    EXPECT_EQ(DgnMacroOutcomeText(LastDgnMacroOutcome()), "");
    ExpectTextsAndTagsByEngine(TMstnDesign::Load(design), Saved(), kTwoMm);
}


// Pass 2 reads no check points after a count of -1: B must go straight on
// with the next element, or its lines are read shifted (a coordinate taken
// for a count runs the check loop millions of times and the pass hangs).
TEST_F(DgnMacro, ALeftArcsLinesInTheSecondFileEndAtItsCount)
{
    Serve(kShapes, ProfileWith("mstn-j", ""), "", cpMicroStation7);
    const std::string a = dir / "tmp/a.txt";
    ASSERT_EQ(BuildDgnTransformMacro(a, true, {}), TMacroRun::Done);
    std::string text;
    ASSERT_TRUE(ReadFileBytes(a, text));
    std::vector<std::string> b;
    double godx = 0, gody = 0;
    const TDgnPointTransform engine = [](double X, double Y, double& Xw, double& Yw) {
        EngineCallback(X, Y, Xw, Yw);
        return true;
    };
    ASSERT_TRUE(DgnExchangeFromPoints(SplitTextLines(text), {}, engine, b, godx, gody));
    const auto left = std::find(b.begin(), b.end(), "-1");
    ASSERT_NE(left, b.end());
    // The text follows: its anchor, where it goes, two angles, the scale, 0.
    ASSERT_EQ(b.end() - left, 1 + 6);
    EXPECT_EQ(left[1], "638000.000000 488000.000000 0.000000");
    EXPECT_EQ(b.back(), "0");
}

} // namespace
