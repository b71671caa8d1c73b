// The MicroStation walker against the simulated MicroStation (cadhost
// --serve, MicroStation 10), with the similarity callback: every element
// kind, the cell and text options and the faults, checked on the saved
// design; with the engine's, the read-back of every changed element.
#include "cadlink/walkers/TransformFunc.h"
#include "tests/cadlink/CadLinkFixture.h"
#include "tests/cadlink/DgnTexts.h"
#include "tests/cadlink/WalkerCallback.h"
#include "tests/support/FaultProfile.h"
#include "tests/support/JournalCount.h"
#include "tests/support/ParamName.h"
#include "tests/support/ServedCadhost.h"
#include "platform/Session.h"
#include "tools/cadhost/mstn/MstnDesign.h"
#include "tools/cadhost/session/Profile.h"

#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <vector>

namespace {

using mstn::TMstnDesign;
using mstn::TMstnElement;

// Tolerance for points that should equal the similarity's or the engine's own results; a looser
// bound is used where noted.
constexpr double kTol = 1e-6;

// Checks all three coordinates, each within kTol, and names the point in any failure.
void ExpectPoint(const TPt& got, const TPt& want, const std::string& what)
{
    EXPECT_NEAR(got.x, want.x, kTol) << what;
    EXPECT_NEAR(got.y, want.y, kTol) << what;
    EXPECT_NEAR(got.z, want.z, kTol) << what;
}

TPt Pt(const TPoint3& p)
{
    return {p.x, p.y, p.z};
}

// Lets points of the saved design be checked against TPt values directly.
void ExpectPoint(const TPoint3& got, const TPt& want, const std::string& what)
{
    ExpectPoint(Pt(got), want, what);
}

// Every point of the element and its components, in order.
void AllPoints(const TMstnElement& e, std::vector<TPt>& out)
{
    // The order is vertices, then the origin if the element has one, then each component depth
    // first. Two designs' lists line up index by index only when their elements have the same
    // shape, which the callers check by size first.
    for (const auto& v : e.vertices)
        out.push_back(Pt(v));
    if (e.hasOrigin)
        out.push_back(Pt(e.origin));
    for (const auto& c : e.components)
        AllPoints(c, out);
}

double Angle(const TMstnElement& e)
{
    // The turn about z, read from the first column of the element's matrix. With kTurned,
    // matrix[0] is cos 0.25 and matrix[1] is sin 0.25, so this gives 0.25.
    return std::atan2(e.matrix[1], e.matrix[0]);
}

class DgnWalker : public CadLinkTest {
protected:
    void SetUp() override
    {
        CadLinkTest::SetUp();
        // Callback counters are reset for every test, and the cancel file is looked for under the
        // fixture's folder.
        ResetCallback();
        cancelFile = dir / "tmp/VelmorTrans_br.tmp";
    }
    void TearDown() override
    {
        // A case that shortened the session's call bound has it put back to the default, 0, before
        // the base teardown.
        SetAutoCallTimeout(0);
        CadLinkTest::TearDown();
    }
    // MicroStation 10 with the design (elements as JSON text), its object
    // model the link's application interface.
    void Serve(const std::string& elements, const std::string& faults = "")
    {
        // The given faults are written to faults.ini and used with the mstn-connect profile.
        const std::string profile = ProfileWithFaults("mstn-connect", faults, dir / "faults.ini");
        std::ofstream(design) << R"({"fileName": "/p/plan.dgn", "elements": [)" << elements << "]}";
        // The journal records the calls the program receives; the late-rewrite fault case counts
        // them.
        ASSERT_TRUE(cad.Start({"--profile", profile, "--drawing", design, "--save", saved, "--journal", journal}));
        SetPlatform(cpMicroStation8);
        vmState.LastAppInterface = GetActiveObject("MicroStationDGN.Application");
    }
    bool Walk(bool noRotText = false, bool noRotSymbol = false, bool noScaleSymbol = false)
    {
        // The three flags go to the noRotText, noRotSymbol and noScaleSymbol positions; the other
        // two flags stay false.
        return TransformActiveDgnByCom(cancelFile, false, false, noRotText, noRotSymbol, noScaleSymbol,
                                       "Trwa transformacja rysunku...", SimilarityCallback);
    }
    // Ends the program (it saves) and reads the saved design.
    TMstnDesign Saved()
    {
        // The application object is released before the program is stopped, and a nonzero exit
        // code fails the test.
        vmState.LastAppInterface.reset();
        EXPECT_EQ(cad.Stop(), 0);
        return TMstnDesign::Load(saved);
    }
    const TMstnElement& ById(TMstnDesign& d, std::int64_t id)
    {
        const TMstnElement* e = d.ById(id);
        // A missing element throws, so the test fails with the id instead of reading through a
        // null pointer.
        if (!e)
            throw std::runtime_error("no element " + std::to_string(id));
        return *e;
    }
    std::string design = dir / "plan.json", saved = dir / "saved.json", journal = dir / "journal.jsonl", cancelFile;
    TServedCadhost cad;
};

const char* const kVertices = R"("vertices": [[0, 0, 3], [20, 5, 3], [40, -7, 3]])";
// Rotated by 0.25 (about z).
const char* const kTurned = R"("matrix": [0.9689124217106447, 0.24740395925452294, 0, -0.24740395925452294, 0.9689124217106447, 0, 0, 0, 1])";

TEST_F(DgnWalker, EveryKindOfElementTakesTheSimilarity)
{
    std::string elements;
    std::int64_t id = 1001;
    // Ids 1001 to 1005 in order; type 3 gets two vertices, and the other four types get the three
    // of kVertices.
    for (int type : {3, 4, 6, 11, 22})
        elements += "{\"type\": " + std::to_string(type) + ", \"id\": " + std::to_string(id++) + ", " +
                    (type == 3 ? R"("vertices": [[0, 0, 3], [20, 5, 3]])" : kVertices) + "},";
    elements += std::string(R"({"type": 2, "id": 1010, "cellName": "TREE", "origin": [300, 400, 1], )") + kTurned +
                R"(, "components": [{"type": 3, "id": 1011, "vertices": [[300, 400, 1], [310, 404, 1]]}]},)";
    elements += std::string(R"({"type": 35, "id": 1020, "cellName": "TREE", "origin": [-20, 90, 0], )") + kTurned + "},";
    elements += R"({"type": 15, "id": 1030, "origin": [500, 600, 0], "primaryAxis": 7},)";
    elements += R"({"type": 16, "id": 1031, "origin": [-300, 80, 0], "primaryAxis": 3, "sweepAngle": 1},)";
    elements += R"({"type": 12, "id": 1040, "components": [{"type": 3, "id": 1041, "vertices": [[10, 10, 0], [30, 18, 0]]}]},)";
    elements += std::string(R"({"type": 17, "id": 1050, "text": "AB", "charWidth": 1, "charHeight": 2, "origin": [-50, 60, 0], )") +
                kTurned + "},";
    elements += std::string(R"({"type": 7, "id": 1051, "charWidth": 1, "charHeight": 2, "origin": [-80, 60, 0], )") + kTurned + "},";
    elements += std::string(R"({"type": 37, "id": 1052, "charWidth": 1, "charHeight": 2, "origin": [-90, 60, 0], )") + kTurned + "}";
    Serve(elements);
    EXPECT_TRUE(Walk());
    TMstnDesign before = TMstnDesign::Load(design), after = Saved();
    ASSERT_EQ(after.elements.size(), before.elements.size());
    // The similarity's rotation in radians, which each element without vertices must add to its
    // own matrix angle.
    const double turn = gSimilarity.Radians();
    for (const TMstnElement& b : before.elements) {
        const TMstnElement& a = ById(after, b.id);
        const std::string what = "type " + std::to_string(b.type);
        std::vector<TPt> pb, pa;
        AllPoints(b, pb);
        AllPoints(a, pa);
        ASSERT_EQ(pa.size(), pb.size()) << what;
        // A text's only point is its origin; the scale of 2 puts its far end
        // away unless it is scaled too.
        for (size_t i = 0; i < pb.size(); ++i)
            ExpectPoint(pa[i], gSimilarity.Apply(pb[i]), what + " point " + std::to_string(i));
        // Elements with vertices keep their matrix as it was; the others, placed by an origin,
        // must turn by the similarity's angle.
        const double turned = b.vertices.empty() ? turn : 0;
        // std::remainder brings the difference into the range from -pi to pi, so a turn that
        // differs by a whole 2 pi still counts as equal.
        EXPECT_NEAR(std::remainder(Angle(a) - Angle(b) - turned, 2 * std::numbers::pi), 0, 1e-9) << what;
        // Type 7 is left out of the height check. For the others, char height and primary axis
        // must be twice the old values, the similarity's scale of 2.
        if (b.type != 7) {
            EXPECT_NEAR(a.charHeight, b.charHeight * 2, 1e-9) << what;
        }
        EXPECT_NEAR(a.primaryAxis, b.primaryAxis * 2, 1e-9) << what;
    }
}

TEST_F(DgnWalker, CellsAndTextsKeptUnrotatedAndUnscaled)
{
    struct TCase {
        const char* cell;
        bool forced;  // rotated and scaled all the same
    } cases[] = {{"TREE", false}, {"DWG Hatch:12", true}, {"*ANON", true}, {"", true}};
    std::string elements;
    std::int64_t id = 2001;
    for (const TCase& c : cases)
        elements += "{\"type\": 2, \"id\": " + std::to_string(id++) + ", \"cellName\": \"" + c.cell +
                    R"(", "origin": [300, 400, 0], "components": [{"type": 3, "vertices": [[300, 400, 0], [310, 400, 0]]}]},)";
    elements += R"({"type": 17, "id": 2100, "text": "A", "charWidth": 1, "charHeight": 2, "origin": [5, 5, 0]},)";
    elements += std::string(R"({"type": 17, "id": 2101, "text": "A", "charWidth": 1, "charHeight": 2, "origin": [5, 5, 0], )") +
                kTurned + "}";
    Serve(elements);
    vmState.InHost = false;
    // All three options are on: texts stay unrotated, and cells stay unrotated and unscaled,
    // except the cells the cases mark as forced.
    EXPECT_TRUE(Walk(true, true, true));
    TMstnDesign after = Saved();
    id = 2001;
    for (const TCase& c : cases) {
        const TMstnElement& cell = ById(after, id++);
        ExpectPoint(cell.origin, gSimilarity.Apply({300, 400, 0}), c.cell);
        const auto& line = cell.components.at(0).vertices;
        // Each cell's component line was 10 long, from 300 to 310. A forced cell is scaled by 2 to
        // 20 and the others keep 10, while every origin moves with the similarity.
        const double length = std::hypot(line[1].x - line[0].x, line[1].y - line[0].y);
        EXPECT_NEAR(length, c.forced ? 20 : 10, 1e-6) << c.cell;
        EXPECT_NEAR(Angle(cell), c.forced ? gSimilarity.Radians() : 0, 1e-9) << c.cell;
    }
    EXPECT_NEAR(Angle(ById(after, 2100)), 0, 1e-9);
    // Text 2100 stays at angle 0, while 2101, already turned by 0.25, is expected at 0.25 plus the
    // similarity's angle.
    EXPECT_NEAR(Angle(ById(after, 2101)), 0.25 + gSimilarity.Radians(), 1e-9);
}

