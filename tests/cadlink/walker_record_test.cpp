// The record a walk keeps in the drawing (cadhost --serve, the AutoCAD and
// IntelliCAD profiles): a walk stopped on its way leaves it, the drawing is
// saved and opened again, another transformation is refused, the same one
// finishes the rest and moves no entity twice, and the finished drawing
// carries no mark and the record marked complete.
#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadLinkState.h"
#include "cadlink/walkers/TransformFunc.h"
#include "tests/cadlink/CadLinkFixture.h"
#include "tests/cadlink/WalkerCallback.h"
#include "tests/support/FaultProfile.h"
#include "tests/support/ServedCadhost.h"
#include "tools/cadhost/drawing/DrawingCompare.h"
#include "tools/cadhost/drawing/DrawingIo.h"
#include "tools/cadhost/session/Profile.h"

#include <cmath>
#include <fstream>
#include <numbers>
#include <optional>
#include <stdexcept>

namespace {

// Lines, polylines, circles, arcs, texts, blocks and points, each kind
// many times, so that a stop lands among every kind; the first line
// carries extended data of the user's own application.
std::string Entities(int rows)
{
    std::string s;
    for (int i = 0; i < rows; ++i) {
        const std::string x = std::to_string(100 + 40 * i);
        auto handle = [&](int k) { return "\"" + std::to_string(200 + 10 * i + k) + "\""; };
        s += std::string(i ? "," : "") + R"({"type": "LINE", "handle": )" + handle(0) + R"(, "points": [[)" + x +
             R"(, 10, 0], [)" + x + R"(, 30, 0]])" +
             (i == 0 ? R"(, "xdata": [{"app": "USERAPP", "values": [{"code": 1000, "text": "keep"}]}])" : "") + "},";
        s += R"({"type": "LWPOLYLINE", "handle": )" + handle(1) + R"(, "points": [[)" + x + R"(, 50, 0], [)" + x +
             R"(, 70, 0], [)" + std::to_string(110 + 40 * i) + R"(, 70, 0]]},)";
        s += R"({"type": "CIRCLE", "handle": )" + handle(2) + R"(, "points": [[)" + x + R"(, 90, 0]], "radius": 3},)";
        s += R"({"type": "ARC", "handle": )" + handle(3) + R"(, "points": [[)" + x +
             R"(, 110, 0]], "radius": 2, "startAngle": 0.3, "endAngle": 1.2},)";
        s += R"({"type": "TEXT", "handle": )" + handle(4) + R"(, "text": "T", "height": 2, "points": [[)" + x +
             R"(, 130, 0], [0, 0, 0]], "rotation": 0.2},)";
        s += R"({"type": "INSERT", "handle": )" + handle(5) + R"(, "name": "TREE", "points": [[)" + x +
             R"(, 150, 0]], "rotation": 0.1},)";
        s += R"({"type": "POINT", "handle": )" + handle(6) + R"(, "points": [[)" + x + R"(, 170, 0]]})";
    }
    return s;
}

const char* const kTreeBlock =
    R"({"name": "TREE", "handle": "20", "base": [0, 0, 0], "entities": [{"type": "LINE", "points": [[0, 0, 0], [10, 4, 0]]}]})";

class DwgWalkRecord : public CadLinkTest {
protected:
    void SetUp() override
    {
        CadLinkTest::SetUp();
        ResetCallback();
        cancelFile = dir / "tmp/VelmorTrans_br.tmp";
    }
    void TearDown() override
    {
        vmCloseLink();
        cad.Kill();
        CadLinkTest::TearDown();
    }
    // The profile with the faults, if any.
    void Serve(const std::string& from, const std::string& to, const std::string& profile,
               const std::string& faults = "")
    {
        ASSERT_TRUE(cad.Start({"--profile", ProfileWithFaults(profile, faults, dir / "faults.ini"), "--drawing", from,
                               "--save", to}));
        const TCadProfile p = LoadProfile(FindProfileFile(profile, ""));
        SetPlatform(p.family == "IntelliCAD" ? cpIntelliCad : cpAutoCad);
        vmState.PointObjects = p.pointObjects;
        vmState.UseOle = true;
        vmOpenLink();
    }
    bool Walk(const TDrawingRun& run)
    {
        return TransformActiveDwgByCom(cancelFile, false, false, false, false, false, SimilarityCallback, run);
    }
    void Stop()
    {
        vmCloseLink();
        EXPECT_EQ(cad.Stop(), 0);
    }
    std::string File(const std::string& name) const { return dir / name; }
    std::string cancelFile;
    TServedCadhost cad;
};

TPt Pt(const TPoint3& p)
{
    return {p.x, p.y, p.z};
}

bool SameAngle(double a, double b)
{
    return std::fabs(std::remainder(a - b, 2 * std::numbers::pi)) < 1e-9;
}

// Every entity once where the similarity takes it.
void ExpectTransformedOnce(const TDrawing& before, TDrawing& after, const std::string& what)
{
    const double turn = gSimilarity.Radians();
    for (const TEntity& b : before.entities) {
        const TEntity* a = after.FindEntity(b.handle);
        ASSERT_NE(a, nullptr) << b.handle;
        const std::string which = what + " " + b.type + " " + b.handle;
        ASSERT_EQ(a->points.size(), b.points.size()) << which;
        const size_t defining = b.type == "TEXT" ? 1 : b.points.size();
        for (size_t i = 0; i < defining; ++i) {
            const TPt want = gSimilarity.Apply(Pt(b.points[i]));
            EXPECT_NEAR(a->points[i].x, want.x, 1e-6) << which << " point " << i;
            EXPECT_NEAR(a->points[i].y, want.y, 1e-6) << which << " point " << i;
        }
        EXPECT_NEAR(a->radius, 2 * b.radius, 1e-9) << which;
        if (b.type == "TEXT" || b.type == "INSERT") {
            EXPECT_TRUE(SameAngle(a->rotation, b.rotation + turn)) << which << " " << a->rotation;
        }
        if (b.type == "INSERT") {
            EXPECT_NEAR(a->scale.x, 2, 1e-9) << which;
        }
        if (b.type == "ARC") {
            EXPECT_TRUE(SameAngle(a->startAngle, b.startAngle + turn)) << which;
        }
    }
}

int Marked(const TDrawing& d)
{
    int n = 0;
    for (const TEntity& e : d.entities)
        for (const TXData& x : e.xdata)
            n += x.app == DrawingRunName;
    return n;
}

struct TStop {
    const char* name;
    const char* profile;
    int stopAt;  // the callback call that raises
};

class DwgWalkStopped : public DwgWalkRecord, public ::testing::WithParamInterface<TStop> {};

// Stopped at a callback (Dorvik gone: the in-host library's callback raises
// then) at a few moments of the walk, on both families.
TEST_P(DwgWalkStopped, IsFinishedOnceByTheSameTransformationOnly)
{
    const TDrawingRun run = RunOf("1992", "2000/7"), other = RunOf("1992", "2000/8");
    const TStop& c = GetParam();
    const std::string what = std::string(c.profile) + " stopped at call " + std::to_string(c.stopAt);
    SCOPED_TRACE(what);
    const std::string plan = File("plan.json"), stopped = File("stopped.json"), refused = File("refused.json"),
                      done = File("done.json");
    std::ofstream(plan) << R"({"format": "cadhost-drawing", "version": 1, "dxfVersion": "AC1015", "entities": [)"
                        << Entities(6) << R"(], "blocks": [)" << kTreeBlock << "]}";
    ResetCallback();
    gCallbackRaiseAt = c.stopAt;
    Serve(plan, stopped, c.profile);
    EXPECT_THROW(Walk(run), std::runtime_error);
    Stop();
    const TDrawing atStop = LoadDrawing(stopped);
    ASSERT_EQ(atStop.dictionaries.count(DrawingRunName), 1u) << "the record stays while the run is unfinished";

    // Another transformation is refused and changes nothing.
    ResetCallback();
    Serve(stopped, refused, c.profile);
    try {
        Walk(other);
        ADD_FAILURE() << "another transformation was not refused";
    } catch (const EDrawingRunInterrupted& e) {
        EXPECT_NE(std::string(e.what()).find("z „1992” do „2000/7”"), std::string::npos) << e.what();
    }
    EXPECT_EQ(gCallbackCalls, 0);
    Stop();

    // The same one finishes what is left.
    Serve(refused, done, c.profile);
    EXPECT_TRUE(Walk(run));
    Stop();
    const TDrawing before = LoadDrawing(plan);
    TDrawing after = LoadDrawing(done);
    ExpectTransformedOnce(before, after, what);
    EXPECT_EQ(SavedRunStage(after), TRunStage::Complete) << "the record is marked complete";
    EXPECT_EQ(Marked(after), 0) << "the marks are removed";
    const TEntity* first = after.FindEntity("200");
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->xdata.size(), 1u);
    EXPECT_EQ(first->xdata[0].app, "USERAPP");
    ASSERT_EQ(first->xdata[0].values.size(), 1u);
    EXPECT_EQ(first->xdata[0].values[0].text, "keep");
}

