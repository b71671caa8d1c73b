// The AutoCAD-family walker against the simulated AutoCAD (cadhost --serve):
// every kind of entity takes the similarity, checked on the saved drawing,
// and the faults of the object model as the profile sets them.
#include "cadlink/CadConnect.h"
#include "cadlink/TransformFunc.h"
#include "tests/cadlink/CadLinkFixture.h"
#include "tests/cadlink/WalkerStandIn.h"
#include "tests/support/ServedCadhost.h"
#include "tools/cadhost/DrawingIo.h"
#include "tools/cadhost/Profile.h"

#include <cmath>
#include <fstream>
#include <numbers>

namespace {

constexpr double kTol = 1e-6;

// Compares each coordinate within kTol, an absolute tolerance in drawing units, and tags every
// failure with what so the entity and point can be told apart.
void ExpectPoint(const TPoint3& got, const TPt& want, const std::string& what)
{
    EXPECT_NEAR(got.x, want.x, kTol) << what;
    EXPECT_NEAR(got.y, want.y, kTol) << what;
    EXPECT_NEAR(got.z, want.z, kTol) << what;
}

// Converts a read-back TPoint3 into the TPt that gSimilarity.Apply and ExpectPoint take.
TPt Pt(const TPoint3& p)
{
    return {p.x, p.y, p.z};
}

// Each test runs in order: Serve writes the drawing (and a faults profile if needed), starts the
// served host and opens the link, Walk transforms the active drawing, and Saved closes the link,
// stops the host and loads what it saved.
class DwgWalkerServed : public CadLinkTest {
protected:
    void SetUp() override
    {
        CadLinkTest::SetUp();
        ResetCallback();
        // Passed to every Walk as the file the walker checks for cancellation.
        cancelFile = dir / "tmp/VelmorTrans_br.tmp";
    }
    void Serve(const std::string& entities, const std::string& faults = "", const std::string& blocks = "")
    {
        std::string profile = "acad2018";
        // Without faults the stock acad2018 profile is used by name; with them its file is copied
        // and a [Faults] section appended, e.g. "Entity.Move=raise" under [Faults], and the copy's
        // path becomes the profile.
        if (!faults.empty()) {
            profile = dir / "faults.ini";
            std::ifstream in(FindProfileFile("acad2018", ""));
            std::ofstream(profile) << in.rdbuf() << "\n[Faults]\n" << faults << "\n";
        }
        // Entities and blocks are pasted in as given, so callers separate several entities with
        // commas themselves.
        std::ofstream(drawing) << R"({"format": "cadhost-drawing", "version": 1, "dxfVersion": "AC1015", "entities": [)"
                               << entities << R"(], "blocks": [)" << blocks << "]}";
        ASSERT_TRUE(cad.Start({"--profile", profile, "--drawing", drawing, "--save", saved}));
        // Platform, OLE mode and the open link must all be set before Walk, which talks to the
        // host through them.
        SetPlatform(cpAutoCad);
        vmState.UseOle = true;
        vmOpenLink();
    }
    bool Walk()
    {
        return TransformActiveDwgByCom(cancelFile, false, false, false, false, false, SimilarityCallback);
    }
    TDrawing Saved()
    {
        // The link is closed before the host is stopped; a nonzero exit code fails the test, and
        // the drawing is then read from the --save path.
        vmCloseLink();
        EXPECT_EQ(cad.Stop(), 0);
        return LoadDrawing(saved);
    }
    std::string drawing = dir / "plan.json", saved = dir / "saved.json", cancelFile;
    TServedCadhost cad;
};

TEST_F(DwgWalkerServed, EveryKindOfEntityTakesTheSimilarity)
{
    Serve(R"({"type": "LINE", "handle": "100", "points": [[100, 200, 0], [150, 260, 0]]},)"
          R"({"type": "LWPOLYLINE", "handle": "101", "points": [[0, 0, 0], [20, 0, 0], [20, 30, 0], [0, 30, 0]], "flags": 1},)"
          R"({"type": "POLYLINE", "handle": "102", "flags": 8, "points": [[0, 0, 0], [30, 10, 5], [60, 0, 10]]},)"
          R"({"type": "CIRCLE", "handle": "103", "points": [[500, 600, 0]], "radius": 7},)"
          R"({"type": "ARC", "handle": "104", "points": [[-300, 80, 0]], "radius": 3, "startAngle": 10, "endAngle": 80},)"
          R"({"type": "POINT", "handle": "105", "points": [[123.25, -77.5, 0]]},)"
          R"({"type": "INSERT", "handle": "106", "name": "TREE", "points": [[300, 400, 0]], "rotation": 0.1},)"
          R"({"type": "TEXT", "handle": "107", "text": "AB", "height": 2, "points": [[200, 100, 0], [0, 0, 0]], "rotation": 0.2},)"
          R"({"type": "MTEXT", "handle": "108", "text": "CD", "height": 2, "points": [[-60, -60, 0]]})",
          "", R"({"name": "TREE", "handle": "20", "base": [0, 0, 0], "entities": [{"type": "LINE", "points": [[0, 0, 0], [1, 0, 0]]}]})");
    EXPECT_TRUE(Walk());
    TDrawing before = LoadDrawing(drawing), after = Saved();
    const double turn = gSimilarity.Radians();
    for (const TEntity& b : before.entities) {
        const TEntity* a = after.FindEntity(b.handle);
        ASSERT_NE(a, nullptr) << b.handle;
        const std::string what = b.type + " " + b.handle;
        // std::remainder folds the rotation difference into [-π, π], so a result off by a full
        // turn still counts as equal; texts keep their height.
        if (b.type == "TEXT" || b.type == "MTEXT") {
            // Moved and turned about their box centre, never scaled.
            EXPECT_NEAR(std::remainder(a->rotation - b.rotation - turn, 2 * std::numbers::pi), 0, 1e-9) << what;
            EXPECT_NEAR(a->height, b.height, 1e-9) << what;
            continue;
        }
        ASSERT_EQ(a->points.size(), b.points.size()) << what;
        for (size_t i = 0; i < b.points.size(); ++i)
            ExpectPoint(a->points[i], gSimilarity.Apply(Pt(b.points[i])), what + " point " + std::to_string(i));
        // Checked for every non-text entity: those without a radius read 0 before and after, so 2
        // × 0 matches.
        EXPECT_NEAR(a->radius, 2 * b.radius, 1e-9) << what;
        if (b.type == "INSERT") {
            // Block rotation is compared without folding, so it must come back unwrapped.
            EXPECT_NEAR(a->rotation, b.rotation + turn, 1e-9) << what;
            EXPECT_NEAR(a->scale.x, 2, 1e-9) << what;
        }
        if (b.type == "ARC") {
            EXPECT_NEAR(std::remainder(a->startAngle - b.startAngle - turn, 2 * std::numbers::pi), 0, 1e-9) << what;
        }
    }
}

TEST_F(DwgWalkerServed, FaultsOfTheObjectModel)
{
    struct TCase {
        const char* faults;
        bool result;
        bool transformed;
    } cases[] = {
        {"Entity.Coordinates:put=ignore", true, true},  // the rigid path takes it
        {"Entity.Coordinates:put=raise", true, true},
        {"Entity.GetBoundingBox=raise\nEntity.Coordinates:put=raise", false, false},
    };
    for (const TCase& c : cases) {
        // Each case serves a fresh host from the original drawing, so one case's changes never
        // carry into the next.
        ResetCallback();
        Serve(R"({"type": "LWPOLYLINE", "handle": "101", "points": [[0, 0, 0], [20, 0, 0], [20, 30, 0]]})", c.faults);
        EXPECT_EQ(Walk(), c.result) << c.faults;
        TDrawing after = Saved();
        const TEntity* e = after.FindEntity("101");
        ASSERT_NE(e, nullptr);
        const std::vector<TPt> pts{{0, 0, 0}, {20, 0, 0}, {20, 30, 0}};
        ASSERT_EQ(e->points.size(), pts.size()) << c.faults;
        for (size_t i = 0; i < pts.size(); ++i)
            ExpectPoint(e->points[i], c.transformed ? gSimilarity.Apply(pts[i]) : pts[i], c.faults);
    }
}

} // namespace