// faults is the profile's fault text, result is the walk's expected return, and transformed tells
// whether the line's vertices are expected moved or left as they were.
struct TObjectModelFault {
    const char* faults;
    bool result;
    bool transformed;
};

const TObjectModelFault kObjectModelFaults[] = {
    {"Element.GetVertex=raise\nRange3d.Low=raise", true, true},  // the late-bound list; no range needed
    {"Element.SetVertex=raise", true, true},                      // placed through its range
    {"Element.Rewrite=raise", false, false},
    // Vertices set, the rewrite refused: the design does not hold them,
    // and the element is never moved another way on top of them.
    {"Element.Rewrite=raise 1", false, false},
};

class DgnWalkerObjectModel : public DgnWalker, public ::testing::WithParamInterface<TObjectModelFault> {};

TEST_P(DgnWalkerObjectModel, FaultsOfTheObjectModel)
{
    const TObjectModelFault& c = GetParam();
    const std::vector<TPt> line{{0, 0, 0}, {20, 5, 0}, {40, -7, 0}};
    // A single three-vertex line string, served with the case's faults.
    Serve(R"({"type": 4, "id": 3001, "vertices": [[0, 0, 0], [20, 5, 0], [40, -7, 0]]})", c.faults);
    EXPECT_EQ(Walk(), c.result) << c.faults;
    TMstnDesign after = Saved();
    const auto& v = ById(after, 3001).vertices;
    ASSERT_EQ(v.size(), line.size());
    // Each vertex is compared either with its similarity image or with its place before the walk.
    for (size_t i = 0; i < line.size(); ++i)
        ExpectPoint(v[i], c.transformed ? gSimilarity.Apply(line[i]) : line[i], c.faults);
}

