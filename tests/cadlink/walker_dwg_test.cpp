// The AutoCAD-family walker over the object-model stand-in, with the
// similarity callback: every kind of entity, the options, the edge cases
// and the faults.
#include "cadlink/TransformFunc.h"
#include "foundation/Funkcje.h"
#include "tests/cadlink/CadLinkFixture.h"
#include "tests/cadlink/WalkerStandIn.h"

#include <cmath>
#include <fstream>
#include <numbers>

namespace {

constexpr double kTol = 1e-6;

void ExpectPoints(const std::vector<TPt>& got, const std::vector<TPt>& want, const std::string& what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, kTol) << what << " point " << i;
        EXPECT_NEAR(got[i].y, want[i].y, kTol) << what << " point " << i;
        EXPECT_NEAR(got[i].z, want[i].z, kTol) << what << " point " << i;
    }
}

std::vector<TPt> Mapped(const std::vector<TPt>& pts)
{
    std::vector<TPt> out;
    for (const TPt& p : pts)
        out.push_back(gSimilarity.Apply(p));
    return out;
}

// Moved so that c goes where the similarity takes it, then turned (and
// scaled by f) about there.
std::vector<TPt> AboutCentre(const std::vector<TPt>& pts, TPt c, double f, bool turn)
{
    const TPt to = gSimilarity.Apply(c);
    std::vector<TPt> out;
    for (const TPt& p : pts) {
        TPt d{p.x - c.x, p.y - c.y, 0};
        if (turn)
            d = gSimilarity.Turn(d);
        out.push_back({to.x + f * d.x, to.y + f * d.y, p.z});
    }
    return out;
}

// The centre of the box the stand-in gives for this geometry.
TPt BoxCentre(const TAcGeom& g)
{
    TPt lo = g.pts.at(0), hi = g.pts.at(0);
    for (const TPt& p : g.pts) {
        lo = {std::min(lo.x, p.x - g.radius), std::min(lo.y, p.y - g.radius), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x + g.radius), std::max(hi.y, p.y + g.radius), std::max(hi.z, p.z)};
    }
    return {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
}

class DwgWalker : public CadLinkTest {
protected:
    void SetUp() override
    {
        CadLinkTest::SetUp();
        ResetCallback();
        SetPlatform(cpAutoCad);
        cancelFile = dir / "tmp/VelmorTrans_br.tmp";
    }
    bool Walk(bool xrefs = false, bool images = false, bool noRotText = false, bool noRotSymbol = false,
              bool noScaleSymbol = false)
    {
        d.Attach();
        return TransformActiveDwgByCom(cancelFile, xrefs, images, noRotText, noRotSymbol, noScaleSymbol,
                                       SimilarityCallback);
    }
    // The IntelliCAD family, whose AutoLISP the stand-in runs.
    void IntelliCad(bool pointObjects, int indexBase)
    {
        SetPlatform(cpIntelliCad);
        vmState.PointObjects = pointObjects;
        d.pointObjects = pointObjects;
        d.indexBase = indexBase;
    }
    TAcDrawing d;
    std::string cancelFile;
};

struct TKinds {
    std::vector<std::pair<TAcEntityPtr, TAcGeom>> full;  // mapped by the similarity whole
    TAcEntityPtr poly3d, text, mtext, image;
    TAcGeom poly3dBefore, textBefore, mtextBefore, imageBefore;
};

