// The AutoCAD-family walker against the simulated AutoCAD and IntelliCAD
// (cadhost --serve) with the similarity callback: every kind of entity, the
// options, the edge cases and the faults, checked on the saved drawing and
// in the program's journal.
#include "tests/cadlink/DwgWalkerFixture.h"
#include "tests/support/ParamName.h"

namespace {

// AutoCAD with arrays for points, IntelliCAD with point objects and model
// space counted from 1; raster images only when asked.
TEST_F(DwgWalker, EveryKindOfEntityTakesTheSimilarity)
{
    struct TCase {
        const char* profile;
        bool images;
    } cases[] = {{"acad2018", false}, {"progecad2018", true}};
    for (const TCase& c : cases) {
        ResetCallback();
        Serve(R"({"type": "LINE", "handle": "100", "points": [[100, 200, 0], [150, 260, 0]]},)"
              R"({"type": "LINE", "handle": "10A", "points": [[10, 50, 0], [90, 50, 0]]},)"
              R"({"type": "LINE", "handle": "10B", "points": [[-40, 10, 0], [-40, 70, 0]]},)"
              R"({"type": "LWPOLYLINE", "handle": "101", "points": [[0, 0, 0], [20, 0, 0], [20, 30, 0], [0, 30, 0]], "flags": 1},)"
              R"({"type": "POLYLINE", "handle": "102", "flags": 8, "points": [[0, 0, 0], [30, 10, 5], [60, 0, 10]]},)"
              R"({"type": "CIRCLE", "handle": "103", "points": [[500, 600, 0]], "radius": 7},)"
              R"({"type": "ARC", "handle": "104", "points": [[-300, 80, 0]], "radius": 3, "startAngle": 10, "endAngle": 80},)"
              R"({"type": "POINT", "handle": "105", "points": [[123.25, -77.5, 0]]},)"
              R"({"type": "INSERT", "handle": "106", "name": "TREE", "points": [[300, 400, 0]], "rotation": 0.1},)"
              R"({"type": "INSERT", "handle": "10C", "name": "*U3", "points": [[-120, 35, 0]], "rotation": 0.7},)"
              R"({"type": "TEXT", "handle": "107", "text": "AB", "height": 2, "points": [[200, 100, 0], [0, 0, 0]], "rotation": 0.2},)"
              R"({"type": "MTEXT", "handle": "108", "text": "CD", "height": 2, "points": [[-60, -60, 0]]},)"
              R"({"type": "IMAGE", "handle": "109", "name": "ortho.tif", "points": [[900, 900, 0]], "imageWidth": 100, "imageHeight": 50})",
              "",
              std::string(kTreeBlock) +
                  R"(, {"name": "*U3", "handle": "21", "base": [0, 0, 0], "entities": [{"type": "LINE", "points": [[0, 0, 0], [3, 1, 0]]}]})",
              c.profile);
        TWalkOptions o;
        o.images = c.images;
        EXPECT_TRUE(Walk(o)) << c.profile;
        TDrawing before = LoadDrawing(drawing), after = Saved();
        const double turn = gSimilarity.Radians();
        for (const TEntity& b : before.entities) {
            const TEntity* a = after.FindEntity(b.handle);
            ASSERT_NE(a, nullptr) << b.handle;
            const std::string what = std::string(c.profile) + " " + b.type + " " + b.handle;
            if (b.type == "TEXT" || b.type == "MTEXT") {
                // Moved and turned about their box centre; the scale of 2
                // puts their far ends away unless they are scaled too.
                EXPECT_TRUE(SameAngle(a->rotation, b.rotation + turn)) << what;
                EXPECT_NEAR(a->height, 2 * b.height, 1e-9) << what;
                continue;
            }
            if (b.type == "IMAGE") {
                ExpectPoint(a->points[0], c.images ? gSimilarity.Apply(Pt(b.points[0])) : Pt(b.points[0]), what);
                continue;
            }
            ExpectMapped(*a, b, true, what);
            EXPECT_NEAR(a->radius, 2 * b.radius, 1e-9) << what;
            if (b.type == "INSERT") {
                EXPECT_NEAR(a->rotation, b.rotation + turn, 1e-9) << what;
                EXPECT_NEAR(a->scale.x, 2, 1e-9) << what;
            }
            if (b.type == "ARC") {
                EXPECT_TRUE(SameAngle(a->startAngle, b.startAngle + turn)) << what;
            }
        }
        EXPECT_EQ(Journalled(R"("name":"Document.Regen")"), 1) << c.profile;
        EXPECT_EQ(Journalled(R"("kind":"command")"), 0) << c.profile;  // no fallback commands
    }
}

TEST_F(DwgWalker, EmptyModelSpace)
{
    Serve("");
    EXPECT_TRUE(Walk());
    EXPECT_EQ(gCallbackCalls, 0);
    EXPECT_EQ(Journalled(R"("kind":"command")"), 0);
}

// The cancel file is looked for at every 30th index (200th in-host): at
// once from base 0, after 29 entities from base 1.
TEST_F(DwgWalker, CancelFileIsTestedAtTheInterval)
{
    struct TCase {
        const char* profile;
        bool inHost;
        int count, transformed;
    } cases[] = {{"acad2018", false, 40, 0}, {"progecad2018", false, 40, 29}, {"progecad2018", true, 250, 199}};
    for (const TCase& c : cases) {
        std::string points;
        for (int i = 0; i < c.count; ++i)
            points += std::string(i ? "," : "") + R"({"type": "POINT", "handle": ")" + std::to_string(0x100 + i) +
                      R"(", "points": [[)" + std::to_string(i) + ", 1, 0]]}";
        Serve(points, "", "", c.profile);
        vmState.InHost = c.inHost;
        std::ofstream(cancelFile) << "";
        EXPECT_TRUE(Walk()) << c.profile;
        vmState.InHost = false;
        TDrawing before = LoadDrawing(drawing), after = Saved();
        int moved = 0;
        for (const TEntity& b : before.entities) {
            const TEntity* a = after.FindEntity(b.handle);
            ASSERT_NE(a, nullptr);
            moved += a->points[0].x != b.points[0].x || a->points[0].y != b.points[0].y;
        }
        EXPECT_EQ(moved, c.transformed) << c.profile << " " << c.inHost;
    }
}