INSTANTIATE_TEST_SUITE_P(Faults, DgnWalkerObjectModel, ::testing::ValuesIn(kObjectModelFaults),
                         [](const auto& info) { return ParamTestName(info.param.faults); });

TEST_F(DgnWalker, CallbackErrorEndsTheWalk)
{
    Serve(R"({"type": 3, "id": 4001, "vertices": [[0, 0, 0], [20, 5, 0]]},)"
          R"({"type": 4, "id": 4002, "vertices": [[100, 0, 0], [120, 5, 0], [140, 9, 0]]})");
    // With the raise set at 4, the expected results put the error inside line string 4002: 4001's
    // second vertex has moved, but 4002's first vertex is still where it was.
    gCallbackRaiseAt = 4;
    EXPECT_THROW(Walk(), std::runtime_error);
    TMstnDesign after = Saved();
    ExpectPoint(ById(after, 4001).vertices[1], gSimilarity.Apply({20, 5, 0}), "before the error");
    ExpectPoint(ById(after, 4002).vertices[0], {100, 0, 0}, "the element of the error");
}

TEST_F(DgnWalker, CancelFileIsTestedEveryHundredElements)
{
    std::string elements;
    // 250 two-point lines with ids 5000 to 5249; each second vertex starts at y 1, so a y other
    // than 1 marks a line the walk moved.
    for (int i = 0; i < 250; ++i)
        elements += (i ? "," : "") + std::string(R"({"type": 3, "id": )") + std::to_string(5000 + i) +
                    R"(, "vertices": [[)" + std::to_string(i) + ", 0, 0], [" + std::to_string(i + 1) + ", 1, 0]]}";
    Serve(elements);
    // The cancel file exists, empty, before the walk starts.
    std::ofstream(cancelFile) << "";
    EXPECT_TRUE(Walk());
    TMstnDesign after = Saved();
    int moved = 0;
    for (const TMstnElement& e : after.elements)
        moved += std::fabs(e.vertices[1].y - 1) > 1e-9;
    // 99 lines moved and the walk still returned true: the lines before the cancel file is first
    // looked at are moved, and the rest are left.
    EXPECT_EQ(moved, 99);
}