const TStop kStops[] = {{"acad_first_call", "acad2018", 1},
                        {"acad_early", "acad2018", 23},
                        {"acad_later", "acad2018", 97},
                        {"progecad_early", "progecad2018", 41}};
INSTANTIATE_TEST_SUITE_P(Moments, DwgWalkStopped, ::testing::ValuesIn(kStops),
                         [](const ::testing::TestParamInfo<TStop>& info) { return std::string(info.param.name); });

// A walk that goes through leaves no mark and its record marked complete
// (for Dorvik to remove); a cancelled one leaves the record and its marks
// for the next run; without a run none is kept.
TEST_F(DwgWalkRecord, OnlyAnUnfinishedWalkLeavesItsRecord)
{
    const std::string plan = File("plan.json"), saved = File("saved.json");
    std::ofstream(plan) << R"({"format": "cadhost-drawing", "version": 1, "dxfVersion": "AC1015", "entities": [)"
                        << Entities(10) << R"(], "blocks": [)" << kTreeBlock << "]}";
    struct TCase {
        const char* what;
        bool cancel, withRun;
        std::optional<TRunStage> record;
    } cases[] = {{"went through", false, true, TRunStage::Complete},
                 {"cancelled", true, true, TRunStage::Walking},
                 {"no run given", true, false, std::nullopt}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCallback();
        std::filesystem::remove(cancelFile);
        Serve(plan, saved, "acad2018");
        // The marker made on the way; the walk looks at it every 30th entity.
        struct TCancelAfter {
            static void Callback(double X, double Y, double& NewX, double& NewY)
            {
                SimilarityCallback(X, Y, NewX, NewY);
                if (gCallbackCalls == 40 && !Marker().empty())
                    std::ofstream(Marker()) << ".";
            }
            static std::string& Marker()
            {
                static std::string marker;
                return marker;
            }
        };
        TCancelAfter::Marker() = c.cancel ? cancelFile : std::string();
        EXPECT_TRUE(TransformActiveDwgByCom(cancelFile, false, false, false, false, false, TCancelAfter::Callback,
                                            c.withRun ? RunOf("1992", "2000/7") : TDrawingRun()));
        Stop();
        const TDrawing after = LoadDrawing(saved);
        EXPECT_EQ(SavedRunStage(after), c.record);
        if (c.record == TRunStage::Walking) {
            EXPECT_GT(Marked(after), 0);
        } else {
            EXPECT_EQ(Marked(after), 0);
        }
        std::filesystem::remove(cancelFile);
    }
}