// Texts without a rotation (0 or a full turn) under NoRotText are moved
// only, by their alignment point, else their insertion point.
TEST_F(DwgWalker, UnrotatedTextsKeepTheirRotation)
{
    struct TCase {
        const char* handle;
        TPt align;
        double rotation;
        bool rotated;
    } cases[] = {
        {"100", {204, 101, 0}, 0, false},
        {"101", {204, 101, 0}, 2 * std::numbers::pi, false},
        {"102", {0, 0, 0}, 0, false},  // anchored at the insertion point
        {"103", {204, 101, 0}, 0.5, true},
    };
    std::string texts;
    for (const TCase& c : cases)
        texts += std::string(texts.empty() ? "" : ",") + R"({"type": "TEXT", "handle": ")" + c.handle +
                 R"(", "text": "T", "height": 2, "points": [[200, 100, 0], [)" + Num(c.align.x) + ", " + Num(c.align.y) +
                 R"(, 0]], "rotation": )" + Num(c.rotation) + "}";
    Serve(texts);
    TWalkOptions o;
    o.noRotText = true;
    EXPECT_TRUE(Walk(o));
    TDrawing before = LoadDrawing(drawing), after = Saved();
    for (const TCase& c : cases) {
        const TEntity* b = before.FindEntity(c.handle);
        const TEntity* a = after.FindEntity(c.handle);
        ASSERT_TRUE(a && b) << c.handle;
        EXPECT_NEAR(a->rotation, b->rotation + (c.rotated ? gSimilarity.Radians() : 0), 1e-9) << c.handle;
        if (!c.rotated) {
            const TPt anchor = c.align.x != 0 || c.align.y != 0 ? c.align : Pt(b->points[0]);
            ExpectPoint(a->points[0], AboutAnchor(Pt(b->points[0]), anchor, 1), std::string("moved only ") + c.handle);
        }
    }
}