// With the engine's callback the vertices are the engine's own results (to
// 1e-6); every defining point of an anchored element is within 2 mm of
// the engine's, also where it reaches far from its anchor: an arc's centre
// and end points, an ellipse's quarter points, a cell's far end, a text's
// origin and its direction to its far end.
TEST_F(DgnWalker, EngineCallbackGivesTheEnginesResults)
{
    // The 2 mm bound from the comment above, for points placed through an anchor.
    constexpr double kEngineBound = 0.002;
    Serve(R"({"type": 4, "id": 1001, "vertices": [[620000, 470000, 0], [660000, 475000, 0], [655000, 515000, 7]]},)"
          R"({"type": 3, "id": 1002, "vertices": [[637000, 486000, 0], [637012.5, 486007.25, 0]]},)"
          R"({"type": 2, "id": 1010, "cellName": "TREE", "origin": [637300, 486400, 1], )"
          R"("components": [{"type": 3, "id": 1011, "vertices": [[637300, 486400, 1], [638500, 487300, 1]]}]},)"
          R"({"type": 17, "id": 1020, "text": "Granica", "charWidth": 200, "charHeight": 250, "origin": [648000.5, 497000.25, 0]},)"
          R"({"type": 16, "id": 1030, "origin": [640000, 490000, 0], "primaryAxis": 800, "sweepAngle": 1.2},)"
          R"({"type": 15, "id": 1031, "origin": [641000, 491000, 0], "primaryAxis": 600, "sweepAngle": 6.283185307179586})");
    EXPECT_TRUE(TransformActiveDgnByCom(cancelFile, false, false, false, false, false, "Trwa transformacja rysunku...",
                                        EngineCallback));
    // Nothing was left and nothing was read back wrong.
    EXPECT_EQ(LastDgnWalkLeftEntities().Count + LastDgnWalkWrongEntities().Count, 0);
    TMstnDesign once = TMstnDesign::Load(design), after = Saved();
    auto near = [&](const TPt& got, const TPt& want, double bound, const std::string& what) {
        EXPECT_NEAR(got.x, want.x, bound) << what;
        EXPECT_NEAR(got.y, want.y, bound) << what;
    };
    for (std::int64_t id : {1001, 1002, 1011}) {
        const TMstnElement& b = ById(once, id);
        const TMstnElement& a = ById(after, id);
        ASSERT_EQ(a.vertices.size(), b.vertices.size()) << id;
        for (size_t i = 0; i < b.vertices.size(); ++i)
            near(Pt(a.vertices[i]), ByEngine(b.vertices[i]), id == 1011 ? kEngineBound : kTol,
                 std::to_string(id) + " vertex " + std::to_string(i));
    }
    // Each anchored element's origin must be within 2 mm of the engine's image of the old one.
    for (std::int64_t id : {1010, 1020, 1030, 1031})
        near(Pt(ById(after, id).origin), ByEngine(ById(once, id).origin), kEngineBound, std::to_string(id));
    // The arc's end points as its plane gives them.
    auto at = [](const TMstnElement& e, double t) {
        // A point on the ellipse at parameter t: the origin, plus a along the matrix's first
        // column and b along its second; z is not checked.
        const double a = e.primaryAxis * std::cos(t), b = e.secondaryAxis * std::sin(t);
        return TPt{e.origin.x + a * e.matrix[0] + b * e.matrix[3], e.origin.y + a * e.matrix[1] + b * e.matrix[4], 0};
    };
    for (std::int64_t id : {1030, 1031}) {
        const TMstnElement& b = ById(once, id);
        const TMstnElement& a = ById(after, id);
        const double q = std::numbers::pi / 2;
        // The arc 1030 is checked at its start and end, and the full ellipse 1031 at t of 0, pi/2,
        // pi and 3 pi/2.
        for (double t : id == 1030 ? std::vector<double>{b.startAngle, b.startAngle + b.sweepAngle}
                                   : std::vector<double>{0, q, 2 * q, 3 * q})
            near(at(a, t), ByEngine(at(b, t)), kEngineBound, std::to_string(id) + " at " + std::to_string(t));
    }
    // The 1.4 km text is scaled so that its far end lands where the engine
    // puts it.
    const TMstnElement& text = ById(after, 1020);
    // Before the walk, the far end lies 1400 to the right of the origin: "Granica" has 7
    // characters of width 200.
    const TPt farEnd = ByEngine(TPt{ById(once, 1020).origin.x + 1400, ById(once, 1020).origin.y, 0});
    // Seven of the new char widths, laid along the text's new angle, must reach the engine's image
    // of that far end.
    const double width = text.charWidth * 7;
    near(TPt{text.origin.x + width * std::cos(Angle(text)), text.origin.y + width * std::sin(Angle(text)), 0}, farEnd,
         kEngineBound, "the text's far end");
    // The height must differ from 250, so the text was scaled and not only moved.
    EXPECT_GT(std::fabs(text.charHeight - 250), 1e-4);
}