TKinds EveryKind(TAcDrawing& d)
{
    TKinds k;
    auto full = [&](TAcEntityPtr e) { k.full.emplace_back(e, e->g); };
    full(d.AddLine({100, 200, 0}, {150, 260, 0}));
    full(d.AddLine({10, 50, 0}, {90, 50, 0}));  // horizontal
    full(d.AddLine({-40, 10, 0}, {-40, 70, 0}));  // vertical
    full(d.AddPolyline("AcDbPolyline", {{0, 0, 0}, {20, 0, 0}, {20, 30, 0}, {0, 30, 0}}, 2));
    full(d.AddPolyline("AcDb2dPolyline", {{5, 5, 0}, {25, 8, 0}, {40, 2, 0}}, 3));
    full(d.AddCircle("AcDbCircle", {500, 600, 0}, 7));
    full(d.AddCircle("AcDbArc", {-300, 80, 0}, 3));
    full(d.AddPoint({123.25, -77.5, 0}));
    full(d.AddBlock("AcDbBlockReference", "TREE", {300, 400, 0}, 0.1));
    full(d.AddBlock("AcDbBlockReference", "*U3", {-120, 35, 0}, 0.7));
    d.blocks["SITE"] = false;
    full(d.AddBlock("AcDbExternalReference", "SITE", {60, 60, 0}, 0));
    full(d.Add("AcDbSpline"));
    k.full.back().first->g.pts = {{1, 2, 0}, {7, 9, 0}, {13, 4, 0}};
    k.full.back().second = k.full.back().first->g;
    k.poly3d = d.AddPolyline("AcDb3dPolyline", {{0, 0, 0}, {30, 10, 5}, {60, 0, 10}}, 3);
    k.text = d.AddText("AcDbText", {200, 100, 0}, {204, 101, 0}, 0.2);
    k.mtext = d.AddText("AcDbMText", {-60, -60, 0}, {0, 0, 0}, 0);
    k.image = d.AddCircle("AcDbRasterImage", {900, 900, 0}, 10);
    k.poly3dBefore = k.poly3d->g;
    k.textBefore = k.text->g;
    k.mtextBefore = k.mtext->g;
    k.imageBefore = k.image->g;
    return k;
}

void ExpectEveryKind(const TKinds& k)
{
    const double turn = gSimilarity.Radians();
    for (const auto& [e, before] : k.full) {
        ExpectPoints(e->g.pts, Mapped(before.pts), e->objectName + " " + e->handle);
        EXPECT_NEAR(e->g.rotation, before.rotation + turn, 1e-9) << e->objectName;
        EXPECT_NEAR(e->g.radius, before.radius * 2, 1e-9) << e->objectName;
        EXPECT_NEAR(e->g.scale, before.scale * 2, 1e-9) << e->objectName;
    }
    // Through its vertices: z kept.
    std::vector<TPt> want = Mapped(k.poly3dBefore.pts);
    ExpectPoints(k.poly3d->g.pts, want, "3d polyline");
    // Texts: moved and turned about their box centre, never scaled.
    for (const auto& [e, before] : {std::pair{k.text, k.textBefore}, std::pair{k.mtext, k.mtextBefore}}) {
        ExpectPoints(e->g.pts, AboutCentre(before.pts, BoxCentre(before), 1, true), e->objectName);
        EXPECT_NEAR(e->g.rotation, before.rotation + turn, 1e-9);
        EXPECT_EQ(e->g.scale, 1);
    }
    ExpectPoints(k.image->g.pts, k.imageBefore.pts, "image left alone");
}

TEST_F(DwgWalker, EveryKindOfEntityTakesTheSimilarity)
{
    TKinds k = EveryKind(d);
    EXPECT_TRUE(Walk());
    ExpectEveryKind(k);
    EXPECT_TRUE(d.lispCalls.empty());
    EXPECT_EQ(d.regens, 1);
}

TEST_F(DwgWalker, PointObjectsGiveTheSameDrawing)
{
    IntelliCad(true, 1);
    TKinds k = EveryKind(d);
    EXPECT_TRUE(Walk());
    ExpectEveryKind(k);
}

TEST_F(DwgWalker, ImagesWhenAsked)
{
    auto image = d.AddCircle("AcDbRasterImage", {900, 900, 0}, 10);
    const TAcGeom before = image->g;
    EXPECT_TRUE(Walk(false, true));
    ExpectPoints(image->g.pts, Mapped(before.pts), "image");
}

TEST_F(DwgWalker, EmptyModelSpace)
{
    EXPECT_TRUE(Walk());
    EXPECT_EQ(gCallbackCalls, 0);
    EXPECT_TRUE(d.lispCalls.empty());
}