// NoRotSymbol: blocks without a rotation are moved and scaled about their
// insertion point, not turned; one at (0, 0) has no anchor and the box
// centre takes its place. NoScaleSymbol leaves named blocks unscaled, never
// anonymous ones.
TEST_F(DwgWalker, SymbolOptions)
{
    struct TCase {
        const char* name;
        TWalkOptions options;
        double rotation;
        TPt insertion;
        bool rotated;
        double scale;
    } cases[] = {
        {"TREE", {false, false, false, true, false}, 0, {300, 400, 0}, false, 2},
        {"TREE", {false, false, false, true, false}, 0, {0, 0, 0}, false, 2},
        {"TREE", {false, false, false, true, true}, 0.3, {300, 400, 0}, true, 1},
        {"*U1", {false, false, false, true, true}, 0.3, {300, 400, 0}, true, 2},
    };
    for (const TCase& c : cases) {
        ResetCallback();
        Serve(R"({"type": "INSERT", "handle": "100", "name": ")" + std::string(c.name) + R"(", "points": [[)" +
                  Num(c.insertion.x) + ", " + Num(c.insertion.y) + R"(, 0]], "rotation": )" + Num(c.rotation) + "}",
              "", std::string(kTreeBlock) + R"(, {"name": "*U1", "handle": "21", "base": [0, 0, 0], "entities": [{"type": "LINE", "points": [[0, 0, 0], [10, 4, 0]]}]})");
        EXPECT_TRUE(Walk(c.options)) << c.name;
        TDrawing after = Saved();
        const TEntity* a = after.FindEntity("100");
        ASSERT_NE(a, nullptr);
        const std::string what = std::string(c.name) + " at " + std::to_string(c.insertion.x);
        EXPECT_NEAR(a->scale.x, c.scale, 1e-9) << what;
        EXPECT_NEAR(a->rotation, c.rotation + (c.rotated ? gSimilarity.Radians() : 0), 1e-9) << what;
        if (!c.rotated) {
            // The block's line runs from its insertion point to (10, 4) off it.
            const bool atZero = c.insertion.x == 0 && c.insertion.y == 0;
            const TPt anchor = atZero ? TPt{5, 2, 0} : c.insertion;
            ExpectPoint(a->points[0], AboutAnchor(c.insertion, anchor, c.scale), what);
        }
    }
}

