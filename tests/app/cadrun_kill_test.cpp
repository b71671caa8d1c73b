// Dorvik killed while it transforms the drawing open in the CAD program,
// during the walk or after it (the record's removal held busy, so that no
// kill lands past it): the simulated AutoCAD (cadhost --serve) keeps the
// drawing, which is saved and opened again; a run of another
// transformation is refused with the message, and a run of the same one
// finishes the rest (after the CAD-side VBA macro, by the walker) or, on a
// drawing the killed run moved whole, moves nothing and says so. The
// drawing is then where the DXF transformer puts the same file (no entity
// moved twice), with the user's extended data and nothing of the run's.
#include "tests/app/EngineDxf.h"
#include "cadlink/walkers/DrawingRun.h"
#include "tests/cadlink/WalkerCallback.h"
#include "tests/support/KilledRunTest.h"
#include "tools/cadhost/drawing/DrawingCompare.h"
#include "tools/cadhost/drawing/DrawingIo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Every kind the walker writes by points or moves whole, near Warsaw in
// the 1992 system, rows of them; the first line carries the user's own
// extended data.
std::string Plan(int rows)
{
    std::string s;
    auto add = [&](const std::string& entity) { s += (s.empty() ? "" : ",") + entity; };
    for (int i = 0; i < rows; ++i) {
        const std::string x = std::to_string(637000 + 25 * i), x2 = std::to_string(637010 + 25 * i);
        auto handle = [&](int k) { return R"("handle": ")" + std::to_string(1000 + 10 * i + k) + R"(", )"; };
        add(R"({"type": "LINE", )" + handle(0) + R"("points": [[)" + x + ", 487000, 0], [" + x + ", 487150, 0]]" +
            (i == 0 ? R"(, "xdata": [{"app": "USERAPP", "values": [{"code": 1000, "text": "keep"}]}])" : "") + "}");
        add(R"({"type": "LWPOLYLINE", )" + handle(1) + R"("points": [[)" + x + ", 487200, 0], [" + x + ", 487230, 0], [" +
            x2 + R"(, 487230, 0]], "flags": 1})");
        add(R"({"type": "CIRCLE", )" + handle(2) + R"("points": [[)" + x + R"(, 487300, 0]], "radius": 4})");
        add(R"({"type": "ARC", )" + handle(3) + R"("points": [[)" + x +
            R"(, 487350, 0]], "radius": 3, "startAngle": 0.2, "endAngle": 1.4})");
        add(R"({"type": "TEXT", )" + handle(4) + R"("text": "AB", "height": 2, "points": [[)" + x +
            R"(, 487400, 0], [0, 0, 0]], "rotation": 0.2})");
        add(R"({"type": "INSERT", )" + handle(5) + R"("name": "TREE", "points": [[)" + x +
            R"(, 487450, 0]], "rotation": 0.1})");
        add(R"({"type": "POINT", )" + handle(6) + R"("points": [[)" + x + ", 487500, 0]]}");
    }
    return R"({"format": "cadhost-drawing", "version": 1, "dxfVersion": "AC1015", "entities": [)" + s +
           R"(], "blocks": [{"name": "TREE", "handle": "20", "base": [0, 0, 0], "entities": )"
           R"([{"type": "LINE", "points": [[0, 0, 0], [1, 0, 0]]}]}]})";
}

const char* ProfileFor(const std::string& route)
{
    return route == "vba" ? "bricscad-v20" : "acad2018";
}

class CadRunKill : public TKilledRunTest {
protected:
    void Serve(const std::string& drawing, const std::string& saved, const std::string& journal = "")
    {
        ServeWith(ProfileFor(GetParam().route), drawing, saved, journal);
    }
    void ServeHeld(const std::string& drawing, const std::string& saved, const std::string& journal)
    {
        ServeWith(HeldRemoval(ProfileFor(GetParam().route), "Dictionary.Delete:call"), drawing, saved, journal);
    }
    pid_t StartRun(const std::string& route, const std::string& destination, const std::string& messages)
    {
        const std::string project = Path("Velmor.dvb");
        std::ofstream(project) << "project";
        return StartRunWith({"--cad-platform", "12", "--route", route, "--vba-project", project}, destination,
                            messages);
    }
};