// Texts of several justifications and tags of cells, each by its own
// origin: the origins on the engine's points.
TEST_F(DgnWalker, TextsAndTagsLandByTheirOwnPoints)
{
    Serve(DgnTextsAndTags());
    EXPECT_TRUE(TransformActiveDgnByCom(cancelFile, false, false, false, false, false, "Trwa transformacja rysunku...",
                                        EngineCallback));
    TMstnDesign once = TMstnDesign::Load(design), after = Saved();
    // Origins are compared at kTol, against the engine's own results.
    ExpectTextsAndTagsByEngine(once, after, kTol);
}

// A fault of the object model in a small design that shows it, walked
// with the engine's callback: the walk's answer, the counts by kind, the
// message, and the elements left as they were.
struct TDgnFaultCase {
    const char* what;
    const char* faults;
    const char* elements;
    // Counts by element kind, expected among the elements left and among those read back wrong.
    std::map<std::string, int> left, wrong;
    // Ids whose every point must be where it was before the walk.
    std::vector<std::int64_t> unchanged;
    int callTimeoutMs = 0;  // the session's bound on silence, 0 the default
};

const char* const kLineString = R"({"type": 4, "id": 7001, "vertices": [[637000, 486000, 0], [637100, 486050, 0]]})";
const char* const kArc = R"({"type": 16, "id": 7002, "origin": [640000, 490000, 0], "primaryAxis": 800, "sweepAngle": 1.2})";
const char* const kLongText =
    R"({"type": 17, "id": 7003, "text": "Granica", "charWidth": 2, "charHeight": 2.5, "origin": [648000.5, 497000.25, 0]})";