TEST_F(DwgWalker, ExternalReferencesLookedUpOncePerName)
{
    auto block = [](const char* name, const char* handle, bool xref) {
        return std::string(R"({"name": ")") + name + R"(", "handle": ")" + handle + R"(", "base": [0, 0, 0], )" +
               (xref ? R"("flags": 4, "xrefPath": "site.dwg", )" : "") +
               R"("entities": [{"type": "LINE", "points": [[0, 0, 0], [10, 4, 0]]}]})";
    };
    Serve(R"({"type": "INSERT", "handle": "100", "name": "XR", "points": [[20, 20, 0]]},)"
          R"({"type": "INSERT", "handle": "101", "name": "XR", "points": [[30, 30, 0]]},)"
          R"({"type": "INSERT", "handle": "102", "name": "XR2", "points": [[35, 35, 0]]},)"
          R"({"type": "INSERT", "handle": "103", "name": "PLAIN", "points": [[40, 40, 0]]})",
          "", block("XR", "20", true) + "," + block("XR2", "21", true) + "," + block("PLAIN", "22", false));
    EXPECT_TRUE(Walk());
    EXPECT_EQ(Journalled(R"("name":"Blocks.Item")"), 2);
    TWalkOptions o;
    o.xrefs = true;
    EXPECT_TRUE(Walk(o));
    EXPECT_EQ(Journalled(R"("name":"Blocks.Item")"), 2);
    // The references moved by the second walk only, the plain block by both.
    TDrawing after = Saved();
    for (const auto& [handle, from, walks] : {std::tuple{"100", TPt{20, 20, 0}, 1}, std::tuple{"102", TPt{35, 35, 0}, 1},
                                              std::tuple{"103", TPt{40, 40, 0}, 2}}) {
        const TEntity* a = after.FindEntity(handle);
        ASSERT_NE(a, nullptr);
        const TPt once = gSimilarity.Apply(from);
        ExpectPoint(a->points[0], walks == 1 ? once : gSimilarity.Apply(once), handle);
    }
}

// Faults of the object model on a line (its end points written), a 3d
// polyline (its vertices) and a block (a rigid body placed by its
// insertion point); the fallback AutoLISP holds the steps from the failing
// one on and gives the same geometry. A 3d polyline whose vertices are
// refused is left: scaled as a body its heights would change.
struct TFaultCase {
    const char* faults;
    bool result;
    const char* mapped;  // the handles the similarity took
    int moveCommands;    // "_.move" run by the fallback
    int rotateCommands;
};

const TFaultCase kFaultCases[] = {
    {"Entity.Coordinates:put=ignore", false, "100 102", 0, 0},
    {"Entity.Coordinates:put=raise", false, "100 102", 0, 0},
    {"Entity.Move=raise", true, "100 101 102", 1, 1},
    {"Entity.Rotate=raise", true, "100 101 102", 0, 1},
    {"Entity.GetBoundingBox=raise 1", true, "100 101 102", 0, 0},  // the variant form: the object form taken
    {"Entity.GetBoundingBox=raise\nEntity.Coordinates:put=raise", false, "100 102", 0, 0},
    {"Entity.ObjectName=raise\nEntity.EntityName=raise", false, "", 0, 0},
    // The line's end points refused or dropped: a rigid body.
    {"Entity.StartPoint:put=raise", true, "100 101 102", 0, 0},
    {"Entity.StartPoint:put=ignore\nEntity.EndPoint:put=ignore", true, "100 101 102", 0, 0},
    // Written points read back: taken, though the redraw failed.
    {"Entity.Update=raise", true, "100 101 102", 0, 0},
};

class DwgWalkerFaults : public DwgWalker, public ::testing::WithParamInterface<TFaultCase> {};

TEST_P(DwgWalkerFaults, FaultsOfTheObjectModel)
{
    const TFaultCase& c = GetParam();
    Serve(R"({"type": "LINE", "handle": "100", "points": [[100, 200, 0], [150, 260, 0]]},)"
          R"({"type": "POLYLINE", "handle": "101", "flags": 8, "points": [[0, 0, 0], [30, 10, 5], [60, 0, 10]]},)"
          R"({"type": "INSERT", "handle": "102", "name": "TREE", "points": [[-40, 70, 0]], "rotation": 0.25})",
          c.faults, kTreeBlock);
    EXPECT_EQ(Walk(), c.result) << c.faults;
    TDrawing before = LoadDrawing(drawing), after = Saved();
    const std::string mapped = std::string(" ") + c.mapped + " ";
    for (const TEntity& b : before.entities) {
        const TEntity* a = after.FindEntity(b.handle);
        ASSERT_NE(a, nullptr);
        const bool moved = mapped.find(" " + b.handle + " ") != std::string::npos;
        const std::string what = std::string(c.faults) + " " + b.type;
        ExpectMapped(*a, b, moved, what);
        if (b.type == "INSERT") {
            EXPECT_NEAR(a->scale.x, moved ? 2 : 1, 1e-9) << what;
            EXPECT_TRUE(SameAngle(a->rotation, b.rotation + (moved ? gSimilarity.Radians() : 0))) << what;
        }
    }
    EXPECT_EQ(Journalled(R"("kind":"command","name":"MOVE")"), c.moveCommands) << c.faults;
    EXPECT_EQ(Journalled(R"("kind":"command","name":"ROTATE")"), c.rotateCommands) << c.faults;
}

INSTANTIATE_TEST_SUITE_P(Faults, DwgWalkerFaults, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return ParamTestName(info.param.faults); });

