// A drawing imported from DXF and walked inside the simulated AutoCAD
// (cadhost --serve) with the engine's callback agrees with Dorvik's DXF
// transformer on the same file.
#include "tests/app/EngineDxf.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/walkers/TransformFunc.h"
#include "tests/cadlink/CadLinkFixture.h"
#include "tests/cadlink/WalkerCallback.h"
#include "tests/support/ServedCadhost.h"
#include "tools/cadhost/drawing/DrawingIo.h"
#include "tools/cadhost/drawing/EntityGeometry.h"
#include "tools/cadhost/session/Profile.h"

#include <cmath>
#include <fstream>
#include <numbers>

namespace {

// Fixture that drives a served cadhost process through the link; each test starts the process
// itself and configures vmState before opening the link.
class DxfWalk : public CadLinkTest {
protected:
    // Runs even when an ASSERT ends a test early and skips its own vmCloseLink and Stop, so the
    // link and the served process never outlive the test.
    void TearDown() override
    {
        vmCloseLink();
        cad.Kill();
        CadLinkTest::TearDown();
    }
    // Started per test (once per profile in the loop test) with the drawing to open and the file
    // to save to, and stopped before that file is read.
    TServedCadhost cad;
};

TEST_F(DxfWalk, WalkedDrawingAgreesWithTheDxfTransformer)
{
    // All paths sit in the fixture's dir: the JSON description, the DXF built from it, the DXF
    // transformer's output and the drawing cadhost saves after the walk.
    const std::string json = dir / "plan.json", source = dir / "plan.dxf", byFile = dir / "byfile.dxf",
                      walked = dir / "walked.json";
    // Eleven entities plus one block: polylines, a 3D POLYLINE with rising z, lines, a point, two
    // circles, a large arc, a text whose second point is left at the origin, and an INSERT of
    // TREE.
    std::ofstream(json)
        << R"({"format": "cadhost-drawing", "version": 1, "dxfVersion": "AC1015", "entities": [)"
           R"({"type": "LWPOLYLINE", "handle": "100", "points": [[620000, 470000, 0], [660000, 475000, 0], [655000, 515000, 0], [610000, 505000, 0]]},)"
           R"({"type": "POLYLINE", "handle": "101", "flags": 8, "points": [[637000, 486000, 0], [637040, 486010, 120], [637080, 486000, 240]]},)"
           R"({"type": "LINE", "handle": "102", "points": [[637000, 486000, 0], [637012.5, 486007.25, 0]]},)"
           R"({"type": "LWPOLYLINE", "handle": "103", "points": [[637100, 486100, 0], [637130, 486100, 0], [637130, 486125, 0]]},)"
           R"({"type": "POINT", "handle": "104", "points": [[638000.5, 487000.25, 0]]},)"
           R"({"type": "CIRCLE", "handle": "105", "points": [[636000, 485000, 0]], "radius": 4},)"
           R"({"type": "LINE", "handle": "106", "points": [[620000, 470000, 0], [648000, 498560, 0]]},)"
           R"({"type": "ARC", "handle": "107", "points": [[640000, 490000, 0]], "radius": 10000, "startAngle": 0.2, "endAngle": 1.4},)"
           R"({"type": "CIRCLE", "handle": "108", "points": [[621000, 512000, 0]], "radius": 3000},)"
           R"({"type": "TEXT", "handle": "109", "text": "Granica", "height": 2.5, "points": [[638000.5, 487000.25, 0], [0, 0, 0]], "rotation": 0.3},)"
           R"({"type": "INSERT", "handle": "10A", "name": "TREE", "points": [[641000, 489000, 0]], "rotation": 0.1}],)"
           R"("blocks": [{"name": "TREE", "handle": "20", "base": [0, 0, 0], "entities": [{"type": "LINE", "points": [[0, 0, 0], [10, 4, 0]]}]}]})";
    // Round-trips the JSON through cadhost's drawing IO so that both the transformer and cadhost
    // read the same DXF.
    SaveDrawing(LoadDrawing(json), source);

    // No circle holds the engine's points of the 10 km arc and the 3 km
    // circle within 2 mm: the DXF transformer keeps both as they were.
    EXPECT_EQ(TransformDxfByEngine(source, byFile).UnchangedEntities, 2);

    // The acad2018 profile makes cadhost answer as AutoCAD would; the result is written to walked
    // when the process stops.
    ASSERT_TRUE(cad.Start({"--profile", "acad2018", "--drawing", source, "--save", walked}));
    vmState.Platform = cpAutoCad;
    vmState.UseOle = true;
    // vmState must be set before the link opens, since the link is made for the chosen platform
    // and OLE mode.
    vmOpenLink();
    // So does the walker, and the walk fails.
    EXPECT_FALSE(TransformActiveDwgByCom(dir / "tmp/VelmorTrans_br.tmp", false, false, false, false, false,
                                         EngineCallback));
    // The two entities left behind are the 10 km arc (107) and the 3 km circle (108), one of each
    // kind.
    EXPECT_EQ(LeftKindsField(LastDwgWalkLeftEntities()), "AcDbArc=1;AcDbCircle=1");
    EXPECT_EQ(LastDwgWalkWrongEntities().Count, 0);
    vmCloseLink();
    ASSERT_EQ(cad.Stop(), 0);

    // To 1e-6 through the vertices and a line's end points, within 2 mm for
    // the rest: a circle's centre and radius, a text's or block's insertion
    // point.
    constexpr double kWrittenBound = 1e-6, kBound = 0.002;
    // original is the untouched source, expected the transformer's output, got what cadhost saved
    // after the walk; entities are matched by handle, not by position.
    TDrawing original = LoadDrawing(source), expected = LoadDrawing(byFile), got = LoadDrawing(walked);
    ASSERT_EQ(got.entities.size(), expected.entities.size());
    ASSERT_FALSE(expected.entities.empty());
    // Guards against a vacuous pass: if nothing were transformed, got and expected could agree
    // with the source. The first vertex must have moved by more than 1 km in x.
    EXPECT_GT(std::fabs(expected.entities[0].points[0].x - original.entities[0].points[0].x), 1000);
    for (const TEntity& want : expected.entities) {
        const TEntity* a = got.FindEntity(want.handle);
        const TEntity* before = original.FindEntity(want.handle);
        ASSERT_TRUE(a && before) << want.handle;
        // Both the walk and the transformer must keep these exactly as in the source, so x and
        // radius are compared with exact equality.
        if (want.handle == "107" || want.handle == "108") {
            for (const TEntity* e : {a, &want}) {
                EXPECT_EQ(e->points[0].x, before->points[0].x) << want.handle;
                EXPECT_EQ(e->radius, before->radius) << want.handle;
            }
            continue;
        }
        // Vertices and line end points are written as given, so they must match to 1e-6; other
        // geometry is checked to 2 mm.
        const bool written = want.type == "LWPOLYLINE" || want.type == "POLYLINE" || want.type == "LINE" ||
                             want.type == "POINT";
        const double bound = written ? kWrittenBound : kBound;
        ASSERT_EQ(a->points.size(), want.points.size()) << want.handle;
        for (size_t i = 0; i < want.points.size(); ++i) {
            // A point at the origin in the source is the text's unused alignment point, which
            // neither side is expected to move.
            if (before->points[i].x == 0 && before->points[i].y == 0)
                continue;  // a text's unused alignment point
            EXPECT_NEAR(a->points[i].x, want.points[i].x, bound) << want.handle << " point " << i;
            EXPECT_NEAR(a->points[i].y, want.points[i].y, bound) << want.handle << " point " << i;
            EXPECT_NEAR(a->points[i].z, want.points[i].z, bound) << want.handle << " point " << i;
        }
        EXPECT_NEAR(a->radius, want.radius, kBound) << want.handle;
        if (want.type == "ARC") {
            // std::remainder folds a difference into [-pi, pi], so angles that differ by a full
            // turn still agree; the bound is 2 mm of arc, e.g. 0.002 / 10000 = 2e-7 rad for a 10
            // km radius.
            for (auto [got_, want_] : {std::pair{a->startAngle, want.startAngle}, std::pair{a->endAngle, want.endAngle}})
                EXPECT_NEAR(std::remainder(got_ - want_, 2 * std::numbers::pi), 0, kBound / want.radius) << want.handle;
        }
        if (want.type == "TEXT") {
            // Text rotation is compared modulo a full turn, to 1e-7 rad.
            EXPECT_NEAR(std::remainder(a->rotation - want.rotation, 2 * std::numbers::pi), 0, 1e-7) << want.handle;
        }
    }
}

// Polylines drawn from below (normal 0,0,-1) keep their vertices in their
// own plane, x turned; long ones go through the vertices, which must be
// turned to the world for the engine and back, with plain arrays and with
// point objects.
TEST_F(DxfWalk, MirroredPolylinesAgreeWithTheDxfTransformer)
{
    const std::string json = dir / "mirrored.json", source = dir / "mirrored.dxf", byFile = dir / "byfile.dxf",
                      walked = dir / "walked.dxf";
    // Group codes 210/220/230 set the extrusion normal to (0,0,-1), so the x values are negated as
    // seen from below; handle 102 is an ordinary polyline for comparison.
    std::ofstream(json)
        << R"({"format": "cadhost-drawing", "version": 1, "dxfVersion": "AC1015", "entities": [)"
           R"({"type": "LWPOLYLINE", "handle": "100", "points": [[-620000, 470000, 0], [-660000, 475000, 0], [-655000, 515000, 0]],)"
           R"( "extra": [[210, "0"], [220, "0"], [230, "-1"]]},)"
           R"({"type": "POLYLINE", "handle": "101", "points": [[-630000, 480000, 0], [-650000, 505000, 0]],)"
           R"( "extra": [[210, "0"], [220, "0"], [230, "-1"]]},)"
           R"({"type": "LWPOLYLINE", "handle": "102", "points": [[620000, 470000, 0], [660000, 475000, 0]]}]})";
    SaveDrawing(LoadDrawing(json), source);
    // Unlike the first test, every entity here must be changed by the transformer.
    ASSERT_EQ(TransformDxfByEngine(source, byFile).UnchangedEntities, 0);
    TDrawing original = LoadDrawing(source), expected = LoadDrawing(byFile);
    // Confirms the source is read as mirrored before the walk, so the later plane check means
    // something.
    ASSERT_EQ(EntityPlane(*original.FindEntity("100")), TEntityPlane::Mirrored);

    for (const char* profile : {"acad2018", "progecad2018"}) {
        SCOPED_TRACE(profile);
        // Removes the previous profile's output so a stale file cannot satisfy this run's checks.
        std::filesystem::remove(walked);
        ASSERT_TRUE(cad.Start({"--profile", profile, "--drawing", source, "--save", walked}));
        const TCadProfile p = LoadProfile(FindProfileFile(profile, ""));
        // The platform and the point-object mode come from the profile, so one loop covers both
        // plain coordinate arrays and point objects.
        vmState.Platform = p.family == "IntelliCAD" ? cpIntelliCad : cpAutoCad;
        vmState.PointObjects = p.pointObjects;
        vmState.UseOle = true;
        vmOpenLink();
        EXPECT_TRUE(TransformActiveDwgByCom(dir / "tmp/VelmorTrans_br.tmp", false, false, false, false, false,
                                            EngineCallback));
        // The walk must succeed and leave nothing untransformed, unlike the first test.
        EXPECT_EQ(LastDwgWalkLeftEntities().Count, 0);
        vmCloseLink();
        ASSERT_EQ(cad.Stop(), 0);
        TDrawing got = LoadDrawing(walked);
        for (const TEntity& want : expected.entities) {
            const TEntity* a = got.FindEntity(want.handle);
            ASSERT_TRUE(a) << want.handle;
            // The entity must stay in the same plane after the walk, not be flattened into the
            // world plane.
            EXPECT_EQ(EntityPlane(*a), EntityPlane(*original.FindEntity(want.handle))) << want.handle;
            ASSERT_EQ(a->points.size(), want.points.size()) << want.handle;
            for (size_t i = 0; i < want.points.size(); ++i) {
                // Only x and y are compared, to 2 mm, for every vertex.
                EXPECT_NEAR(a->points[i].x, want.points[i].x, 0.002) << want.handle << " point " << i;
                EXPECT_NEAR(a->points[i].y, want.points[i].y, 0.002) << want.handle << " point " << i;
            }
        }
    }
}

} // namespace