const char* const kKilometreText =
    R"({"type": 17, "id": 7006, "text": "Granica", "charWidth": 200, "charHeight": 250, "origin": [648000.5, 497000.25, 0]})";
const char* const kCell = R"({"type": 2, "id": 7004, "cellName": "TREE", "origin": [637300, 486400, 0], )"
                          R"("components": [{"type": 3, "id": 7005, "vertices": [[637300, 486400, 0], [637310, 486404, 0]]}]})";

// A complex chain of one 110 m line: placed whole, by its range.
const char* const kChain = R"({"type": 12, "id": 7006, "components": [{"type": 3, "id": 7007, )"
                           R"("vertices": [[637500, 486500, 0], [637600, 486545, 0]]}]})";

// Joins element texts with commas, for a design with several elements.
std::string Elements(std::initializer_list<const char*> list)
{
    std::string out;
    for (const char* e : list)
        out += (out.empty() ? "" : ",") + std::string(e);
    return out;
}

// A null elements text serves all four: the line string, arc, long text and cell.
const TDgnFaultCase kDgnFaultCases[] = {
    {"rewrite ignored leaves the line", "Element.Rewrite=ignore", kLineString, {{"LineStringElement", 1}}, {}, {7001}},
    {"move ignored leaves the arc away", "Element.Move=ignore", kArc, {}, {{"ArcElement", 1}}, {}},
    {"scale ignored leaves the arc's ends off", "Element.ScaleAll=ignore", kArc, {}, {{"ArcElement", 1}}, {}},
    {"rotation ignored turns the text wrong", "Element.Rotate=ignore", kLongText, {}, {{"TextElement", 1}}, {}},
    {"move ignored leaves the cell away", "Element.Move=ignore", kCell, {}, {{"CellElement", 1}}, {}},
    // 6 mm on its 10 m part, inside what a turned range may differ by.
    {"scale ignored leaves the cell's part off", "Element.ScaleAll=ignore", kCell, {}, {{"CellElement", 1}}, {}},
    {"scale ignored leaves the chain off", "Element.ScaleAll=ignore", kChain, {}, {{"ComplexStringElement", 1}}, {}},
    {"rotation ignored leaves the chain off", "Element.Rotate=ignore", kChain, {}, {{"ComplexStringElement", 1}}, {}},
    {"rotation refused leaves the text", "Element.Rotate=raise", kLongText, {{"TextElement", 1}}, {}, {7003}},
    {"scale ignored leaves the 1.4 km text's far end off", "Element.ScaleAll=ignore", kKilometreText, {},
     {{"TextElement", 1}}, {}},
    {"origin read refused leaves the anchored elements", "Element.Origin:get=raise", nullptr,
     {{"ArcElement", 1}, {"CellElement", 1}, {"TextElement", 1}}, {}, {7002, 7003, 7004}},
    {"rewrite refused leaves every kind", "Element.Rewrite=raise", nullptr,
     {{"ArcElement", 1}, {"CellElement", 1}, {"LineStringElement", 1}, {"TextElement", 1}}, {}, {7001, 7002, 7003, 7004}},
    // Carried out after the caller's bound: sent once, its state unknown.
    {"rewrite answered late counts the line wrong", "Element.Rewrite=late 1", kLineString, {},
     {{"LineStringElement", 1}}, {}, 300},
};