// A line whose second end point is refused after the first was taken is
// counted failed and never moved as a body on top of it.
TEST_F(DwgWalker, HalfWrittenLineIsFailedNotMovedAgain)
{
    Serve(R"({"type": "LINE", "handle": "100", "points": [[100, 200, 0], [150, 260, 0]]})", "Entity.EndPoint:put=raise");
    EXPECT_FALSE(Walk());
    const TEntity b = std::move(LoadDrawing(drawing).entities.at(0));
    TDrawing after = Saved();
    const TEntity* a = after.FindEntity("100");
    ASSERT_NE(a, nullptr);
    ExpectPoint(a->points[0], gSimilarity.Apply(Pt(b.points[0])), "taken");
    ExpectPoint(a->points[1], Pt(b.points[1]), "refused");
    EXPECT_EQ(Journalled(R"("name":"Entity.Move")"), 0);
}

// The fallback AutoLISP counts only when its end marker shows it ran to the
// end: a load refused by SECURELOAD, or an evaluation the program took and
// dropped, leave the blocks moved but neither turned nor scaled, and the
// walk failed. What it ran is read back.
TEST_F(DwgWalker, FallbackCountsOnlyWhenItRanThrough)
{
    struct TCase {
        const char* profile;
        const char* faults;
        bool ran;
    } cases[] = {
        {"acad2018", "Entity.Rotate=raise", true},
        {"acad2018", "Entity.Rotate=raise\nTRUSTEDPATHS:put=raise", false},
        {"progecad2018", "Entity.Rotate=raise", true},
        {"progecad2018", "Entity.Rotate=raise\nDocument.EvaluateLispExpression=ignore", false},
    };
    SetWaitForFileSecond(10);
    for (const TCase& c : cases) {
        const std::string what = std::string(c.profile) + " " + c.faults;
        ResetCallback();
        vmTrustedPathsMode = 0;
        Serve(R"({"type": "INSERT", "handle": "100", "name": "TREE", "points": [[-40, 70, 0]], "rotation": 0.5},)"
              R"({"type": "INSERT", "handle": "101", "name": "TREE", "points": [[50, 20, 0]]})",
              c.faults, kTreeBlock, c.profile);
        EXPECT_EQ(Walk(), c.ran) << what;
        EXPECT_EQ(LeftKindsField(LastDwgWalkLeftEntities()), c.ran ? "" : "AcDbBlockReference=2") << what;
        EXPECT_EQ(LastDwgWalkWrongEntities().Count, 0) << what;
        TDrawing before = LoadDrawing(drawing), after = Saved();
        for (const TEntity& b : before.entities) {
            const TEntity* a = after.FindEntity(b.handle);
            ASSERT_NE(a, nullptr);
            ExpectPoint(a->points[0], gSimilarity.Apply(Pt(b.points[0])), what + " insertion");
            EXPECT_NEAR(a->scale.x, c.ran ? 2 : 1, 1e-9) << what;
            EXPECT_TRUE(SameAngle(a->rotation, b.rotation + (c.ran ? gSimilarity.Radians() : 0))) << what;
        }
        EXPECT_EQ(Journalled(R"("kind":"command","name":"ROTATE")"), c.ran ? 2 : 0) << what;
    }
    SetWaitForFileSecond(1000);
}

// A callback error ends the walk as a cancel does: the queued fallback
// commands run, nothing is half written, the error passes on.
TEST_F(DwgWalker, CallbackErrorEndsTheWalk)
{
    struct TCase {
        const char* name;
        const char* entities;
        const char* faults;
        int raiseAt;
        const char* mapped;  // the handles the similarity took
    } cases[] = {
        {"after queued commands",
         R"({"type": "CIRCLE", "handle": "100", "points": [[100, 200, 0]], "radius": 3},)"
         R"({"type": "CIRCLE", "handle": "101", "points": [[10, 20, 0]], "radius": 3},)"
         R"({"type": "CIRCLE", "handle": "102", "points": [[1, 2, 0]], "radius": 3})",
         "Entity.Move=raise 1", 7, "100"},  // the second circle's first point on the curve, after its centre
        {"inside a vertex loop", R"({"type": "POLYLINE", "handle": "100", "flags": 8, "points": [[0, 0, 0], [30, 10, 5], [60, 0, 10]]})",
         "", 5, ""},  // four fit corners (the first and last vertex among them), then the second vertex
    };
    for (const TCase& c : cases) {
        ResetCallback();
        Serve(c.entities, c.faults);
        gCallbackRaiseAt = c.raiseAt;
        EXPECT_THROW(Walk(), std::runtime_error) << c.name;
        TDrawing before = LoadDrawing(drawing), after = Saved();
        for (const TEntity& b : before.entities) {
            const TEntity* a = after.FindEntity(b.handle);
            ASSERT_NE(a, nullptr);
            ExpectMapped(*a, b, std::string(c.mapped) == b.handle, std::string(c.name) + " " + b.handle);
        }
        EXPECT_EQ(Journalled(R"("name":"Document.Regen")"), 1) << c.name;
    }
}