TEST_P(CadRunKill, TheNextRunFinishesTheDrawingOrIsRefused)
{
    const TKillCase& c = GetParam();
    const std::string json = Path("plan.json"), plan = Path("plan.dxf"), killed = Path("killed.dxf"),
                      refused = Path("refused.dxf"), done = Path("done.dxf"), journal = Path("journal.jsonl"),
                      messages = Path("messages.txt");
    // A kill after the walk needs no rows to land among.
    std::ofstream(json) << Plan(c.at ? 3 : 10);
    SaveDrawing(LoadDrawing(json), plan);

    ServeHeld(plan, killed, journal);
    const pid_t run = StartRun(c.route, "2000/7", messages);
    ASSERT_GT(run, 0);
    TJournalCount marks(journal, c.at ? c.at : R"("name":"Entity.SetXData")");
    ASSERT_TRUE(KillAfter(run, marks, c.marks, cad_.Pid())) << "Dorvik was not under way with the drawing: " << Slurp(messages);
    // The run's cancel helper ends with it, its operation marker still there.
    const pid_t helper = LoggedPid(Path("karvex.log"));
    ASSERT_GT(helper, 0) << "the cancel helper did not come up";
    const bool helperEnded = EndsWithin(helper);
    if (!helperEnded)
        ::kill(helper, SIGKILL);
    EXPECT_TRUE(helperEnded) << "the cancel helper outlived the killed run";
    EXPECT_TRUE(fs::exists(Path("tmp/VelmorTrans_op.tmp")));
    fs::remove(Path("tmp/VelmorTrans_op.tmp"));
    Save();
    const std::optional<TRunStage> stage = SavedRunStage(LoadDrawing(killed));
    ASSERT_TRUE(stage) << "the killed run left no record";
    if (c.at) {
        ASSERT_NE(*stage, TRunStage::Walking) << "the kill landed before the walk's end";
    }

    if (c.refuse) {
        Serve(killed, refused);
        EXPECT_EQ(FinishWithin(StartRun(c.route, "2000/8", messages), {cad_.Pid()}), 1);
        const std::string said = Slurp(messages);
        EXPECT_NE(said.find("przerwano transformację z „1992” do „2000/7”"), std::string::npos) << said;
        Save();
        const TDrawing left = LoadDrawing(refused);
        EXPECT_EQ(CompareDrawingPoints(LoadDrawing(killed), left, 0), std::vector<std::string>())
            << "the refused run changed the drawing";
        EXPECT_EQ(left.dictionaries.count(DrawingRunName), 1u) << "the refused run took the record away";
        EXPECT_EQ(FilesUnder(Path("tmp")), std::vector<std::string>()) << "the killed run's files are left";
        return;
    }

    Serve(killed, done);
    const int status = FinishWithin(StartRun(c.route, "2000/7", messages), {cad_.Pid()});
    ExpectFinishingReport(*stage, status, Slurp(messages));
    Save();
    EXPECT_EQ(FilesUnder(Path("tmp")), std::vector<std::string>()) << "the killed run's files are left";
    // Every point where the DXF transformer puts it (by the engine's own
    // formulas for the pair), within 2 mm.
    const std::string byFile = Path("by-dxf-transformer.dxf");
    ASSERT_EQ(TransformDxfByEngine(plan, byFile).UnchangedEntities, 0);
    EXPECT_EQ(CompareDrawingPoints(LoadDrawing(byFile), LoadDrawing(done), 0.002), std::vector<std::string>());

    const TDrawing after = LoadDrawing(done);
    EXPECT_EQ(after.dictionaries.count(DrawingRunName), 0u) << "the record is removed";
    for (const TEntity& e : after.entities)
        for (const TXData& x : e.xdata)
            EXPECT_NE(x.app, DrawingRunName) << "a mark is left on " << e.handle;
    const TEntity* first = nullptr;
    for (const TEntity& e : after.entities)
        if (!e.xdata.empty())
            first = &e;
    ASSERT_NE(first, nullptr) << "the user's extended data is gone";
    ASSERT_EQ(first->xdata.size(), 1u);
    EXPECT_EQ(first->xdata[0].app, "USERAPP");
    ASSERT_EQ(first->xdata[0].values.size(), 1u);
    EXPECT_EQ(first->xdata[0].values[0].text, "keep");
}

// The kill lands shortly after cadhost has taken the marks: early, among
// the first rows, and further on; each kind is marked before every step
// that changes it, so the moments fall between different steps. After the
// walk: once the record says clearing (the second write) or complete (the
// third), and at the removal, before the report.
constexpr const char* kRecordWrite = R"("name":"XRecord.SetXRecordData")";
constexpr const char* kRemoval = R"("kind":"fault","name":"Delete")";
const TKillCase kKills[] = {
    {"walker_another_transformation_refused", "walker", 1, true},
    {"walker_first_entity", "walker", 1, false},
    {"walker_early", "walker", 9, false},
    {"walker_among_rows", "walker", 40, false},
    {"walker_further_on", "walker", 90, false},
    {"walker_late", "walker", 135, false},
    {"walker_after_the_walk", "walker", 2, false, kRecordWrite},
    {"walker_after_the_record_is_marked", "walker", 3, false, kRecordWrite},
    {"walker_before_the_report", "walker", 1, false, kRemoval},
    {"walker_after_the_walk_another_refused", "walker", 3, true, kRecordWrite},
    {"inhost_another_transformation_refused", "inhost", 12, true},
    {"inhost_early", "inhost", 12, false},
    {"inhost_further_on", "inhost", 70, false},
    {"inhost_after_the_walk", "inhost", 2, false, kRecordWrite},
    {"inhost_after_the_record_is_marked", "inhost", 3, false, kRecordWrite},
    {"inhost_before_the_report", "inhost", 1, false, kRemoval},
    {"vba_another_transformation_refused", "vba", 5, true},
    {"vba_first_entity", "vba", 1, false},
    {"vba_among_rows", "vba", 30, false},
    {"vba_late", "vba", 45, false},
    {"vba_after_the_walk", "vba", 2, false, kRecordWrite},
    {"vba_after_the_record_is_marked", "vba", 3, false, kRecordWrite},
    {"vba_before_the_report", "vba", 1, false, kRemoval},
    {"vba_after_the_walk_another_refused", "vba", 1, true, kRemoval},
};

INSTANTIATE_TEST_SUITE_P(Moments, CadRunKill, ::testing::ValuesIn(kKills),
                         [](const ::testing::TestParamInfo<TKillCase>& info) { return std::string(info.param.name); });

}  // namespace
