// The record a walk of MicroStation's active model keeps (cadhost --serve,
// MicroStation 10): a cancelled walk leaves it and its marks, one that went
// through leaves no mark and the record marked complete; a design that
// keeps no extended data is walked as before; a record of a run whose marks
// were still being removed is finished without moving anything again.
#include "cadlink/walkers/TransformFunc.h"
#include "tests/cadlink/CadLinkFixture.h"
#include "tests/cadlink/WalkerCallback.h"
#include "tests/support/FaultProfile.h"
#include "tests/support/ParamName.h"
#include "tests/support/ServedCadhost.h"
#include "tools/cadhost/mstn/MstnDesign.h"
#include "tools/cadhost/session/Profile.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>

namespace {

using mstn::TMstnDesign;
using mstn::TMstnElement;

// Lines, line strings, texts and cells, rows of them; the first line and
// the model carry the user's own data.
std::string Design(int rows)
{
    std::string s;
    for (int i = 0; i < rows; ++i) {
        const std::string x = std::to_string(100 + 40 * i);
        auto id = [&](int k) { return R"("id": )" + std::to_string(3000 + 10 * i + k) + ", "; };
        s += std::string(i ? "," : "") + R"({"type": 3, )" + id(0) + R"("vertices": [[)" + x + ", 10, 0], [" + x +
             ", 30, 0]]" + (i == 0 ? R"(, "xdata": [[1001, "USERAPP"], [1000, "keep"]])" : "") + "},";
        s += R"({"type": 4, )" + id(1) + R"("vertices": [[)" + x + ", 50, 0], [" + x + ", 70, 0], [" + x + "5, 70, 0]]},";
        s += R"({"type": 17, )" + id(2) + R"("text": "T", "charWidth": 1, "charHeight": 2, "origin": [)" + x + ", 90, 0]},";
        s += R"({"type": 2, )" + id(3) + R"("cellName": "TREE", "origin": [)" + x + R"(, 110, 0], "components": [)"
             R"({"type": 3, )" + id(4) + R"("vertices": [[)" + x + ", 110, 0], [" + x + "4, 114, 0]]}]}";
    }
    return R"({"fileName": "/p/plan.dgn", "xdata": [[1001, "USERAPP"], [1000, "model"]], "elements": [)" + s + "]}";
}

void AllPoints(const TMstnElement& e, std::vector<TPoint3>& out)
{
    for (const auto& v : e.vertices)
        out.push_back(v);
    if (e.hasOrigin)
        out.push_back(e.origin);
    for (const auto& c : e.components)
        AllPoints(c, out);
}

bool Marked(const TMstnElement& e)
{
    if (mstn::HasXDataOf(e.xdata, DrawingRunName))
        return true;
    for (const auto& c : e.components)
        if (Marked(c))
            return true;
    return false;
}

int MarkedCount(const TMstnDesign& d)
{
    int n = 0;
    for (const TMstnElement& e : d.elements)
        n += Marked(e) ? 1 : 0;
    return n;
}

class DgnWalkRecord : public CadLinkTest {
protected:
    void SetUp() override
    {
        CadLinkTest::SetUp();
        ResetCallback();
        cancelFile = dir / "tmp/VelmorTrans_br.tmp";
    }
    void TearDown() override
    {
        vmState.LastAppInterface.reset();
        cad.Kill();
        CadLinkTest::TearDown();
    }
    // MicroStation 10 with the design, with the profile's faults if any.
    void Serve(const std::string& from, const std::string& to, const std::string& faults = "")
    {
        const std::string profile = ProfileWithFaults("mstn-connect", faults, dir / "faults.ini");
        ASSERT_TRUE(cad.Start({"--profile", profile, "--drawing", from, "--save", to}));
        SetPlatform(cpMicroStation8);
        vmState.LastAppInterface = GetActiveObject("MicroStationDGN.Application");
    }
    bool Walk(const TDrawingRun& run, TPointCallback callback = SimilarityCallback)
    {
        return TransformActiveDgnByCom(cancelFile, false, false, false, false, false, "Trwa transformacja...",
                                       callback, run);
    }
    TMstnDesign Stop()
    {
        vmState.LastAppInterface.reset();
        EXPECT_EQ(cad.Stop(), 0);
        return TMstnDesign::Load(saved);
    }
    // Every point once where the similarity takes it; the user's data kept.
    void ExpectTransformedOnce(TMstnDesign& after)
    {
        TMstnDesign before = TMstnDesign::Load(plan);
        ASSERT_EQ(after.elements.size(), before.elements.size());
        for (const TMstnElement& b : before.elements) {
            const TMstnElement* a = after.ById(b.id);
            ASSERT_NE(a, nullptr) << b.id;
            std::vector<TPoint3> pb, pa;
            AllPoints(b, pb);
            AllPoints(*a, pa);
            ASSERT_EQ(pa.size(), pb.size()) << b.id;
            for (size_t i = 0; i < pb.size(); ++i) {
                const TPt want = gSimilarity.Apply({pb[i].x, pb[i].y, pb[i].z});
                EXPECT_NEAR(pa[i].x, want.x, 1e-6) << b.id << " point " << i;
                EXPECT_NEAR(pa[i].y, want.y, 1e-6) << b.id << " point " << i;
            }
        }
        ASSERT_EQ(mstn::XDataOf(after.xdata, "USERAPP").size(), 1u);
        EXPECT_EQ(mstn::XDataOf(after.xdata, "USERAPP")[0].text, "model");
        ASSERT_EQ(mstn::XDataOf(after.ById(3000)->xdata, "USERAPP").size(), 1u);
        EXPECT_EQ(mstn::XDataOf(after.ById(3000)->xdata, "USERAPP")[0].text, "keep");
    }
    std::string plan = dir / "plan.json", saved = dir / "saved.json", cancelFile;
    TServedCadhost cad;
};

// The walk looks at the cancel marker every 100th element.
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

// A walk that goes through leaves no mark and its record marked complete
// (for Dorvik to remove); a cancelled one leaves the record and its marks,
// which the next run of it finishes; without a run none is kept; nor where
// the model or its elements keep no extended data.
struct TRecordCase {
    const char* what;
    bool cancel, withRun;
    const char* faults;
    std::optional<TRunStage> record;
};

const TRecordCase kRecordCases[] = {
    {"went through", false, true, "", TRunStage::Complete},
    {"cancelled", true, true, "", TRunStage::Walking},
    {"no run given", true, false, "", std::nullopt},
    {"the model keeps no extended data", true, true, "ModelReference.SetXData=raise", std::nullopt},
    {"the elements keep no extended data", true, true, "Element.SetXData=raise", std::nullopt}};

class DgnWalkRecordCases : public DgnWalkRecord, public ::testing::WithParamInterface<TRecordCase> {};

TEST_P(DgnWalkRecordCases, OnlyAnUnfinishedWalkLeavesItsRecord)
{
    std::ofstream(plan) << Design(40);
    const TRecordCase& c = GetParam();
    ResetCallback();
    std::filesystem::remove(cancelFile);
    Serve(plan, saved, c.faults);
    TCancelAfter::Marker() = c.cancel ? cancelFile : std::string();
    EXPECT_TRUE(Walk(c.withRun ? RunOf("1992", "2000/7") : TDrawingRun(), TCancelAfter::Callback));
    TMstnDesign after = Stop();
    EXPECT_EQ(SavedRunStage(after), c.record);
    if (c.record == TRunStage::Walking) {
        EXPECT_GT(MarkedCount(after), 0);
    } else {
        EXPECT_EQ(MarkedCount(after), 0);
    }
    if (!c.cancel)
        ExpectTransformedOnce(after);
    std::filesystem::remove(cancelFile);
    if (c.record != TRunStage::Walking)
        return;
    // The cancelled run, once more: the rest, nothing twice.
    ResetCallback();
    const std::string cancelled = dir / "cancelled.json";
    std::filesystem::rename(saved, cancelled);
    Serve(cancelled, saved);
    EXPECT_TRUE(Walk(RunOf("1992", "2000/7")));
    TMstnDesign done = Stop();
    ExpectTransformedOnce(done);
    EXPECT_EQ(SavedRunStage(done), TRunStage::Complete);
    EXPECT_EQ(MarkedCount(done), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DgnWalkRecordCases, ::testing::ValuesIn(kRecordCases),
                         [](const auto& info) { return ParamTestName(info.param.what); });

// Killed while the marks of a walk that went through were being removed
// (here: cadhost refused to remove them, so the record stays clearing): the
// same transformation moves nothing, takes the marks away and marks the
// record complete; another one is refused and changes nothing.
TEST_F(DgnWalkRecord, ARunLeftRemovingItsMarksIsNotWalkedAgain)
{
    std::ofstream(plan) << Design(6);
    const std::string cleared = dir / "clearing.json";
    const struct {
        const char* what;
        const char* destination;
    } cases[] = {{"the same transformation", "2000/7"}, {"another transformation", "2000/8"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCallback();
        Serve(plan, cleared, "Element.DeleteXData=raise\nModelReference.DeleteXData=raise");
        EXPECT_TRUE(Walk(RunOf("1992", "2000/7")));
        vmState.LastAppInterface.reset();
        ASSERT_EQ(cad.Stop(), 0);
        TMstnDesign left = TMstnDesign::Load(cleared);
        ASSERT_EQ(SavedRunStage(left), TRunStage::Clearing);
        ASSERT_GT(MarkedCount(left), 0);

        ResetCallback();
        Serve(cleared, saved);
        if (std::string(c.destination) != "2000/7") {
            EXPECT_THROW(Walk(RunOf("1992", c.destination)), EDrawingRunInterrupted);
            TMstnDesign after = Stop();
            EXPECT_EQ(gCallbackCalls, 0);
            EXPECT_EQ(after.ToJson().Dump(), left.ToJson().Dump());
            continue;
        }
        EXPECT_TRUE(Walk(RunOf("1992", c.destination)));
        TMstnDesign after = Stop();
        EXPECT_EQ(SavedRunStage(after), TRunStage::Complete);
        EXPECT_EQ(MarkedCount(after), 0);
        EXPECT_EQ(gCallbackCalls, 0);
        ExpectTransformedOnce(after);
    }
}

// A record of ours that the walk cannot read fails it before anything moves,
// and nothing is written over it (the design may carry another run's marks).
TEST_F(DgnWalkRecord, AnUnreadableRecordFailsTheWalk)
{
    const std::string texts = R"([1000, "RUN"], [1000, "r1"], [1000, "1992"], [1000, "2000/7"], [1000, "K"], )";
    const struct {
        const char* what;
        std::string record;  // the model's data of the run, after the user's
        const char* faults;
    } cases[] = {
        // Read, it would be another transformation's.
        {"the model raises on the read", texts + R"([1000, "0"], [1000, "0"])", "ModelReference.GetXData=raise"},
        {"a stage that does not parse", texts + R"([1000, "done"], [1000, "0"])", ""},
        {"a record cut short", R"([1000, "RUN"], [1000, "r1"], [1000, "1992"])", ""},
        {"a fit's placement that does not parse",
         texts + R"([1000, "2"], [1000, "0"], [1000, "1"], [1000, "5"], [1000, "6"], [1000, "0"], )"
                 R"([1000, "40"], [1000, "20,5"], [1000, "0"])",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string design = Design(3);
        const std::string user = R"([1000, "model"])";
        design.insert(design.find(user) + user.size(), R"(, [1001, "DORVIK_RUN"], )" + c.record);
        std::ofstream(plan) << design;
        ResetCallback();
        Serve(plan, saved, c.faults);
        try {
            Walk(RunOf("1992", "2000/7"));
            ADD_FAILURE() << "the walk went on";
        } catch (const EDrawingRunUnreadable& e) {
            EXPECT_NE(std::string(e.what()).find("nie można odczytać"), std::string::npos) << e.what();
        }
        TMstnDesign after = Stop();
        EXPECT_EQ(gCallbackCalls, 0);
        EXPECT_EQ(after.ToJson().Dump(), TMstnDesign::Load(plan).ToJson().Dump()) << "the walk changed the design";
    }
}

// A run stopped at its last element (a line the callback refuses) on a
// CAD with faults, then an element displaced in the saved design: the same
// transformation reads every marked element back by what its mark keeps
// (a line string's vertices by their digest, an arc's ends, a text's and
// a cell's origin and direction, a cell's and a complex chain's range)
// and succeeds only where all of them are where the walk put them.
struct TResumeCase {
    const char* what;
    const char* faults;     // of the stopped run's CAD
    std::int64_t displaced;  // moved by 0.5 in x after it (0: none)
    std::map<std::string, int> wrong;
};

const TResumeCase kResumeCases[] = {
    {"taken on as left", "", 0, {}},
    {"line string displaced", "", 4001, {{"LineStringElement", 1}}},
    {"arc displaced", "", 4002, {{"ArcElement", 1}}},
    {"text displaced", "", 4003, {{"TextElement", 1}}},
    {"cell displaced", "", 4004, {{"CellElement", 1}}},
    {"complex chain displaced", "", 4006, {{"ComplexStringElement", 1}}},
    // The similarity's scale puts the text's far end away: it is scaled too.
    {"scale ignored", "Element.ScaleAll=ignore", 0,
     {{"ArcElement", 1}, {"CellElement", 1}, {"ComplexStringElement", 1}, {"TextElement", 1}}},
    {"rotation ignored", "Element.Rotate=ignore", 0,
     {{"ArcElement", 1}, {"CellElement", 1}, {"ComplexStringElement", 1}, {"TextElement", 1}}},
};

constexpr double kStopperX = 9999.5;

void StopAtTheLastLine(double X, double Y, double& NewX, double& NewY)
{
    if (Y == kStopperX)
        throw std::runtime_error("stopped");
    SimilarityCallback(X, Y, NewX, NewY);
}

class DgnWalkResumed : public DgnWalkRecord, public ::testing::WithParamInterface<TResumeCase> {};

TEST_P(DgnWalkResumed, SucceedsOnlyForMarkedElementsReadBackRight)
{
    const TResumeCase& c = GetParam();
    std::ofstream(plan)
        << R"({"fileName": "/p/plan.dgn", "elements": [)"
           R"({"type": 4, "id": 4001, "vertices": [[100, 10, 0], [130, 10, 0], [130, 25, 0]]},)"
           R"({"type": 16, "id": 4002, "origin": [200, 50, 0], "primaryAxis": 3, "secondaryAxis": 3, "sweepAngle": 1},)"
           R"({"type": 17, "id": 4003, "text": "AB", "charWidth": 1, "charHeight": 2, "origin": [250, 60, 0]},)"
           R"({"type": 2, "id": 4004, "cellName": "TREE", "origin": [300, 70, 0], "components": [)"
           R"({"type": 3, "id": 4005, "vertices": [[300, 70, 0], [304, 74, 0]]}]},)"
           R"({"type": 12, "id": 4006, "components": [{"type": 3, "id": 4007, "vertices": [[10, 10, 0], [30, 18, 0]]}]},)"
           R"({"type": 3, "id": 4009, "vertices": [[9999.5, 40, 0], [9999.5, 60, 0]]}]})";
    const TDrawingRun run = RunOf("1992", "2000/7");
    const std::string stopped = dir / "stopped.json", displaced = dir / "displaced.json";
    ResetCallback();
    Serve(plan, stopped, c.faults);
    EXPECT_THROW(Walk(run, StopAtTheLastLine), std::runtime_error);
    vmState.LastAppInterface.reset();
    ASSERT_EQ(cad.Stop(), 0);
    TMstnDesign cut = TMstnDesign::Load(stopped);
    ASSERT_EQ(SavedRunStage(cut), TRunStage::Walking);
    if (TMstnElement* e = cut.ById(c.displaced))
        e->Move({0.5, 0, 0});
    ASSERT_TRUE(cut.Save(displaced));

    ResetCallback();
    Serve(displaced, saved);
    EXPECT_EQ(Walk(run), c.wrong.empty());
    EXPECT_EQ(LastDgnWalkWrongEntities().Kinds, c.wrong);
    EXPECT_EQ(LastDgnWalkLeftEntities().Count, 0);
    TMstnDesign after = Stop();
    if (c.wrong.empty()) {
        for (const TMstnElement& b : TMstnDesign::Load(plan).elements) {
            std::vector<TPoint3> pb, pa;
            AllPoints(b, pb);
            AllPoints(*after.ById(b.id), pa);
            ASSERT_EQ(pa.size(), pb.size()) << b.id;
            for (size_t i = 0; i < pb.size(); ++i) {
                const TPt want = gSimilarity.Apply({pb[i].x, pb[i].y, pb[i].z});
                EXPECT_NEAR(pa[i].x, want.x, 1e-6) << b.id << " point " << i;
                EXPECT_NEAR(pa[i].y, want.y, 1e-6) << b.id << " point " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DgnWalkResumed, ::testing::ValuesIn(kResumeCases),
                         [](const auto& info) { return ParamTestName(info.param.what); });

} // namespace