class DgnWalkerFault : public DgnWalker, public ::testing::WithParamInterface<TDgnFaultCase> {};

TEST_P(DgnWalkerFault, SuccessOnlyForWhatWasReadBackRight)
{
    const TDgnFaultCase& c = GetParam();
    Serve(c.elements ? std::string(c.elements) : Elements({kLineString, kArc, kLongText, kCell}), c.faults);
    // Only the late-answer case shortens the session's call bound.
    if (c.callTimeoutMs > 0)
        SetAutoCallTimeout(c.callTimeoutMs);
    // Starts true, so only the walk's return or an exception can make it false.
    bool result = true;
    try {
        result = TransformActiveDgnByCom(cancelFile, false, false, false, false, false, "Trwa transformacja rysunku...",
                                         EngineCallback);
    } catch (const std::exception&) {
        result = false;  // the link went with the late call
    }
    // The bound is back to the default before the journal is read and the program is stopped.
    SetAutoCallTimeout(0);
    // Every case must fail, with some element left or read back wrong.
    EXPECT_FALSE(result);
    EXPECT_EQ(LastDgnWalkLeftEntities().Kinds, c.left);
    EXPECT_EQ(LastDgnWalkWrongEntities().Kinds, c.wrong);
    // The message must name each kind with its count, for example "TextElement: 1".
    const std::string text = WalkOutcomeText(LastDgnWalkLeftEntities(), LastDgnWalkWrongEntities());
    for (const auto& counted : {c.left, c.wrong})
        for (const auto& [kind, n] : counted) {
            EXPECT_NE(text.find(kind + ": " + std::to_string(n)), std::string::npos) << text;
        }
    if (c.callTimeoutMs > 0) {
        // The late rewrite was sent only once, and was not repeated even though its outcome was
        // unknown.
        EXPECT_EQ(TJournalCount(journal, R"("kind":"call","name":"Element.Rewrite")").Count(), 1);
    }
    TMstnDesign once = TMstnDesign::Load(design), after = Saved();
    // Each element the fault left must keep every point within kTol.
    for (std::int64_t id : c.unchanged) {
        std::vector<TPt> pb, pa;
        AllPoints(ById(once, id), pb);
        AllPoints(ById(after, id), pa);
        ASSERT_EQ(pa.size(), pb.size()) << id;
        for (size_t i = 0; i < pb.size(); ++i)
            ExpectPoint(pa[i], pb[i], std::to_string(id));
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, DgnWalkerFault, ::testing::ValuesIn(kDgnFaultCases),
                         [](const auto& info) { return ParamTestName(info.param.what); });

} // namespace