TEST_F(DwgWalker, CancelFileIsTestedAtTheInterval)
{
    struct TCase {
        int indexBase;
        bool inHost;
        int count, transformed;
    } cases[] = {{0, false, 40, 0}, {1, false, 40, 29}, {1, true, 250, 199}};
    for (const TCase& c : cases) {
        TAcDrawing drawing;
        std::vector<TAcEntityPtr> points;
        for (int i = 0; i < c.count; ++i)
            points.push_back(drawing.AddPoint({double(i), 1, 0}));
        SetPlatform(c.indexBase ? cpIntelliCad : cpAutoCad);
        vmState.PointObjects = false;
        vmState.InHost = c.inHost;
        drawing.indexBase = c.indexBase;
        drawing.Attach();
        std::ofstream(cancelFile) << "";
        EXPECT_TRUE(TransformActiveDwgByCom(cancelFile, false, false, false, false, false, SimilarityCallback));
        int moved = 0;
        for (const auto& p : points)
            moved += p->moves > 0;
        EXPECT_EQ(moved, c.transformed) << c.indexBase << " " << c.inHost;
        vmState.InHost = false;
    }
}

TEST_F(DwgWalker, UnrotatedTextsKeepTheirRotation)
{
    struct TCase {
        TPt align;
        double rotation;
        bool rotated;
    } cases[] = {
        {{204, 101, 0}, 0, false},
        {{204, 101, 0}, 2 * std::numbers::pi, false},
        {{0, 0, 0}, 0, false},  // anchored at the insertion point
        {{204, 101, 0}, 0.5, true},
    };
    for (const TCase& c : cases) {
        TAcDrawing drawing;
        auto text = drawing.AddText("AcDbText", {200, 100, 0}, c.align, c.rotation);
        const TAcGeom before = text->g;
        drawing.Attach();
        EXPECT_TRUE(TransformActiveDwgByCom(cancelFile, false, false, true, false, false, SimilarityCallback));
        EXPECT_NEAR(text->g.rotation, c.rotation + (c.rotated ? gSimilarity.Radians() : 0), 1e-9);
        if (!c.rotated) {
            const TPt anchor = c.align.x != 0 || c.align.y != 0 ? c.align : before.pts[0];
            ExpectPoints(text->g.pts, AboutCentre(before.pts, anchor, 1, false), "moved only");
        }
    }
}

TEST_F(DwgWalker, SymbolOptions)
{
    auto tree = d.AddBlock("AcDbBlockReference", "TREE", {300, 400, 0}, 0);
    auto atZero = d.AddBlock("AcDbBlockReference", "TREE", {0, 0, 0}, 0);
    const TAcGeom treeBefore = tree->g, zeroBefore = atZero->g;
    const TPt zeroCentre = BoxCentre(zeroBefore);
    EXPECT_TRUE(Walk(false, false, false, true, false));
    // Anchored: moved and scaled about its insertion point, not turned.
    ExpectPoints(tree->g.pts, AboutCentre(treeBefore.pts, treeBefore.pts[0], 2, false), "tree");
    EXPECT_EQ(tree->g.rotation, 0);
    // At (0, 0) there is no anchor: the box centre takes its place.
    ExpectPoints(atZero->g.pts, AboutCentre(zeroBefore.pts, zeroCentre, 2, false), "block at 0,0");

    TAcDrawing second;
    auto named = second.AddBlock("AcDbBlockReference", "TREE", {300, 400, 0}, 0.3);
    auto anonymous = second.AddBlock("AcDbBlockReference", "*U1", {300, 400, 0}, 0.3);
    second.Attach();
    EXPECT_TRUE(TransformActiveDwgByCom(cancelFile, false, false, false, true, true, SimilarityCallback));
    EXPECT_EQ(named->g.scale, 1);
    EXPECT_NEAR(named->g.rotation, 0.3 + gSimilarity.Radians(), 1e-9);
    EXPECT_NEAR(anonymous->g.scale, 2, 1e-9);
}