// Coordinate arrays read in whole points only: an empty one goes whole as a
// rigid body, an odd one keeps its stray element.
TEST_F(DwgWalker, EmptyAndOddCoordinateArrays)
{
    Serve(R"({"type": "POLYLINE", "handle": "100", "flags": 8, "points": [[0, 0, 0], [30, 10, 0]], "coordinates": []},)"
          R"({"type": "POLYLINE", "handle": "101", "flags": 8, "points": [[0, 0, 0], [30, 10, 5]], "coordinates": [0, 0, 0, 30, 10, 5, 77]})");
    EXPECT_TRUE(Walk());
    TDrawing after = Saved();
    const TEntity* empty = after.FindEntity("100");
    const TEntity* odd = after.FindEntity("101");
    ASSERT_TRUE(empty && odd && empty->rawCoordinates && odd->rawCoordinates);
    EXPECT_TRUE(empty->rawCoordinates->empty());
    EXPECT_NE(empty->points[0].x, 0);  // moved as a rigid body
    const std::vector<double>& c = *odd->rawCoordinates;
    ASSERT_EQ(c.size(), 7u);
    const TPt a = gSimilarity.Apply({0, 0, 0}), b = gSimilarity.Apply({30, 10, 0});
    const std::vector<double> want{a.x, a.y, 0, b.x, b.y, 5, 77};
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(c[i], want[i], kTol) << "element " << i;
    EXPECT_EQ(odd->points[0].x, 0);  // not moved as a body
    EXPECT_EQ(Journalled(R"("name":"Entity.Move")"), 1);
}

// A callback no similarity describes: polylines go through their vertices.
void BendingCallback(double X, double Y, double& NewX, double& NewY)
{
    NewX = X + 1e-4 * X * X;
    NewY = Y + 3e-5 * X * Y;
}

TEST_F(DwgWalker, VerticesTakeTheCallbacksOwnResults)
{
    Serve(R"({"type": "LWPOLYLINE", "handle": "100", "points": [[0, 0, 0], [400, 50, 0], [800, 900, 0], [10, 700, 0]]},)"
          R"({"type": "LINE", "handle": "101", "points": [[0, 0, 0], [400, 300, 0]]})");
    EXPECT_TRUE(Walk({}, BendingCallback));
    TDrawing before = LoadDrawing(drawing), after = Saved();
    const TEntity* flat = after.FindEntity("100");
    ASSERT_NE(flat, nullptr);
    const auto& pts = before.FindEntity("100")->points;
    ASSERT_EQ(flat->points.size(), pts.size());
    for (size_t i = 0; i < pts.size(); ++i) {
        double nx = 0, ny = 0;
        BendingCallback(pts[i].y, pts[i].x, nx, ny);
        ExpectPoint(flat->points[i], {ny, nx, 0}, "polyline vertex " + std::to_string(i));
    }
    // A line takes the callback's own results at its two end points.
    const TEntity* line = after.FindEntity("101");
    ASSERT_NE(line, nullptr);
    for (size_t i = 0; i < 2; ++i) {
        const TPoint3& p = before.FindEntity("101")->points[i];
        double nx = 0, ny = 0;
        BendingCallback(p.y, p.x, nx, ny);
        ExpectPoint(line->points[i], {ny, nx, 0}, "line end " + std::to_string(i));
    }
    EXPECT_EQ(Journalled(R"("name":"Entity.Move")"), 0);
}

// The engine's scale and turn of north at a point, as the DXF transformer
// takes them for radii, angles and symbols.
struct TLocal {
    double factor = 1, turn = 0;
};

