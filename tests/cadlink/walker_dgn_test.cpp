// The MicroStation walker against the simulated MicroStation (cadhost
// --serve, MicroStation V8), with the similarity callback: every element
// kind, the cell and text options and the faults, checked on the saved
// design.
#include "cadlink/walkers/TransformFunc.h"
#include "tests/cadlink/CadLinkFixture.h"
#include "tests/cadlink/WalkerCallback.h"
#include "tests/support/ServedCadhost.h"
#include "tools/cadhost/mstn/MstnDesign.h"
#include "tools/cadhost/session/Profile.h"

#include <cmath>
#include <fstream>
#include <numbers>

namespace {

using mstn::TMstnDesign;
using mstn::TMstnElement;

constexpr double kTol = 1e-6;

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

void ExpectPoint(const TPoint3& got, const TPt& want, const std::string& what)
{
    ExpectPoint(Pt(got), want, what);
}

// Every point of the element and its components, in order.
void AllPoints(const TMstnElement& e, std::vector<TPt>& out)
{
    for (const auto& v : e.vertices)
        out.push_back(Pt(v));
    if (e.hasOrigin)
        out.push_back(Pt(e.origin));
    for (const auto& c : e.components)
        AllPoints(c, out);
}

double Angle(const TMstnElement& e)
{
    return std::atan2(e.matrix[1], e.matrix[0]);
}

class DgnWalker : public CadLinkTest {
protected:
    void SetUp() override
    {
        CadLinkTest::SetUp();
        ResetCallback();
        cancelFile = dir / "tmp/VelmorTrans_br.tmp";
    }
    // MicroStation V8 with the design (elements as JSON text), its object
    // model the link's application interface.
    void Serve(const std::string& elements, const std::string& faults = "")
    {
        std::string profile = "mstn-v8";
        if (!faults.empty()) {
            profile = dir / "faults.ini";
            std::ifstream in(FindProfileFile("mstn-v8", ""));
            std::ofstream(profile) << in.rdbuf() << "\n[Faults]\n" << faults << "\n";
        }
        std::ofstream(design) << R"({"fileName": "/p/plan.dgn", "elements": [)" << elements << "]}";
        ASSERT_TRUE(cad.Start({"--profile", profile, "--drawing", design, "--save", saved}));
        SetPlatform(cpMicroStation8);
        vmState.LastAppInterface = GetActiveObject("MicroStationDGN.Application");
    }
    bool Walk(bool noRotText = false, bool noRotSymbol = false, bool noScaleSymbol = false)
    {
        return TransformActiveDgnByCom(cancelFile, false, false, noRotText, noRotSymbol, noScaleSymbol,
                                       "Trwa transformacja rysunku...", SimilarityCallback);
    }
    // Ends the program (it saves) and reads the saved design.
    TMstnDesign Saved()
    {
        vmState.LastAppInterface.reset();
        EXPECT_EQ(cad.Stop(), 0);
        return TMstnDesign::Load(saved);
    }
    const TMstnElement& ById(TMstnDesign& d, std::int64_t id)
    {
        const TMstnElement* e = d.ById(id);
        if (!e)
            throw std::runtime_error("no element " + std::to_string(id));
        return *e;
    }
    std::string design = dir / "plan.json", saved = dir / "saved.json", cancelFile;
    TServedCadhost cad;
};

const char* const kVertices = R"("vertices": [[0, 0, 3], [20, 5, 3], [40, -7, 3]])";
// Rotated by 0.25 (about z).
const char* const kTurned = R"("matrix": [0.9689124217106447, 0.24740395925452294, 0, -0.24740395925452294, 0.9689124217106447, 0, 0, 0, 1])";

TEST_F(DgnWalker, EveryKindOfElementTakesTheSimilarity)
{
    std::string elements;
    std::int64_t id = 1001;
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
    const double turn = gSimilarity.Radians();
    for (const TMstnElement& b : before.elements) {
        const TMstnElement& a = ById(after, b.id);
        const std::string what = "type " + std::to_string(b.type);
        std::vector<TPt> pb, pa;
        AllPoints(b, pb);
        AllPoints(a, pa);
        ASSERT_EQ(pa.size(), pb.size()) << what;
        // Texts are never scaled: their only point is the origin.
        for (size_t i = 0; i < pb.size(); ++i)
            ExpectPoint(pa[i], gSimilarity.Apply(pb[i]), what + " point " + std::to_string(i));
        const double turned = b.vertices.empty() ? turn : 0;
        EXPECT_NEAR(std::remainder(Angle(a) - Angle(b) - turned, 2 * std::numbers::pi), 0, 1e-9) << what;
        const bool isText = b.type == 17 || b.type == 7 || b.type == 37;
        if (b.type == 17) {
            EXPECT_NEAR(a.charHeight, b.charHeight, 1e-9) << what;
        }
        EXPECT_NEAR(a.primaryAxis, b.primaryAxis * (isText ? 1 : 2), 1e-9) << what;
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
    EXPECT_TRUE(Walk(true, true, true));
    TMstnDesign after = Saved();
    id = 2001;
    for (const TCase& c : cases) {
        const TMstnElement& cell = ById(after, id++);
        ExpectPoint(cell.origin, gSimilarity.Apply({300, 400, 0}), c.cell);
        const auto& line = cell.components.at(0).vertices;
        const double length = std::hypot(line[1].x - line[0].x, line[1].y - line[0].y);
        EXPECT_NEAR(length, c.forced ? 20 : 10, 1e-6) << c.cell;
        EXPECT_NEAR(Angle(cell), c.forced ? gSimilarity.Radians() : 0, 1e-9) << c.cell;
    }
    EXPECT_NEAR(Angle(ById(after, 2100)), 0, 1e-9);
    EXPECT_NEAR(Angle(ById(after, 2101)), 0.25 + gSimilarity.Radians(), 1e-9);
}

TEST_F(DgnWalker, FaultsOfTheObjectModel)
{
    struct TCase {
        const char* faults;
        bool result;
        bool transformed;
    } cases[] = {
        {"Element.GetVertex=raise\nRange3d.Low=raise", true, true},  // the late-bound list; no range needed
        {"Element.SetVertex=raise", true, true},                      // placed through its range
        {"Element.Rewrite=raise", false, false},
        // Vertices set, the rewrite refused: the design does not hold them,
        // and the element is never moved another way on top of them.
        {"Element.Rewrite=raise 1", false, false},
    };
    const std::vector<TPt> line{{0, 0, 0}, {20, 5, 0}, {40, -7, 0}};
    for (const TCase& c : cases) {
        Serve(R"({"type": 4, "id": 3001, "vertices": [[0, 0, 0], [20, 5, 0], [40, -7, 0]]})", c.faults);
        EXPECT_EQ(Walk(), c.result) << c.faults;
        TMstnDesign after = Saved();
        const auto& v = ById(after, 3001).vertices;
        ASSERT_EQ(v.size(), line.size());
        for (size_t i = 0; i < line.size(); ++i)
            ExpectPoint(v[i], c.transformed ? gSimilarity.Apply(line[i]) : line[i], c.faults);
    }
}

TEST_F(DgnWalker, CallbackErrorEndsTheWalk)
{
    Serve(R"({"type": 3, "id": 4001, "vertices": [[0, 0, 0], [20, 5, 0]]},)"
          R"({"type": 4, "id": 4002, "vertices": [[100, 0, 0], [120, 5, 0], [140, 9, 0]]})");
    gCallbackRaiseAt = 4;
    EXPECT_THROW(Walk(), std::runtime_error);
    TMstnDesign after = Saved();
    ExpectPoint(ById(after, 4001).vertices[1], gSimilarity.Apply({20, 5, 0}), "before the error");
    ExpectPoint(ById(after, 4002).vertices[0], {100, 0, 0}, "the element of the error");
}

TEST_F(DgnWalker, CancelFileIsTestedEveryHundredElements)
{
    std::string elements;
    for (int i = 0; i < 250; ++i)
        elements += (i ? "," : "") + std::string(R"({"type": 3, "id": )") + std::to_string(5000 + i) +
                    R"(, "vertices": [[)" + std::to_string(i) + ", 0, 0], [" + std::to_string(i + 1) + ", 1, 0]]}";
    Serve(elements);
    std::ofstream(cancelFile) << "";
    EXPECT_TRUE(Walk());
    TMstnDesign after = Saved();
    int moved = 0;
    for (const TMstnElement& e : after.elements)
        moved += std::fabs(e.vertices[1].y - 1) > 1e-9;
    EXPECT_EQ(moved, 99);
}

// With the engine's callback the vertices are the engine's own results (to
// 1e-6); cells, texts and arcs have their origin within 2 mm of the
// engine's, an arc its radius by the local scale.
TEST_F(DgnWalker, EngineCallbackGivesTheEnginesResults)
{
    constexpr double kEngineBound = 0.002;
    Serve(R"({"type": 4, "id": 1001, "vertices": [[620000, 470000, 0], [660000, 475000, 0], [655000, 515000, 7]]},)"
          R"({"type": 3, "id": 1002, "vertices": [[637000, 486000, 0], [637012.5, 486007.25, 0]]},)"
          R"({"type": 2, "id": 1010, "cellName": "TREE", "origin": [637300, 486400, 1], )"
          R"("components": [{"type": 3, "id": 1011, "vertices": [[637300, 486400, 1], [637310, 486404, 1]]}]},)"
          R"({"type": 17, "id": 1020, "text": "Granica", "charWidth": 2, "charHeight": 2.5, "origin": [648000.5, 497000.25, 0]},)"
          R"({"type": 16, "id": 1030, "origin": [640000, 490000, 0], "primaryAxis": 10000, "secondaryAxis": 10000, "sweepAngle": 1.2})");
    EXPECT_TRUE(TransformActiveDgnByCom(cancelFile, false, false, false, false, false, "Trwa transformacja rysunku...",
                                        EngineCallback));
    TMstnDesign once = TMstnDesign::Load(design), after = Saved();
    for (std::int64_t id : {1001, 1002, 1011}) {
        const TMstnElement& b = ById(once, id);
        const TMstnElement& a = ById(after, id);
        ASSERT_EQ(a.vertices.size(), b.vertices.size()) << id;
        for (size_t i = 0; i < b.vertices.size(); ++i) {
            const TPt want = ByEngine(b.vertices[i]);
            const double bound = id == 1011 ? kEngineBound : kTol;
            EXPECT_NEAR(a.vertices[i].x, want.x, bound) << id << " vertex " << i;
            EXPECT_NEAR(a.vertices[i].y, want.y, bound) << id << " vertex " << i;
        }
    }
    for (std::int64_t id : {1010, 1020, 1030}) {
        const TPt origin = ByEngine(ById(once, id).origin);
        EXPECT_NEAR(ById(after, id).origin.x, origin.x, kEngineBound) << id;
        EXPECT_NEAR(ById(after, id).origin.y, origin.y, kEngineBound) << id;
    }
    const TMstnElement& arc = ById(once, 1030);
    const TPt a = ByEngine(arc.origin), n = ByEngine(TPt{arc.origin.x, arc.origin.y + 10, 0});
    const double factor = std::hypot(n.x - a.x, n.y - a.y) / 10;
    EXPECT_NEAR(ById(after, 1030).primaryAxis, arc.primaryAxis * factor, kEngineBound);
    EXPECT_NEAR(ById(after, 1020).charHeight, ById(once, 1020).charHeight, 1e-9);
}

} // namespace