TEST_F(DwgWalker, ExternalReferencesLookedUpOncePerName)
{
    d.blocks = {{"XR", true}, {"PLAIN", false}};
    auto blockOfXref = d.AddBlock("AcDbBlockReference", "XR", {10, 10, 0}, 0);
    auto ref1 = d.AddBlock("AcDbExternalReference", "XR", {20, 20, 0}, 0);
    auto ref2 = d.AddBlock("AcDbExternalReference", "XR", {30, 30, 0}, 0);
    auto plain = d.AddBlock("AcDbExternalReference", "PLAIN", {40, 40, 0}, 0);
    EXPECT_TRUE(Walk());
    EXPECT_GT(blockOfXref->moves, 0);
    EXPECT_EQ(ref1->moves + ref2->moves, 0);
    EXPECT_GT(plain->moves, 0);
    EXPECT_EQ(d.blockLookups, 2);

    d.blockLookups = 0;
    EXPECT_TRUE(Walk(true));
    EXPECT_GT(ref1->moves, 0);
    EXPECT_EQ(d.blockLookups, 0);
}

// Faults of the object model, one entity each.
TEST_F(DwgWalker, FaultsOfTheObjectModel)
{
    struct TCase {
        const char* name;
        const char* fault;
        bool onLine;  // else on the first 3d polyline
        bool result;
        int lispCalls;
        bool transformed;
    } cases[] = {
        {"written Coordinates ignored", "CoordinatesIgnore", false, true, 0, true},
        {"Coordinates put raising", "CoordinatesPut", false, true, 0, true},
        {"Move raising", "Move", true, true, 1, true},
        {"Rotate raising after Move", "Rotate", true, true, 1, true},
        {"variant-out GetBoundingBox raising", "BoxVariant", true, true, 0, true},
        {"both GetBoundingBox forms raising", "BoxVariant,BoxObject", true, false, 0, false},
        {"no object name", "ObjectName,EntityName", true, false, 0, false},
    };
    for (const TCase& c : cases) {
        ResetCallback();
        TAcDrawing drawing;
        drawing.pointObjects = false;
        IntelliCad(false, 0);
        auto poly = drawing.AddPolyline("AcDb3dPolyline", {{0, 0, 0}, {30, 10, 5}, {60, 0, 10}}, 3);
        auto line = drawing.AddLine({100, 200, 0}, {150, 260, 0});
        auto poly2 = drawing.AddPolyline("AcDb3dPolyline", {{5, 0, 0}, {35, 10, 4}}, 3);
        auto target = c.onLine ? line : poly;
        for (const std::string& f : SplitToStringList(c.fault, ","))
            target->faults.insert(f);
        const TAcGeom polyBefore = poly->g, lineBefore = line->g, poly2Before = poly2->g;
        drawing.Attach();
        EXPECT_EQ(TransformActiveDwgByCom(cancelFile, false, false, false, false, false, SimilarityCallback),
                  c.result)
            << c.name;
        EXPECT_EQ(static_cast<int>(drawing.lispCalls.size()), c.lispCalls) << c.name;
        if (c.transformed)
            ExpectPoints(line->g.pts, Mapped(lineBefore.pts), c.name);
        else
            ExpectPoints(line->g.pts, lineBefore.pts, c.name);
        if (c.onLine) {
            ExpectPoints(poly->g.pts, Mapped(polyBefore.pts), c.name);
        } else {
            // Refused vertices: rigid bodies from then on, z scaled about its middle.
            for (const auto& [e, before] : {std::pair{poly, polyBefore}, std::pair{poly2, poly2Before}}) {
                std::vector<TPt> want = Mapped(before.pts);
                const double zMid = BoxCentre(before).z;
                for (TPt& p : want)
                    p.z = zMid + 2 * (p.z - zMid);
                ExpectPoints(e->g.pts, want, c.name);
            }
        }
        if (std::string(c.fault) == "Rotate") {
            ASSERT_EQ(drawing.lispCalls.size(), 1u);
            EXPECT_EQ(drawing.lispCalls[0].find("_.move"), std::string::npos);
        }
    }
}