TLocal LocalAt(const TPoint3& p)
{
    const TPt a = ByEngine(p), b = ByEngine(TPt{p.x, p.y + 10, p.z});
    return {std::hypot(b.x - a.x, b.y - a.y) / 10, std::atan2(b.y - a.y, b.x - a.x) - std::numbers::pi / 2};
}

// The engine's callback on entities of up to 40 km: every defining point
// where the engine puts it (lines by their end points, polylines by their
// vertices, circles and arcs by their centre, radius and angles, texts and
// blocks by their anchor), turned and scaled as the DXF transformer turns
// and scales them.
TEST_F(DwgWalker, EngineCallbackGivesTheEnginesResults)
{
    Serve(R"({"type": "LINE", "handle": "200", "points": [[637000, 486000, 0], [637700, 486714, 0]]},)"
          R"({"type": "LINE", "handle": "201", "points": [[630000, 480000, 0], [637000, 487140, 0]]},)"
          R"({"type": "LINE", "handle": "202", "points": [[620000, 470000, 3], [648000, 498560, 9]]},)"
          R"({"type": "LWPOLYLINE", "handle": "203", "points": [[620000, 470000, 0], [660000, 475000, 0], [655000, 515000, 0], [610000, 505000, 0]]},)"
          R"({"type": "POLYLINE", "handle": "204", "flags": 8, "points": [[637000, 486000, 0], [637040, 486010, 120], [637080, 486000, 240]]},)"
          R"({"type": "ARC", "handle": "205", "points": [[640000, 490000, 0]], "radius": 800, "startAngle": 0.2, "endAngle": 1.4},)"
          R"({"type": "CIRCLE", "handle": "206", "points": [[636000, 485000, 0]], "radius": 600},)"
          R"({"type": "TEXT", "handle": "207", "text": "Granica", "height": 2.5, "points": [[638000.5, 487000.25, 0], [0, 0, 0]], "rotation": 0.3},)"
          R"({"type": "TEXT", "handle": "208", "text": "Działka 12/3", "height": 2, "halign": 1, "points": [[639000, 488000, 0], [639010, 488000.5, 0]], "rotation": 0},)"
          R"({"type": "MTEXT", "handle": "209", "text": "Opis", "height": 2, "points": [[621000, 471000, 0]]},)"
          R"({"type": "INSERT", "handle": "20A", "name": "TREE", "points": [[641000, 489000, 0]], "rotation": 0.1},)"
          R"({"type": "POINT", "handle": "20B", "points": [[658000.5, 512000.25, 0]]},)"
          R"({"type": "LWPOLYLINE", "handle": "20C", "points": [[637100, 486100, 0], [637130, 486100, 0], [637130, 486125, 0]]},)"
          R"({"type": "TEXT", "handle": "20D", "text": "Granica obrebu", "height": 150, "points": [[638500, 487500, 0], [0, 0, 0]], "rotation": 0.3},)"
          R"({"type": "TEXT", "handle": "20E", "text": "Ul", "height": 1.5, "points": [[638600, 487400, 0], [0, 0, 0]], "rotation": 0.3})",
          "", kTreeBlock);
    EXPECT_TRUE(Walk({}, EngineCallback));
    EXPECT_EQ(Journalled(R"("kind":"put","name":"Entity.Coordinates")"), 4);  // every polyline and the point
    EXPECT_EQ(Journalled(R"("kind":"put","name":"Entity.StartPoint")"), 3);
    TDrawing before = LoadDrawing(drawing), after = Saved();
    for (const TEntity& b : before.entities) {
        const TEntity* a = after.FindEntity(b.handle);
        ASSERT_NE(a, nullptr);
        const std::string what = b.type + " " + b.handle;
        ExpectDefiningPointsByEngine(*a, b, what);
        if (b.type == "LINE" || b.type == "POLYLINE") {
            for (size_t i = 0; i < b.points.size(); ++i)
                EXPECT_EQ(a->points[i].z, b.points[i].z) << what;
        }
        const TLocal local = LocalAt(b.points[0]);
        if (b.type == "ARC" || b.type == "CIRCLE") {
            EXPECT_NEAR(a->radius, b.radius * local.factor, kEngineBound) << what;
        }
        if (b.type == "ARC") {
            // 2 mm along the arc.
            EXPECT_NEAR(std::remainder(a->startAngle - b.startAngle - local.turn, 2 * std::numbers::pi), 0,
                        kEngineBound / b.radius) << what;
            EXPECT_NEAR(std::remainder(a->endAngle - b.endAngle - local.turn, 2 * std::numbers::pi), 0,
                        kEngineBound / b.radius) << what;
        }
        // The scaled text turns by its far end, below.
        if ((b.type == "TEXT" && b.handle != "20D") || b.type == "MTEXT" || b.type == "INSERT") {
            EXPECT_NEAR(std::remainder(a->rotation - b.rotation - local.turn, 2 * std::numbers::pi), 0, 1e-7) << what;
        }
        if (b.type == "INSERT") {
            EXPECT_NEAR(a->scale.x, local.factor, 1e-7) << what;
        }
        // Every text's far end lands where the engine puts it: the 2 m one
        // keeps its height, the 1.3 km one is scaled (the scale differs by
        // about 4e-4 here).
        if (b.type == "TEXT") {
            auto farEnd = [](const TEntity& t) {
                const double w = static_cast<double>(t.text.size()) * t.height * 0.6;
                return TPt{t.points[0].x + w * std::cos(t.rotation), t.points[0].y + w * std::sin(t.rotation), 0};
            };
            const TPt got = farEnd(*a), want = ByEngine(farEnd(b));
            EXPECT_LE(std::hypot(got.x - want.x, got.y - want.y), kEngineBound) << what;
        }
        if (b.handle == "20E") {
            EXPECT_EQ(a->height, b.height) << what;
        }
        if (b.handle == "20D") {
            EXPECT_GT(std::fabs(a->height - b.height), 1e-4) << what;
        }
    }
}