// A record of ours that the walk cannot read fails it before anything moves,
// and nothing is written over it (the drawing may carry another run's marks).
TEST_F(DwgWalkRecord, AnUnreadableRecordFailsTheWalk)
{
    const std::string plan = File("plan.json"), saved = File("saved.json");
    const std::string texts = R"({"code": 1, "text": "r1"}, {"code": 1, "text": "1992"}, )"
                              R"({"code": 1, "text": "2000/7"}, {"code": 1, "text": "K"}, )";
    const struct {
        const char* what;
        std::string record;  // the record's data
        const char* faults;
    } cases[] = {
        // Read, it would be another transformation's.
        {"the drawing raises on the read", texts + R"({"code": 70, "real": 0})", "Dictionaries.Item=raise"},
        {"a record cut short", R"({"code": 1, "text": "r1"}, {"code": 70, "real": 0})", ""},
        {"a stage out of its range", texts + R"({"code": 70, "real": 7})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dictionaries = R"(, "dictionaries": {"DORVIK_RUN": {"handle": "1E0", "records": {"RUN": )"
                                         R"({"handle": "1E1", "data": [)" +
                                         c.record + "]}}}}";
        std::ofstream(plan) << R"({"format": "cadhost-drawing", "version": 1, "dxfVersion": "AC1015", "entities": [)"
                            << Entities(2) << R"(], "blocks": [)" << kTreeBlock << "]" << dictionaries << "}";
        ResetCallback();
        Serve(plan, saved, ProfileWithFaults("acad2018", c.faults, File("faults.ini")));
        try {
            Walk(RunOf("1992", "2000/7"));
            ADD_FAILURE() << "the walk went on";
        } catch (const EDrawingRunUnreadable& e) {
            EXPECT_NE(std::string(e.what()).find("nie można odczytać"), std::string::npos) << e.what();
        }
        Stop();
        EXPECT_EQ(gCallbackCalls, 0);
        const TDrawing before = LoadDrawing(plan), after = LoadDrawing(saved);
        EXPECT_EQ(Marked(after), 0);
        EXPECT_EQ(CompareDrawingPoints(before, after, 1e-9), std::vector<std::string>());
        auto recordData = [](const TDrawing& d) {
            const auto dict = d.dictionaries.find(DrawingRunName);
            return dict == d.dictionaries.end() ? size_t(0) : dict->second.records.at("RUN").data.size();
        };
        EXPECT_EQ(recordData(after), recordData(before)) << "a record was written over";
    }
}

// A run stopped at its last entity (a line the callback refuses) with
// the CAD's faults, then an entity displaced in the saved drawing: the
// same transformation finishes it, reads back what it takes on from the
// marks (a polyline's written vertices by the mark's digest, a block's and
// a body's steps) and succeeds only where all of it is where the steps
// put it; a last step the CAD dropped is made then.
struct TResumeCase {
    const char* name;
    const char* faults;     // of the stopped run's CAD
    const char* displaced;  // the handle moved by 0.5 in x after it
    const char* wrong;      // counted wrong by the next run
};

const TResumeCase kResumeCases[] = {
    {"taken_on_as_left", "", "", ""},
    {"polyline_displaced", "", "301", "AcDbPolyline=1"},
    {"block_displaced", "", "302", "AcDbBlockReference=1"},
    {"body_displaced", "", "303", "AcDbWipeout=1"},
    {"move_dropped", "Entity.Move=ignore", "", "AcDbBlockReference=1;AcDbWipeout=1"},
    {"rotate_dropped", "Entity.Rotate=ignore", "", "AcDbBlockReference=1;AcDbWipeout=1"},
    {"scale_dropped_is_made", "Entity.ScaleEntity=ignore", "", ""},
};

constexpr double kStopperX = 9999.5;

void StopAtTheLastLine(double X, double Y, double& NewX, double& NewY)
{
    if (Y == kStopperX)
        throw std::runtime_error("stopped");
    SimilarityCallback(X, Y, NewX, NewY);
}

class DwgWalkResumed : public DwgWalkRecord, public ::testing::WithParamInterface<TResumeCase> {};

TEST_P(DwgWalkResumed, SucceedsOnlyForMarkedEntitiesReadBackRight)
{
    const TResumeCase& c = GetParam();
    const TDrawingRun run = RunOf("1992", "2000/7");
    const std::string plan = File("plan.json"), stopped = File("stopped.json"), displaced = File("displaced.json"),
                      done = File("done.json");
    std::ofstream(plan)
        << R"({"format": "cadhost-drawing", "version": 1, "dxfVersion": "AC1015", "entities": [)"
           R"({"type": "LWPOLYLINE", "handle": "301", "points": [[100, 10, 0], [130, 10, 0], [130, 25, 0]]},)"
           R"({"type": "INSERT", "handle": "302", "name": "TREE", "points": [[200, 50, 0]], "rotation": 0.1},)"
           R"({"type": "WIPEOUT", "handle": "303", "extra": [[10, "300"], [20, "80"], [30, "0"], [11, "1"], [21, "0"], )"
           R"([31, "0"], [12, "0"], [22, "1"], [32, "0"], [13, "12"], [23, "7"]]},)"
           R"({"type": "LINE", "handle": "309", "points": [[9999.5, 40, 0], [9999.5, 60, 0]]}], "blocks": [)"
        << kTreeBlock << "]}";
    ResetCallback();
    Serve(plan, stopped, "acad2018", c.faults);
    EXPECT_THROW(TransformActiveDwgByCom(cancelFile, false, false, false, false, false, StopAtTheLastLine, run),
                 std::runtime_error);
    Stop();
    TDrawing cut = LoadDrawing(stopped);
    ASSERT_EQ(SavedRunStage(cut), TRunStage::Walking);
    if (TEntity* e = cut.FindEntity(c.displaced)) {
        for (TPoint3& p : e->points)
            p.x += 0.5;
        for (TGroup& g : e->extra)
            if (g.code == 10)
                g.value = NumberText(std::stod(g.value) + 0.5);
    }
    SaveDrawing(cut, displaced);

    ResetCallback();
    Serve(displaced, done, "acad2018");
    EXPECT_EQ(Walk(run), *c.wrong == 0);
    EXPECT_EQ(LeftKindsField(LastDwgWalkWrongEntities()), c.wrong);
    EXPECT_EQ(LastDwgWalkLeftEntities().Count, 0);
    Stop();
    if (*c.wrong == 0) {
        TDrawing after = LoadDrawing(done);
        ExpectTransformedOnce(LoadDrawing(plan), after, c.name);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DwgWalkResumed, ::testing::ValuesIn(kResumeCases),
                         [](const ::testing::TestParamInfo<TResumeCase>& info) { return std::string(info.param.name); });

} // namespace
