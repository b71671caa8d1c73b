// A drawing imported from DXF and walked inside the simulated AutoCAD
// (cadhost --serve) with the engine's callback agrees with Dorvik's DXF
// transformer on the same file.
#include "app/FileTransform.h"
#include "cadlink/CadConnect.h"
#include "cadlink/TransformFunc.h"
#include "tests/cadlink/CadLinkFixture.h"
#include "tests/cadlink/WalkerCallback.h"
#include "tests/support/ServedCadhost.h"
#include "tools/cadhost/DrawingIo.h"

#include <cmath>
#include <fstream>

namespace {

class DxfWalk : public CadLinkTest {
protected:
    void TearDown() override
    {
        vmCloseLink();
        cad.Kill();
        CadLinkTest::TearDown();
    }
    TServedCadhost cad;
};

TEST_F(DxfWalk, WalkedDrawingAgreesWithTheDxfTransformer)
{
    const std::string json = dir / "plan.json", source = dir / "plan.dxf", byFile = dir / "byfile.dxf",
                      walked = dir / "walked.json";
    std::ofstream(json)
        << R"({"format": "cadhost-drawing", "version": 1, "dxfVersion": "AC1015", "entities": [)"
           R"({"type": "LWPOLYLINE", "handle": "100", "points": [[620000, 470000, 0], [660000, 475000, 0], [655000, 515000, 0], [610000, 505000, 0]]},)"
           R"({"type": "POLYLINE", "handle": "101", "flags": 8, "points": [[637000, 486000, 0], [637040, 486010, 120], [637080, 486000, 240]]},)"
           R"({"type": "LINE", "handle": "102", "points": [[637000, 486000, 0], [637012.5, 486007.25, 0]]},)"
           R"({"type": "LWPOLYLINE", "handle": "103", "points": [[637100, 486100, 0], [637130, 486100, 0], [637130, 486125, 0]]},)"
           R"({"type": "POINT", "handle": "104", "points": [[638000.5, 487000.25, 0]]},)"
           R"({"type": "CIRCLE", "handle": "105", "points": [[636000, 485000, 0]], "radius": 4}]})";
    SaveDrawing(LoadDrawing(json), source);

    TFileTransformContext ctx;
    ctx.TransformPoint = [](double xp, double yp, double& xw, double& yw) {
        EngineCallback(xp, yp, xw, yw);
        return true;
    };
    ctx.Threads = 1;
    double testX = 0, testY = 0;
    EXPECT_EQ(TransformDXF(source, byFile, false, testX, testY, ctx).UnchangedEntities, 0);

    ASSERT_TRUE(cad.Start({"--profile", "acad2018", "--drawing", source, "--save", walked}));
    vmState.Platform = cpAutoCad;
    vmState.UseOle = true;
    vmOpenLink();
    EXPECT_TRUE(TransformActiveDwgByCom(dir / "tmp/VelmorTrans_br.tmp", false, false, false, false, false,
                                        EngineCallback));
    vmCloseLink();
    ASSERT_EQ(cad.Stop(), 0);

    // To 1e-6 through the vertices (the large and the tall polyline), within
    // the rigid-body bound for the rest (the walker moves an entity whole
    // only below a root mean square of 3 mm over its box corners).
    constexpr double kVertexBound = 1e-6, kRigidBound = 0.01;
    TDrawing original = LoadDrawing(source), expected = LoadDrawing(byFile), got = LoadDrawing(walked);
    ASSERT_EQ(got.entities.size(), expected.entities.size());
    ASSERT_FALSE(expected.entities.empty());
    EXPECT_GT(std::fabs(expected.entities[0].points[0].x - original.entities[0].points[0].x), 1000);
    for (const TEntity& want : expected.entities) {
        const TEntity* a = got.FindEntity(want.handle);
        ASSERT_NE(a, nullptr) << want.handle;
        const double bound = want.handle == "100" || want.handle == "101" ? kVertexBound : kRigidBound;
        ASSERT_EQ(a->points.size(), want.points.size()) << want.handle;
        for (size_t i = 0; i < want.points.size(); ++i) {
            EXPECT_NEAR(a->points[i].x, want.points[i].x, bound) << want.handle << " point " << i;
            EXPECT_NEAR(a->points[i].y, want.points[i].y, bound) << want.handle << " point " << i;
            EXPECT_NEAR(a->points[i].z, want.points[i].z, bound) << want.handle << " point " << i;
        }
        EXPECT_NEAR(a->radius, want.radius, kRigidBound) << want.handle;
    }
}

} // namespace