// Entities whose points were written are never moved again: read back,
// they are done when they hold the new points. Where nothing could be
// written (or the program dropped it), a 40 km entity is left as it was and
// the walk fails: a rigid move would put it a metre off.
TEST_F(DwgWalker, WrittenPointsAreNeverMovedAgain)
{
    struct TCase {
        const char* profile;
        const char* faults;
        bool result;
        bool polyline, line;  // at the engine's points, else left as they were
    } cases[] = {
        {"progecad2018", "Entity.Update=raise", true, true, true},  // point objects
        {"progecad2018", "Entity.Coordinates:put=ignore\nEntity.Update=raise", false, false, true},
        {"acad2018", "Entity.Update=raise", true, true, true},
        {"acad2018", "Entity.Coordinates:put=ignore", false, false, true},
        {"acad2018", "Entity.StartPoint:put=raise", false, true, false},
        {"acad2018", "Entity.StartPoint:put=ignore\nEntity.EndPoint:put=ignore", false, true, false},
    };
    for (const TCase& c : cases) {
        const std::string what = std::string(c.profile) + " " + c.faults;
        Serve(R"({"type": "LWPOLYLINE", "handle": "300", "points": [[620000, 470000, 0], [660000, 475000, 0], [655000, 515000, 0]]},)"
              R"({"type": "LINE", "handle": "301", "points": [[620000, 470000, 0], [648000, 498560, 0]]})",
              c.faults, "", c.profile);
        EXPECT_EQ(Walk({}, EngineCallback), c.result) << what;
        TDrawing before = LoadDrawing(drawing), after = Saved();
        for (const TEntity& b : before.entities) {
            const TEntity* a = after.FindEntity(b.handle);
            ASSERT_NE(a, nullptr);
            ASSERT_EQ(a->points.size(), b.points.size()) << what;
            const bool engine = b.type == "LINE" ? c.line : c.polyline;
            for (size_t i = 0; i < b.points.size(); ++i) {
                if (engine)
                    ExpectByEngine(a->points[i], b.points[i], what + " " + b.type);
                else
                    ExpectPoint(a->points[i], Pt(b.points[i]), what + " " + b.type + " left");
            }
        }
        EXPECT_EQ(Journalled(R"("name":"Entity.Move")"), 0) << what;
    }
}

} // namespace