TEST_F(DwgWalker, CallbackErrorEndsTheWalkAfterTheQueuedCommands)
{
    IntelliCad(false, 0);
    auto first = d.AddLine({100, 200, 0}, {150, 260, 0});
    first->faults.insert("Move");
    auto second = d.AddLine({10, 20, 0}, {15, 26, 0});
    auto third = d.AddLine({1, 2, 0}, {5, 6, 0});
    const TAcGeom firstBefore = first->g, secondBefore = second->g, thirdBefore = third->g;
    gCallbackRaiseAt = 6;  // the second line's second corner
    EXPECT_THROW(Walk(), std::runtime_error);
    ASSERT_EQ(d.lispCalls.size(), 1u);
    ExpectPoints(first->g.pts, Mapped(firstBefore.pts), "queued before the error");
    ExpectPoints(second->g.pts, secondBefore.pts, "the entity of the error");
    ExpectPoints(third->g.pts, thirdBefore.pts, "after the error");
    EXPECT_EQ(d.regens, 1);
}

TEST_F(DwgWalker, EmptyAndOddCoordinateArrays)
{
    auto empty = d.AddPolyline("AcDb3dPolyline", {{0, 0, 0}, {30, 10, 5}}, 3);
    empty->useRaw = true;
    auto odd = d.AddPolyline("AcDb3dPolyline", {{0, 0, 0}, {30, 10, 5}}, 3);
    odd->useRaw = true;
    odd->rawCoords = {0, 0, 0, 30, 10, 5, 77};
    EXPECT_TRUE(Walk());
    // The empty one goes whole as a rigid body; the odd one keeps its stray element.
    EXPECT_GT(empty->moves, 0);
    ASSERT_EQ(odd->rawCoords.size(), 7u);
    const TPt a = gSimilarity.Apply({0, 0, 0}), b = gSimilarity.Apply({30, 10, 0});
    EXPECT_NEAR(odd->rawCoords[0], a.x, kTol);
    EXPECT_NEAR(odd->rawCoords[1], a.y, kTol);
    EXPECT_NEAR(odd->rawCoords[3], b.x, kTol);
    EXPECT_NEAR(odd->rawCoords[4], b.y, kTol);
    EXPECT_EQ(odd->rawCoords[5], 5);
    EXPECT_EQ(odd->rawCoords[6], 77);
    EXPECT_EQ(odd->moves, 0);
}

// A callback no similarity describes: polylines go through their vertices.
void BendingCallback(double X, double Y, double& NewX, double& NewY)
{
    NewX = X + 1e-4 * X * X;
    NewY = Y + 3e-5 * X * Y;
}

TEST_F(DwgWalker, VerticesTakeTheCallbacksOwnResults)
{
    auto flat = d.AddPolyline("AcDbPolyline", {{0, 0, 0}, {400, 50, 0}, {800, 900, 0}, {10, 700, 0}}, 2);
    auto line = d.AddLine({0, 0, 0}, {400, 300, 0});
    const TAcGeom before = flat->g, lineBefore = line->g;
    d.Attach();
    EXPECT_TRUE(TransformActiveDwgByCom(cancelFile, false, false, false, false, false, BendingCallback));
    std::vector<TPt> want;
    for (const TPt& p : before.pts) {
        double nx = 0, ny = 0;
        BendingCallback(p.y, p.x, nx, ny);
        want.push_back({ny, nx, 0});
    }
    ExpectPoints(flat->g.pts, want, "polyline vertices");
    EXPECT_EQ(flat->moves, 0);
    // A line has no vertex list: a rigid body, moved once.
    EXPECT_EQ(line->moves, 1);
    EXPECT_NE(line->g.pts[0].x, lineBefore.pts[0].x);
}

TEST_F(DwgWalker, CallbackErrorInsideAVertexLoopWritesNothing)
{
    auto poly = d.AddPolyline("AcDb3dPolyline", {{0, 0, 0}, {30, 10, 5}, {60, 0, 10}}, 3);
    const TAcGeom before = poly->g;
    gCallbackRaiseAt = 6;  // four fit corners, then the second vertex
    EXPECT_THROW(Walk(), std::runtime_error);
    ExpectPoints(poly->g.pts, before.pts, "unchanged");
    EXPECT_EQ(poly->moves, 0);
}

} // namespace
