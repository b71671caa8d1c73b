// The two-pass transform macro run by the simulated MicroStation's BASIC
// (cadhost --serve) with a known similarity between the passes: every
// option against every kind of element, the global origin, a short second
// file and the text-node correction; checked on the saved design.
#include "cadlink/channels/CadChannels.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadLinkState.h"
#include "cadlink/walkers/DgnTransformMacro.h"
#include "foundation/Funkcje.h"
#include "foundation/MyUtls.h"
#include "foundation/SafeFile.h"
#include "tests/cadlink/DgnMacroFixture.h"
#include "tools/cadhost/mstn/MstnDesign.h"
#include "tools/cadhost/session/Profile.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

namespace {

using mstn::TMstnDesign;
using mstn::TMstnElement;

constexpr double kPi = std::numbers::pi;
// One tolerance serves both coordinates and angles in radians; the similarity is computed the same
// way on both sides, so only rounding remains.
constexpr double kTol = 1e-6;

// Only x and y are compared; callers that care about z check it separately, as ExpectMoved does.
void ExpectAt(const mstn::TMstnPoint& p, double x, double y, const std::string& what)
{
    EXPECT_NEAR(p.x, x, kTol) << what;
    EXPECT_NEAR(p.y, y, kTol) << what;
}

// x' = t + s R(angle) x in the drawing's axes (x east, y north).
struct TSimilarity {
    // Translation, scale and a counterclockwise turn in radians; the defaults give the identity.
    double tx = 0, ty = 0, s = 1, angle = 0;
    // Scales and turns about the drawing origin, then translates. With kHelmert, the point (10, 0)
    // goes to 1000 + 1.5*10*cos 0.3 ≈ 1014.33 and 2000 + 1.5*10*sin 0.3 ≈ 2004.43.
    void Apply(double x, double y, double& ox, double& oy) const
    {
        const double c = std::cos(angle), n = std::sin(angle);
        ox = tx + s * (c * x - n * y);
        oy = ty + s * (n * x + c * y);
    }
    // As the point routine: X northing, Y easting.
    TDgnPointTransform Routine() const
    {
        // The lambda holds its own copy of the similarity, so it stays valid after the temporary
        // TSimilarity is gone. The arguments are swapped so that easting enters Apply as x and the
        // resulting y is written back as northing. It never refuses a point.
        return [*this](double X, double Y, double& Xw, double& Yw) {
            Apply(Y, X, Yw, Xw);
            return true;
        };
    }
};

// Translation, scale and turn are all away from their identity values, so a run that skips one of
// them cannot pass.
const TSimilarity kHelmert{1000, 2000, 1.5, 0.3};

// The expected point is the similarity applied to the old point, while the height must stay as it
// was.
void ExpectMoved(const mstn::TMstnPoint& got, const mstn::TMstnPoint& was, const TSimilarity& h,
                 const std::string& what)
{
    double x = 0, y = 0;
    h.Apply(was.x, was.y, x, y);
    ExpectAt(got, x, y, what);
    EXPECT_NEAR(got.z, was.z, kTol) << what;
}

// The first column of the matrix holds the rotated x axis (cos, sin). For Matrix(90) that column
// is (0, 1), which gives pi/2.
double Angle(const TMstnElement& e)
{
    return std::atan2(e.matrix[1], e.matrix[0]);
}

// The angle in (-pi, pi].
double Turn(double a)
{
    // Angle differences are wrapped before comparing. A cell at 180 degrees reads pi; after a 0.3
    // turn it reads about -2.84, and the raw difference of about -5.98 wraps to 0.3.
    return std::remainder(a, 2 * kPi);
}

// Rounding cos and sin makes the result correct only for multiples of 90 degrees, which is all the
// tests pass. The matrix is written as [c, s, 0, -s, c, 0, 0, 0, 1].
std::string Matrix(int degrees)
{
    // Exact at the quarter turns, as a design holds them.
    const double a = degrees * kPi / 180, c = std::round(std::cos(a)), s = std::round(std::sin(a));
    char buf[160];
    std::snprintf(buf, sizeof buf, R"("matrix": [%.17g, %.17g, 0, %.17g, %.17g, 0, 0, 0, 1])", c, s, -s, c);
    return buf;
}

// A cell with one line component offset by (4, 2) to (8, 2) from its origin. The component ids are
// the cell id plus 500, so they do not clash with the top-level ids.
std::string Cell(int id, const std::string& name, int degrees, double x, double y)
{
    char buf[400];
    std::snprintf(buf, sizeof buf,
                  R"({"type": 2, "id": %d, "cellName": "%s", "origin": [%g, %g, 0], %s, "components": [)"
                  R"({"type": 3, "id": %d, "vertices": [[%g, %g, 0], [%g, %g, 0]]}]})",
                  id, name.c_str(), x, y, Matrix(degrees).c_str(), id + 500, x + 4, y + 2, x + 8, y + 2);
    return buf;
}

// A one-character text, twice as high as it is wide, rotated by the given quarter turn.
std::string Text(int id, int degrees, double x, double y)
{
    char buf[300];
    std::snprintf(buf, sizeof buf,
                  R"({"type": 17, "id": %d, "text": "T", "charWidth": 1, "charHeight": 2, "origin": [%g, %g, 0], %s})", id,
                  x, y, Matrix(degrees).c_str());
    return buf;
}

// The options as the window's check boxes give them: rotate unrotated
// texts, symbols, scale symbols.
const TDgnMacroOptions kOptionCases[] = {{false, false, false}, {true, false, false}, {false, true, false},
                                         {false, false, true},  {false, true, true},  {true, true, true}};

// Each of the six rows gets its own distinct name, for example {true, false, false} gives
// "NoRotateTextRotateSymbolScale". The parameterised test names require this.
std::string OptionName(const TDgnMacroOptions& o)
{
    return std::string(o.NoRotateUnrotatedText ? "NoRotateText" : "RotateText") +
           (o.NoRotateUnrotatedSymbol ? "NoRotateSymbol" : "RotateSymbol") + (o.NoScaleSymbol ? "NoScale" : "Scale");
}

class DgnMacroOptions : public DgnMacro, public ::testing::WithParamInterface<TDgnMacroOptions> {};

INSTANTIATE_TEST_SUITE_P(Rows, DgnMacroOptions, ::testing::ValuesIn(kOptionCases),
                         [](const ::testing::TestParamInfo<TDgnMacroOptions>& info) {
                             return OptionName(info.param);
                         });

TEST_P(DgnMacroOptions, EveryOptionAgainstEveryKindOfElement)
{
    const int angles[] = {0, 90, 180, 270};
    std::string elements =
        R"({"type": 11, "id": 1, "vertices": [[5, 5, 0]]},)"
        R"({"type": 3, "id": 2, "vertices": [[10, 20, 1], [30, 25, 1]]},)"
        R"({"type": 6, "id": 3, "vertices": [[40, 40, 2], [60, 40, 2], [60, 70, 2], [40, 40, 2]]},)"
        R"({"type": 3, "id": 41, "vertices": [[12, 0, 0], [15, 9, 0]]},)";
    // Cells 10 to 13 and texts 20 to 23, one pair for each quarter turn, spaced 20 apart along x.
    for (int i = 0; i < 4; ++i)
        elements += Cell(10 + i, "TREE", angles[i], 100 + 20 * i, 300) + "," + Text(20 + i, angles[i], 100 + 20 * i, 400) + ",";
    // Cells 30 to 32 carry the names the checks below treat as special. Text 40 sits at x = 0.
    elements += Cell(30, "*A", 0, 200, 500) + "," + Cell(31, "DWG Hatch:1", 0, 220, 500) + "," + Cell(32, "", 0, 240, 500) +
                "," + Text(40, 0, 0, 50);
    const TDgnMacroOptions& o = GetParam();
    {
        const std::string what = OptionName(o);
        Serve(elements);
        // Both start at -1 so the check can show they are set to 0 when no origin offsets are
        // given.
        double godx = -1, gody = -1;
        ASSERT_TRUE(vmTransformDgnByMacro(o, {}, kHelmert.Routine(), godx, gody)) << what;
        EXPECT_EQ(godx, 0);
        EXPECT_EQ(gody, 0);
        // The design before the run is reloaded from its file and compared with what the program
        // saved.
        TMstnDesign before = TMstnDesign::Load(design), after = Saved();
        // A curve of one point stays.
        for (int id : {1})
            for (size_t k = 0; k < ById(before, id).vertices.size(); ++k)
                ExpectAt(ById(after, id).vertices[k], ById(before, id).vertices[k].x, ById(before, id).vertices[k].y,
                         what + " id " + std::to_string(id));
        // The text at x = 0 is expected back at (0, 50), not moved by the similarity.
        ExpectAt(ById(after, 40).origin, 0, 50, what + " text on the axis");
        // Lines (one whose first point lies on an axis too) and the polygon
        // are written vertex by vertex where the similarity puts each one.
        for (int id : {2, 3, 41})
            for (size_t k = 0; k < ById(before, id).vertices.size(); ++k)
                ExpectMoved(ById(after, id).vertices[k], ById(before, id).vertices[k], kHelmert,
                            what + " id " + std::to_string(id) + " vertex " + std::to_string(k));
        for (int i = 0; i < 4; ++i) {
            const std::string at = what + " at " + std::to_string(angles[i]);
            const bool unrotated = angles[i] == 0;
            // A text turns unless the option is set and the text is at zero degrees; any rotated
            // text turns regardless of the option.
            const bool textTurns = !o.NoRotateUnrotatedText || !unrotated;
            const TMstnElement &t0 = ById(before, 20 + i), &t1 = ById(after, 20 + i);
            ExpectMoved(t1.origin, t0.origin, kHelmert, "text" + at);
            EXPECT_NEAR(Turn(Angle(t1) - Angle(t0)), textTurns ? kHelmert.angle : 0, kTol) << "text" << at;
            // The scale puts a text's far end away unless it is scaled too;
            // one kept unrotated is kept whole.
            EXPECT_NEAR(t1.charHeight, t0.charHeight * (textTurns ? kHelmert.s : 1), kTol) << "text" << at;
        }
        for (int id : {10, 11, 12, 13, 30, 31, 32}) {
            const std::string at = what + " cell " + std::to_string(id);
            const TMstnElement &c0 = ById(before, id), &c1 = ById(after, id);
            const bool special = id >= 30;
            // Matrix gives exact zeros, so the small threshold only guards against rounding.
            const bool unrotated = std::fabs(Angle(c0)) < 1e-12;
            // The special cells turn whatever the options say.
            const bool turns = !o.NoRotateUnrotatedSymbol || !unrotated || special;
            // A cell that does not turn is not scaled either; the special cells scale even with
            // NoScaleSymbol set.
            const bool scales = turns && (!o.NoScaleSymbol || special);
            ExpectMoved(c1.origin, c0.origin, kHelmert, at);
            EXPECT_NEAR(Turn(Angle(c1) - Angle(c0)), turns ? kHelmert.angle : 0, kTol) << at;
            // The component's first point about the new origin.
            double ox = 0, oy = 0;
            kHelmert.Apply(c0.origin.x, c0.origin.y, ox, oy);
            const double a = turns ? kHelmert.angle : 0, s = scales ? kHelmert.s : 1;
            // The component's offset from the old origin is (4, 2). It is expected at the new
            // origin plus that offset scaled by s and turned by a, so an unturned cell keeps it at
            // (4, 2) exactly.
            const mstn::TMstnPoint d{c0.components[0].vertices[0].x - c0.origin.x, c0.components[0].vertices[0].y - c0.origin.y, 0};
            ExpectAt(c1.components[0].vertices[0], ox + s * (std::cos(a) * d.x - std::sin(a) * d.y),
                     oy + s * (std::sin(a) * d.x + std::cos(a) * d.y), at + " component");
        }
    }
}

TEST_F(DgnMacro, TheGlobalOriginGivesTheOffsetsAddedToEveryPoint)
{
    // The origin reads 5000, 7000 in master units.
    Serve(R"({"type": 6, "id": 3, "vertices": [[40, 40, 2], [60, 40, 2], [60, 70, 2], [40, 40, 2]]})", "",
          R"("globalOrigin": [-2152483648, -2154483648, -2147483648], )");
    double seenX = 0, seenY = 0, godx = 0, gody = 0;
    // The callback records the origin it is given and returns that origin minus (4000, 6500). For
    // the origin 5000, 7000 this is 1000, 500.
    const TDgnOriginOffsets offsets = [&](double x, double y, double& dx, double& dy) {
        seenX = x;
        seenY = y;
        dx = x - 4000;
        dy = y - 6500;
    };
    ASSERT_TRUE(vmTransformDgnByMacro({}, offsets, kHelmert.Routine(), godx, gody));
    EXPECT_NEAR(seenX, 5000, kTol);
    EXPECT_NEAR(seenY, 7000, kTol);
    // The offsets come back through godx and gody unchanged.
    EXPECT_NEAR(godx, 1000, kTol);
    EXPECT_NEAR(gody, 500, kTol);
    TMstnDesign before = TMstnDesign::Load(design), after = Saved();
    // Each point is expected at the similarity's result plus the offsets: kHelmert with its
    // translation moved by 1000 and 500.
    TSimilarity shifted = kHelmert;
    shifted.tx += 1000;
    shifted.ty += 500;
    for (size_t k = 0; k < 4; ++k)
        ExpectMoved(ById(after, 3).vertices[k], ById(before, 3).vertices[k], shifted, "vertex " + std::to_string(k));
}

TEST_F(DgnMacro, PassTwoStopsWhereTheSecondFileEnds)
{
    Serve(R"({"type": 3, "id": 1, "vertices": [[10, 20, 0], [30, 25, 0]]},)"
          R"({"type": 6, "id": 2, "vertices": [[40, 40, 0], [60, 40, 0], [60, 70, 0], [40, 40, 0]]},)"
          R"({"type": 3, "id": 3, "vertices": [[110, 120, 0], [130, 125, 0]]})");
    const std::string a = dir / "tmp/a.txt", b = dir / "tmp/b.txt";
    // The first pass writes file a; its result is not checked here because reading a back below
    // fails anyway if it did not.
    BuildDgnTransformMacro(a, true, {});
    std::string text;
    ASSERT_TRUE(ReadFileBytes(a, text));
    std::vector<std::string> lines;
    double godx = 0, gody = 0;
    ASSERT_TRUE(DgnExchangeFromPoints(SplitTextLines(text), {}, kHelmert.Routine(), lines, godx, gody));
    // Two lines per vertex: the line, then the polygon's first two vertices only.
    ASSERT_EQ(lines.size(), 4u + 8u + 4u);
    std::string cut;
    // The cut keeps the 4 lines of the first element and 4 of the polygon's 8, so the polygon is
    // only half covered.
    for (size_t i = 0; i < 4 + 4; ++i)
        cut += lines[i] + "\r\n";
    SaveTextToFile(b, cut);
    EXPECT_EQ(BuildDgnTransformMacro(b, false, {}), TMacroRun::Done);
    // What B did not reach is counted left, by type.
    std::string answer;
    ASSERT_TRUE(ReadFileBytes(DgnMacroAnswerFile(b), answer));
    EXPECT_EQ(answer, "L 3 1\r\nL 6 1\r\nE\r\n");
    TMstnDesign before = TMstnDesign::Load(design), after = Saved();
    // Only the fully covered first element moves; the polygon is left whole rather than partly
    // moved.
    for (size_t k = 0; k < 2; ++k)
        ExpectMoved(ById(after, 1).vertices[k], ById(before, 1).vertices[k], kHelmert, "line");
    for (int id : {2, 3})
        for (size_t k = 0; k < ById(before, id).vertices.size(); ++k)
            ExpectAt(ById(after, id).vertices[k], ById(before, id).vertices[k].x, ById(before, id).vertices[k].y,
                     "id " + std::to_string(id) + " vertex " + std::to_string(k));
}

TEST_F(DgnMacro, TheTextNodeCorrectionRunsFromVersionEightElevenOn)
{
    std::string base;
    ReadFileBytes(FindProfileFile("mstn-v8", ""), base);
    // A pure translation, so every moved point is simply its old point plus (1000, 2000).
    const TSimilarity shift{1000, 2000, 1, 0};
    // Left where it was, the node is found wrong when read back.
    struct TCase {
        const char* version;
        bool corrected;
    } cases[] = {{"08.11.00.00", true}, {"08.11.09.578", true}, {"08.01.02.15", false}};
    for (const TCase& c : cases) {
        std::string profile = base;
        // Only the version changes between cases; TextNodeMoveFails makes the simulated
        // MicroStation fail the ordinary text node move.
        ReplaceAll(profile, "Version=08.05.02.70", std::string("Version=") + c.version);
        ReplaceAll(profile, "[MicroStation]", "[MicroStation]\nTextNodeMoveFails=1");
        Serve(R"({"type": 7, "id": 1, "charWidth": 1, "charHeight": 2, "origin": [400, 450, 0], "components": [)"
              R"({"type": 17, "id": 2, "origin": [400, 450, 0], "text": "a", "charWidth": 1, "charHeight": 1}]},)"
              R"({"type": 3, "id": 3, "vertices": [[10, 20, 0], [30, 25, 0]]})",
              profile);
        double godx = 0, gody = 0;
        // The run succeeds exactly when the correction runs. On 08.01 the node stays put and the
        // outcome reports one text node out of place.
        EXPECT_EQ(vmTransformDgnByMacro({}, {}, shift.Routine(), godx, gody), c.corrected) << c.version;
        EXPECT_EQ(DgnMacroOutcomeText(LastDgnMacroOutcome()),
                  c.corrected ? "" : "Obiekty znalezione poza miejscem z transformacji: 1 (msdElementTypeTextNode: 1)")
            << c.version;
        TMstnDesign after = Saved();
        // The node at (400, 450) goes to (1400, 2450) only when corrected. Its text component is
        // expected to follow the node, while the line moves in every case.
        const double x = c.corrected ? 1400 : 400, y = c.corrected ? 2450 : 450;
        ExpectAt(ById(after, 1).origin, x, y, c.version);
        ExpectAt(ById(after, 2).origin, x, y, c.version);
        ExpectAt(ById(after, 3).vertices[0], 1010, 2020, c.version);
    }
}

TEST_F(DgnMacro, NothingRunsOffMicroStationOrWhenAPointFails)
{
    // A point the routine refuses: the second pass does not run.
    Serve(R"({"type": 3, "id": 1, "vertices": [[10, 20, 0], [30, 25, 0]]})");
    double godx = 0, gody = 0;
    // The routine refuses every point, so the exchange between the passes fails.
    const TDgnPointTransform refuse = [](double, double, double&, double&) { return false; };
    EXPECT_FALSE(vmTransformDgnByMacro({}, {}, refuse, godx, gody));
    // The journal holds no "Transformuj" entry, which shows the second pass was never started.
    EXPECT_EQ(Journal().find("Transformuj"), std::string::npos);
    TMstnDesign after = Saved();
    ExpectAt(ById(after, 1).vertices[0], 10, 20, "refused");
    // Other platforms: no first file, so nothing more.
    SetPlatform(cpAutoCad);
    EXPECT_FALSE(vmTransformDgnByMacro({}, {}, kHelmert.Routine(), godx, gody));
}

} // namespace
